#ifndef __zelto_core_c_h__
#define __zelto_core_c_h__

// Exported C functions of the search core: plain functions over the current session.

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTO_CORE_API __attribute__((visibility("default")))

// The fixed version text of the core.
ZELTO_CORE_API const char *zeltoGetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
