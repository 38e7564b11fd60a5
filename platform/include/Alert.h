// A modal alert with up to three buttons, shown by the display.
#pragma once

#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "SupportDefs.h"

class BAlert {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  ~BAlert();

  // Shows the alert and waits for an answer: the index of the pressed
  // button, or a negative error if the alert could not be shown. Deletes
  // the alert (the object was made with new).
  int32 Go();

  const char* Title() const { return fTitle.c_str(); }
  const char* Text() const { return fText.c_str(); }
  int32 CountButtons() const { return static_cast<int32>(fButtons.size()); }

 private:
  std::string fTitle;
  std::string fText;
  std::vector<std::string> fButtons;
  alert_type fType;
};
