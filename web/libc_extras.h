// What the web C library declares but does not have, or does not declare.
#pragma once

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// As on Linux: at most 15 bytes of name; ERANGE for a longer one.
int pthread_getname_np(pthread_t thread, char* name, size_t size);

#ifdef __cplusplus
}
#endif
