#include "SessionKeys.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "AppId.h"
#include "FramePng.h"
#include "SavedFiles.h"
#include "Script.h"
#include "SessionLink.h"

namespace display {
namespace {

// The picture is the program's frame, 320 x 200 at the content's top left,
// as `smirrel-replay --png` writes it: the window's last column lies
// beyond the frame and is never drawn.
constexpr int32 kPictureWidth = 320;
constexpr int32 kPictureHeight = 200;
constexpr double kFramesASecond = 60;
// Where no session is kept (no recorder runs): what the keys say.
constexpr char kNothingKept[] = "this window keeps no session";

// The frames a script holds, as the reader counts them.
int64_t FramesOf(const std::string& script) {
  if (script.empty()) return 0;
  FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "rb");
  if (in == nullptr) return 0;
  session::ScriptReader reader(in, "the session");
  session::Step step;
  while (reader.Next(step)) {
  }
  std::fclose(in);
  return reader.TotalFrames();
}

std::string Length(int64_t frames) {
  char text[96];
  std::snprintf(text, sizeof text, "%lld frames, %.1f s", static_cast<long long>(frames),
                static_cast<double>(frames) / kFramesASecond);
  return text;
}

// What a full kept session adds to what is said of it.
std::string UpToFull(const MemoryRecording::Kept& session) {
  if (!session.full) return "";
  return "; it holds the session up to where it grew past the " +
         std::to_string(kMaxKeptSessionBytes >> 20) + " MiB kept";
}

}  // namespace

SessionKeeper::SessionKeeper(Host& host, std::function<void()> wake)
    : fHost(host), fWake(std::move(wake)), fNotifier("Smirrel", kAppId) {}

std::unique_ptr<RecordingOutput> SessionKeeper::Keep() {
  auto kept = std::make_unique<MemoryRecording>(program_invocation_short_name, [this] {
    // The recorder's thread, with its lock held: said, never waited on.
    Say("Session kept up to here",
        "the session has grown past the " + std::to_string(kMaxKeptSessionBytes >> 20) +
            " MiB that are kept of it: Ctrl+S and Ctrl+L keep it up to here");
  });
  fKept = kept.get();
  return kept;
}

void SessionKeeper::Ask(WindowId window, KeyAction action) {
  const std::time_t when = std::time(nullptr);
  fHost.CheckSession(window, [this, action, when](const PixelView& shown) {
    // The window's thread, between two frames.
    Moment moment{action, when, {}, {}, shown.width, shown.height};
    // The picture's too, to say which frame of it the picture is.
    if (fKept != nullptr) moment.session = fKept->Copy();
    if (action == KeyAction::kSavePicture && shown.bits != nullptr)
      moment.pixels.assign(shown.bits,
                           shown.bits + static_cast<size_t>(shown.bytesPerRow) * shown.height);
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fMoments.push_back(std::move(moment));
    }
    fWake();
  });
}

void SessionKeeper::Serve() {
  std::vector<Moment> moments;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    moments.swap(fMoments);
  }
  for (const Moment& moment : moments) {
    switch (moment.action) {
      case KeyAction::kSaveSession:
        SaveSession(moment);
        break;
      case KeyAction::kSavePicture:
        SavePicture(moment);
        break;
      case KeyAction::kCopyLink:
        CopyLink(moment);
        break;
      default:
        break;
    }
  }
}

void SessionKeeper::SaveSession(const Moment& moment) {
  if (moment.session.text.empty()) {
    Say("Session not saved", kNothingKept);
    return;
  }
  std::string folder, error;
  if (auto reason = MakeSaveFolder(folder)) {
    Say("Session not saved", "cannot save the session: " + *reason);
    return;
  }
  const auto path =
      SaveNewFile(folder, "smirrel-session", "smirrel", moment.when, moment.session.text, error);
  if (!path) {
    Say("Session not saved", "cannot save the session in " + folder + ": " + error);
    return;
  }
  Say("Session saved", "the session is saved as " + *path + " (" +
                           Length(FramesOf(moment.session.text)) + ")" + UpToFull(moment.session));
}

void SessionKeeper::SavePicture(const Moment& moment) {
  const PixelView frame{moment.pixels.data(), std::min(moment.width, kPictureWidth),
                        std::min(moment.height, kPictureHeight), moment.width * 4};
  char* bytes = nullptr;
  size_t size = 0;
  FILE* png = open_memstream(&bytes, &size);
  std::optional<std::string> reason =
      png == nullptr ? std::optional<std::string>(std::strerror(errno)) : std::nullopt;
  if (png != nullptr) {
    reason = WriteFramePng(png, frame);
    if (std::fclose(png) != 0 && !reason) reason = std::strerror(errno);
  }
  const std::string picture = !reason && bytes != nullptr ? std::string(bytes, size) : "";
  std::free(bytes);
  if (reason) {
    Say("Picture not saved", "cannot make the picture: " + *reason);
    return;
  }
  std::string folder, error;
  if (auto made = MakeSaveFolder(folder)) {
    Say("Picture not saved", "cannot save the picture: " + *made);
    return;
  }
  const auto path = SaveNewFile(folder, "smirrel-frame", "png", moment.when, picture, error);
  if (!path) {
    Say("Picture not saved", "cannot save the picture in " + folder + ": " + error);
    return;
  }
  // Which frame of the session it is, if the session is kept up to it:
  // `smirrel-replay --to N --png` gives it again.
  std::string which;
  if (!moment.session.text.empty() && !moment.session.full)
    which = " (frame " + std::to_string(FramesOf(moment.session.text)) + " of the session)";
  Say("Picture saved", "the picture is saved as " + *path + which);
}

void SessionKeeper::CopyLink(const Moment& moment) {
  if (moment.session.text.empty()) {
    Say("No link", kNothingKept);
    return;
  }
  std::string fragment;
  if (auto reason = session::EncodeScriptText(moment.session.text, "the session", fragment)) {
    Say("No link", "this session has no link: " + *reason);
    return;
  }
  const std::string link = session::SessionLinkAddress(SMIRREL_SITE, fragment);
  if (SDL_SetClipboardText(link.c_str()) != 0) {
    Say("No link", std::string("cannot put the link on the clipboard: ") + SDL_GetError());
    return;
  }
  Say("Link copied", "the session's link is on the clipboard (" + std::to_string(link.size()) +
                         " characters, " + Length(FramesOf(moment.session.text)) + ")" +
                         UpToFull(moment.session));
}

void SessionKeeper::Say(const std::string& title, const std::string& sentence) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, sentence.c_str());
  // A service may read the body as markup: a file's name stays text.
  std::string body;
  for (char c : sentence) {
    if (c == '&')
      body += "&amp;";
    else if (c == '<')
      body += "&lt;";
    else if (c == '>')
      body += "&gt;";
    else
      body += c;
  }
  if (!body.empty()) body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
  fNotifier.Notify(title, body + ".");
}

}  // namespace display
