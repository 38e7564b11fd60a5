/*
 * Collects an alert's strings and has the main thread show them through the display. Go() deletes
 * the alert, so it must come from new and not be used afterwards.
 */
#include "Alert.h"

#include "Display.h"
#include "kit/MainThread.h"

// The display lays out the buttons: their width is its to choose.
BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width, alert_type type)
    : fTitle(title ? title : ""), fText(text ? text : ""), fType(type) {
  // The first null label ends the list, even if a later one is set.
  for (const char* label : {button0, button1, button2}) {
    if (label == nullptr) break;
    fButtons.push_back(label);
  }
}

BAlert::~BAlert() = default;

int32 BAlert::Go() {
  const display::AlertContent content{fTitle, fText, fButtons, fType};
  // Stays B_ERROR when there is no button, no display or no loop to run the request.
  int32 answer = B_ERROR;
  if (!fButtons.empty()) {
    kit::RunOnMainThread([&] {
      if (display::Display* display = kit::TheDisplay()) answer = display->ShowAlert(content);
    });
  }
  delete this;
  return answer;
}
