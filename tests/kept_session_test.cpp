// A session kept in memory (the page's, the desktop's keys'): bounded,
// said once when full, ending with a line that says so; and a recording
// into two outputs, each taking lines until it stops on its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MemoryRecording.h"
#include "kit/RecordingTee.h"

namespace {

TEST(KeptSession, StopsAtItsBoundWithALineAndSaysSoOnce) {
  int told = 0;
  display::MemoryRecording kept("the test", [&] { told++; });
  const std::string line = "move 123.5 45.25\n";
  size_t taken = 0;
  while (kept.Append(line)) taken++;
  EXPECT_FALSE(kept.Append("frames 1\n"));
  const display::MemoryRecording::Kept copy = kept.Copy();
  EXPECT_TRUE(copy.full);
  EXPECT_EQ(told, 1);
  const std::string stopped =
      "# recording stopped here: the test keeps at most 4 MiB of a session\n";
  EXPECT_LE(copy.text.size(), display::kMaxKeptSessionBytes);
  EXPECT_GT(copy.text.size() + line.size(), display::kMaxKeptSessionBytes - stopped.size());
  ASSERT_EQ(copy.text.size(), taken * line.size() + stopped.size());
  EXPECT_EQ(copy.text.substr(copy.text.size() - stopped.size()), stopped);
}

// An output that takes `room` appends and then refuses.
class Output final : public display::RecordingOutput {
 public:
  Output(int room, std::vector<std::string>& lines, int& finished)
      : fRoom(room), fLines(lines), fFinished(finished) {}
  bool Append(std::string_view lines) override {
    if (fRoom-- <= 0) return false;
    fLines.emplace_back(lines);
    return true;
  }
  void Finish() override { fFinished++; }

 private:
  int fRoom;
  std::vector<std::string>& fLines;
  int& fFinished;
};

TEST(KeptSession, ATeeGoesOnWhileEitherOutputTakesLines) {
  std::vector<std::string> first, second;
  int finished = 0;
  auto tee = kit::RecordingTee(std::make_unique<Output>(1, first, finished),
                               std::make_unique<Output>(3, second, finished));
  EXPECT_TRUE(tee->Append("a\n"));
  EXPECT_TRUE(tee->Append("b\n"));  // the first refuses it, and is not asked again
  EXPECT_TRUE(tee->Append("c\n"));
  EXPECT_FALSE(tee->Append("d\n"));  // neither takes it: the recording stops
  tee->Finish();
  EXPECT_EQ(first, (std::vector<std::string>{"a\n"}));
  EXPECT_EQ(second, (std::vector<std::string>{"a\n", "b\n", "c\n"}));
  EXPECT_EQ(finished, 2);
}

}  // namespace
