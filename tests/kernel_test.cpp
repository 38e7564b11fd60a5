// Kernel threads: suspended spawn, resume, kill in every state a thread
// can be in, the ids, and the clock.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Looper.h"
#include "OS.h"
#include "support/sync.h"

namespace {

constexpr bigtime_t kHour = 3600LL * 1000 * 1000;

// Runs kill_thread() on a helper thread so that a kill that never returns
// fails the test instead of hanging it. `rescue` is called if it did not
// return in time; it must let the victim end on its own. `keep` stays alive
// as long as the kill may still run.
std::optional<status_t> KillWithin(thread_id victim, const std::function<void()>& rescue,
                                   std::shared_ptr<void> keep) {
  struct Call {
    Signal done;
    status_t status = B_ERROR;
  };
  auto call = std::make_shared<Call>();
  std::thread killer([call, victim, keep] {
    call->status = kill_thread(victim);
    call->done.Set();
  });
  if (call->done.WaitFor()) {
    killer.join();
    return call->status;
  }
  if (rescue) rescue();
  if (call->done.WaitFor())
    killer.join();
  else
    killer.detach();  // the call keeps what it needs alive
  return std::nullopt;
}

// Whether a fresh thread gets the looper's lock. A lock that stays taken
// fails within the patience instead of hanging the test.
bool FreshThreadCanLock(BLooper& looper) {
  struct Probe {
    BLooper* looper;
    Signal locked;
  };
  auto probe = std::make_shared<Probe>();
  probe->looper = &looper;
  auto* raw = new std::shared_ptr<Probe>(probe);
  const thread_id prober = spawn_thread(
      [](void* data) -> int32 {
        std::unique_ptr<std::shared_ptr<Probe>> self(static_cast<std::shared_ptr<Probe>*>(data));
        Probe& probe = **self;
        probe.looper->Lock();
        probe.locked.Set();
        probe.looper->Unlock();
        return 0;
      },
      "prober", B_NORMAL_PRIORITY, raw);
  if (prober < 0) {
    delete raw;
    return false;
  }
  resume_thread(prober);
  const bool locked = probe->locked.WaitFor();
  if (locked)
    wait_for_thread(prober, nullptr);
  else
    kill_thread(prober);  // it waits in Lock(), where a kill ends it
  return locked;
}

struct CountArgs {
  std::atomic<int> runs{0};
  int32 result = 0;
};

int32 CountRun(void* data) {
  auto* args = static_cast<CountArgs*>(data);
  args->runs.fetch_add(1);
  return args->result;
}

TEST(KernelSpawn, ThreadWaitsForResumeBeforeItRuns) {
  CountArgs held;
  held.result = 42;
  const thread_id waiting = spawn_thread(CountRun, "held back", B_NORMAL_PRIORITY, &held);
  ASSERT_GT(waiting, 0);

  // Threads spawned later and resumed run to their end meanwhile: the held
  // one had every chance to start on its own.
  for (int i = 0; i < 8; i++) {
    CountArgs other;
    const thread_id runner = spawn_thread(CountRun, "runner", B_NORMAL_PRIORITY, &other);
    ASSERT_GT(runner, 0);
    ASSERT_NE(runner, waiting);
    EXPECT_EQ(resume_thread(runner), B_OK);
    EXPECT_EQ(wait_for_thread(runner, nullptr), B_OK);
    EXPECT_EQ(other.runs.load(), 1);
  }

  EXPECT_EQ(held.runs.load(), 0) << "ran before resume_thread()";
  EXPECT_EQ(resume_thread(waiting), B_OK);
  status_t result = B_ERROR;
  EXPECT_EQ(wait_for_thread(waiting, &result), B_OK);
  EXPECT_EQ(held.runs.load(), 1);
  EXPECT_EQ(result, 42);
}

TEST(KernelSpawn, ThreadKnowsItsIdAndName) {
  struct Seen {
    thread_id self = 0;
    thread_id byName = 0;
    char osName[32] = {};
  } seen;
  const thread_id id = spawn_thread(
      [](void* data) -> int32 {
        auto* seen = static_cast<Seen*>(data);
        seen->self = find_thread(nullptr);
        seen->byName = find_thread("kernel-test-named");
        pthread_getname_np(pthread_self(), seen->osName, sizeof seen->osName);
        return 0;
      },
      "kernel-test-named", B_NORMAL_PRIORITY, &seen);
  ASSERT_GT(id, 0);
  resume_thread(id);
  wait_for_thread(id, nullptr);
  EXPECT_EQ(seen.self, id);
  EXPECT_EQ(seen.byName, id);
  EXPECT_STREQ(seen.osName, std::string("kernel-test-named").substr(0, 15).c_str());
  EXPECT_EQ(find_thread("kernel-test-named"), B_NAME_NOT_FOUND) << "an ended thread is still found";

  // Threads the kernel did not make have ids of their own, stable and
  // distinct from every spawned one.
  const thread_id mine = find_thread(nullptr);
  EXPECT_GT(mine, 0);
  EXPECT_EQ(find_thread(nullptr), mine);
  EXPECT_NE(mine, id);
  thread_id other = 0;
  std::thread([&] { other = find_thread(nullptr); }).join();
  EXPECT_GT(other, 0);
  EXPECT_NE(other, mine);
  EXPECT_NE(other, id);
}

TEST(KernelResume, ResumingARunningThreadChangesNothing) {
  struct Args {
    std::atomic<int> runs{0};
    status_t selfResume = B_ERROR;
    Signal running;
    Signal go;
  } args;
  const thread_id id = spawn_thread(
      [](void* data) -> int32 {
        auto* args = static_cast<Args*>(data);
        args->runs.fetch_add(1);
        // What the render thread does on every frame's Draw().
        args->selfResume = resume_thread(find_thread(nullptr));
        args->running.Set();
        args->go.WaitFor();
        return 7;
      },
      "resumed twice", B_NORMAL_PRIORITY, &args);
  ASSERT_GT(id, 0);
  EXPECT_EQ(resume_thread(id), B_OK);
  ASSERT_TRUE(args.running.WaitFor());
  EXPECT_EQ(resume_thread(id), B_OK);
  EXPECT_EQ(resume_thread(id), B_OK);
  args.go.Set();
  status_t result = B_ERROR;
  EXPECT_EQ(wait_for_thread(id, &result), B_OK);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(args.runs.load(), 1);
  EXPECT_EQ(args.selfResume, B_OK);
  EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID) << "an ended thread";
}

TEST(KernelResume, ResumeDoesNotEndAWaitForALock) {
  BLooper looper("held");
  ASSERT_TRUE(looper.Lock());
  struct Args {
    BLooper* looper;
    Signal asking;
    std::mutex mutex;
    std::vector<std::string> log;
  } args;
  args.looper = &looper;
  const thread_id id = spawn_thread(
      [](void* data) -> int32 {
        auto* args = static_cast<Args*>(data);
        args->asking.Set();
        args->looper->Lock();
        {
          std::lock_guard<std::mutex> lock(args->mutex);
          args->log.push_back("locked");
        }
        args->looper->Unlock();
        return 0;
      },
      "waits for lock", B_NORMAL_PRIORITY, &args);
  ASSERT_GT(id, 0);
  resume_thread(id);
  ASSERT_TRUE(args.asking.WaitFor());
  for (int i = 0; i < 4; i++) EXPECT_EQ(resume_thread(id), B_OK);
  {
    std::lock_guard<std::mutex> lock(args.mutex);
    args.log.push_back("unlocking");
  }
  looper.Unlock();
  wait_for_thread(id, nullptr);
  EXPECT_EQ(args.log, (std::vector<std::string>{"unlocking", "locked"}));
}

// What a victim thread shares with the test. Plain fields are written by
// the victim and read by the test only after the kill: the kill must order
// them (ThreadSanitizer checks).
struct Victim {
  BLooper looper{"first"};
  BLooper second{"second"};
  Signal ready;                   // the victim has reached its state
  std::atomic<bool> stop{false};  // rescue: lets a looping victim end
  int progress = 0;               // how far the victim got
  bool pastStop = false;          // it went on where it should have stopped
};

struct KillCase {
  const char* name;
  thread_func body;
  bool resume;         // false: killed while still suspended
  bool testHoldsLock;  // the test holds `looper` across the kill
  bool lockFirst;      // ...taken before the victim starts
};

int32 WaitForLock(void* data) {
  auto* v = static_cast<Victim*>(data);
  v->progress = 1;
  v->ready.Set();
  v->looper.Lock();
  v->pastStop = true;
  v->looper.Unlock();
  return 0;
}

// The render thread's shape: a lock per frame, work outside it.
int32 LockCycles(void* data) {
  auto* v = static_cast<Victim*>(data);
  while (!v->stop.load()) {
    v->looper.Lock();
    v->looper.Unlock();
    if (++v->progress == 1) v->ready.Set();
  }
  return 0;
}

int32 Snooze(void* data) {
  auto* v = static_cast<Victim*>(data);
  v->progress = 1;
  v->ready.Set();
  snooze(kHour);
  v->pastStop = true;
  return 0;
}

int32 SnoozeLongest(void* data) {
  auto* v = static_cast<Victim*>(data);
  v->progress = 1;
  v->ready.Set();
  snooze(INT64_MAX);
  v->pastStop = true;
  return 0;
}

int32 SnoozeHoldingLocks(void* data) {
  auto* v = static_cast<Victim*>(data);
  v->looper.Lock();
  v->looper.Lock();
  v->second.Lock();
  v->progress = 1;
  v->ready.Set();
  snooze(kHour);
  v->pastStop = true;
  return 0;
}

int32 NeverRuns(void* data) {
  static_cast<Victim*>(data)->progress = 1;
  return 0;
}

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KernelKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(KernelKill, StopsTheThreadAndReturnsOnceItHasStopped) {
  const KillCase& c = GetParam();
  auto victim = std::make_shared<Victim>();
  if (c.testHoldsLock && c.lockFirst) victim->looper.Lock();
  const thread_id id = spawn_thread(c.body, c.name, B_NORMAL_PRIORITY, victim.get());
  ASSERT_GT(id, 0);
  if (c.resume) {
    ASSERT_EQ(resume_thread(id), B_OK);
    ASSERT_TRUE(victim->ready.WaitFor()) << "the victim never got to its state";
  }
  if (c.testHoldsLock && !c.lockFirst) victim->looper.Lock();

  const std::optional<status_t> killed = KillWithin(
      id, [victim] { victim->stop = true; }, victim);
  if (c.testHoldsLock) victim->looper.Unlock();
  ASSERT_TRUE(killed.has_value()) << "kill_thread() did not return";
  EXPECT_EQ(*killed, B_OK);

  // The thread has stopped: what it wrote is there to read, and it went no
  // further.
  if (c.resume) {
    EXPECT_GE(victim->progress, 1);
  } else {
    EXPECT_EQ(victim->progress, 0) << "a thread killed while suspended ran";
  }
  EXPECT_FALSE(victim->pastStop);

  // It holds no lock, and its id names nothing now.
  EXPECT_TRUE(FreshThreadCanLock(victim->looper));
  EXPECT_TRUE(FreshThreadCanLock(victim->second));
  EXPECT_EQ(kill_thread(id), B_BAD_THREAD_ID);
  EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);
  EXPECT_EQ(wait_for_thread(id, nullptr), B_BAD_THREAD_ID);
}

INSTANTIATE_TEST_SUITE_P(
    States, KernelKill,
    ::testing::Values(
        KillCase{"Suspended", NeverRuns, false, false, false},
        KillCase{"WaitingForLock", WaitForLock, true, true, true},
        KillCase{"BetweenLockCyclesWhileTestHoldsLock", LockCycles, true, true, false},
        KillCase{"BetweenLockCycles", LockCycles, true, false, false},
        KillCase{"Snoozing", Snooze, true, false, false},
        KillCase{"SnoozingForTheLongestTime", SnoozeLongest, true, false, false},
        KillCase{"SnoozingWhileHoldingLocks", SnoozeHoldingLocks, true, false, false}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST(KernelExit, ThreadThatEndsHoldingALockLetsItGo) {
  BLooper looper("left locked");
  const thread_id id = spawn_thread(
      [](void* data) -> int32 {
        auto* looper = static_cast<BLooper*>(data);
        looper->Lock();
        looper->Lock();
        return 0;
      },
      "forgets unlock", B_NORMAL_PRIORITY, &looper);
  ASSERT_GT(id, 0);
  resume_thread(id);
  EXPECT_EQ(wait_for_thread(id, nullptr), B_OK);
  EXPECT_TRUE(FreshThreadCanLock(looper));
}

TEST(KernelIds, IdsOfNoLivingThreadAreRefused) {
  CountArgs args;
  const thread_id ended = spawn_thread(CountRun, "ended", B_NORMAL_PRIORITY, &args);
  ASSERT_GT(ended, 0);
  resume_thread(ended);
  wait_for_thread(ended, nullptr);

  Signal ready;
  const thread_id killed = spawn_thread(
      [](void* data) -> int32 {
        static_cast<Signal*>(data)->Set();
        snooze(kHour);
        return 0;
      },
      "killed", B_NORMAL_PRIORITY, &ready);
  ASSERT_GT(killed, 0);
  resume_thread(killed);
  ASSERT_TRUE(ready.WaitFor());
  ASSERT_EQ(kill_thread(killed), B_OK);

  const struct {
    const char* what;
    thread_id id;
  } cases[] = {
      {"negative", -1},   {"zero", 0}, {"never made", INT32_MAX}, {"ended and waited for", ended},
      {"killed", killed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kill_thread(c.id), B_BAD_THREAD_ID);
    EXPECT_EQ(resume_thread(c.id), B_BAD_THREAD_ID);
    EXPECT_EQ(wait_for_thread(c.id, nullptr), B_BAD_THREAD_ID);
    thread_info info;
    EXPECT_EQ(get_thread_info(c.id, &info), B_BAD_THREAD_ID);
  }
}

// A thread's state: suspended until resumed, waiting while it snoozes,
// running in between.
TEST(KernelInfo, TellsWhatAThreadIsDoing) {
  struct Steps {
    Signal running;
    std::atomic<bool> goOn{false};
  } steps;
  const thread_id thread = spawn_thread(
      [](void* data) -> int32 {
        auto* steps = static_cast<Steps*>(data);
        steps->running.Set();
        while (!steps->goOn.load()) std::this_thread::yield();
        snooze(kHour);
        return 0;
      },
      "observed", B_NORMAL_PRIORITY, &steps);
  ASSERT_GT(thread, 0);
  thread_info info{};
  EXPECT_EQ(get_thread_info(thread, nullptr), B_BAD_VALUE);
  ASSERT_EQ(get_thread_info(thread, &info), B_OK);
  EXPECT_EQ(info.thread, thread);
  EXPECT_EQ(info.state, B_THREAD_SUSPENDED);

  resume_thread(thread);
  ASSERT_TRUE(steps.running.WaitFor());
  ASSERT_EQ(get_thread_info(thread, &info), B_OK);
  EXPECT_EQ(info.state, B_THREAD_RUNNING);

  steps.goOn = true;
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (get_thread_info(thread, &info) == B_OK && info.state != B_THREAD_WAITING &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  EXPECT_EQ(info.state, B_THREAD_WAITING) << "never seen snoozing";
  EXPECT_EQ(kill_thread(thread), B_OK);
}

TEST(KernelTime, SystemTimeNeverGoesBackAndAdvances) {
  const bigtime_t start = system_time();
  EXPECT_GT(start, 0);
  bigtime_t last = start;
  for (int i = 0; i < 100000; i++) {
    const bigtime_t now = system_time();
    ASSERT_GE(now, last);
    last = now;
  }
  while (system_time() == last) {
  }
  EXPECT_GT(system_time(), start);

  // A snooze lasts at least as long as asked, however slow the machine.
  const bigtime_t before = system_time();
  EXPECT_EQ(snooze(2000), B_OK);
  EXPECT_GE(system_time() - before, 2000);
}

}  // namespace
