// Windows: pointer routing to views, quitting, updates and drawing, and a
// whole application run over the headless display.
#include "Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Alert.h"
#include "Application.h"
#include "Bitmap.h"
#include "ContentSize.h"
#include "HeadlessDisplay.h"
#include "OS.h"
#include "PointerLeave.h"
#include "View.h"
#include "support/sync.h"
#include "support/test_app.h"

namespace {

// Ends the test program if a blocking call (an application's Run()) never
// returns, rather than hang the suite.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : fThread([this, what] {
          if (!fDone.WaitFor()) {
            std::fprintf(stderr, "%s did not return\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    fDone.Set();
    fThread.join();
  }

 private:
  Signal fDone;
  std::thread fThread;
};

std::string Point(BPoint p) {
  return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
}

const char* TransitName(uint32 transit) {
  switch (transit) {
    case B_ENTERED_VIEW:
      return "entered";
    case B_INSIDE_VIEW:
      return "inside";
    case B_EXITED_VIEW:
      return "exited";
    case B_OUTSIDE_VIEW:
      return "outside";
  }
  return "?";
}

// A view that logs its pointer hooks and updates as "<name> <hook> x,y".
class RecordingView : public BView {
 public:
  RecordingView(BRect frame, const char* name, Log& log)
      : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW), fLog(log) {}

  void MouseDown(BPoint where) override { Note("down " + Point(where)); }
  void MouseUp(BPoint where) override { Note("up " + Point(where)); }
  void MouseMoved(BPoint where, uint32 transit, const BMessage*) override {
    Note("moved " + Point(where) + " " + TransitName(transit));
  }
  void Draw(BRect updateRect) override {
    Note(updateRect == Bounds() ? "draw bounds" : "draw some");
  }

  // Hooks that ran off the window's thread or without its lock; read with
  // the window locked.
  int fStrayHooks = 0;

 private:
  void Note(const std::string& what) {
    BWindow* window = Window();
    if (window == nullptr || !window->IsLocked() || find_thread(nullptr) != window->Thread())
      fStrayHooks++;
    fLog.Add(std::string(Name()) + " " + what);
  }

  Log& fLog;
};

class WindowTest : public AppTest<> {};

// Where every display reports a pointer that left a 320 x 200 window.
TEST(WindowPointerLeave, GoesJustPastTheNearestEdgeUnlessAlreadyOut) {
  const struct Case {
    BPoint where;
    BPoint reported;
  } cases[] = {
      {BPoint(3, 100), BPoint(-1, 100)},       // left
      {BPoint(150, 0.5f), BPoint(150, -1)},    // top
      {BPoint(319.5f, 20), BPoint(320, 20)},   // right
      {BPoint(40, 198), BPoint(40, 200)},      // bottom
      {BPoint(0, 0), BPoint(-1, 0)},           // a tie: the left before the top
      {BPoint(310, 190), BPoint(320, 190)},    // a tie: the right before the bottom
      {BPoint(-0.5f, 10), BPoint(-0.5f, 10)},  // outside already: as it is
      {BPoint(320, 10), BPoint(320, 10)},      // the right edge is outside
      {BPoint(-30, 250), BPoint(-30, 250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.where.x << ", " << c.where.y);
    const BPoint reported = display::LeavePosition(c.where, 320, 200);
    EXPECT_EQ(reported.x, c.reported.x);
    EXPECT_EQ(reported.y, c.reported.y);
  }
}

// The one rule the toolkit and every display size a window's content by.
TEST(WindowContentSize, IsTheFrameWithBothEdgesWithinOneAndTheLongestSide) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const struct Case {
    BRect frame;
    int32 width, height;
  } cases[] = {
      {BRect(0, 0, 319, 199), 320, 200},
      {BRect(100, 100, 299, 199), 200, 100},
      {BRect(0.5f, 0, 320.25f, 0.99f), 320, 1},  // the extent cut to whole pixels
      {BRect(0, 0, 0, 0), 1, 1},
      {BRect(10, 10, 5, -40), 1, 1},              // not valid
      {BRect(0, 0, 16383, 16384), 16384, 16384},  // the longest side
      {BRect(-1e30f, 0, 1e30f, 1e9f), 16384, 16384},
      {BRect(0, 0, kInfinity, -kInfinity), 16384, 1},
      {BRect(kNan, 0, 10, kNan), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame.left << " " << c.frame.top << " " << c.frame.right
                                      << " " << c.frame.bottom);
    const display::ContentSize size = display::ContentSizeOf(c.frame);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// 200 x 100 content with two views side by side, neither at the origin.
constexpr BRect kWindowFrame(100, 100, 299, 199);
constexpr BRect kLeftFrame(10, 20, 59, 69);
constexpr BRect kRightFrame(60, 20, 109, 69);

class PointerWindow {
 public:
  explicit PointerWindow(Log& log) {
    fWindow = new BWindow(kWindowFrame, "pointer", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    fLeft = new RecordingView(kLeftFrame, "A", log);
    fRight = new RecordingView(kRightFrame, "B", log);
    fWindow->AddChild(fLeft);
    fWindow->AddChild(fRight);
    fWindow->Show();
    fThread = fWindow->Thread();
  }
  ~PointerWindow() {
    fWindow->PostMessage(B_QUIT_REQUESTED);
    wait_for_thread(fThread, nullptr);
  }

  void Post(uint32 what, float x, float y) {
    BMessage message(what);
    message.AddInt64("when", system_time());
    message.AddPoint("where", BPoint(x, y));
    // The buttons held after the event, as the display reports them.
    if (what == B_MOUSE_DOWN) fButtons = B_PRIMARY_MOUSE_BUTTON;
    if (what == B_MOUSE_UP) fButtons = 0;
    message.AddInt32("buttons", static_cast<int32>(fButtons));
    fWindow->PostMessage(&message);
  }
  RecordingView* Right() const { return fRight; }

  // Returns once everything posted so far has been handled: pending
  // messages go before this thread's lock.
  int Settle() {
    fWindow->Lock();
    const int stray = fLeft->fStrayHooks + fRight->fStrayHooks;
    fWindow->Unlock();
    return stray;
  }

 private:
  BWindow* fWindow;
  RecordingView* fLeft;
  RecordingView* fRight;
  thread_id fThread;
  uint32 fButtons = 0;
};

struct PointerStep {
  uint32 what;
  float x;
  float y;
};

struct PointerCase {
  const char* name;
  std::vector<PointerStep> steps;  // window coordinates
  std::vector<std::string> hooks;  // view coordinates
};

void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class WindowPointer : public WindowTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(WindowPointer, ReachesTheRightViewInItsCoordinates) {
  const PointerCase& c = GetParam();
  Log log;
  {
    PointerWindow window(log);
    for (const PointerStep& step : c.steps) window.Post(step.what, step.x, step.y);
    EXPECT_EQ(window.Settle(), 0) << "a hook ran off the window's thread or unlocked";
  }
  std::vector<std::string> hooks;
  for (const std::string& entry : log.Entries())
    if (entry.find(" draw ") == std::string::npos) hooks.push_back(entry);
  EXPECT_EQ(hooks, c.hooks);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, WindowPointer,
    ::testing::Values(
        PointerCase{"EnterMoveLeave",
                    {{B_MOUSE_MOVED, 30, 40},
                     {B_MOUSE_MOVED, 35, 45},
                     {B_MOUSE_MOVED, 150, 80},
                     {B_MOUSE_MOVED, 160, 85},
                     {B_MOUSE_MOVED, 30, 40}},
                    {"A moved 20,20 entered", "A moved 25,25 inside", "A moved 140,60 exited",
                     "A moved 150,65 outside", "A moved 20,20 entered"}},
        PointerCase{"AcrossToTheNeighbourAndBack",
                    {{B_MOUSE_MOVED, 30, 40},
                     {B_MOUSE_MOVED, 70, 40},
                     {B_MOUSE_MOVED, 75, 45},
                     {B_MOUSE_MOVED, 40, 40}},
                    {"A moved 20,20 entered", "A moved 60,20 exited", "B moved 10,20 entered",
                     "B moved 15,25 inside", "B moved -20,20 exited", "A moved 30,20 entered"}},
        PointerCase{"OutsideGoesToTheViewThatLastHadIt",
                    {{B_MOUSE_MOVED, 70, 40}, {B_MOUSE_MOVED, 150, 80}, {B_MOUSE_MOVED, 5, 5}},
                    {"B moved 10,20 entered", "B moved 90,60 exited", "B moved -55,-15 outside"}},
        PointerCase{"OutsideBeforeAnyViewHadItGoesToTheFirstChild",
                    {{B_MOUSE_MOVED, 150, 80}, {B_MOUSE_MOVED, 160, 85}},
                    {"A moved 140,60 outside", "A moved 150,65 outside"}},
        PointerCase{"PressAndReleaseInEachView",
                    {{B_MOUSE_DOWN, 30, 40},
                     {B_MOUSE_UP, 30, 40},
                     {B_MOUSE_DOWN, 70, 40},
                     {B_MOUSE_UP, 72, 42}},
                    {"A down 20,20", "A up 20,20", "B down 10,20", "B up 12,22"}},
        PointerCase{"PressCapturesUntilTheRelease",
                    {{B_MOUSE_MOVED, 30, 40},
                     {B_MOUSE_DOWN, 30, 40},
                     {B_MOUSE_MOVED, 150, 80},
                     {B_MOUSE_MOVED, 160, 85},
                     {B_MOUSE_UP, 160, 85},
                     {B_MOUSE_MOVED, 70, 40}},
                    {"A moved 20,20 entered", "A down 20,20", "A moved 140,60 exited",
                     "A moved 150,65 outside", "A up 150,65", "B moved 10,20 entered"}}),
    [](const ::testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PressedViewKeepsThePointerOverItsNeighbour) {
  Log log;
  {
    PointerWindow window(log);
    window.Post(B_MOUSE_MOVED, 30, 40);
    window.Post(B_MOUSE_DOWN, 30, 40);
    window.Post(B_MOUSE_MOVED, 70, 40);
    window.Post(B_MOUSE_MOVED, 80, 45);
    window.Post(B_MOUSE_UP, 80, 45);
    window.Post(B_MOUSE_MOVED, 81, 45);
    EXPECT_EQ(window.Settle(), 0);
  }
  // The neighbour may hear that the pointer came over it, but the moves
  // and the release are the pressed view's, in its coordinates; the move
  // after the release is the neighbour's.
  std::vector<std::string> left, right;
  for (const std::string& entry : log.Entries()) {
    if (entry.find(" draw ") != std::string::npos) continue;
    (entry.rfind("A ", 0) == 0 ? left : right).push_back(entry);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"A moved 20,20 entered", "A down 20,20",
                                            "A moved 60,20 exited", "A moved 70,25 outside",
                                            "A up 70,25"}));
  const std::vector<std::vector<std::string>> allowed = {
      {"B moved 10,20 entered", "B moved 21,25 inside"},
      {"B moved 21,25 entered"},
  };
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), right), allowed.end())
      << "the neighbour got: " << ::testing::PrintToString(right);
}

// A window whose QuitRequested() answers as told.
class GuardedWindow : public BWindow {
 public:
  GuardedWindow(Log& log, Signal& gone)
      : BWindow(kWindowFrame, "guarded", B_TITLED_WINDOW, B_NOT_RESIZABLE),
        fLog(log),
        fGone(gone) {}
  ~GuardedWindow() override {
    fLog.Add("window deleted");
    fGone.Set();
  }
  bool QuitRequested() override {
    fAsked++;
    return fAllow.load();
  }

  std::atomic<bool> fAllow{false};
  int fAsked = 0;  // window thread; read with the window locked

 private:
  Log& fLog;
  Signal& fGone;
};

// A view that notes how it is deleted.
class DeletedView : public BView {
 public:
  DeletedView(BRect frame, const char* name, Log& log, BWindow* window)
      : BView(frame, name, B_FOLLOW_NONE, 0), fLog(log), fWindow(window) {}
  ~DeletedView() override {
    const bool locked = fWindow->IsLocked();
    const bool onThread = find_thread(nullptr) == fWindow->Thread();
    fLog.Add(std::string(Name()) + " deleted" + (locked ? " locked" : " unlocked") +
             (onThread ? " on window thread" : " elsewhere"));
  }

 private:
  Log& fLog;
  BWindow* fWindow;
};

TEST_F(WindowTest, QuitRequestedDecidesWhetherTheWindowCloses) {
  Log log;
  Signal gone;
  auto* window = new GuardedWindow(log, gone);
  window->AddChild(new DeletedView(kLeftFrame, "A", log, window));
  window->AddChild(new DeletedView(kRightFrame, "B", log, window));
  window->Show();
  const thread_id thread = window->Thread();

  window->PostMessage(B_QUIT_REQUESTED);
  window->Lock();  // after the request has been handled
  EXPECT_EQ(window->fAsked, 1);
  EXPECT_EQ(window->CountChildren(), 2);
  window->Unlock();
  EXPECT_TRUE(log.Entries().empty()) << "a refused quit deleted something";

  window->fAllow = true;
  window->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(gone.WaitFor());
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);

  const std::vector<std::string> entries = log.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back(), "window deleted") << "the window went before its views";
  const std::vector<std::string> views(entries.begin(), entries.end() - 1);
  for (const char* name : {"A", "B"}) {
    const std::string expected = std::string(name) + " deleted locked on window thread";
    EXPECT_EQ(std::count(views.begin(), views.end(), expected), 1) << expected;
  }
}

// The render thread's shape: it reaches its window through the view on
// every round, until the view's destructor stops it.
class HelpedView : public BView {
 public:
  HelpedView(BWindow* window, Signal& started, bool* windowInDestructor, bool* helperLost)
      : BView(kLeftFrame, "helped", B_FOLLOW_NONE, B_WILL_DRAW),
        fWindow(window),
        fStarted(started),
        fWindowInDestructor(windowInDestructor),
        fHelperLost(helperLost) {
    fHelper = spawn_thread(Helper, "helper", B_NORMAL_PRIORITY, this);
  }
  ~HelpedView() override {
    *fWindowInDestructor = Window() == fWindow;
    kill_thread(fHelper);
    *fHelperLost = fLost;
  }
  void Draw(BRect) override { resume_thread(fHelper); }

 private:
  static int32 Helper(void* data) {
    auto* view = static_cast<HelpedView*>(data);
    for (int rounds = 0;; rounds++) {
      BWindow* window = view->Window();
      if (window == nullptr) {
        view->fLost = true;
        return 0;
      }
      window->Lock();
      window->Unlock();
      if (rounds == 0) view->fStarted.Set();
    }
  }

  BWindow* fWindow;
  Signal& fStarted;
  bool* fWindowInDestructor;
  bool* fHelperLost;
  thread_id fHelper;
  bool fLost = false;  // helper; read after the kill
};

TEST_F(WindowTest, ViewKeepsItsWindowUntilItsDestructorHasRun) {
  Log log;
  Signal started;
  Signal gone;
  bool windowInDestructor = false;
  bool helperLost = true;
  auto* window = new GuardedWindow(log, gone);
  window->fAllow = true;
  window->AddChild(new HelpedView(window, started, &windowInDestructor, &helperLost));
  window->Show();
  const thread_id thread = window->Thread();
  ASSERT_TRUE(started.WaitFor());

  window->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(gone.WaitFor());
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
  EXPECT_TRUE(windowInDestructor) << "the view had lost its window before its destructor ran";
  EXPECT_FALSE(helperLost) << "the helper found the view without its window";
}

TEST_F(WindowTest, UpdateDrawsEveryViewAfterShowAndOnInvalidate) {
  Log log;
  {
    PointerWindow window(log);
    EXPECT_EQ(window.Settle(), 0) << "Draw() ran off the window's thread or unlocked";
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"A draw bounds", "B draw bounds"}));
    window.Right()->Invalidate();
    EXPECT_EQ(window.Settle(), 0);
    EXPECT_EQ(log.Of("B ").size(), 2u) << "Invalidate() did not draw the view again";
  }
}

// Drawing, as the display gets it: one application run per scene, whose
// window has one view that fills with its colour and draws a bitmap, and is
// closed at its first flush.
struct Scene {
  const char* name;
  BRect view;    // in the window
  BRect bitmap;  // its bounds
  BPoint where;  // view coordinates
  int visible;   // bitmap pixels that show
};

void PrintTo(const Scene& s, std::ostream* os) { *os << s.name; }

constexpr BRect kSceneWindow(100, 100, 179, 139);  // 80 x 40
constexpr rgb_color kViewColor{200, 100, 50, 255};
constexpr uint8 kMarker = 0x7f;  // the alpha of every bitmap pixel, and of nothing else

// The bitmap's pixel at (x, y): blue, green, red, alpha.
std::vector<uint8> BitmapPixel(int x, int y) {
  return {static_cast<uint8>(x * 3 + 1), static_cast<uint8>(y * 5 + 2), 0x33, kMarker};
}

class BitmapView : public BView {
 public:
  explicit BitmapView(const Scene& scene)
      : BView(scene.view, "bitmap", B_FOLLOW_NONE, B_WILL_DRAW),
        fBitmap(scene.bitmap, B_RGBA32),
        fWhere(scene.where) {
    SetViewColor(kViewColor);
    auto* bits = static_cast<uint8*>(fBitmap.Bits());
    for (int y = 0; y < fBitmap.Height(); y++)
      for (int x = 0; x < fBitmap.Width(); x++)
        std::memcpy(bits + y * fBitmap.BytesPerRow() + x * 4, BitmapPixel(x, y).data(), 4);
  }
  void Draw(BRect) override { DrawBitmap(&fBitmap, fWhere); }

 private:
  BBitmap fBitmap;
  BPoint fWhere;
};

// Asks the application to quit as it closes, like the program's window.
class ClosingWindow : public BWindow {
 public:
  ClosingWindow() : BWindow(kSceneWindow, "scene", B_TITLED_WINDOW, B_NOT_RESIZABLE) {}
  bool QuitRequested() override {
    be_app->PostMessage(B_QUIT_REQUESTED);
    return true;
  }
};

class SceneApp : public BApplication {
 public:
  explicit SceneApp(const Scene& scene) : BApplication("application/x-vnd.Test"), fScene(scene) {}
  void ReadyToRun() override {
    BWindow* window = new ClosingWindow;
    window->AddChild(new BitmapView(fScene));
    window->Show();
  }

 private:
  Scene fScene;
};

// Keeps the first flush and closes the window like the close box.
class FirstFlushDriver : public headless::Driver {
 public:
  void WindowOpened(display::Host& host, const display::WindowSetup&) override { fHost = &host; }
  void Flushed(display::WindowId window, const display::PixelView& pixels) override {
    if (fWidth > 0) return;
    fWidth = pixels.width;
    fHeight = pixels.height;
    for (int32 y = 0; y < pixels.height; y++)
      fPixels.insert(fPixels.end(), pixels.bits + y * pixels.bytesPerRow,
                     pixels.bits + y * pixels.bytesPerRow + pixels.width * 4);
    fHost->PostCloseRequest(window);
  }

  display::Host* fHost = nullptr;
  int32 fWidth = 0;
  int32 fHeight = 0;
  std::vector<uint8> fPixels;
};

class WindowDrawBitmap : public ::testing::TestWithParam<Scene> {
 protected:
  void TearDown() override { headless::SetDriver(nullptr); }
};

TEST_P(WindowDrawBitmap, CopiesIntoTheContentClippedToTheView) {
  const Scene& scene = GetParam();
  FirstFlushDriver driver;
  headless::SetDriver(&driver);
  {
    SceneApp app(scene);
    Watchdog watchdog("BApplication::Run()");
    app.Run();
  }
  ASSERT_EQ(driver.fWidth, 80);
  ASSERT_EQ(driver.fHeight, 40);

  // What each pixel must be: the bitmap where it lies inside the view, the
  // view's colour elsewhere in it, and outside the view no bitmap pixel.
  const int left = static_cast<int>(scene.view.left), top = static_cast<int>(scene.view.top);
  const int right = static_cast<int>(scene.view.right),
            bottom = static_cast<int>(scene.view.bottom);
  const int x0 = left + static_cast<int>(scene.where.x), y0 = top + static_cast<int>(scene.where.y);
  const int width = scene.bitmap.IntegerWidth() + 1, height = scene.bitmap.IntegerHeight() + 1;
  const std::vector<uint8> color = {kViewColor.blue, kViewColor.green, kViewColor.red,
                                    kViewColor.alpha};
  int wrong = 0;
  int bitmapPixels = 0;
  for (int y = 0; y < driver.fHeight; y++) {
    for (int x = 0; x < driver.fWidth; x++) {
      const uint8* at = &driver.fPixels[(static_cast<size_t>(y) * driver.fWidth + x) * 4];
      const std::vector<uint8> got(at, at + 4);
      const bool inView = x >= left && x <= right && y >= top && y <= bottom;
      const bool inBitmap = x >= x0 && x < x0 + width && y >= y0 && y < y0 + height;
      bool ok;
      if (inView && inBitmap) {
        ok = got == BitmapPixel(x - x0, y - y0);
        bitmapPixels++;
      } else if (inView) {
        ok = got == color;
      } else {
        ok = got[3] != kMarker;
      }
      if (!ok && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got[0]) << " " << int(got[1])
                      << " " << int(got[2]) << " " << int(got[3]) << (inView ? " in" : " outside")
                      << " the view" << (inBitmap ? ", under the bitmap" : "");
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(bitmapPixels, scene.visible) << "the scene is not the one it says";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, WindowDrawBitmap,
    ::testing::Values(
        Scene{"InsideTheView", BRect(10, 5, 49, 34), BRect(1, 1, 8, 6), BPoint(4, 3), 48},
        Scene{"SpillsRightAndBottom", BRect(10, 5, 49, 34), BRect(0, 0, 19, 19), BPoint(30, 20),
              100},
        Scene{"SpillsLeftAndTop", BRect(10, 5, 49, 34), BRect(0, 0, 11, 9), BPoint(-5, -4), 42},
        Scene{"LargerThanTheView", BRect(10, 5, 49, 34), BRect(0, 0, 59, 49), BPoint(-10, -10),
              1200},
        Scene{"ViewPastTheWindowEdge", BRect(60, 20, 99, 59), BRect(0, 0, 29, 29), BPoint(2, 2),
              324},
        Scene{"ViewPastTheWindowOrigin", BRect(-10, -5, 29, 24), BRect(0, 0, 19, 19), BPoint(5, 2),
              255},
        Scene{"BesideTheView", BRect(10, 5, 49, 34), BRect(0, 0, 9, 9), BPoint(45, 0), 0}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A whole run: ReadyToRun() makes a window, the display's close box closes
// it, the window asks the application to quit, and the view's destructor
// shows an alert on its way out.
struct RunRecord {
  Log log;
  Signal appAsked;
  bool appHearsFirst = false;
  thread_id readyThread = 0;  // main thread
};

class RunView : public BView {
 public:
  explicit RunView(RunRecord& record)
      : BView(kLeftFrame, "run", B_FOLLOW_NONE, B_WILL_DRAW), fRecord(record) {}
  ~RunView() override {
    const int32 answer = (new BAlert("Closing", "bye", "Left", "Right"))->Go();
    fRecord.log.Add("alert answered " + std::to_string(answer));
  }
  void MouseMoved(BPoint where, uint32 transit, const BMessage*) override {
    fRecord.log.Add("moved " + Point(where) + " " + TransitName(transit));
  }
  void Draw(BRect) override { fRecord.log.Add("draw"); }

 private:
  RunRecord& fRecord;
};

class RunWindow : public BWindow {
 public:
  explicit RunWindow(RunRecord& record)
      : BWindow(kWindowFrame, "run", B_TITLED_WINDOW, B_NOT_RESIZABLE), fRecord(record) {
    AddChild(new RunView(record));
  }
  ~RunWindow() override { fRecord.log.Add("window deleted"); }
  bool QuitRequested() override {
    be_app->PostMessage(B_QUIT_REQUESTED);
    // The application then hears of the quit before this window has gone.
    if (fRecord.appHearsFirst) fRecord.appAsked.WaitFor();
    return true;
  }

 private:
  RunRecord& fRecord;
};

class RunApp : public BApplication {
 public:
  explicit RunApp(RunRecord& record) : BApplication("application/x-vnd.Test"), fRecord(record) {}
  void ReadyToRun() override {
    fRecord.readyThread = find_thread(nullptr);
    fRecord.log.Add("ready");
    (new RunWindow(fRecord))->Show();
  }
  bool QuitRequested() override {
    fRecord.log.Add("app asked to quit");
    fRecord.appAsked.Set();
    return BApplication::QuitRequested();
  }

 private:
  RunRecord& fRecord;
};

class RunDriver : public headless::Driver {
 public:
  explicit RunDriver(Log& log) : fLog(log) {}
  void WindowOpened(display::Host& host, const display::WindowSetup& opened) override {
    fLog.Add("opened");
    fHost = &host;
    host.PostPointer(opened.id, B_MOUSE_MOVED, BPoint(15, 25), 0);
  }
  void WindowClosed(display::WindowId) override { fLog.Add("closed"); }
  void Flushed(display::WindowId window, const display::PixelView&) override {
    if (fFlushed++ > 0) return;
    fLog.Add("flushed");
    fHost->PostCloseRequest(window);
  }
  int32 AlertShown(const display::AlertContent& alert) override {
    fLog.Add("alert shown " + alert.title);
    return 0;
  }

 private:
  Log& fLog;
  display::Host* fHost = nullptr;
  int fFlushed = 0;
};

struct RunCase {
  const char* name;
  bool appHearsFirst;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Each order on each frame path (the main-thread one hops for the flush).
class WindowAppRun : public ::testing::TestWithParam<std::tuple<RunCase, headless::FramePath>> {
 protected:
  void TearDown() override {
    headless::SetDriver(nullptr);
    headless::SetFramePath(headless::FramePath::kDrawingThread);
  }
};

TEST_P(WindowAppRun, RunReturnsOnceTheClosedWindowHasGone) {
  RunRecord record;
  record.appHearsFirst = std::get<0>(GetParam()).appHearsFirst;
  RunDriver driver(record.log);
  headless::SetDriver(&driver);
  headless::SetFramePath(std::get<1>(GetParam()));
  thread_id ran = 0;
  {
    RunApp app(record);
    Watchdog watchdog("BApplication::Run()");
    ran = app.Run();
    record.log.Add("run returned");
  }
  const thread_id self = find_thread(nullptr);
  EXPECT_EQ(ran, self);
  EXPECT_EQ(record.readyThread, self) << "ReadyToRun() off the main thread";

  std::vector<std::string> entries = record.log.Entries();
  const auto asked = std::find(entries.begin(), entries.end(), "app asked to quit");
  ASSERT_NE(asked, entries.end());
  const auto flushed = std::find(entries.begin(), entries.end(), "flushed");
  EXPECT_LT(flushed, asked);
  if (record.appHearsFirst) {
    const auto closed = std::find(entries.begin(), entries.end(), "closed");
    EXPECT_LT(asked, closed);
  }
  entries.erase(asked);
  // The pointer posted as the window opened is handled before the first
  // update; the alert of the closing view is served; Run() outlives the
  // window.
  EXPECT_EQ(entries,
            (std::vector<std::string>{"ready", "opened", "moved 5,5 entered", "draw", "flushed",
                                      "closed", "alert shown Closing", "alert answered 0",
                                      "window deleted", "run returned"}));
}

INSTANTIATE_TEST_SUITE_P(Orders, WindowAppRun,
                         ::testing::Combine(::testing::Values(RunCase{"AppHearsOfTheQuitFirst",
                                                                      true},
                                                              RunCase{"AsTheProgramDoes", false}),
                                            ::testing::Values(headless::FramePath::kDrawingThread,
                                                              headless::FramePath::kMainThread)),
                         [](const ::testing::TestParamInfo<WindowAppRun::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  FramePathName({std::get<1>(info.param), info.index});
                         });

// With frames handed to the main thread, a thread that is killed while its
// frame waits there for its turn stops without the frame being shown and
// lets go of the window's lock, so the window can still close.
struct HopRecord {
  Signal flushed;      // the window's first update is on the display
  Signal alertUp;      // the main thread is busy showing an alert
  Signal aboutToSync;  // the presenter holds the window's lock
  std::atomic<bool> syncReturned{false};
  std::atomic<int> frames{0};
  thread_id presenter = -1;
  status_t killed = B_ERROR;
};

class HopView : public BView {
 public:
  explicit HopView(HopRecord& record)
      : BView(BRect(0, 0, 9, 9), "hop", B_FOLLOW_NONE, B_WILL_DRAW), fRecord(record) {}

  // As the render thread does: lock, draw, sync.
  static int32 Presenter(void* data) {
    auto* view = static_cast<HopView*>(data);
    BWindow* window = view->Window();
    window->Lock();
    // Its frame is to queue behind the alert.
    if (!view->fRecord.alertUp.WaitFor()) return 1;
    view->fRecord.aboutToSync.Set();
    view->Sync();
    view->fRecord.syncReturned = true;
    window->Unlock();
    return 0;
  }

 private:
  HopRecord& fRecord;
};

class HopApp : public BApplication {
 public:
  explicit HopApp(HopRecord& record) : BApplication("application/x-vnd.Test"), fRecord(record) {}
  void ReadyToRun() override {
    BWindow* window = new ClosingWindow;
    HopView* view = new HopView(fRecord);
    window->AddChild(view);
    window->Show();
    fRecord.presenter = spawn_thread(HopView::Presenter, "presenter", B_NORMAL_PRIORITY, view);
    resume_thread(fRecord.presenter);
  }

 private:
  HopRecord& fRecord;
};

// Keeps the main thread busy with an alert while the presenter's frame is
// queued behind it, kills the presenter, then closes the window.
class HopDriver : public headless::Driver {
 public:
  explicit HopDriver(HopRecord& record) : fRecord(record) {}
  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fHost = &host;
    fWindow = setup.id;
  }
  void Flushed(display::WindowId, const display::PixelView&) override { fRecord.flushed.Set(); }
  void FrameSynced(display::Host&, display::WindowId, const display::PixelView&) override {
    fRecord.frames++;
  }
  int32 AlertShown(const display::AlertContent&) override {
    fRecord.alertUp.Set();
    if (fRecord.aboutToSync.WaitFor()) fRecord.killed = kill_thread(fRecord.presenter);
    fHost->PostCloseRequest(fWindow);
    return 0;
  }

 private:
  HopRecord& fRecord;
  display::Host* fHost = nullptr;
  display::WindowId fWindow = -1;
};

// The alert comes from a thread of its own once the first update is shown.
int32 ShowAlertAfterTheFlush(void* data) {
  auto* record = static_cast<HopRecord*>(data);
  if (record->flushed.WaitFor()) (new BAlert("Busy", "main thread", "OK"))->Go();
  return 0;
}

TEST(WindowMainThreadHop, AThreadKilledWhileItsFrameWaitsStopsAndFreesTheWindow) {
  HopRecord record;
  HopDriver driver(record);
  headless::SetDriver(&driver);
  headless::SetFramePath(headless::FramePath::kMainThread);
  const thread_id alerter =
      spawn_thread(ShowAlertAfterTheFlush, "alerter", B_NORMAL_PRIORITY, &record);
  resume_thread(alerter);
  {
    HopApp app(record);
    Watchdog watchdog("BApplication::Run()");
    app.Run();
  }
  EXPECT_EQ(wait_for_thread(alerter, nullptr), B_OK);
  headless::SetFramePath(headless::FramePath::kDrawingThread);
  headless::SetDriver(nullptr);

  EXPECT_EQ(record.killed, B_OK);
  EXPECT_FALSE(record.syncReturned) << "the killed thread went on after its Sync()";
  EXPECT_EQ(record.frames, 0) << "the killed thread's frame was shown";
}

}  // namespace
