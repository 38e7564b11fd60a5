// Where the desktop window saves what its keys keep (Ctrl+S, the session;
// Ctrl+Shift+S, the picture): the user's pictures folder, as
// `xdg-user-dir PICTURES` names it, in a Smirrel folder of its own, under
// names with the date and time, never over a file that is there. No SDL.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace display {

// The pictures folder that `xdg-user-dir PICTURES` names: XDG_PICTURES_DIR
// of `configHome`/user-dirs.dirs ("$HOME/..." or an absolute path, the last
// one given), or `home` where the file names none. `configHome` is
// XDG_CONFIG_HOME, or `home`/.config where that is unset or empty. The file
// is read as data, never run.
std::string PicturesFolder(const std::string& home, const std::string& configHome);

// The folder saves go to, made if it is missing: the pictures folder's
// Smirrel folder, or the home folder's where the pictures folder does not
// exist. From HOME, XDG_CONFIG_HOME and the file above. The reason (for
// one line) when it cannot be made.
std::optional<std::string> MakeSaveFolder(std::string& folder);

// A new file's name for `when`, local time: "STEM-20250102-030405.EXT",
// and "STEM-20250102-030405-N.EXT" for the Nth of that second (N > 1).
std::string DatedName(const std::string& stem, const std::string& extension, std::time_t when,
                      int n);

// Saves `bytes` in `folder` under the first DatedName() of `when` that no
// file has, whole or not at all: written beside it first, then given the
// name only if no file has it meanwhile. Readable by all, as the umask
// lets a new file be. The path, or the reason in `error`.
std::optional<std::string> SaveNewFile(const std::string& folder, const std::string& stem,
                                       const std::string& extension, std::time_t when,
                                       const std::string& bytes, std::string& error);

}  // namespace display
