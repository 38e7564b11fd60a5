// Kernel services: threads and the clock.
//
// Threads are real OS threads. A spawned thread waits, suspended, until
// resume_thread(). kill_thread() stops a thread at the next point where it
// waits inside the toolkit (suspended, snoozing, waiting for a looper lock or
// for a frame to be shown) or at its next toolkit call if it is running, and
// returns only once the thread has stopped; every looper lock the thread
// held is released on its way out.
#pragma once

#include "SupportDefs.h"

typedef int32 thread_id;
typedef int32 (*thread_func)(void* data);

enum {
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
};

// Any thread. Creates a suspended thread running func(data); returns its id
// (> 0) or a negative error. The name is also given to the OS thread.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);

// Any thread. Lets a suspended thread run. B_OK, also when it already runs;
// B_BAD_THREAD_ID for an id that names no living thread.
status_t resume_thread(thread_id thread);

// Any thread but the target. Stops the thread and returns once it has
// stopped: B_OK, or B_BAD_THREAD_ID for an id that names no living thread.
status_t kill_thread(thread_id thread);

// What a spawned thread is doing, as get_thread_info() finds it.
typedef enum {
  B_THREAD_RUNNING = 1,    // running, or ready to run
  B_THREAD_SUSPENDED = 5,  // not resumed yet
  B_THREAD_WAITING = 6,    // in a wait inside the toolkit (see above)
} thread_state;

typedef struct {
  thread_id thread;
  thread_state state;
} thread_info;

// Any thread. Fills `info` for a spawned thread: B_OK, B_BAD_VALUE for a
// null `info`, B_BAD_THREAD_ID for an id that names no living spawned
// thread. The state may have changed by the time the call returns.
status_t get_thread_info(thread_id thread, thread_info* info);

// Any thread. Waits until the thread has ended and gives its result.
status_t wait_for_thread(thread_id thread, status_t* result);

// Any thread. With a null `name`, the calling thread's id: a spawned
// thread's own, and for any other thread (the main thread too) one given
// on its first call and kept. With a `name`, the id of the spawned thread
// of that name (the oldest if several) that has not been waited for or
// killed, else B_NAME_NOT_FOUND; other threads are not found by name.
thread_id find_thread(const char* name);

// Any thread. Sleeps for the given microseconds; a kill ends the sleep.
status_t snooze(bigtime_t microseconds);

// Any thread. Microseconds from a monotonic clock that never goes back.
bigtime_t system_time();
