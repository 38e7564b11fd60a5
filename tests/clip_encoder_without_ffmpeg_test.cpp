// The clip encoder linked with FFmpeg's functions opened from a folder that
// lacks the libraries: it says so and cleans up without calling any of them.
#include <gtest/gtest.h>

#include "ClipEncoder.h"
#include "support/run_process.h"

namespace {

TEST(ClipEncoderWithoutFfmpeg, SaysWhichLibraryIsMissing) {
  ScratchDirectory scratch;
  for (const auto format :
       {replay::ClipFormat::Mp4, replay::ClipFormat::WebM, replay::ClipFormat::Gif}) {
    const auto missing = replay::MissingEncoder(format);
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("libavutil.so."), std::string::npos) << *missing;

    replay::ClipEncoder encoder;
    replay::ClipSettings settings;
    settings.format = format;
    const auto error = encoder.Open(scratch / "clip", settings);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, *missing);
  }  // each encoder goes here, having made nothing
}

}  // namespace
