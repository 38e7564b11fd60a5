// What the web C library declares but does not have, or does not declare.
#pragma once

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// As on Linux: at most 15 bytes of name; ERANGE for a longer one.
int pthread_getname_np(pthread_t thread, char* name, size_t size);

// The web C library has no quick_exit(), and nothing in the web build ends
// that way: what is registered here never runs. Always 0.
int at_quick_exit(void (*handler)(void));

#ifdef __cplusplus
}
#endif
