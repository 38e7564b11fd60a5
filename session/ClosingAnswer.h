// The closing alert's answer when a session is replayed with nobody to
// press a button: the replay tool's --answer, and the page's clips, which
// answer as the tool does by default.
#pragma once

#include <string>
#include <vector>

namespace session {

// The index of the button that answers the closing report's alert:
// "Nice!" when `nice`, else "Other stuff"; the last button when the one
// wanted is not there.
int ClosingAnswer(const std::vector<std::string>& buttons, bool nice = true);

}  // namespace session
