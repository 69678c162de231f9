#ifndef ZELTO_SEARCH_CORE_NAVLO_CONTEXT_H
#define ZELTO_SEARCH_CORE_NAVLO_CONTEXT_H

#include "foundation/exception.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/ptr_array.h"
#include "foundation/tlscont.h"
#include "search_core/navlo_exact.h"
#include "search_core/navlo_gross.h"
#include "search_core/navlo_similarity.h"
#include "search_core/navlo_substructure.h"
#include "search_core/navlo_tautomer.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_session_registry.h"

namespace tavrel
{
   // One engine of each molecule search kind, all bound to the search
   // context of the same session and id. Kept per session like the
   // contexts themselves; a core session binds the bundle of its context.
   class NavloContext
   {
   public:
      DECL_ERROR;

      explicit NavloContext(ZeltoContext &context);
      virtual ~NavloContext();

      NavloContext(const NavloContext &) = delete;
      NavloContext &operator=(const NavloContext &) = delete;

      // The session's bundle of the id, created together with its search
      // context when the session has none.
      static NavloContext *get(int id);
      static NavloContext *existing(int id);
      static NavloContext *_get(int id);
      static void remove(int id);

      // The session's ids in ascending order: begin() while below end(),
      // stepping with next().
      static int begin();
      static int next(int id);
      static int end();

      NavloSubstructure substructure;
      NavloSimilarity similarity;
      NavloExact exact;
      NavloTautomer tautomer;
      NavloGross gross;
      ZeltoContext &context;

   private:
      friend class ZeltoSessionRegistry<NavloContext>;

      // Runs under the class lock and takes the context registry's lock
      // inside it; the context registry never takes ours.
      static NavloContext *_createInstance(int id);
      int _instanceId() const
      {
         return context.id;
      }

      static OsLock _instances_lock;
      static _SessionLocalContainer<PtrArray<NavloContext>> TLSCONT__instances;
   };
} // namespace tavrel

#endif
