// Linklist: a doubly linked list of untyped data pointers with one built-in
// cursor. The list owns its nodes, never the data they point to.
//
// Cursor rule: Access() arms the cursor on the first node; the first Loop()
// of a pass reports that node without moving, each later Loop() steps one
// node forward. RemoveCurrent() leaves the cursor so that the next Loop()
// reports the removed node's follower, so a pass visits every node that was
// in the list when it began exactly once, however many it removes.
#pragma once

#include "SupportDefs.h"

struct TDLINK {
  TDLINK* prev;  // null at the first node
  TDLINK* next;  // null at the last node
  void* data;    // compared for identity only, never followed
};

class Linklist {
 public:
  Linklist();
  // Frees nothing: nodes still in the list are left to the caller.
  ~Linklist();

  Linklist(const Linklist&) = delete;
  Linklist& operator=(const Linklist&) = delete;

  // Insert before first / after last; return the new node.
  TDLINK* Add(void* data);
  TDLINK* AddAtEnd(void* data);

  // Start a pass: cursor on first, armed.
  void Access();
  // Step the pass; 1 while there is a current node, else 0.
  int32 Loop();
  // Data of the current node, or null without one.
  void* GetData();
  // Unlink and free the current node (not its data).
  void RemoveCurrent();

  // Move the cursor without touching armed; return the new cursor.
  TDLINK* Next();
  TDLINK* Previous();
  // Set the cursor to the given node (of this list, or null), unchecked.
  void GotoLink(TDLINK* link);

  // First node, searching from the front, whose data is this pointer.
  TDLINK* GetLink(void* data);
  // Remove the first node holding this pointer, if any.
  void Remove(void* data);
  // Unlink and free the given node of this list (not its data).
  void RemoveLink(TDLINK* link);
  // Free every node (not the data) and leave the list empty and armed.
  void RemoveAll();

  TDLINK* first;
  TDLINK* last;
  TDLINK* current;
  int32 armed;  // 1: the next Loop() reports current without moving
};

// The two calls of every step of a pass, defined here so that a pass over
// the particles each frame inlines them.
inline int32 Linklist::Loop() {
  if (armed == 1) {
    armed = 0;
  } else {
    if (current == nullptr) return 0;
    current = current->next;
  }
  return current != nullptr ? 1 : 0;
}

inline void* Linklist::GetData() { return current != nullptr ? current->data : nullptr; }
