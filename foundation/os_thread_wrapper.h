#ifndef TAVREL_FOUNDATION_OS_THREAD_WRAPPER_H
#define TAVREL_FOUNDATION_OS_THREAD_WRAPPER_H

#include <cstdint>

// Starts a detached thread running func(arg). The thread blocks all signals,
// so signal handlers run only on the threads that the host created. Returns 0
// on success, otherwise the system's error (the thread is then not started).
int osThreadCreate(void *(*func)(void *arg), void *arg);

// The calling thread's id widened to 64 bits.
uint64_t osGetThreadID();

#endif
