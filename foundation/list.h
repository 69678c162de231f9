#ifndef TAVREL_FOUNDATION_LIST_H
#define TAVREL_FOUNDATION_LIST_H

#include "foundation/pool.h"

namespace tavrel
{
   // Doubly linked list whose nodes are slots of a Pool; many lists may share
   // one pool (for example all neighbour lists of a graph).
   template <typename T> class List
   {
   public:
      struct Elem
      {
         int prev;
         int next;
         T item;
      };

      explicit List(Pool<Elem> &pool) : _node_pool(&pool), _size(0), _head(-1), _tail(-1), _own_pool(false)
      {
      }

      List() : _node_pool(new Pool<Elem>()), _size(0), _head(-1), _tail(-1), _own_pool(true)
      {
      }

      ~List()
      {
         clear();
         if (_own_pool)
            delete _node_pool;
      }

      List(const List &) = delete;
      List &operator=(const List &) = delete;

      // Inlined, as Pool::add: every edge of a graph adds two nodes.
      __attribute__((always_inline)) int add()
      {
         // the new slot and the tail are in use: no checked access needed
         int idx = _node_pool->add();
         Elem &n = _node_pool->usedAt(idx);
         if (_size == 0)
         {
            n.prev = -1;
            n.next = -1;
            _head = idx;
            _tail = idx;
         }
         else
         {
            _node_pool->usedAt(_tail).next = idx;
            n.prev = _tail;
            n.next = -1;
            _tail = idx;
         }
         _size++;
         return idx;
      }

      __attribute__((always_inline)) int add(const T &item)
      {
         // item may be an item of this pool, which add() can move
         T value(item);
         int idx = add();
         _node_pool->usedAt(idx).item = value;
         return idx;
      }

      int insertAfter(int existing)
      {
         _node_pool->at(existing);
         int idx = _node_pool->add();
         Elem &e = _node_pool->at(existing);
         Elem &n = _node_pool->at(idx);
         n.prev = existing;
         n.next = e.next;
         e.next = idx;
         if (n.next != -1)
            _node_pool->at(n.next).prev = idx;
         if (existing == _tail)
            _tail = idx;
         _size++;
         return idx;
      }

      int insertBefore(int existing)
      {
         _node_pool->at(existing);
         int idx = _node_pool->add();
         Elem &e = _node_pool->at(existing);
         Elem &n = _node_pool->at(idx);
         n.next = existing;
         n.prev = e.prev;
         e.prev = idx;
         if (n.prev != -1)
            _node_pool->at(n.prev).next = idx;
         if (existing == _head)
            _head = idx;
         _size++;
         return idx;
      }

      void remove(int idx)
      {
         Elem &e = _node_pool->at(idx);
         int p = e.prev, x = e.next;
         if (p == -1)
            _head = x;
         else
            _node_pool->at(p).next = x;
         if (x == -1)
            _tail = p;
         else
            _node_pool->at(x).prev = p;
         _node_pool->remove(idx);
         _size--;
      }

      T &at(int idx)
      {
         return _node_pool->at(idx).item;
      }

      const T &at(int idx) const
      {
         return _node_pool->at(idx).item;
      }

      T &operator[](int idx)
      {
         return _node_pool->at(idx).item;
      }

      const T &operator[](int idx) const
      {
         return _node_pool->at(idx).item;
      }

      int size() const
      {
         return _size;
      }

      int begin() const
      {
         if (_head == -1)
            return _node_pool->end();
         return _head;
      }

      int next(int idx) const
      {
         int nx = _node_pool->at(idx).next;
         if (nx == -1)
            return _node_pool->end();
         return nx;
      }

      int end() const
      {
         return _node_pool->end();
      }

      // Slot of the last node, -1 when empty.
      int tail() const
      {
         return _tail;
      }

      // Nodes first to last of the shared pool, in use and linked in that
      // order, become the whole of this empty list (a graph laying out all
      // its neighbour lists at once).
      void adoptLinked(int first, int last, int count)
      {
         _head = first;
         _tail = last;
         _size = count;
      }

      void clear()
      {
         if (_own_pool)
            _node_pool->clear();
         else
         {
            // free from tail to head: the former head is reused first
            while (_tail != -1)
            {
               int idx = _tail;
               _tail = _node_pool->usedAt(idx).prev;
               _node_pool->remove(idx);
            }
         }
         _size = 0;
         _head = -1;
         _tail = -1;
      }

   protected:
      Pool<Elem> *_node_pool;
      int _size;
      int _head;
      int _tail;
      bool _own_pool;
   };

} // namespace tavrel

#endif
