// Kernel threads over std::thread.
//
// Each spawned thread has a record that lives as long as anyone refers to
// it. A kill sets the record's flag and wakes the condition variable the
// thread waits on, if any; the wait then throws ThreadKilled
// (Interruptible.h), which unwinds the thread to its entry. The thread runs
// the exit hook (releasing its looper locks) and only then counts as
// finished, which is what kill_thread() waits for.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "OS.h"
#include "kernel/Interruptible.h"

namespace kernel {
namespace {

struct ThreadRecord {
  thread_id id = 0;
  std::string name;
  thread_func func = nullptr;
  void* data = nullptr;

  std::mutex mutex;  // guards resumed, finished, result
  std::condition_variable changed;
  bool resumed = false;
  bool finished = false;
  status_t result = B_OK;

  std::atomic<bool> killed{false};
  // The condition variable the thread waits on, if any. Taken only
  // innermost (after the wait's own mutex), so a killer never holds it
  // while it takes another lock.
  std::mutex waitMutex;
  std::condition_variable* waitCv = nullptr;
};

std::mutex gThreadsMutex;
std::map<thread_id, std::shared_ptr<ThreadRecord>> gThreads;
std::atomic<thread_id> gNextId{1};
std::atomic<void (*)()> gExitHook{nullptr};

thread_local ThreadRecord* tSelf = nullptr;
thread_local thread_id tUnspawnedId = 0;

std::shared_ptr<ThreadRecord> FindRecord(thread_id id) {
  std::lock_guard<std::mutex> lock(gThreadsMutex);
  auto it = gThreads.find(id);
  return it == gThreads.end() ? nullptr : it->second;
}

void Forget(thread_id id) {
  std::lock_guard<std::mutex> lock(gThreadsMutex);
  gThreads.erase(id);
}

void ThreadEntry(std::shared_ptr<ThreadRecord> record) {
  tSelf = record.get();
  pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
  status_t result = B_INTERRUPTED;
  try {
    {
      std::unique_lock<std::mutex> lock(record->mutex);
      InterruptibleWait(lock, record->changed, [&] { return record->resumed; });
    }
    result = record->func(record->data);
  } catch (const ThreadKilled&) {
  }
  if (auto hook = gExitHook.load()) hook();
  std::lock_guard<std::mutex> lock(record->mutex);
  record->result = result;
  record->finished = true;
  record->changed.notify_all();
}

// Waits until the thread has finished.
void AwaitFinish(ThreadRecord& record) {
  std::unique_lock<std::mutex> lock(record.mutex);
  record.changed.wait(lock, [&] { return record.finished; });
}

}  // namespace

WaitScope::WaitScope(std::condition_variable& cv) {
  if (tSelf == nullptr) return;
  std::lock_guard<std::mutex> lock(tSelf->waitMutex);
  tSelf->waitCv = &cv;
}

WaitScope::~WaitScope() {
  if (tSelf == nullptr) return;
  std::lock_guard<std::mutex> lock(tSelf->waitMutex);
  tSelf->waitCv = nullptr;
}

bool CallingThreadKilled() { return tSelf != nullptr && tSelf->killed.load(); }

void CheckKilled() {
  if (CallingThreadKilled()) throw ThreadKilled();
}

void SetThreadExitHook(void (*hook)()) { gExitHook = hook; }

}  // namespace kernel

using namespace kernel;

thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data) {
  // Raising a priority needs privileges on Linux: every thread runs at the
  // default priority, which is what a desktop gives a toy anyway.
  (void)priority;
  if (func == nullptr) return B_BAD_VALUE;
  auto record = std::make_shared<ThreadRecord>();
  record->id = gNextId.fetch_add(1);
  record->name = name ? name : "";
  record->func = func;
  record->data = data;
  {
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    gThreads[record->id] = record;
  }
  try {
    std::thread(ThreadEntry, record).detach();
  } catch (const std::system_error&) {
    Forget(record->id);
    return B_NO_MEMORY;
  }
  return record->id;
}

status_t resume_thread(thread_id id) {
  auto record = FindRecord(id);
  if (!record) return B_BAD_THREAD_ID;
  std::lock_guard<std::mutex> lock(record->mutex);
  if (record->finished) return B_BAD_THREAD_ID;
  record->resumed = true;
  record->changed.notify_all();
  return B_OK;
}

status_t kill_thread(thread_id id) {
  auto record = FindRecord(id);
  if (!record) return B_BAD_THREAD_ID;
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    if (record->finished) {
      Forget(id);
      return B_BAD_THREAD_ID;
    }
  }
  record->killed = true;
  if (record.get() == tSelf) throw ThreadKilled();
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    record->changed.notify_all();
  }
  // The thread may be between its check of the flag and its wait, or
  // running outside the toolkit; wake its wait until it has noticed.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(record->waitMutex);
      if (record->waitCv != nullptr) record->waitCv->notify_all();
    }
    std::unique_lock<std::mutex> lock(record->mutex);
    if (record->changed.wait_for(lock, std::chrono::milliseconds(1),
                                 [&] { return record->finished; }))
      break;
  }
  Forget(id);
  return B_OK;
}

status_t wait_for_thread(thread_id id, status_t* result) {
  auto record = FindRecord(id);
  if (!record || record.get() == tSelf) return B_BAD_THREAD_ID;
  resume_thread(id);  // a suspended thread would never end
  AwaitFinish(*record);
  Forget(id);
  std::lock_guard<std::mutex> lock(record->mutex);
  if (result) *result = record->result;
  return B_OK;
}

status_t get_thread_info(thread_id id, thread_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  auto record = FindRecord(id);
  if (!record) return B_BAD_THREAD_ID;
  bool resumed = false;
  {
    std::lock_guard<std::mutex> lock(record->mutex);
    if (record->finished) return B_BAD_THREAD_ID;
    resumed = record->resumed;
  }
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(record->waitMutex);
    waiting = record->waitCv != nullptr;
  }
  info->thread = id;
  info->state = !resumed ? B_THREAD_SUSPENDED : waiting ? B_THREAD_WAITING : B_THREAD_RUNNING;
  return B_OK;
}

thread_id find_thread(const char* name) {
  if (name != nullptr) {
    std::lock_guard<std::mutex> lock(gThreadsMutex);
    for (auto& [id, record] : gThreads)
      if (record->name == name) return id;
    return B_NAME_NOT_FOUND;
  }
  if (tSelf != nullptr) return tSelf->id;
  if (tUnspawnedId == 0) tUnspawnedId = gNextId.fetch_add(1);
  return tUnspawnedId;
}

status_t snooze(bigtime_t microseconds) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  WaitScope scope(cv);
  CheckKilled();
  // Beyond a century the deadline is as good as never (and adding it to
  // the clock could overflow).
  constexpr bigtime_t kForever = bigtime_t{100} * 365 * 24 * 3600 * 1000000;
  if (microseconds >= kForever) {
    for (;;) {
      cv.wait(lock);
      CheckKilled();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(std::max<bigtime_t>(0, microseconds));
  while (std::chrono::steady_clock::now() < deadline) {
    cv.wait_until(lock, deadline);
    CheckKilled();
  }
  return B_OK;
}
