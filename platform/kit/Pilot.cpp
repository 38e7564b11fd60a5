/*
 * Merges a person's, a ghost's and a played session's pointer input into messages posted to one
 * window. A source field decides who may post: requests switch it under the mutex, and frames and
 * flushes step whichever flight is current. The ghost and the playback call back into the pilot's
 * sink methods, which post to the window. What observers should hear is gathered in a News value
 * under the lock and told after it is released.
 */
#include "kit/Pilot.h"

#include "AppDefs.h"
#include "OS.h"
#include "Playback.h"
#include "Window.h"

namespace kit {

BMessage PointerMessage(uint32 what, BPoint where, uint32 buttons) {
  BMessage message(what);
  message.AddInt64("when", system_time());
  message.AddPoint("where", where);
  message.AddInt32("buttons", static_cast<int32>(buttons));
  return message;
}

// A mismatch and an end found in the same step are told in that order. News without an observer is
// silently dropped.
void Pilot::News::Tell() const {
  if (observer == nullptr) return;
  if (takenOver) observer->TakenOver(window);
  if (mismatch) observer->SessionMismatch(window, *mismatch);
  if (ended) observer->SessionEnded(window);
}

void Pilot::Bind(BWindow* window, display::WindowId id, int32 width, int32 height) {
  std::lock_guard<std::mutex> lock(fMutex);
  fWindow = window;
  fId = id;
  fWidth = width;
  fHeight = height;
}

Pilot::News Pilot::Person(uint32 what, BPoint where, uint32 buttons) {
  std::lock_guard<std::mutex> lock(fMutex);
  News news;
  if (fSource != Source::kPerson) {
    if (what != B_MOUSE_DOWN || !fRules.personTakesOver) return news;
    // Copied before LetGo(), which resets fRules and with it the observer.
    news.observer = fRules.observer;
    news.window = fId;
    news.takenOver = true;
    LetGo();
  }
  BMessage message = PointerMessage(what, where, buttons);
  fWindow->PostMessage(&message);
  return news;
}

Pilot::News Pilot::FlyGhost(uint32 seed, const display::PilotRules& rules) {
  std::lock_guard<std::mutex> lock(fMutex);
  // Must precede the new source and rules: it releases the old flight's button according to
  // fSource, then clears both.
  LetGo();
  fGhost.emplace(seed, fWidth, fHeight);
  fSource = Source::kGhost;
  fRules = rules;
  // Its first events come before the next frame.
  fGhost->NextFrame(*this);
  return {};
}

Pilot::News Pilot::FlySession(session::Playback& playback, const display::PilotRules& rules) {
  std::lock_guard<std::mutex> lock(fMutex);
  LetGo();
  fPlayback = &playback;
  fSource = Source::kSession;
  fRules = rules;
  fMismatchTold = false;
  playback.Start(*this, fWidth, fHeight);
  News news;
  NoteSession(news);  // a session of no frames ends at once
  return news;
}

Pilot::News Pilot::Land() {
  std::lock_guard<std::mutex> lock(fMutex);
  LetGo();
  return {};
}

Pilot::News Pilot::Hold() {
  std::lock_guard<std::mutex> lock(fMutex);
  LetGo();
  fSource = Source::kHolding;
  // With this false, Person() drops even a press, so only another request ends the hold.
  fRules.personTakesOver = false;
  return {};
}

void Pilot::FrameSynced(const display::PixelView& shown) {
  News news;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fSource == Source::kGhost) {
      fGhost->NextFrame(*this);
    } else if (fSource == Source::kSession) {
      fPlayback->FrameShown(shown);
      NoteSession(news);
    }
  }
  news.Tell();
}

void Pilot::UpdateFlushed() {
  News news;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fSource != Source::kSession) return;
    fPlayback->Flushed();
    NoteSession(news);
  }
  news.Tell();
}

// Release() comes before the reset, while the ghost still exists to let go through this sink. With
// the person as source it merely clears state.
void Pilot::LetGo() {
  if (fSource == Source::kGhost) fGhost->Release(*this);
  if (fSource == Source::kSession) fPlayback->Release();
  fGhost.reset();
  fPlayback = nullptr;
  fSource = Source::kPerson;
  fRules = {};
}

void Pilot::NoteSession(News& news) {
  news.observer = fRules.observer;
  news.window = fId;
  if (fPlayback->Mismatch() && !fMismatchTold) {
    fMismatchTold = true;
    news.mismatch = fPlayback->Mismatch();
  }
  // Both branches below leave kSession, so the end is noted once and later frames skip the
  // playback.
  if (!fPlayback->Ended()) return;
  news.ended = true;
  if (fRules.personTakesOver)
    LetGo();
  else
    fSource = Source::kHolding;
}

// Runs inside calls made with fMutex held, so it must not lock: std::mutex is not recursive.
void Pilot::Pointer(Action action, float x, float y, bool held) {
  const uint32 what = action == Action::kDown ? B_MOUSE_DOWN
                      : action == Action::kUp ? B_MOUSE_UP
                                              : B_MOUSE_MOVED;
  BMessage message =
      PointerMessage(what, BPoint(x, y), held ? static_cast<uint32>(B_PRIMARY_MOUSE_BUTTON) : 0u);
  fWindow->PostMessage(&message);
}

void Pilot::Update() { fWindow->PostMessage(_UPDATE_); }

}  // namespace kit
