// A message: a command code and a few named fields.
#pragma once

#include <string>
#include <vector>

#include "AppDefs.h"
#include "Point.h"
#include "SupportDefs.h"

class BMessage {
 public:
  uint32 what;

  BMessage() : what(0) {}
  explicit BMessage(uint32 what) : what(what) {}

  status_t AddPoint(const char* name, BPoint point);
  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  // B_OK and the value, or B_NAME_NOT_FOUND (and *value untouched).
  status_t FindPoint(const char* name, BPoint* point) const;
  status_t FindInt32(const char* name, int32* value) const;
  status_t FindInt64(const char* name, int64* value) const;

 private:
  struct Field {
    std::string name;
    enum class Type { Point, Int32, Int64 } type;
    BPoint point;
    int64 integer;
  };
  const Field* FindField(const char* name, Field::Type type) const;
  std::vector<Field> fFields;
};
