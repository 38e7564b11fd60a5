// The kit's recorder at the longest session: it stops there, with a line
// that says so, so that whatever it wrote plays back.
#include "kit/Recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Limits.h"
#include "ScriptSource.h"
#include "kit/WindowInternals.h"

namespace {

// The recorder's lines, kept here.
class Kept final : public display::RecordingOutput {
 public:
  bool Append(std::string_view lines) override {
    fText.append(lines);
    return true;
  }
  void Finish() override {}
  std::string fText;
};

TEST(Recorder, ARecordingStopsAtTheLongestSession) {
  auto output = std::make_unique<Kept>();
  Kept* kept = output.get();
  kit::Recorder::Start(std::move(output), "recorder_test");
  // A window of one pixel, so that the frames cost only their count.
  kit::WindowInternals window;
  window.id = 7;
  window.width = window.height = 1;
  window.pixels.assign(4, 0);
  for (int64_t frame = 0; frame < session::kMaxSessionFrames + 1000; frame++)
    kit::Recorder::FrameSynced(window);
  const std::string& text = kept->fText;
  const std::string last =
      "# recording stopped here: the session is as long as a session may be, a day at 60 frames a "
      "second, the longest a session may be\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Every frame up to the limit, with the check of the last, read back.
  session::ScriptSource source;
  ASSERT_EQ(source.Load(text, "r.txt", session::FrameChecks::kVerify), std::nullopt);
  EXPECT_EQ(source.TotalFrames(), session::kMaxSessionFrames);
  EXPECT_EQ(source.Checks(), 1);
  EXPECT_TRUE(source.EndedEarly());
  EXPECT_NE(text.find("\nframes 60\n# shown "), std::string::npos)
      << text.substr(text.size() - 200);
}

}  // namespace
