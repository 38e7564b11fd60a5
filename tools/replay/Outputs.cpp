#include "Outputs.h"

#include <dirent.h>
#include <limits.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ClipEncoder.h"
#include "GifPalette.h"
#include "Progress.h"

namespace replay {

namespace {

// The process's umask, read once (reading it means setting it).
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

std::string Reason(int error) { return std::strerror(error); }

// Holds off the cleanup signals while a temporary is made and registered,
// so that none is left between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &fOld);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &fOld, nullptr); }

 private:
  sigset_t fOld;
};

// What a name that is a symbolic link points to, followed to the end; the
// name itself otherwise. A link to nothing gives the name it points to,
// which is then created.
std::optional<std::string> FollowLinks(const std::string& path, std::string& target) {
  target = path;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
    return std::nullopt;
  }
  if (errno != ENOENT) return Reason(errno);
  char link[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
  if (length < 0) return Reason(errno);
  link[length] = '\0';
  const size_t slash = path.rfind('/');
  target = link[0] == '/' || slash == std::string::npos ? std::string(link)
                                                        : path.substr(0, slash + 1) + link;
  if (lstat(target.c_str(), &info) == 0) return std::string("too many levels of symbolic links");
  return std::nullopt;
}

// The mkstemp/mkdtemp template of a name's unfinished form, beside it.
std::vector<char> PartialTemplate(const std::string& target) {
  const std::string name = target + ".partial-XXXXXX";
  return std::vector<char>(name.c_str(), name.c_str() + name.size() + 1);
}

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

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fStream != nullptr) std::fclose(fStream);
  fStream = nullptr;
  if (fOpen && !fTemporary.empty()) unlink(fTemporary.c_str());
  fOpen = false;
  fSlot.Release();
}

std::optional<std::string> AtomicFile::Open(const std::string& path) {
  if (auto error = FollowLinks(path, fTarget)) return error;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat info;
  if (stat(fTarget.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe is written in place; renaming over it would
      // replace it.
      fTemporary.clear();
      fStream = std::fopen(fTarget.c_str(), "wb");
      if (fStream == nullptr) return Reason(errno);
      fOpen = true;
      return std::nullopt;
    }
    // As the shell's '>' would: a file this user may not write is left.
    if (access(fTarget.c_str(), W_OK) != 0) return Reason(errno);
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  std::vector<char> name = PartialTemplate(fTarget);
  int fd;
  {
    SignalsHeld held;
    fd = mkstemp(name.data());
    if (fd < 0) return Reason(errno);
    fTemporary = name.data();
    fOpen = true;
    if (!fSlot.RegisterFile(fTemporary)) {
      close(fd);
      Discard();
      return std::string("the name is too long");
    }
  }
  // mkstemp makes the file private; give it the mode it is to have.
  fchmod(fd, mode);
  fStream = fdopen(fd, "wb");
  if (fStream == nullptr) {
    const int error = errno;
    close(fd);
    Discard();
    return Reason(error);
  }
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Finish() {
  if (fStream == nullptr) return std::nullopt;
  FILE* stream = fStream;
  fStream = nullptr;
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (error != 0) return Reason(error);
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Publish() {
  if (auto error = Finish()) return error;
  if (!fTemporary.empty() && std::rename(fTemporary.c_str(), fTarget.c_str()) != 0)
    return Reason(errno);
  fOpen = false;
  fSlot.Release();
  return std::nullopt;
}

FramesFolder::~FramesFolder() { Discard(); }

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
  chmod(fTemporary.c_str(), mode);
  return std::nullopt;
}

std::optional<std::string> FramesFolder::Write(int64_t number, const uint8_t* frame) {
  if (fFirst == 0) fFirst = number;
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

std::optional<std::string> WritePng(FILE* stream, const uint8_t* frame) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::string("out of memory");
  }
  std::vector<uint8_t> row(kWidth * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string("cannot write the PNG image");
  }
  png_init_io(png, stream);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; y++) {
    const uint8_t* pixel = frame + size_t{4} * kWidth * y;
    for (int x = 0; x < kWidth; x++, pixel += 4) {
      row[3 * x + 0] = pixel[2];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(stream) != 0 || std::ferror(stream)) return Reason(errno ? errno : EIO);
  return std::nullopt;
}

FrameOutputs::FrameOutputs() = default;
FrameOutputs::~FrameOutputs() = default;

session::ClipPlan FrameOutputs::ClipOf() const {
  session::ClipPlan clip;
  clip.range = {fOptions.from, fOptions.to};
  clip.pace = {fOptions.fps, fOptions.clipEvery};
  clip.scale = fOptions.scale;
  return clip;
}

std::optional<std::string> FrameOutputs::Open(const ReplayOptions& options,
                                              const GifPalette* palette) {
  fOptions = options;
  fClip = ClipOf();
  InstallCleanupHandlers();
  if (options.rawPath == "-") {
    fRawStream = stdout;
  } else if (!options.rawPath.empty()) {
    if (auto error = fRaw.Open(options.rawPath))
      return "cannot write " + options.rawPath + ": " + *error;
    fRawStream = fRaw.Stream();
  }
  if (!options.pngPath.empty()) {
    if (auto error = fPng.Open(options.pngPath))
      return "cannot write " + options.pngPath + ": " + *error;
    fLast.resize(kFrameBytes);
  }
  if (!options.framesDirectory.empty()) {
    if (auto error = fFrames.Open(options.framesDirectory, options.every))
      return "cannot write to " + options.framesDirectory + ": " + *error;
  }
  if (!options.videoPath.empty()) {
    const std::string& path = options.videoPath;
    if (auto error = fVideo.Open(path)) return "cannot write " + path + ": " + *error;
    if (auto error = fVideo.Finish()) return "cannot write " + path + ": " + *error;
    ClipSettings settings;
    settings.format = ClipFormatOf(path).value_or(ClipFormat::Mp4);
    settings.fps = options.fps;
    settings.scale = options.scale;
    settings.palette = palette;
    fEncoder = std::make_unique<ClipEncoder>();
    if (auto error = fEncoder->Open(fVideo.WritePath(), settings))
      return "cannot write " + path + ": " + *error;
  }
  return std::nullopt;
}

void FrameOutputs::CountColours(GifPalette* palette, const ReplayOptions& options) {
  fCounting = palette;
  fOptions.clipEvery = options.clipEvery;
  fOptions.from = options.from;
  fOptions.to = options.to;
  fClip = ClipOf();
}

void FrameOutputs::EndProgress() {
  if (fProgress != nullptr) fProgress->Clear();
  fProgress = nullptr;
}

void FrameOutputs::Fail(const std::string& what, const std::string& reason) {
  if (!fError) fError = "cannot write " + what + ": " + reason;
}

bool FrameOutputs::Wants(int64_t number) {
  if (fProgress != nullptr) fProgress->Frame(number);
  if (fError || !InRange(number)) return false;
  return fRawStream != nullptr || fPng.IsOpen() || (fFrames.IsOpen() && Every(number)) ||
         ((fEncoder != nullptr || fCounting != nullptr) && fClip.Takes(number));
}

void FrameOutputs::Frame(int64_t number, const uint8_t* frame) {
  if (fError) return;
  if (fRawStream != nullptr && std::fwrite(frame, 1, kFrameBytes, fRawStream) != kFrameBytes)
    Fail(fOptions.rawPath == "-" ? "standard output" : fOptions.rawPath, Reason(errno));
  if (fFrames.IsOpen() && Every(number)) {
    if (auto error = fFrames.Write(number, frame))
      Fail(fOptions.framesDirectory + "/" + FrameFileName(number), *error);
  }
  if (fClip.Takes(number)) {
    if (fCounting != nullptr) fCounting->Count(frame, kWidth * kHeight);
    if (fEncoder != nullptr && !fError) {
      if (auto error = fEncoder->Frame(frame)) Fail(fOptions.videoPath, *error);
    }
  }
  if (fPng.IsOpen()) {
    std::memcpy(fLast.data(), frame, kFrameBytes);
    fHaveLast = true;
  }
}

std::optional<std::string> FrameOutputs::Close(bool publish) {
  if (fProgress != nullptr) fProgress->Clear();
  if (!publish) {
    fEncoder.reset();
    fRaw.Discard();
    fPng.Discard();
    fFrames.Discard();
    fVideo.Discard();
    return fError;
  }
  if (fRawStream == stdout && !fError && std::fflush(stdout) != 0)
    Fail("standard output", Reason(errno));
  if (fRaw.IsOpen() && !fError) {
    if (auto error = fRaw.Finish()) Fail(fOptions.rawPath, *error);
  }
  if (fPng.IsOpen() && !fError) {
    // With no frame at all, the picture is the cleared buffer.
    if (!fHaveLast) std::fill(fLast.begin(), fLast.end(), 0);
    if (auto error = WritePng(fPng.Stream(), fLast.data()))
      Fail(fOptions.pngPath, *error);
    else if (auto finishError = fPng.Finish())
      Fail(fOptions.pngPath, *finishError);
  }
  if (fEncoder != nullptr && !fError) {
    if (auto error = fEncoder->Finish()) Fail(fOptions.videoPath, *error);
  }
  if (fError) return fError;
  // Every output is whole: now they take their names, up to the first that
  // cannot.
  fEncoder.reset();
  const struct {
    bool open;
    const std::string& name;
    std::function<std::optional<std::string>()> publish;
  } outputs[] = {
      {fRaw.IsOpen(), fOptions.rawPath, [this] { return fRaw.Publish(); }},
      {fPng.IsOpen(), fOptions.pngPath, [this] { return fPng.Publish(); }},
      {fFrames.IsOpen(), fOptions.framesDirectory, [this] { return fFrames.Publish(); }},
      {fVideo.IsOpen(), fOptions.videoPath, [this] { return fVideo.Publish(); }},
  };
  for (const auto& output : outputs) {
    if (!output.open) continue;
    if (auto error = output.publish()) {
      Fail(output.name, *error);
      break;
    }
  }
  return fError;
}

}  // namespace replay
