/*
 * Turns an alert into a zenity command line, runs it as a child process and maps the outcome back
 * to a button index. ShowZenityAlert() blocks: it reads the child's output to its end, then reaps
 * it. Words() and the final decoding share one button layout, and Environment() sets the exit
 * statuses that the decoding expects, so these must change together. An extra button is recognised
 * by its printed label, the last two by exit status.
 */
#include "ZenityAlert.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "AlertSignals.h"
#include "ChildProcess.h"

namespace display {
namespace {

// Exit statuses asked of zenity, apart from its own 1 and 255 for errors.
constexpr int kOk = 10;      // the last button
constexpr int kCancel = 11;  // the one before it
constexpr int kEscape = 12;  // Escape or the close box

const char* IconName(alert_type type) {
  switch (type) {
    case B_WARNING_ALERT:
      return "dialog-warning";
    case B_STOP_ALERT:
      return "dialog-error";
    default:
      return "dialog-information";
  }
}

// zenity's words for the alert. Its buttons come out left to right as:
// the extra buttons, Cancel, OK.
std::vector<std::string> Words(const AlertContent& alert) {
  const std::vector<std::string>& buttons = alert.buttons;
  std::vector<std::string> words{"zenity"};
  words.push_back(buttons.size() == 1 ? "--info" : "--question");
  words.push_back("--no-markup");
  words.push_back("--title=" + alert.title);
  words.push_back("--text=" + alert.text);
  words.push_back(std::string("--icon-name=") + IconName(alert.type));
  // With buttons A, B, C, D this makes A and B extra, C cancel and D ok. The list must not be
  // empty, since back() is read below.
  for (size_t i = 0; i + 2 < buttons.size(); i++) words.push_back("--extra-button=" + buttons[i]);
  if (buttons.size() >= 2) words.push_back("--cancel-label=" + buttons[buttons.size() - 2]);
  words.push_back("--ok-label=" + buttons.back());
  return words;
}

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  // Inherited ZENITY_ variables are dropped so that they cannot compete with the statuses set
  // below.
  for (char** variable = environ; *variable != nullptr; variable++) {
    if (std::strncmp(*variable, "ZENITY_", 7) != 0) variables.push_back(*variable);
  }
  variables.push_back("ZENITY_OK=" + std::to_string(kOk));
  variables.push_back("ZENITY_CANCEL=" + std::to_string(kCancel));
  variables.push_back("ZENITY_ESC=" + std::to_string(kEscape));
  return variables;
}

}  // namespace

int32 ShowZenityAlert(const AlertContent& alert, std::string& error) {
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    error = std::string("no pipe for zenity: ") + std::strerror(errno);
    return -1;
  }
  ChildSetup setup;
  setup.words = Words(alert);
  setup.environment = Environment();
  setup.standardOutput = answer[1];
  setup.quiet = true;  // its complaints about the desktop are not ours to show
  setup.endsWithUs = true;
  std::string reason;
  const pid_t child = StartChild(setup, reason);
  // The child must hold the only write end, or read() below would never see the end of the output.
  close(answer[1]);
  if (child < 0) {
    close(answer[0]);
    error = reason;
    return -1;
  }
  AlertSignals::SetHelper(child);

  std::string printed;
  char buffer[256];
  for (;;) {
    const ssize_t got = read(answer[0], buffer, sizeof buffer);
    if (got > 0) {
      printed.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(answer[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  AlertSignals::SetHelper(0);

  const int last = static_cast<int>(alert.buttons.size()) - 1;
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  // Stops before the last two: with four buttons `last` is 3 and i takes 0 and 1. Of equal labels
  // the first wins.
  for (int i = 0; i + 1 < last; i++)
    if (printed == alert.buttons[i]) return i;  // an extra button prints its label
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case kOk:
      case kEscape:
        return last;
      case kCancel:
        // A lone button has no cancel button to map to, so this status is then reported as an
        // error.
        if (last >= 1) return last - 1;
        break;
      case 127:
        error = "zenity could not be run";
        return -1;
      default:
        break;
    }
    error = "zenity ended with status " + std::to_string(WEXITSTATUS(status)) + " and no answer";
  } else {
    error = std::string("zenity was ended by signal ") + std::to_string(WTERMSIG(status));
  }
  return -1;
}

}  // namespace display
