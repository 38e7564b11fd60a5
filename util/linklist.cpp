#include "linklist.h"

Linklist::Linklist() : first(nullptr), last(nullptr), current(nullptr), armed(1) { Access(); }

Linklist::~Linklist() {}

TDLINK* Linklist::Add(void* data) {
  // Allocate first so a failed allocation leaves the list untouched.
  TDLINK* link = new TDLINK{nullptr, first, data};
  if (first != nullptr) first->prev = link;
  first = link;
  if (last == nullptr) last = link;
  return link;
}

TDLINK* Linklist::AddAtEnd(void* data) {
  TDLINK* link = new TDLINK{last, nullptr, data};
  if (last != nullptr) last->next = link;
  last = link;
  if (first == nullptr) first = link;
  return link;
}

void Linklist::Access() {
  current = first;
  armed = 1;
}

void Linklist::RemoveCurrent() {
  // Without a current node there is nothing to remove.
  if (current == nullptr) return;

  TDLINK* link = current;
  TDLINK* prev = link->prev;
  TDLINK* next = link->next;
  if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
  if (link == first) first = next;
  if (link == last) last = prev;
  delete link;

  if (prev != nullptr) {
    current = prev;
  } else {
    // The first node went: re-arm on its follower so the next Loop()
    // reports that node (or returns 0 if the list is now empty).
    current = next;
    armed = 1;
  }
}

TDLINK* Linklist::Next() {
  if (current != nullptr) current = current->next;
  return current;
}

TDLINK* Linklist::Previous() {
  if (current != nullptr) current = current->prev;
  return current;
}

void Linklist::GotoLink(TDLINK* link) { current = link; }

TDLINK* Linklist::GetLink(void* data) {
  for (TDLINK* link = first; link != nullptr; link = link->next) {
    if (link->data == data) return link;
  }
  return nullptr;
}

void Linklist::Remove(void* data) {
  TDLINK* link = GetLink(data);
  if (link != nullptr) RemoveLink(link);
}

void Linklist::RemoveLink(TDLINK* link) {
  if (link->prev != nullptr) link->prev->next = link->next;
  if (link->next != nullptr) link->next->prev = link->prev;
  if (link == first) first = link->next;
  if (link == last) last = link->prev;
  if (link == current) current = link->prev;
  delete link;
}

void Linklist::RemoveAll() {
  TDLINK* link = first;
  while (link != nullptr) {
    TDLINK* next = link->next;
    delete link;
    link = next;
  }
  first = nullptr;
  last = nullptr;
  Access();
}
