// Looper locks: recursion for the owner, ownership per thread, and a
// window's pending messages going before another thread's lock.
#include "Looper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "HeadlessDisplay.h"
#include "OS.h"
#include "View.h"
#include "Window.h"
#include "support/sync.h"
#include "support/test_app.h"

namespace {

// A thread that asks for a looper's lock, notes when it has it, and lets
// it go. Spawned, so that a lock never granted can still be ended.
class Contender {
 public:
  Contender(BLooper& looper, Log& log) : fLooper(looper), fLog(log) {
    fThread = spawn_thread(Body, "contender", B_NORMAL_PRIORITY, this);
    resume_thread(fThread);
  }
  ~Contender() { Join(); }

  // Returns once the thread is about to call Lock().
  bool WaitAsking() { return fAsking.WaitFor(); }
  // Returns once the thread has had the lock, or waits for it inside
  // Lock(): either way, Lock() has decided.
  bool WaitDecided() {
    if (!WaitAsking()) return false;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!fDone.IsSet()) {
      thread_info info;
      if (get_thread_info(fThread, &info) == B_OK && info.state == B_THREAD_WAITING) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // False if the lock was never granted.
  bool Join() {
    if (fThread < 0) return fJoined;
    fJoined = fDone.WaitFor();
    if (fJoined)
      wait_for_thread(fThread, nullptr);
    else
      kill_thread(fThread);
    fThread = -1;
    return fJoined;
  }
  bool HeldIt() const { return fHeld; }       // IsLocked() while it had the lock
  bool KeptIt() const { return fKeptAfter; }  // IsLocked() after its Unlock()

 private:
  static int32 Body(void* data) {
    auto* self = static_cast<Contender*>(data);
    self->fAsking.Set();
    self->fLooper.Lock();
    self->fLog.Add("contender");
    self->fHeld = self->fLooper.IsLocked();
    self->fLooper.Unlock();
    self->fKeptAfter = self->fLooper.IsLocked();
    self->fDone.Set();
    return 0;
  }

  BLooper& fLooper;
  Log& fLog;
  thread_id fThread = -1;
  Signal fAsking;
  Signal fDone;
  bool fJoined = false;
  bool fHeld = false;
  bool fKeptAfter = true;
};

TEST(LooperLock, IsRecursiveForItsOwner) {
  BLooper looper("recursive");
  Log log;
  EXPECT_TRUE(looper.Lock());
  EXPECT_TRUE(looper.Lock());
  EXPECT_TRUE(looper.IsLocked());

  Contender contender(looper, log);
  ASSERT_TRUE(contender.WaitAsking());
  looper.Unlock();
  EXPECT_TRUE(looper.IsLocked()) << "one Unlock() undid two Lock()s";
  log.Add("owner lets go");
  looper.Unlock();
  EXPECT_FALSE(looper.IsLocked());

  ASSERT_TRUE(contender.Join()) << "the lock was never granted after the owner let go";
  EXPECT_TRUE(contender.HeldIt());
  EXPECT_FALSE(contender.KeptIt());
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"owner lets go", "contender"}));

  // Granted again to the first owner, as often as it likes.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(looper.Lock());
  for (int i = 0; i < 3; i++) looper.Unlock();
  EXPECT_FALSE(looper.IsLocked());
}

TEST(LooperLock, BelongsToTheThreadThatTookIt) {
  BLooper looper("owned");
  Log log;
  EXPECT_FALSE(looper.IsLocked());
  looper.Lock();

  struct Seen {
    bool lockedBefore = true;
    bool lockedAfter = true;
  } seen;
  std::thread stranger([&] {
    seen.lockedBefore = looper.IsLocked();
    looper.Unlock();  // not its lock: changes nothing
    seen.lockedAfter = looper.IsLocked();
  });
  stranger.join();
  EXPECT_FALSE(seen.lockedBefore);
  EXPECT_FALSE(seen.lockedAfter);
  EXPECT_TRUE(looper.IsLocked()) << "a stranger's Unlock() took the lock away";

  Contender contender(looper, log);
  ASSERT_TRUE(contender.WaitAsking());
  log.Add("owner lets go");
  looper.Unlock();
  ASSERT_TRUE(contender.Join());
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"owner lets go", "contender"}));
  EXPECT_FALSE(looper.IsLocked());
}

// Message codes of the window below.
enum : uint32 {
  kNumbered = 'nmbr',  // logs its "n"
  kGate = 'gate',      // holds the window's thread until the test opens it
  kOpenGate = 'open',  // as kGate, with the window's lock let go meanwhile
};

// A window that logs the messages it handles, and checks each is handled
// on its thread with the lock held.
class LogWindow : public BWindow {
 public:
  explicit LogWindow(Log& log)
      : BWindow(BRect(50, 50, 149, 99), "log", B_TITLED_WINDOW, B_NOT_RESIZABLE), fLog(log) {}

  void MessageReceived(BMessage* message) override {
    if (!IsLocked() || find_thread(nullptr) != Thread()) fOffThread++;
    switch (message->what) {
      case kNumbered: {
        int32 n = -1;
        message->FindInt32("n", &n);
        fLog.Add(std::to_string(n));
        break;
      }
      case kGate:
        fLog.Add("gate");
        fInGate.Set();
        fGateOpen.WaitFor();
        break;
      case kOpenGate:
        fLog.Add("gate");
        Unlock();
        fInGate.Set();
        fGateOpen.WaitFor();
        Lock();
        break;
      default:
        BWindow::MessageReceived(message);
    }
  }

  Signal fInGate;
  Signal fGateOpen;
  int fOffThread = 0;  // window thread only; read with the window locked

 private:
  Log& fLog;
};

// A view that says when it is deleted.
class WatchedView : public BView {
 public:
  WatchedView(Signal& gone) : BView(BRect(0, 0, 9, 9), "watched", B_FOLLOW_NONE, 0), fGone(gone) {}
  ~WatchedView() override { fGone.Set(); }

 private:
  Signal& fGone;
};

// Where the window is when the messages arrive and another thread asks for
// its lock.
enum class Moment {
  TestHoldsLock,  // the test holds the window's lock
  WindowBusy,     // the window's thread is handling a message, its lock let go
  Idle,           // nobody: the test itself asks for the lock
};

struct OrderCase {
  const char* name;
  Moment moment;
  int messages;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class LooperWindowOrder : public AppTest<::testing::TestWithParam<OrderCase>> {};

TEST_P(LooperWindowOrder, PendingMessagesGoBeforeAnotherThreadsLock) {
  const OrderCase& c = GetParam();
  Log log;
  Signal viewGone;
  auto* window = new LogWindow(log);
  window->AddChild(new WatchedView(viewGone));
  window->Show();
  const thread_id windowThread = window->Thread();
  ASSERT_GT(windowThread, 0);

  std::vector<std::string> expected;
  auto postNumbered = [&] {
    for (int n = 1; n <= c.messages; n++) {
      BMessage message(kNumbered);
      message.AddInt32("n", n);
      ASSERT_EQ(window->PostMessage(&message), B_OK);
      expected.push_back(std::to_string(n));
    }
  };

  switch (c.moment) {
    case Moment::TestHoldsLock: {
      window->Lock();
      postNumbered();
      Contender contender(*window, log);
      ASSERT_TRUE(contender.WaitAsking());
      log.Add("test lets go");
      window->Unlock();
      ASSERT_TRUE(contender.Join());
      expected.insert(expected.begin(), "test lets go");
      expected.push_back("contender");
      break;
    }
    case Moment::WindowBusy: {
      // The lock is free and the window's thread is away: nothing but the
      // rule keeps the contender from taking the lock before the queue.
      window->PostMessage(kOpenGate);
      ASSERT_TRUE(window->fInGate.WaitFor());
      postNumbered();
      Contender contender(*window, log);
      ASSERT_TRUE(contender.WaitDecided());
      window->fGateOpen.Set();
      ASSERT_TRUE(contender.Join());
      expected.insert(expected.begin(), "gate");
      expected.push_back("contender");
      break;
    }
    case Moment::Idle: {
      postNumbered();
      window->Lock();
      log.Add("test locked");
      window->Unlock();
      expected.push_back("test locked");
      break;
    }
  }
  EXPECT_EQ(log.Entries(), expected);

  window->Lock();
  EXPECT_EQ(window->fOffThread, 0) << "a message was handled off the window's thread or unlocked";
  window->Unlock();

  window->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(viewGone.WaitFor());
  EXPECT_EQ(wait_for_thread(windowThread, nullptr), B_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, LooperWindowOrder,
    ::testing::Values(OrderCase{"WhileTestHoldsLock", Moment::TestHoldsLock, 20},
                      OrderCase{"WhileWindowIsBusy", Moment::WindowBusy, 20},
                      OrderCase{"WhenIdle", Moment::Idle, 200}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
