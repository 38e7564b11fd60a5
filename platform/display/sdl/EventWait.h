// The main thread's sleep between its events: until the display's
// connection has something to read, another thread wakes it, SIGINT comes,
// or a time passes. A wake-up is a write to an eventfd of ours, so that it
// costs no message through the display server (SDL's own wake-up is one),
// and SDL's events are pumped only when the connection has input, so that
// a wake-up that brings none costs no read of the connection.
#pragma once

#include <atomic>

namespace display {

class EventWait {
 public:
  EventWait();
  ~EventWait();
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  // False when it has no eventfd (the process has no descriptor left).
  bool Ready() const;

  // Main thread, before SDL_Init: from now on SIGINT only counts and wakes
  // (TakeInterrupts), whatever thread it lands on, and a second ends the
  // program at once (EndByInterrupt); SDL then leaves it alone. A SIGINT
  // that the program was started ignoring stays ignored.
  void CatchInterrupts();

  // The connection to sleep on, once SDL has one.
  void SetX11(void* connection);      // an Xlib Display
  void SetWayland(void* connection);  // a wl_display

  // Any thread: ends the current or the next Sleep() at once, and makes
  // Woken() true until ClearWake().
  void Wake();
  bool Woken() const { return fWoken.load(); }
  // Main thread: the wake-ups so far are seen.
  void ClearWake();

  // The SIGINTs that came since the last call.
  int TakeInterrupts();

  // Whether the connection has input that SDL has yet to handle: events
  // read into Xlib's queue, or bytes on the X socket; on Wayland, events
  // read (here, if they wait on the socket) into SDL's queue. True where
  // there is no connection yet.
  bool ConnectionHasInput();

  // Flushes the connection and sleeps until it has input, a wake-up or
  // SIGINT comes, or `timeoutMs` passes (< 0: no limit). Returns at once
  // when input is there already. A wake-up that came before (Woken()) does
  // not end it: the caller looks at Woken() first if it should. Whether the
  // connection may have input now (as where there is none yet).
  bool Sleep(int timeoutMs);

 private:
  // The connection's socket, flushed, and nothing read but unhandled; -1
  // when there is input already. `writable`: the flush could not finish.
  int PrepareToSleep(bool& writable);
  void EndSleep();

  std::atomic<bool> fWoken{false};
  void* fX11 = nullptr;
  void* fWayland = nullptr;
};

}  // namespace display
