#ifndef ZELTO_SEARCH_CORE_TEKRO_CONTEXT_H
#define ZELTO_SEARCH_CORE_TEKRO_CONTEXT_H

#include "foundation/exception.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/ptr_array.h"
#include "foundation/tlscont.h"
#include "search_core/tekro_aam.h"
#include "search_core/tekro_exact.h"
#include "search_core/tekro_substructure.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_session_registry.h"

namespace tavrel
{
   // One engine of each reaction search kind and the atom mapper, bound to
   // the search context of the same session and id (the mapper carries its
   // own loader options). Kept per session like the contexts themselves; a
   // core session binds the bundle of its context.
   class TekroContext
   {
   public:
      DECL_ERROR;

      explicit TekroContext(ZeltoContext &context);
      virtual ~TekroContext();

      TekroContext(const TekroContext &) = delete;
      TekroContext &operator=(const TekroContext &) = delete;

      // The session's bundle of the id, created together with its search
      // context when the session has none.
      static TekroContext *get(int id);
      static TekroContext *existing(int id);
      static TekroContext *_get(int id);
      static void remove(int id);

      // The session's ids in ascending order: begin() while below end(),
      // stepping with next().
      static int begin();
      static int next(int id);
      static int end();

      TekroSubstructure substructure;
      TekroExact exact;
      TekroAAM aam;
      ZeltoContext &context;

   private:
      friend class ZeltoSessionRegistry<TekroContext>;

      // Runs under the class lock and takes the context registry's lock
      // inside it; the context registry never takes ours.
      static TekroContext *_createInstance(int id);
      int _instanceId() const
      {
         return context.id;
      }

      static OsLock _instances_lock;
      static _SessionLocalContainer<PtrArray<TekroContext>> TLSCONT__instances;
   };
} // namespace tavrel

#endif
