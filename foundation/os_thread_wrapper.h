#ifndef TAVREL_FOUNDATION_OS_THREAD_WRAPPER_H
#define TAVREL_FOUNDATION_OS_THREAD_WRAPPER_H

#include <cstdint>

#include <pthread.h>

// Starts a detached thread running func(arg). The thread blocks all signals,
// so signal handlers run only on the threads that the host created. Returns 0
// on success, otherwise the system's error (the thread is then not started).
int osThreadCreate(void *(*func)(void *arg), void *arg);

typedef pthread_t OsThreadHandle;

// As osThreadCreate, but the thread is left joinable: its owner must call
// osThreadJoin on the handle. Joining is the only way to know that the thread
// has also destroyed its thread-local objects, which may give scratch objects
// back to process-wide pools.
int osThreadCreateJoinable(OsThreadHandle *handle, void *(*func)(void *arg), void *arg);

// Waits until the thread has ended completely. 0 on success, otherwise the
// system's error.
int osThreadJoin(OsThreadHandle handle);

// The calling thread's id widened to 64 bits.
uint64_t osGetThreadID();

#endif
