/*
 * Keeps one bundle of reaction engines per session and id, with the static calls handed on to the
 * session registry template. A new bundle comes from _createInstance, which fetches the search
 * context of the same id and binds the engines to it.
 */
#include "search_core/tekro_context.h"

namespace tavrel
{
   IMPL_ERROR(TekroContext, "tekro context")

   OsLock TekroContext::_instances_lock;
   _SessionLocalContainer<PtrArray<TekroContext>> TekroContext::TLSCONT__instances;

   // The engines take the parameter, not the member: context is declared last, so the member
   // reference is still unbound while they are built.
   TekroContext::TekroContext(ZeltoContext &context_) : substructure(context_), exact(context_), context(context_)
   {
   }

   TekroContext::~TekroContext()
   {
   }

   TekroContext *TekroContext::get(int id)
   {
      return ZeltoSessionRegistry<TekroContext>::get(id);
   }

   TekroContext *TekroContext::existing(int id)
   {
      return ZeltoSessionRegistry<TekroContext>::existing(id);
   }

   TekroContext *TekroContext::_get(int id)
   {
      return ZeltoSessionRegistry<TekroContext>::_get(id);
   }

   void TekroContext::remove(int id)
   {
      ZeltoSessionRegistry<TekroContext>::remove(id);
   }

   int TekroContext::begin()
   {
      return ZeltoSessionRegistry<TekroContext>::begin();
   }

   int TekroContext::next(int id)
   {
      return ZeltoSessionRegistry<TekroContext>::next(id);
   }

   int TekroContext::end()
   {
      return ZeltoSessionRegistry<TekroContext>::end();
   }

   TekroContext *TekroContext::_createInstance(int id)
   {
      return new TekroContext(*ZeltoContext::get(id));
   }
} // namespace tavrel
