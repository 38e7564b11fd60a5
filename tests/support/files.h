// Scratch directories and whole-file reads and writes, for tests that work
// with files.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The bytes of the file at `path`; "" when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces the file at `path` with `text`; false when it cannot be written.
inline bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

// Every entry under `dir`, relative to it and sorted.
inline std::vector<std::string> TreeOf(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(std::filesystem::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh directory under the system's temporary directory, by its
// canonical path, removed with everything in it. Path() is "" when it could
// not be made.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::error_code error;
    std::string name =
        (std::filesystem::temp_directory_path(error) / "smirrel-test-XXXXXX").string();
    if (error || mkdtemp(name.data()) == nullptr) return;
    fPath = std::filesystem::canonical(name, error).string();
    if (error) fPath = name;
  }
  ~ScratchDirectory() {
    std::error_code error;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, error);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};
