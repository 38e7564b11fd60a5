// The sessions the desktop window plays: the one its command line names
// (`smirrel FILE`, `smirrel LINK`, `smirrel -`) and each session file
// dropped on it. Each plays through the window's pointer pilot, the path
// the ghost takes, frame for frame at the display's pace; its frame checks
// are compared as the frames pass, and the first that fails is said in one
// line on standard error. Played alone, a press of the person's own takes
// over, and at its end the pointer is the person's; in place of the ghost
// (--demo, --root, --window-id) it plays over and over, from its start
// each time, its checks compared only the first time: the program goes on
// from the frames before, so the frames differ. A dropped session plays
// over what the window shows, too, and its checks are not compared.
//
// No SDL here. Threads: the main thread opens sessions and flies them;
// the pilot tells the flights what becomes of them on the thread that
// steps it (PilotObserver).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Display.h"
#include "Playback.h"
#include "ScriptSource.h"

namespace display {

class SessionPlayer {
 public:
  SessionPlayer();
  ~SessionPlayer();
  SessionPlayer(const SessionPlayer&) = delete;
  SessionPlayer& operator=(const SessionPlayer&) = delete;

  // Reads the session of the command line whole (a file, "-" for standard
  // input, or a link): the one-line message ("smirrel: cannot read x: ...",
  // "x:3: ...", "smirrel: link '...': ...") when it cannot be played.
  // Main thread, before any window opens.
  std::optional<std::string> Open(const std::string& given);
  bool HasSession() const { return fGiven != nullptr; }

  // The first window has opened: the session of the command line plays in
  // it, over and over with `loop`, and a press of the person's own takes
  // over with `personTakesOver`.
  void Fly(Host& host, WindowId window, bool loop, bool personTakesOver);

  // A file dropped on `window`: read whole and played in place of what
  // plays there, once, over what the window shows, the person free to take
  // over. A file that cannot be played is said in one line on standard
  // error, and what played goes on.
  void PlayDropped(Host& host, WindowId window, const std::string& path);

 private:
  class Flight;

  // Hands `flight` the window, in place of the one flying there.
  void Start(std::unique_ptr<Flight> flight, Host& host, WindowId window, bool loop,
             bool personTakesOver);

  std::unique_ptr<Flight> fGiven;  // the command line's, until it flies
  // Every flight started, kept to the end: the pilot may still be telling
  // one that has been replaced.
  std::vector<std::unique_ptr<Flight>> fFlights;
};

}  // namespace display
