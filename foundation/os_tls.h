#ifndef TAVREL_FOUNDATION_OS_TLS_H
#define TAVREL_FOUNDATION_OS_TLS_H

#include <pthread.h>

// Thread-local storage keys; values are not released when a thread ends.
typedef pthread_key_t os_tls_key;

// 1 on success, 0 on failure.
int osTlsAlloc(os_tls_key *key);
void osTlsFree(os_tls_key key);
// 1 on success, 0 on failure.
int osTlsSetValue(os_tls_key key, void *value);
// Stores the calling thread's value (null if never set); 1 when not null.
int osTlsGetValue(void **value, os_tls_key key);

#endif
