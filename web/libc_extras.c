// Thread names, which the web C library has no room for: a small table,
// each entry dropped as its thread ends.
#include "libc_extras.h"

#include <errno.h>
#include <string.h>

enum { kNames = 256, kNameSize = 16 };

// Guarded by gMutex. A thread of 0 marks a free entry, whose old name stays until the next one
// overwrites it.
static struct {
  pthread_t thread;
  char name[kNameSize];
} gNames[kNames];
static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t gOnce = PTHREAD_ONCE_INIT;
static pthread_key_t gKey;

static void Forget(void* thread) {
  pthread_mutex_lock(&gMutex);
  for (int i = 0; i < kNames; i++)
    if (gNames[i].thread == (pthread_t)thread) gNames[i].thread = 0;
  pthread_mutex_unlock(&gMutex);
}

// Forget runs at the exit of a thread whose value for this key is not null, and receives that
// value, the thread itself.
static void MakeKey(void) { pthread_key_create(&gKey, Forget); }

int pthread_setname_np(pthread_t thread, const char* name) {
  if (strlen(name) >= kNameSize) return ERANGE;
  pthread_once(&gOnce, MakeKey);
  int result = EAGAIN;
  pthread_mutex_lock(&gMutex);
  int slot = -1;
  for (int i = 0; i < kNames && slot < 0; i++)
    if (gNames[i].thread == thread) slot = i;
  // Reached only if the thread has no entry yet, so renaming reuses its slot. With all 256 taken,
  // the result stays EAGAIN.
  for (int i = 0; i < kNames && slot < 0; i++)
    if (gNames[i].thread == 0) slot = i;
  if (slot >= 0) {
    gNames[slot].thread = thread;
    strcpy(gNames[slot].name, name);
    result = 0;
  }
  pthread_mutex_unlock(&gMutex);
  // pthread_setspecific acts on the calling thread, so setting it for another would drop that
  // one's name when the caller ends.
  if (result == 0 && pthread_equal(thread, pthread_self()))
    pthread_setspecific(gKey, (void*)thread);
  return result;
}

int pthread_getname_np(pthread_t thread, char* name, size_t size) {
  const char* found = "";
  char copy[kNameSize] = "";
  pthread_mutex_lock(&gMutex);
  for (int i = 0; i < kNames; i++) {
    if (gNames[i].thread == thread) {
      // Copied under the lock, since the entry can change once it is released.
      strcpy(copy, gNames[i].name);
      found = copy;
      break;
    }
  }
  pthread_mutex_unlock(&gMutex);
  if (strlen(found) >= size) return ERANGE;
  strcpy(name, found);
  return 0;
}
