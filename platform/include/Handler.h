// Something that can receive messages: the base of loopers and views.
#pragma once

#include "Message.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();

  // Hook: a message no one else took. The default drops it.
  virtual void MessageReceived(BMessage* message);

  const char* Name() const { return fName.c_str(); }

 private:
  std::string fName;
};
