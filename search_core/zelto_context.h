#ifndef ZELTO_SEARCH_CORE_ZELTO_CONTEXT_H
#define ZELTO_SEARCH_CORE_ZELTO_CONTEXT_H

#include "foundation/exception.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/nullable.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/ptr_array.h"
#include "foundation/red_black.h"
#include "foundation/tlscont.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/matching/molecule_tautomer.h"
#include "search_core/zelto_session_registry.h"

namespace tavrel
{
   // The search configuration of one context id within one session, read
   // directly by the index records and the engines. Each session gets its own
   // context per id on first request; contexts live until the process exits.
   class ZeltoContext
   {
   public:
      DECL_ERROR;

      explicit ZeltoContext(int id);
      virtual ~ZeltoContext();

      ZeltoContext(const ZeltoContext &) = delete;
      ZeltoContext &operator=(const ZeltoContext &) = delete;

      // Back to the unconfigured state. Keeps id, the fingerprint sizes, the
      // rules, the mass map and the option names; the sizes and rules count as
      // not given until their ready flags are set again.
      void reset();

      static ZeltoContext *get(int id);
      static ZeltoContext *existing(int id);
      static ZeltoContext *_get(int id);
      static void remove(int id);

      bool tautomer_rules_ready;
      bool fingerprint_params_ready;
      const int id;
      // Every compact record of an index is written and read through this one
      // dictionary; it grows while records are prepared.
      LzwDict cmf_dict;
      int nthreads;
      int timeout; // milliseconds
      Nullable<bool> treat_x_as_pseudoatom;
      Nullable<bool> ignore_closing_bond_direction_mismatch;
      MoleculeFingerprintParameters fingerprint_params;
      // Slot n - 1 holds rule n, null for a rule never given.
      PtrArray<TautomerRule> tautomer_rule_list;
      RedBlackMap<int, float> atomic_mass_map;

   private:
      friend class ZeltoSessionRegistry<ZeltoContext>;

      static ZeltoContext *_createInstance(int id);
      int _instanceId() const
      {
         return id;
      }

      static OsLock _instances_lock;
      static _SessionLocalContainer<PtrArray<ZeltoContext>> TLSCONT__instances;
   };
} // namespace tavrel

#endif
