// The inside of a looper: its lock and its queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Looper.h"

namespace kit {

struct LooperState {
  std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  thread_id owner = -1;  // holder of the looper's lock
  int32 depth = 0;       // its recursion count
  std::deque<std::unique_ptr<BMessage>> queue;
  // The thread that dispatches the queue, while it does; other threads
  // get the lock only when it has nothing queued.
  thread_id dispatcher = -1;
  std::function<void()> onPost;  // called after a message is queued

  // The dispatcher thread: waits for a message and for the lock, then takes
  // both. Returns null, without the lock, once `stop()` holds.
  std::unique_ptr<BMessage> NextMessageLocked(BLooper* looper, const std::function<bool()>& stop);
  // Pops a queued message if the lock is free, taking the lock with it.
  std::unique_ptr<BMessage> TryNextMessageLocked(BLooper* looper);
  // Lets go of the lock whatever its depth (the owner only).
  void ReleaseFully(BLooper* looper);
};

}  // namespace kit
