/*
 * Builds a folder of numbered PNG files under a temporary name and renames it to the wanted one in
 * a single step. Open makes the temporary folder, Write adds one file a call, and Publish or
 * Discard ends the work. A non-empty fTemporary marks the folder as open, so Discard does nothing
 * after a successful Publish.
 */
#include "FramesFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "PartialPath.h"
#include "PngWriter.h"

namespace replay {
namespace {

bool IsEmptyFolder(const std::string& path) {
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return false;
  bool empty = true;
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(folder);
  return empty;
}

}  // namespace

FramesFolder::~FramesFolder() { Discard(); }

// Works the names out from fFirst, fLast and fEvery without listing the folder, so the numbers
// given to Write must step by fEvery: first 10, last 30, every 10 removes frames 10, 20 and 30.
void FramesFolder::Discard() {
  if (fTemporary.empty()) return;
  for (int64_t number = fFirst; fFirst > 0 && number <= fLast; number += fEvery)
    unlink((fTemporary + "/" + FrameFileName(number)).c_str());
  rmdir(fTemporary.c_str());
  fTemporary.clear();
  fSlot.Release();
}

std::optional<std::string> FramesFolder::Open(const std::string& path, int64_t every) {
  fEvery = every;
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (auto error = FollowLinks(name, fTarget)) return error;
  mode_t mode = 0777 & ~CurrentUmask();
  struct stat info;
  if (stat(fTarget.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) return std::string("not a directory");
    if (!IsEmptyFolder(fTarget))
      return std::string("the folder holds files already; name a new or empty one");
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  std::vector<char> temporary = PartialTemplate(fTarget);
  SignalsHeld held;
  if (mkdtemp(temporary.data()) == nullptr) return Reason(errno);
  fTemporary = temporary.data();
  if (!fSlot.RegisterFramesFolder(fTemporary, every)) {
    Discard();
    return std::string("the name is too long");
  }
  // mkdtemp makes the folder for its owner alone; this gives it the replaced folder's mode, or
  // 0755 for a new one under umask 022.
  chmod(fTemporary.c_str(), mode);
  return std::nullopt;
}

std::optional<std::string> FramesFolder::Write(int64_t number, const uint8_t* frame) {
  if (fFirst == 0) fFirst = number;
  // Noted before the file is created, so Discard also removes one that fails halfway.
  fLast = number;
  fSlot.NoteFrame(number);
  const std::string path = fTemporary + "/" + FrameFileName(number);
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return Reason(errno);
  auto error = WritePng(stream, frame);
  if (std::fclose(stream) != 0 && !error) error = Reason(errno);
  return error;
}

std::optional<std::string> FramesFolder::Publish() {
  // An empty folder of that name is replaced as a whole.
  if (std::rename(fTemporary.c_str(), fTarget.c_str()) != 0) return Reason(errno);
  fTemporary.clear();
  fSlot.Release();
  return std::nullopt;
}

}  // namespace replay
