// Desktop notifications: a sentence in the desktop's notification bubble,
// through the org.freedesktop.Notifications service of the session's
// D-Bus, where the desktop has that service. Where it has none (no session
// bus, no service on it, one that does not answer), nothing is shown and
// nothing is said: the caller says everything on standard error as well.
//
// The bus is spoken to on a thread of the notifier's own, started by the
// first notification, so that a slow bus never holds up the window. No
// SDL here.
#pragma once

#include <memory>
#include <string>

namespace display {

class Notifier {
 public:
  // `application` names the program to the service ("Smirrel"); `icon` and
  // the desktop entry are the application id's.
  Notifier(std::string application, std::string appId);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Any thread; returns at once. Shows `body` under `summary`. Of those
  // not yet shown, a few are kept and the oldest dropped beyond them.
  void Notify(const std::string& summary, const std::string& body);

 private:
  struct State;
  std::shared_ptr<State> fState;  // the thread's too, which may outlive us
};

}  // namespace display
