/*
 * Turns the results of the pthread key calls, where 0 is success, into 1 for success and 0 for
 * failure.
 */
#include "foundation/os_tls.h"

int osTlsAlloc(os_tls_key *key)
{
   return pthread_key_create(key, nullptr) == 0 ? 1 : 0;
}

void osTlsFree(os_tls_key key)
{
   pthread_key_delete(key);
}

int osTlsSetValue(os_tls_key key, void *value)
{
   return pthread_setspecific(key, value) == 0 ? 1 : 0;
}

int osTlsGetValue(void **value, os_tls_key key)
{
   *value = pthread_getspecific(key);
   return *value != nullptr ? 1 : 0;
}
