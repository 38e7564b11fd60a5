// The view's pointer hooks and its construction.
#include "BlurView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "Application.h"
#include "HeadlessDisplay.h"
#include "Render.h"
#include "Window.h"

namespace {

class BlurViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRenderState(); }
  BApplication fApp{"application/x-vnd.Smirrel-test"};
};

// The frame buffer the render loop writes: 320 x 200 pixels of four bytes,
// cleared. (What the view shows is checked on the program's first update.)
TEST_F(BlurViewTest, ConstructionClearsTheBufferAndWaits) {
  BlurView* view = new BlurView(BRect(0, 0, 320, 199));
  ASSERT_NE(view->bitmap, nullptr);
  EXPECT_EQ(view->bitmap->Width(), 320);
  EXPECT_EQ(view->bitmap->Height(), 200);
  EXPECT_EQ(view->bitmap->BytesPerRow(), 1280);
  EXPECT_EQ(view->bitmap->BitsLength(), 256000);
  const auto* bits = static_cast<const uint8*>(view->bitmap->Bits());
  for (int i = 0; i < 256000; i++) ASSERT_EQ(bits[i], 0) << "byte " << i;
  EXPECT_GT(view->thread, 0);
  EXPECT_EQ(view->frame_count, 0);
  EXPECT_EQ(view->start_time, 0);
  EXPECT_EQ(mx, 160);  // the pointer state is the hooks' alone
  delete view;         // the closing report, with a render thread that never ran
}

TEST_F(BlurViewTest, MovesStoreTruncatedPositions) {
  BlurView view(BRect(0, 0, 320, 199));
  struct Case {
    BPoint where;
    uint32 transit;
    int32 x, y;
  } const cases[] = {
      {{-1.5f, 200.7f}, B_OUTSIDE_VIEW, -1, 200},
      {{319.99f, 0.5f}, B_INSIDE_VIEW, 319, 0},
      {{12.9f, -0.9f}, B_EXITED_VIEW, 12, 0},
      {{400.0f, 50.0f}, B_EXITED_VIEW, 400, 50},
      {{1e20f, -1e20f}, B_OUTSIDE_VIEW, INT32_MAX, INT32_MIN},
      {{-2147483648.0f, 2147483520.0f}, B_ENTERED_VIEW, INT32_MIN, 2147483520},
  };
  for (const Case& c : cases) {
    mb = 7, mx2 = 1, my2 = 2, color_scheme = 3;
    view.MouseMoved(c.where, c.transit, nullptr);
    EXPECT_EQ(mx, c.x);
    EXPECT_EQ(my, c.y);
    EXPECT_EQ(mb, 7);
    EXPECT_EQ(mx2, 1);
    EXPECT_EQ(my2, 2);
    EXPECT_EQ(color_scheme, 3);
  }
}

// From a known random state, one draw a press: the presses that burst, the
// same in every build (all draw the desktop's sequence).
TEST_F(BlurViewTest, PressesAdvanceTheSchemeAndSometimesBurst) {
  const std::set<int> bursts = {6, 17, 24, 25, 30, 31, 65, 96, 151, 154, 163, 174, 190, 196, 200};
  BlurView view(BRect(0, 0, 320, 199));
  std::srand(99);
  for (int press = 1; press <= 200; press++) {
    mx = 5, my = 6;
    view.MouseDown(BPoint(50.9f, 60.2f));
    EXPECT_EQ(color_scheme, press);
    EXPECT_EQ(mb, bursts.count(press) ? 10 : 1) << "press " << press;
    EXPECT_EQ(mx2, 50);
    EXPECT_EQ(my2, 60);
    EXPECT_EQ(mx, 5);
    EXPECT_EQ(my, 6);
  }
}

TEST_F(BlurViewTest, ReleaseClearsTheButtonOnly) {
  BlurView view(BRect(0, 0, 320, 199));
  for (int32 before : {0, 1, 10}) {
    mb = before, mx = 1, my = 2, mx2 = 3, my2 = 4, color_scheme = 5;
    view.MouseUp(BPoint(99, 99));
    EXPECT_EQ(mb, 0);
    EXPECT_EQ(mx, 1);
    EXPECT_EQ(my, 2);
    EXPECT_EQ(mx2, 3);
    EXPECT_EQ(my2, 4);
    EXPECT_EQ(color_scheme, 5);
  }
}

}  // namespace
