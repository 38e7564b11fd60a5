// What the desktop program's command line and keys ask for, read in
// process: the end-to-end tests run the program itself for a few of these.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "DesktopKeys.h"

namespace {

using display::DesktopOptions;
using Mode = DesktopOptions::Mode;

// Runs each row's arguments through ParseArguments and checks as much of the result as the row's
// exit status allows: the full text for a mistake, the start of the text for help and version, the
// options for a run that goes ahead.
TEST(DesktopArguments, EachArgumentAndEachMistake) {
  // The C library derives this from the name the process was started under, so the expected
  // messages hold whatever the test binary is called.
  const std::string me = program_invocation_short_name;
  struct Case {
    std::vector<std::string> args;
    // Stands for the value of XSCREENSAVER_WINDOW, with nullptr for a variable that is not set.
    // Beside --root, "0x2a" gives window 42, an empty string counts like an unset variable and
    // gives 0, and "junk" is a mistake.
    const char* environmentWindow;
    // No value means the program goes on to run, which is distinct from 0, where it prints the
    // help or version and ends. Mistakes give 2.
    std::optional<int> exitStatus;
    std::string text;  // how the text starts; for a mistake, the whole line
    // Compared only in rows without an exit status; in the others kPlay merely fills the place.
    // When --demo and --root are both given, the screensaver wins.
    Mode mode;
    // No value means that no seed was given, which differs from a seed of 0. The range is that of
    // uint32_t: 4294967295 is taken and 4294967296 refused, as are signs, a leading space and
    // hexadecimal.
    std::optional<uint32_t> seed;
    // 0 means that no window was named, which is why "--window-id 0" is a mistake. A 0x or 0X
    // prefix selects hexadecimal, so "0X1f" is 31, while a bare leading zero stays decimal: "0100"
    // is 100, not octal 64.
    unsigned long windowId;
  } const cases[] = {
      {{}, nullptr, std::nullopt, "", Mode::kPlay, std::nullopt, 0},
      {{"--demo"}, nullptr, std::nullopt, "", Mode::kDemo, std::nullopt, 0},
      // Leading zeros are decimal still.
      {{"--demo", "--seed", "010"}, nullptr, std::nullopt, "", Mode::kDemo, 10, 0},
      {{"--seed", "4294967295", "--demo"}, nullptr, std::nullopt, "", Mode::kDemo, 4294967295u, 0},
      {{"--root"}, nullptr, std::nullopt, "", Mode::kScreensaver, std::nullopt, 0},
      {{"-root"}, "0x2a", std::nullopt, "", Mode::kScreensaver, std::nullopt, 42},
      {{"--root"}, "", std::nullopt, "", Mode::kScreensaver, std::nullopt, 0},
      {{"-window-id", "0X1f", "--seed", "3"}, nullptr, std::nullopt, "", Mode::kScreensaver, 3, 31},
      {{"--window-id", "0100"}, nullptr, std::nullopt, "", Mode::kScreensaver, std::nullopt, 100},
      {{"--demo", "--root"}, nullptr, std::nullopt, "", Mode::kScreensaver, std::nullopt, 0},
      {{"--help"},
       nullptr,
       0,
       "Usage: " + me + " [OPTION]... [SESSION]\n",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--version"}, nullptr, 0, me + " ", Mode::kPlay, std::nullopt, 0},
      // The first word that ends the run decides; nothing after it is read.
      {{"--version", "--bogus"}, nullptr, 0, me + " ", Mode::kPlay, std::nullopt, 0},
      {{"--bogus"}, nullptr, 2, "unknown argument '--bogus'", Mode::kPlay, std::nullopt, 0},
      {{"-x"}, nullptr, 2, "unknown argument '-x'", Mode::kPlay, std::nullopt, 0},
      {{"--demo", "--demo"}, nullptr, 2, "--demo given twice", Mode::kPlay, std::nullopt, 0},
      {{"--seed", "5"},
       nullptr,
       2,
       "--seed goes with --demo, --root or --window-id",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed", "-1"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed", "+1"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed", "4294967296"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed", "0x10"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--demo", "--seed", " 7"},
       nullptr,
       2,
       "--seed needs a whole number from 0 to 4294967295",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--window-id"},
       nullptr,
       2,
       "--window-id needs an X11 window id (decimal or 0x hex)",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--window-id", "0x12zz"},
       nullptr,
       2,
       "--window-id needs an X11 window id (decimal or 0x hex)",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--window-id", "0"},
       nullptr,
       2,
       "--window-id needs an X11 window id (decimal or 0x hex)",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--window-id", "0x"},
       nullptr,
       2,
       "--window-id needs an X11 window id (decimal or 0x hex)",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--root", "--window-id", "0x200001"},
       nullptr,
       2,
       "--root and --window-id exclude each other",
       Mode::kPlay,
       std::nullopt,
       0},
      {{"--root"},
       "junk",
       2,
       "XSCREENSAVER_WINDOW is not an X11 window id: 'junk'",
       Mode::kPlay,
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& arg : c.args) args += " " + arg;
    // The trace lasts until the end of this pass of the loop, so a failure in any check below
    // names the arguments that led to it.
    SCOPED_TRACE("arguments:" + args);
    const display::ParsedArguments parsed = display::ParseArguments(c.args, c.environmentWindow);
    EXPECT_EQ(parsed.exitStatus, c.exitStatus);
    // A mistake is compared in full, with the program's name before it and the hint after it,
    // neither of which the table repeats. The options are not looked at, since the run ends here.
    if (c.exitStatus == 2) {
      EXPECT_EQ(parsed.text, me + ": " + c.text + "; try '" + me + " --help'\n");
      continue;
    }
    // Only as many characters as the row gives are compared, so what follows the usage line or the
    // program's name may change without touching the table.
    EXPECT_EQ(parsed.text.substr(0, c.text.size()), c.text);
    // Tests whether a status is present, not whether it is nonzero: the help and version rows,
    // with status 0, stop here too.
    if (c.exitStatus) continue;
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.seed, c.seed);
    EXPECT_EQ(parsed.options.windowId, c.windowId);
  }
}

// A word that is no option is the session to play: a file, a link or "-".
TEST(DesktopArguments, TheSessionToPlay) {
  const std::string me = program_invocation_short_name;
  struct Case {
    // After "--" a word with a leading dash is still a session, as "-odd-name" shows. --demo may
    // stand beside a session, but adding --seed makes it a mistake.
    std::vector<std::string> args;
    std::string session;  // as taken; empty for a mistake
    // Empty for a row that must parse. Otherwise it is the message without the program's name and
    // the closing hint, and it decides which checks the loop makes.
    std::string mistake;
  } const cases[] = {
      {{"s.smirrel"}, "s.smirrel", ""},
      {{"-"}, "-", ""},
      {{"--demo", "#v1.abc"}, "#v1.abc", ""},
      {{"--", "-odd-name"}, "-odd-name", ""},
      {{"a.smirrel", "b.smirrel"}, "", "one session at a time: 'a.smirrel' and 'b.smirrel'"},
      {{""}, "", "the session's name is empty"},
      {{"--demo", "--seed", "3", "s.smirrel"},
       "",
       "--seed is the ghost's, and a session plays in its place"},
  };
  for (const Case& c : cases) {
    // Prints each argument in quotes, so that the row with one empty argument can be told from a
    // row with none.
    SCOPED_TRACE(testing::PrintToString(c.args));
    // No row here uses --root, so the window from the environment is left unset.
    const display::ParsedArguments parsed = display::ParseArguments(c.args, nullptr);
    if (c.mistake.empty()) {
      EXPECT_EQ(parsed.exitStatus, std::nullopt);
      EXPECT_EQ(parsed.options.session, c.session);
    } else {
      EXPECT_EQ(parsed.exitStatus, 2);
      EXPECT_EQ(parsed.text, me + ": " + c.mistake + "; try '" + me + " --help'\n");
    }
  }
}

// Letter keys depend on the exact modifiers: Shift leaves Q closing the window but turns Ctrl+S
// from saving the session into saving a picture, and makes Ctrl+L do nothing. Alt or Super takes
// the action away in the rows that try them.
TEST(DesktopKeys, WhatEachKeyDoes) {
  using display::KeyAction;
  struct Case {
    const char* name;
    // An SDL keycode, which names the symbol the keyboard layout yields and not the key's
    // position.
    int32_t key;
    // A mask of SDL's KMOD bits. Left and right modifiers have separate bits, and the rows mix the
    // sides so that testing for only one of them would fail.
    uint16_t modifiers;
    // True for the events a held key goes on producing. Were they acted on, holding F11 would
    // switch fullscreen back and forth.
    bool repeat;
    KeyAction action;
  } const cases[] = {
      {"Escape", SDLK_ESCAPE, KMOD_NONE, false, KeyAction::kClose},
      {"Ctrl+Escape", SDLK_ESCAPE, KMOD_LCTRL, false, KeyAction::kClose},
      {"Q", SDLK_q, KMOD_NONE, false, KeyAction::kClose},
      {"Shift+Q", SDLK_q, KMOD_RSHIFT, false, KeyAction::kClose},
      {"Alt+Q", SDLK_q, KMOD_LALT, false, KeyAction::kNone},
      {"Super+Q", SDLK_q, KMOD_LGUI, false, KeyAction::kNone},
      {"W", SDLK_w, KMOD_NONE, false, KeyAction::kNone},
      {"Ctrl+W", SDLK_w, KMOD_RCTRL, false, KeyAction::kClose},
      {"Ctrl+Alt+W", SDLK_w, KMOD_LCTRL | KMOD_LALT, false, KeyAction::kNone},
      {"F11", SDLK_F11, KMOD_NONE, false, KeyAction::kToggleFullscreen},
      {"F11 held", SDLK_F11, KMOD_NONE, true, KeyAction::kNone},
      {"Escape held", SDLK_ESCAPE, KMOD_NONE, true, KeyAction::kNone},
      {"Space", SDLK_SPACE, KMOD_NONE, false, KeyAction::kNone},
      {"S", SDLK_s, KMOD_NONE, false, KeyAction::kNone},
      {"Ctrl+S", SDLK_s, KMOD_LCTRL, false, KeyAction::kSaveSession},
      {"Ctrl+Shift+S", SDLK_s, KMOD_RCTRL | KMOD_LSHIFT, false, KeyAction::kSavePicture},
      {"Ctrl+Alt+S", SDLK_s, KMOD_LCTRL | KMOD_LALT, false, KeyAction::kNone},
      {"L", SDLK_l, KMOD_NONE, false, KeyAction::kNone},
      {"Ctrl+L", SDLK_l, KMOD_LCTRL, false, KeyAction::kCopyLink},
      {"Ctrl+Shift+L", SDLK_l, KMOD_LCTRL | KMOD_LSHIFT, false, KeyAction::kNone},
  };
  // The row's name is added to a failure, since the key and modifiers would otherwise show only as
  // numbers.
  for (const Case& c : cases)
    EXPECT_EQ(display::ActionForKey(c.key, c.modifiers, c.repeat), c.action) << c.name;
}

}  // namespace
