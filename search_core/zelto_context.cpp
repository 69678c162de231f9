#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(ZeltoContext, "zelto context")

   OsLock ZeltoContext::_instances_lock;
   _SessionLocalContainer<PtrArray<ZeltoContext>> ZeltoContext::TLSCONT__instances;

   // The fingerprint sizes start at zero: engines size their copies from them
   // without looking at the ready flag, so they must never be garbage.
   ZeltoContext::ZeltoContext(int id_) : id(id_), fingerprint_params()
   {
      reset();
      treat_x_as_pseudoatom.setName("treat_x_as_pseudoatom");
      ignore_closing_bond_direction_mismatch.setName("ignore_closing_bond_direction_mismatch");
   }

   ZeltoContext::~ZeltoContext()
   {
   }

   void ZeltoContext::reset()
   {
      // the next user of the context brings its own index's dictionary
      cmf_dict.reset();
      nthreads = 0;
      timeout = 60000;
      // unset with the value false
      treat_x_as_pseudoatom.set(false);
      treat_x_as_pseudoatom.reset();
      ignore_closing_bond_direction_mismatch.set(false);
      ignore_closing_bond_direction_mismatch.reset();
      tautomer_rules_ready = false;
      fingerprint_params_ready = false;
   }

   ZeltoContext *ZeltoContext::get(int id)
   {
      return ZeltoSessionRegistry<ZeltoContext>::get(id);
   }

   ZeltoContext *ZeltoContext::existing(int id)
   {
      return ZeltoSessionRegistry<ZeltoContext>::existing(id);
   }

   ZeltoContext *ZeltoContext::_get(int id)
   {
      return ZeltoSessionRegistry<ZeltoContext>::_get(id);
   }

   void ZeltoContext::remove(int id)
   {
      ZeltoSessionRegistry<ZeltoContext>::remove(id);
   }

   ZeltoContext *ZeltoContext::_createInstance(int id)
   {
      return new ZeltoContext(id);
   }
} // namespace tavrel
