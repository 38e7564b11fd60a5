// The numbers docs/session-formats.md gives for another program to check
// itself against: every build must give them too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "SessionLink.h"

namespace {

TEST(SessionFormats, TheFrameHashOfTheDocumentsExamples) {
  EXPECT_EQ(session::ClearedFrameHash(321, 200), 0xff42dbd4a8084358ull);
  std::vector<uint8_t> bytes(24);
  for (int i = 0; i < 24; i++) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(session::FrameHash({bytes.data(), 3, 2, 12}), 0x508ecd251149b8c2ull);
}

TEST(SessionFormats, TheDocumentsLinkReadsAsItsScript) {
  std::string script;
  ASSERT_EQ(session::DecodeSessionLink("v1.E9LwEn8IBaDAgMn3Ifi79-bVxLOikYAH", script),
            std::nullopt);
  EXPECT_EQ(script,
            "move 160 100\ndown 160 100\nframes 3\nmove 161.5 100\nframes 3\n"
            "# shown 0123456789abcdef\nup\n");
}

}  // namespace
