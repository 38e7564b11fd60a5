// Where the desktop's keys save: the pictures folder as xdg-user-dir names
// it, dated names, and a save that never replaces a file nor leaves half
// of one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SavedFiles.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

using display::DatedName;
using display::PicturesFolder;
using display::SaveNewFile;

// 2025-01-02 03:04:05 in the time zone the test sets.
std::time_t When() {
  // tzset makes the C library read TZ again; without it a zone loaded earlier could still apply.
  // The setting stays for the rest of the process. The number is midnight of 2025-01-01 UTC,
  // 1735689600, plus a day (86400) and 3:04:05 (11045).
  setenv("TZ", "UTC", 1);
  tzset();
  return 1735787045;
}

// What xdg-user-dir itself says, where it is installed; null where not.
std::optional<std::string> XdgUserDir(const std::string& home, const std::string& configHome) {
  const char* paths[] = {"/usr/bin/xdg-user-dir", "/bin/xdg-user-dir"};
  for (const char* path : paths) {
    if (access(path, X_OK) != 0) continue;
    const ScratchDirectory scratch;
    const std::string script = scratch / "run.sh";
    // The two variables are set for this one program through a small script, leaving the test's
    // own environment as it was. Both paths stand in single quotes, so they must not contain one.
    // With exec the script's exit status is that of xdg-user-dir.
    WriteWholeFile(script, "#!/bin/sh\nHOME='" + home + "' XDG_CONFIG_HOME='" + configHome +
                               "' exec " + path + " PICTURES\n");
    // The script is started as a program, so it needs the execute bit.
    chmod(script.c_str(), 0755);
    ProcessResult result = RunProcess({script}, scratch.Path());
    // A failing run counts like a missing program: the caller then skips the comparison.
    if (result.status != 0) return std::nullopt;
    while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
  }
  return std::nullopt;
}

TEST(SavedFiles, ThePicturesFolderIsTheOneXdgUserDirNames) {
  struct Case {
    const char* name;
    const char* dirs;  // user-dirs.dirs; null: no such file
    // A leading "HOME" stands for the scratch home folder, whose path is known only when the test
    // runs.
    const char* folder;
    // What xdg-user-dir gives too. It runs the file as a shell script, and
    // so takes forms the format does not have, which are left out here.
    bool asXdgUserDir = true;
  } const cases[] = {
      {"no file", nullptr, "HOME"},
      {"the usual file",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
       "HOME/Bilder"},
      {"an absolute path with a space", "XDG_PICTURES_DIR=\"/srv/My Pictures\"\n",
       "/srv/My Pictures"},
      {"the home folder itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", "HOME/"},
      {"the last one given", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n",
       "HOME/b"},
      {"escaped quotes", "XDG_PICTURES_DIR=\"$HOME/say \\\"cheese\\\"\"\n", "HOME/say \"cheese\""},
      {"bare", "XDG_PICTURES_DIR=$HOME/Pics\n", "HOME/Pics"},
      {"no other variable", "XDG_PICTURES_DIR=\"$USER/x\"\n", "HOME", false},
      {"a relative path", "XDG_PICTURES_DIR=\"Pics\"\n", "HOME", false},
      {"a command", "XDG_PICTURES_DIR=\"`touch @HOME@/ran`\"\n", "HOME", false},
  };
  const ScratchDirectory scratch;
  const std::string home = scratch.Path();
  const std::string config = scratch / "config";
  std::filesystem::create_directory(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before, so that "no file" really has none. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (c.dirs != nullptr) {
      std::string dirs = c.dirs;
      if (const size_t at = dirs.find("@HOME@"); at != std::string::npos) dirs.replace(at, 6, home);
      ASSERT_TRUE(WriteWholeFile(config + "/user-dirs.dirs", dirs));
    }
    std::string expected = c.folder;
    // Replaces just the four letters: "HOME/Bilder" becomes the home path and "/Bilder", and
    // "HOME/" keeps its slash at the end.
    if (expected.rfind("HOME", 0) == 0) expected = home + expected.substr(4);
    EXPECT_EQ(PicturesFolder(home, config), expected);
    // Empty, and so skipped, both for the cases marked false and where xdg-user-dir is not
    // installed. PicturesFolder is checked either way.
    if (auto said = c.asXdgUserDir ? XdgUserDir(home, config) : std::nullopt) {
      EXPECT_EQ(*said, expected) << "xdg-user-dir";
    }
  }
  // The case with the command was never given to xdg-user-dir, so this file could only come from
  // PicturesFolder running the text in backquotes.
  EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
  // Without XDG_CONFIG_HOME, the home folder's .config.
  std::filesystem::create_directories(home + "/.config");
  // The folder P appears in no case above, so this answer cannot come from the file still lying in
  // `config`.
  ASSERT_TRUE(WriteWholeFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/P\"\n"));
  EXPECT_EQ(PicturesFolder(home, ""), home + "/P");
}

TEST(SavedFiles, NamesCarryTheDateAndTime) {
  // Taken first because When() also sets the time zone, on which the digits in the names depend.
  const std::time_t when = When();
  EXPECT_EQ(DatedName("smirrel-session", "smirrel", when, 1),
            "smirrel-session-20250102-030405.smirrel");
  // Number 1 leaves no trace in the name; from 2 on it is added after the time.
  EXPECT_EQ(DatedName("smirrel-frame", "png", when, 3), "smirrel-frame-20250102-030405-3.png");
}

TEST(SavedFiles, ASaveNeverReplacesAFileAndLeavesNothingBehind) {
  const std::time_t when = When();
  const ScratchDirectory scratch;
  const std::string first = scratch / "s-20250102-030405.smirrel";
  // Takes the name that number 1 would give, so both saves below, made for the same second, have
  // to move on to 2 and 3.
  ASSERT_TRUE(WriteWholeFile(first, "mine\n"));
  // Fixes the mask so that the mode checked below does not depend on who runs the tests: 0666
  // without 022 is 0644.
  const mode_t old = umask(022);
  std::string error;
  const auto second = SaveNewFile(scratch.Path(), "s", "smirrel", when, "frames 1\n", error);
  const auto third = SaveNewFile(scratch.Path(), "s", "smirrel", when, "frames 2\n", error);
  // Put back before the first ASSERT, which could leave the test early with the mask still
  // changed.
  umask(old);
  ASSERT_TRUE(second) << error;
  ASSERT_TRUE(third) << error;
  EXPECT_EQ(*second, scratch / "s-20250102-030405-2.smirrel");
  EXPECT_EQ(*third, scratch / "s-20250102-030405-3.smirrel");
  EXPECT_EQ(ReadWholeFile(first), "mine\n");
  EXPECT_EQ(ReadWholeFile(*second), "frames 1\n");
  EXPECT_EQ(ReadWholeFile(*third), "frames 2\n");
  struct stat info;
  ASSERT_EQ(stat(second->c_str(), &info), 0);
  // A temporary file from mkstemp has mode 0600, so a save made by way of one must widen it to
  // what an ordinary new file gets.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Nothing else: no file it wrote first.
  EXPECT_EQ(TreeOf(scratch.Path()),
            (std::vector<std::string>{"s-20250102-030405-2.smirrel", "s-20250102-030405-3.smirrel",
                                      "s-20250102-030405.smirrel"}));
}

TEST(SavedFiles, AFolderThatCannotBeWrittenIsSaid) {
  const ScratchDirectory scratch;
  std::string error;
  // The folder is not made on the way: a missing one is a failure, with the system's own words as
  // the reason.
  EXPECT_FALSE(SaveNewFile(scratch / "gone", "s", "png", When(), "x", error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(SavedFiles, TheSaveFolderIsThePicturesFoldersSmirrelOrTheHomeFolders) {
  const ScratchDirectory scratch;
  const std::string config = scratch / "config";
  std::filesystem::create_directory(config);
  WriteWholeFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // Unlike PicturesFolder, MakeSaveFolder is not passed the two folders, so the environment has to
  // name them.
  setenv("HOME", scratch.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::string folder;
  // No pictures folder there: the home folder's.
  EXPECT_EQ(display::MakeSaveFolder(folder), std::nullopt);
  EXPECT_EQ(folder, scratch / "Smirrel");
  std::filesystem::create_directory(scratch / "Bilder");
  // The same call now answers differently: the choice is made afresh each time, and the folder
  // used before does not stick.
  EXPECT_EQ(display::MakeSaveFolder(folder), std::nullopt);
  EXPECT_EQ(folder, scratch / "Bilder/Smirrel");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Made once, found again.
  EXPECT_EQ(display::MakeSaveFolder(folder), std::nullopt);
}

}  // namespace
