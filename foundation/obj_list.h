/*
 * Wraps List<T> so that each linked node holds a live object. Adding links a node first and then
 * constructs in it; removing destroys the object first and then unlinks the node. Items are
 * addressed by the integer index that the adding calls return, and walked from begin() through
 * next() until end().
 */
#ifndef TAVREL_FOUNDATION_OBJ_LIST_H
#define TAVREL_FOUNDATION_OBJ_LIST_H

#include <new>

#include "foundation/list.h"

namespace tavrel
{
   // List whose items are objects constructed in place in the shared node pool.
   template <typename T> class ObjList
   {
   public:
      typedef typename List<T>::Elem Elem;

      explicit ObjList(Pool<Elem> &pool) : _list(pool)
      {
      }

      ObjList()
      {
      }

      ~ObjList()
      {
         clear();
      }

      ObjList(const ObjList &) = delete;
      ObjList &operator=(const ObjList &) = delete;

      int add()
      {
         return _construct(_list.add());
      }

      int insertAfter(int existing)
      {
         return _construct(_list.insertAfter(existing));
      }

      int insertBefore(int existing)
      {
         return _construct(_list.insertBefore(existing));
      }

      void remove(int idx)
      {
         // The destructor must run while the node still belongs to the list; after the removal,
         // the index no longer stands for this item.
         T &item = _list.at(idx);
         item.~T();
         _list.remove(idx);
      }

      T &at(int idx)
      {
         return _list.at(idx);
      }

      const T &at(int idx) const
      {
         return _list.at(idx);
      }

      T &operator[](int idx)
      {
         return _list.at(idx);
      }

      const T &operator[](int idx) const
      {
         return _list.at(idx);
      }

      int size() const
      {
         return _list.size();
      }

      int begin() const
      {
         return _list.begin();
      }

      int next(int idx) const
      {
         return _list.next(idx);
      }

      int end() const
      {
         return _list.end();
      }

      // Destroys the items from the tail to the head.
      void clear()
      {
         while (_list.size() > 0)
            remove(_list.tail());
      }

   protected:
      List<T> _list;

      int _construct(int idx)
      {
         try
         {
            ::new ((void *)&_list.at(idx)) T();
         }
         catch (...)
         {
            // Calls the inner list's remove, not this class's own, because no object was built in
            // the node and there is nothing to destroy.
            _list.remove(idx);
            throw;
         }
         return idx;
      }
   };

} // namespace tavrel

#endif
