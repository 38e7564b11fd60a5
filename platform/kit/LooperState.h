// The inside of a looper: its lock and its queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Looper.h"

namespace kit {

struct LooperState {
  std::mutex mutex;  // guards everything below
  // Two waits, so that neither is woken by what only the other waits for
  // (the render thread's lock and unlock every frame must not wake the
  // window's idle thread): the dispatcher waits on `messageReady` for a
  // message it may take, other threads wait on `lockFree` for the lock.
  std::condition_variable messageReady;
  std::condition_variable lockFree;
  thread_id owner = -1;  // holder of the looper's lock
  int32 depth = 0;       // its recursion count
  std::deque<std::unique_ptr<BMessage>> queue;
  // The thread that dispatches the queue, while it does; other threads
  // get the lock only when it has nothing queued.
  thread_id dispatcher = -1;
  std::function<void()> onPost;  // called after a message is queued
  // One more each time the lock becomes free; read without the mutex by a
  // thread that spins briefly in Lock() before it sleeps.
  std::atomic<uint32> releases{0};

  // The dispatcher thread: waits for a message and for the lock, then takes
  // both.
  std::unique_ptr<BMessage> NextMessageLocked(BLooper* looper);
  // Pops a queued message if the lock is free, taking the lock with it.
  std::unique_ptr<BMessage> TryNextMessageLocked(BLooper* looper);
  // Lets go of the lock whatever its depth (the owner only).
  void ReleaseFully(BLooper* looper);
  // With the mutex held, after the lock became free: wakes who may go on.
  void LockReleased();
};

}  // namespace kit
