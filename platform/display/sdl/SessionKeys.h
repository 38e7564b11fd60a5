// What the desktop window keeps with a key, as the page keeps it with its
// buttons: the session drawn so far, held in memory as it is recorded
// (MemoryRecording.h: bounded as the page's, said once when full), saved
// with Ctrl+S as a session file; the picture shown, with Ctrl+Shift+S, as
// the PNG that `smirrel-replay --png` makes of that session; the session's
// link, with Ctrl+L, on the clipboard. Files go to the pictures folder
// (SavedFiles.h). Each key says what it did in one line on standard error
// and in a desktop notification where the desktop shows them
// (Notification.h).
//
// A key's session and picture are taken together, between two frames, by
// the window's thread (Host::CheckSession): the saved session plays back
// to the saved picture. The files are written and the clipboard set on
// the main thread, as SDL wants.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DesktopKeys.h"
#include "Display.h"
#include "MemoryRecording.h"
#include "Notification.h"

namespace display {

class SessionKeeper {
 public:
  // `wake` brings the main thread to Serve(), from any thread.
  SessionKeeper(Host& host, std::function<void()> wake);

  // The recorder's output for Display::KeptRecording(), once.
  std::unique_ptr<RecordingOutput> Keep();

  // Main thread: the key `action` (kSaveSession, kSavePicture, kCopyLink)
  // was pressed in `window`.
  void Ask(WindowId window, KeyAction action);
  // Main thread: does what the keys asked for, once the window has taken
  // its session.
  void Serve();

 private:
  // A key's session and picture, taken by the window's thread.
  struct Moment {
    KeyAction action;
    std::time_t when;
    MemoryRecording::Kept session;
    std::vector<uint8> pixels;
    int32 width = 0;
    int32 height = 0;
  };

  void SaveSession(const Moment& moment);
  void SavePicture(const Moment& moment);
  void CopyLink(const Moment& moment);
  // One line on standard error, and the notification `title` over it.
  void Say(const std::string& title, const std::string& sentence);

  Host& fHost;
  const std::function<void()> fWake;
  MemoryRecording* fKept = nullptr;  // the recorder's, which keeps it to the end
  Notifier fNotifier;
  std::mutex fMutex;  // guards fMoments, which the windows' threads add to
  std::vector<Moment> fMoments;
};

}  // namespace display
