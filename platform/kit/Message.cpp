/*
 * Keeps typed, named values in one list, in the order added. Adding a name again appends a second
 * field and does not replace the first, and a lookup returns the first field whose type and name
 * both match.
 */
#include "Message.h"

#include <cstring>

const BMessage::Field* BMessage::FindField(const char* name, Field::Type type) const {
  for (const Field& field : fFields)
    if (field.type == type && field.name == name) return &field;
  return nullptr;
}

status_t BMessage::AddPoint(const char* name, BPoint point) {
  fFields.push_back({name, Field::Type::Point, point, 0});
  return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) {
  fFields.push_back({name, Field::Type::Int32, BPoint(), value});
  return B_OK;
}

status_t BMessage::AddInt64(const char* name, int64 value) {
  // Both integer widths share one member, and the type tag keeps them apart: FindInt32() does not
  // find a value added here.
  fFields.push_back({name, Field::Type::Int64, BPoint(), value});
  return B_OK;
}

status_t BMessage::FindPoint(const char* name, BPoint* point) const {
  const Field* field = FindField(name, Field::Type::Point);
  // On failure the caller's variable keeps its old value.
  if (field == nullptr) return B_NAME_NOT_FOUND;
  *point = field->point;
  return B_OK;
}

status_t BMessage::FindInt32(const char* name, int32* value) const {
  const Field* field = FindField(name, Field::Type::Int32);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  *value = static_cast<int32>(field->integer);
  return B_OK;
}

status_t BMessage::FindInt64(const char* name, int64* value) const {
  const Field* field = FindField(name, Field::Type::Int64);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  *value = field->integer;
  return B_OK;
}
