#include "search_core/navlo_context.h"

namespace tavrel
{
   IMPL_ERROR(NavloContext, "navlo context")

   OsLock NavloContext::_instances_lock;
   _SessionLocalContainer<PtrArray<NavloContext>> NavloContext::TLSCONT__instances;

   NavloContext::NavloContext(ZeltoContext &context_)
       : substructure(context_), similarity(context_), exact(context_), tautomer(context_), gross(context_),
         context(context_)
   {
   }

   NavloContext::~NavloContext()
   {
   }

   NavloContext *NavloContext::get(int id)
   {
      return ZeltoSessionRegistry<NavloContext>::get(id);
   }

   NavloContext *NavloContext::existing(int id)
   {
      return ZeltoSessionRegistry<NavloContext>::existing(id);
   }

   NavloContext *NavloContext::_get(int id)
   {
      return ZeltoSessionRegistry<NavloContext>::_get(id);
   }

   void NavloContext::remove(int id)
   {
      ZeltoSessionRegistry<NavloContext>::remove(id);
   }

   int NavloContext::begin()
   {
      return ZeltoSessionRegistry<NavloContext>::begin();
   }

   int NavloContext::next(int id)
   {
      return ZeltoSessionRegistry<NavloContext>::next(id);
   }

   int NavloContext::end()
   {
      return ZeltoSessionRegistry<NavloContext>::end();
   }

   NavloContext *NavloContext::_createInstance(int id)
   {
      return new NavloContext(*ZeltoContext::get(id));
   }
} // namespace tavrel
