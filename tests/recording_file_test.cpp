// The recording's file output: it never makes its caller wait, holds a
// bounded backlog that ends with a line saying where recording stopped,
// and refuses a file another recorder holds and a FIFO nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "kit/RecordingFile.h"
#include "support/run_process.h"
#include "support/text.h"

namespace {

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// A reader that has stopped: the pipe is full before the first line.
// Appends go on returning at once until the backlog is full, then the
// output says so once and takes nothing more; what reaches the reader is
// whole lines, the last of them saying where recording stopped.
TEST(RecordingFile, AStalledReaderNeverHoldsTheCallerUp) {
  ScratchDirectory scratch;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string filled;
  while (write(ends[1], std::string(512, '#').c_str(), 512) == 512) filled += std::string(512, '#');
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);

  std::string reason;
  std::unique_ptr<display::RecordingOutput> output = kit::OpenRecordingFile(path, "test", reason);
  ASSERT_NE(output, nullptr) << reason;
  ::testing::internal::CaptureStderr();
  const std::string line = "move 123.5 67.25\n";
  int taken = 0;
  while (output->Append(line + line) && taken < 1'000'000) taken++;
  EXPECT_FALSE(output->Append(line));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "test: the recording " + path + " cannot keep up; recording stopped\n");
  EXPECT_GT(taken, 1000);
  EXPECT_LT(taken, 1'000'000);

  // The reader comes back: the backlog arrives, then nothing more.
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  std::string got;
  for (int waited = 0; waited < 200 && got.find("keep up\n") == std::string::npos; waited++) {
    got += Drain(ends[0]);
    usleep(10 * 1000);
  }
  output->Finish();
  got += Drain(ends[0]);
  ASSERT_EQ(got.compare(0, filled.size(), filled), 0);
  const std::string stop = "# recording stopped here: " + path + " could not keep up\n";
  EXPECT_EQ(got.substr(filled.size()), Repeat(line, 2 * taken) + stop);
  close(ends[0]);
  close(ends[1]);
}

TEST(RecordingFile, AFileInUseOrAFifoWithoutReaderIsRefused) {
  ScratchDirectory scratch;
  const std::string file = scratch / "rec.txt";
  std::string reason;
  auto first = kit::OpenRecordingFile(file, "test", reason);
  ASSERT_NE(first, nullptr) << reason;
  ASSERT_TRUE(first->Append("frames 1\n"));
  EXPECT_EQ(kit::OpenRecordingFile(file, "test", reason), nullptr);
  EXPECT_EQ(reason, "another program is recording into it");
  first->Finish();
  // The refused one emptied nothing.
  EXPECT_EQ(ReadWholeFile(file), "frames 1\n");

  const std::string fifo = scratch / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(kit::OpenRecordingFile(fifo, "test", reason), nullptr);
  EXPECT_EQ(reason, "it is a FIFO that no program reads");
}

}  // namespace
