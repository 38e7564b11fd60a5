/*
 * Picks a button by its exact label, the first match winning, else by position.
 */
#include "ClosingAnswer.h"

namespace session {

int ClosingAnswer(const std::vector<std::string>& buttons, bool nice) {
  const char* wanted = nice ? "Nice!" : "Other stuff";
  for (size_t i = 0; i < buttons.size(); i++)
    if (buttons[i] == wanted) return static_cast<int>(i);
  // An empty list gives -1, not an index.
  return static_cast<int>(buttons.size()) - 1;
}

}  // namespace session
