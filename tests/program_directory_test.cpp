// Tests of ProgramDirectory and ChangeToProgramDirectory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "ProgramDirectory.h"
#include "support/files.h"
#include "support/text.h"

namespace {

// One row of the table below. The directory is compared only when both the row and the call say a
// path was found, so rows that expect a refusal leave it empty.
struct Case {
  const char* what;
  std::string argv0;
  bool found;
  std::string directory;  // when found
};

TEST(ProgramDirectory, TakesThePathUpToItsLastSlash) {
  // 298 characters is the most that fits with the line feed.
  const std::string longDirectory = "/" + Repeat("d", 295) + "/";  // 297
  // The long rows sit on both sides of the limit. longDirectory is 297 characters, so adding "x"
  // makes 298, which is taken, and "xy" makes 299, which is refused. "ab/" 99 times is 297 too:
  // with "/" the directory is the whole 298-character path, and with "x/" it is one too many.
  const Case cases[] = {
      {"an absolute path", "/boot/apps/Toy/Toy", true, "/boot/apps/Toy/"},
      {"a program at the root", "/Toy", true, "/"},
      {"a relative path", "apps/Toy", true, "apps/"},
      {"a path ending in a slash", "apps/Toy/", true, "apps/Toy/"},
      {"doubled slashes", "a//Toy", true, "a//"},
      {"a bare name", "Toy", false, ""},
      {"an empty path", "", false, ""},
      {"298 characters", longDirectory + "x", true, longDirectory},
      {"298 characters ending in a slash", Repeat("ab/", 99) + "/", true, Repeat("ab/", 99) + "/"},
      {"299 characters", longDirectory + "xy", false, ""},
      {"299 characters ending in a slash", Repeat("ab/", 99) + "x/", false, ""},
      {"far too long", Repeat("abc/", 200) + "Toy", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char directory[kDirectoryBufferSize];
    // Filled with a non-zero byte, so a terminator found below was written by the call.
    std::memset(directory, '*', sizeof directory);
    const bool found = ProgramDirectory(c.argv0.c_str(), directory);
    EXPECT_EQ(found, c.found);
    if (found && c.found) {
      // Has to stop the test before the next line: building a string from an unterminated buffer
      // would read past its end.
      ASSERT_NE(std::memchr(directory, '\0', sizeof directory), nullptr);
      EXPECT_EQ(std::string(directory), c.directory);
    }
  }
}

TEST(ProgramDirectory, NullIsNoPath) {
  char directory[kDirectoryBufferSize];
  std::memset(directory, '*', sizeof directory);
  EXPECT_FALSE(ProgramDirectory(nullptr, directory));
  // The filler is still there: a refused null leaves the first byte alone.
  EXPECT_EQ(directory[0], '*');
}

// Runs each test in a fresh directory and puts the old one back after.
class ChangeToProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything can fail, because TearDown() runs even after a fatal failure here and
    // needs a directory to return to.
    fOld = std::filesystem::current_path();
    ASSERT_FALSE(fScratch.Path().empty()) << "no scratch directory";
    // Compared with current_path() by spelling, so it has to be absolute and free of symbolic
    // links.
    fRoot = fScratch.Path();
    std::filesystem::create_directory(fRoot / "bin");
    std::filesystem::current_path(fRoot);
  }
  void TearDown() override { std::filesystem::current_path(fOld); }

  ScratchDirectory fScratch;
  std::filesystem::path fOld;
  std::filesystem::path fRoot;
};

TEST_F(ChangeToProgramDirectoryTest, GoesWhereThePathLeadsOrStays) {
  const std::filesystem::path bin = fRoot / "bin";
  const struct Case {
    const char* what;
    std::optional<std::string> argv0;  // none: a null argv[0]
    std::filesystem::path lands;
  } cases[] = {
      {"an absolute path", (bin / "smirrel").string(), bin},
      {"a relative path", "bin/smirrel", bin},
      {"a bare name", "smirrel", fRoot},
      {"null", std::nullopt, fRoot},
      {"a directory that is missing", (fRoot / "nowhere" / "smirrel").string(), fRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier row may have moved to bin, from where "bin/smirrel" would mean bin/bin.
    std::filesystem::current_path(fRoot);
    ChangeToProgramDirectory(c.argv0 ? c.argv0->c_str() : nullptr);
    EXPECT_EQ(std::filesystem::current_path(), c.lands);
  }
}

// "../" 99 times leads to the root from anywhere: the path is used in full at
// 298 characters and not at all at 299.
TEST_F(ChangeToProgramDirectoryTest, UsesAPathOf298CharactersButNotOf299) {
  // 99 times 3 is 297 characters, so "x" brings the path to 298 and "xy" to 299. Steps above the
  // root stay at the root.
  const std::string up = Repeat("../", 99);
  ChangeToProgramDirectory((up + "x").c_str());
  EXPECT_EQ(std::filesystem::current_path(), "/");

  // Back from "/", so that staying put differs from going to the root.
  std::filesystem::current_path(fRoot);
  ChangeToProgramDirectory((up + "xy").c_str());
  EXPECT_EQ(std::filesystem::current_path(), fRoot);
}

}  // namespace
