// A looper: a message queue, a lock and a thread that dispatches the
// queue's messages one at a time with the lock held.
//
// The lock is recursive for its owner. A thread other than the looper's
// own that asks for the lock is granted it only once the queue is empty:
// messages that reached the looper before a Lock() are handled before it.
#pragma once

#include "Handler.h"
#include "OS.h"

namespace kit {
struct LooperState;
}

class BLooper : public BHandler {
 public:
  explicit BLooper(const char* name = nullptr);
  ~BLooper() override;

  // Any thread. Waits until granted; true. A kill while waiting stops the
  // calling thread (see OS.h).
  bool Lock();
  // The lock's owner. Undoes one Lock().
  void Unlock();
  bool IsLocked() const;  // by the calling thread

  // Any thread. Queues a copy of the message; does not wait.
  status_t PostMessage(uint32 command);
  status_t PostMessage(BMessage* message);

  // Hook: asked before the looper quits; the default says yes.
  virtual bool QuitRequested();
  // Hook: one message, with the lock held, on the looper's thread.
  virtual void DispatchMessage(BMessage* message, BHandler* target);

  thread_id Thread() const;

 protected:
  friend struct kit::LooperState;
  kit::LooperState* fState;
};
