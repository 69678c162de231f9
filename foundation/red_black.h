/*
 * Implements sorted sets and maps on one red-black tree whose nodes live in a Pool and refer to
 * each other by slot index, with -1 for no node. The base class searches, links, removes and
 * walks; the derived classes supply _compare() and decide how keys and values are stored. An
 * insertion calls _findClosest() for the parent and the side, takes a slot, fills in the key and
 * calls _linkNode(); the tree must not change between these steps. Trees may share a pool, and
 * then each frees just its own nodes.
 */
#ifndef TAVREL_FOUNDATION_RED_BLACK_H
#define TAVREL_FOUNDATION_RED_BLACK_H

#include <new>
#include <strings.h>
#include <cstring>

#include "foundation/exception.h"
#include "foundation/pool.h"
#include "foundation/string_pool.h"

namespace tavrel
{
   // The rules the tree keeps: the root is black, a red node has no red child, and every path from
   // a node down to a missing child passes the same number of black nodes. A missing child counts
   // as black.
   enum
   {
      RED_BLACK_RED = 0,
      RED_BLACK_BLACK = 1
   };

   // The tree code uses left, right, parent and color by name, so a node type needs these four;
   // the key and value are left to the derived class.
   template <typename K> struct RedBlackSetNode
   {
      int left;
      int right;
      int parent;
      int color;
      K key;
   };

   template <typename K, typename V> struct RedBlackMapNode
   {
      int left;
      int right;
      int parent;
      int color;
      K key;
      V value;
   };

   template <typename V> struct RedBlackStringMapNode
   {
      int left;
      int right;
      int parent;
      int color;
      int key; // id of the key text in the map's string pool
      V value;
   };

   template <typename V> struct RedBlackStringObjMapNode
   {
      int left;
      int right;
      int parent;
      int color;
      int key;
      V value;
   };

   // Red-black tree whose nodes are slots of a Pool: a node's slot identifies
   // its entry for as long as the entry lives. Iteration runs begin(),
   // next(i), ... until end(), the end index of the node pool.
   template <typename Key, typename Node> class RedBlackTree
   {
   public:
      typedef Pool<Node> NodePool;

      RedBlackTree() : _nodes(new Pool<Node>()), _root(-1), _own_nodes(true), _size(0)
      {
      }

      // Shares the node pool with other trees; the pool outlives the tree.
      explicit RedBlackTree(Pool<Node> &pool) : _nodes(&pool), _root(-1), _own_nodes(false), _size(0)
      {
      }

      // The derived part is already gone when this runs, so values that need destroying must be
      // handled in the derived destructor.
      virtual ~RedBlackTree()
      {
         RedBlackTree::clear();
         if (_own_nodes)
            delete _nodes;
      }

      RedBlackTree(const RedBlackTree &) = delete;
      RedBlackTree &operator=(const RedBlackTree &) = delete;

      virtual void clear()
      {
         // A private pool can be emptied whole. A shared one may hold nodes of other trees, so
         // there this tree's nodes are found and freed one by one.
         if (_own_nodes)
            _nodes->clear();
         else if (_root != -1)
         {
            // post-order, left before right: the root is freed last and its
            // slot is the first the shared pool reuses
            int n = _root;
            // Walks without recursion or a stack: a freed node is unhooked from its parent, so the
            // return to the parent finds that link at -1 and goes on to the other child or frees
            // the parent. For root 5 with children 3 and 8 the order is 3, 8, 5.
            while (n != -1)
            {
               Node &node = _nodes->at(n);
               if (node.left != -1)
               {
                  n = node.left;
                  continue;
               }
               if (node.right != -1)
               {
                  n = node.right;
                  continue;
               }
               int p = node.parent;
               if (p != -1)
               {
                  Node &pn = _nodes->at(p);
                  if (pn.left == n)
                     pn.left = -1;
                  else
                     pn.right = -1;
               }
               _nodes->remove(n);
               n = p;
            }
         }
         _root = -1;
         _size = 0;
      }

      int size() const
      {
         return _size;
      }

      int begin() const
      {
         if (_root == -1)
            return end();
         return _leftmost(_root);
      }

      // In-order successor: the leftmost node of the right subtree, or else the first ancestor
      // reached from its left side. With root 5 and children 3 and 8, next(3) climbs to 5, next(5)
      // goes down to 8, and next(8) climbs past the root and gives end(). Call it before removing
      // the node, as it reads the node's links.
      int next(int node) const
      {
         const Node &n = _nodes->at(node);
         if (n.right != -1)
            return _leftmost(n.right);

         int cur = node;
         int p = n.parent;
         while (p != -1 && _nodes->at(p).right == cur)
         {
            cur = p;
            p = _nodes->at(p).parent;
         }
         if (p == -1)
            return end();
         return p;
      }

      int end() const
      {
         return _nodes->end();
      }

      int find(const Key &key) const
      {
         int sign;
         int node = _findClosest(key, sign);
         if (node == -1 || sign != 0)
            return -1;
         return node;
      }

      // Returns the matching node with sign 0, or the last node on the search path with the side
      // where key would hang, negative for left and positive for right. With root 5 and children 3
      // and 8, key 6 ends at node 8 with sign -1. An empty tree gives -1 with sign 0, which is why
      // callers test the node as well as the sign.
      int _findClosest(const Key &key, int &sign) const
      {
         sign = 0;
         int cur = _root;
         int last = -1;
         while (cur != -1)
         {
            last = cur;
            const Node &n = _nodes->at(cur);
            int c = _compare(key, n);
            sign = c;
            if (c == 0)
               return cur;
            cur = (c > 0) ? n.right : n.left;
         }
         return last;
      }

      // Root slot, -1 when empty (for structural checks).
      int root() const
      {
         return _root;
      }

      const Node &node(int i) const
      {
         return _nodes->at(i);
      }

   protected:
      // Returns a negative, zero or positive number as key sorts before, equal to or after the
      // node's key. The order must stay the same while nodes are linked, or searches take wrong
      // turns.
      virtual int _compare(const Key &key, const Node &node) const = 0;

      Pool<Node> *_nodes;
      int _root;
      bool _own_nodes;
      int _size;

      int _color(int i) const
      {
         if (i == -1)
            return RED_BLACK_BLACK;
         return _nodes->at(i).color;
      }

      int _leftmost(int i) const
      {
         int l;
         while ((l = _nodes->at(i).left) != -1)
            i = l;
         return i;
      }

      // Links a filled node (key and value already set) under parent on the
      // side given by sign, then rebalances.
      void _linkNode(int idx, int parent, int sign)
      {
         Node &n = _nodes->at(idx);
         n.left = -1;
         n.right = -1;
         // A red node leaves the black counts equal; the rule it can break is red under red, which
         // _insertFixup() repairs.
         n.color = RED_BLACK_RED;
         n.parent = parent;

         if (parent == -1)
            _root = idx;
         else if (sign < 0)
            _nodes->at(parent).left = idx;
         else
            _nodes->at(parent).right = idx;

         _insertFixup(idx);
         // The fixup can leave the root red. Turning it black adds one to every path alike, so the
         // counts stay equal.
         _nodes->at(_root).color = RED_BLACK_BLACK;
         _size++;
      }

      // In each round z is red and the one possible clash is with its parent. A red uncle is
      // solved by recolouring, which moves the clash two levels up; a black or missing uncle is
      // solved by one or two rotations, after which z has a black parent and the loop ends.
      void _insertFixup(int z)
      {
         while (z != _root)
         {
            int p = _nodes->at(z).parent;
            if (_nodes->at(p).color != RED_BLACK_RED)
               break;
            // p is red and the root is black, so p is not the root and g exists.
            int g = _nodes->at(p).parent;
            if (p == _nodes->at(g).left)
            {
               int u = _nodes->at(g).right;
               if (u != -1 && _nodes->at(u).color == RED_BLACK_RED)
               {
                  // Inserting 1 below root 5 with red children 3 and 8 comes here: 3 and 8 turn
                  // black, 5 turns red, and _linkNode() makes 5 black again.
                  _nodes->at(p).color = RED_BLACK_BLACK;
                  _nodes->at(u).color = RED_BLACK_BLACK;
                  _nodes->at(g).color = RED_BLACK_RED;
                  z = g;
               }
               else
               {
                  // One rotation at g can't fix an inner grandchild, so it is made an outer one
                  // first. With g = 5, p = 3 and a new 4 to the right of 3, this rotation puts 4
                  // above 3, and the next puts 4 on top of 3 and 5.
                  if (z == _nodes->at(p).right)
                  {
                     z = p;
                     _rotateLeft(z);
                     p = _nodes->at(z).parent;
                  }
                  _nodes->at(p).color = RED_BLACK_BLACK;
                  _nodes->at(g).color = RED_BLACK_RED;
                  _rotateRight(g);
               }
            }
            else
            {
               // Mirror image of the branch above, with left and right exchanged.
               int u = _nodes->at(g).left;
               if (u != -1 && _nodes->at(u).color == RED_BLACK_RED)
               {
                  _nodes->at(p).color = RED_BLACK_BLACK;
                  _nodes->at(u).color = RED_BLACK_BLACK;
                  _nodes->at(g).color = RED_BLACK_RED;
                  z = g;
               }
               else
               {
                  if (z == _nodes->at(p).left)
                  {
                     z = p;
                     _rotateRight(z);
                     p = _nodes->at(z).parent;
                  }
                  _nodes->at(p).color = RED_BLACK_BLACK;
                  _nodes->at(g).color = RED_BLACK_RED;
                  _rotateLeft(g);
               }
            }
         }
      }

      // Lifts the right child y into the place of x, which becomes its left child. The old left
      // subtree of y holds keys between the two and moves under x, so the sorted order is kept. x
      // must have a right child; colours are left to the caller.
      void _rotateLeft(int x)
      {
         Node &nx = _nodes->at(x);
         int y = nx.right;
         Node &ny = _nodes->at(y);

         nx.right = ny.left;
         if (ny.left != -1)
            _nodes->at(ny.left).parent = x;
         int xp = nx.parent;
         ny.parent = xp;
         if (xp == -1)
            _root = y;
         else
         {
            Node &np = _nodes->at(xp);
            if (np.left == x)
               np.left = y;
            else
               np.right = y;
         }
         ny.left = x;
         nx.parent = y;
      }

      // Mirror image of _rotateLeft(); x must have a left child.
      void _rotateRight(int x)
      {
         Node &nx = _nodes->at(x);
         int y = nx.left;
         Node &ny = _nodes->at(y);

         nx.left = ny.right;
         if (ny.right != -1)
            _nodes->at(ny.right).parent = x;
         int xp = nx.parent;
         ny.parent = xp;
         if (xp == -1)
            _root = y;
         else
         {
            Node &np = _nodes->at(xp);
            if (np.right == x)
               np.right = y;
            else
               np.left = y;
         }
         ny.right = x;
         nx.parent = y;
      }

      // Removes the node in slot z. Nodes are relinked, never copied, so every
      // other entry keeps its slot.
      void _removeNode(int z)
      {
         Node &nz = _nodes->at(z);
         // y is the node that leaves its position: z itself if a child is missing, otherwise the
         // next node in order, which has no left child. x is the child, or -1, that moves up into
         // the gap. The gap's parent is kept apart in xp, because an x of -1 has no node to store
         // it in.
         int y = z;
         int x;

         if (nz.left == -1)
            x = nz.right;
         else if (nz.right == -1)
            x = nz.left;
         else
         {
            y = _leftmost(nz.right);
            x = _nodes->at(y).right;
         }

         Node &ny = _nodes->at(y);
         int xp = ny.parent;
         // Saved here because y may take over the colour of z below, while the repair depends on
         // the colour that left the old position.
         int y_color = ny.color;

         if (x != -1)
            _nodes->at(x).parent = xp;
         if (xp == -1)
            _root = x;
         else
         {
            Node &np = _nodes->at(xp);
            if (np.left == y)
               np.left = x;
            else
               np.right = x;
         }

         // y takes over the place, links and colour of z. Removing 5 from root 5 with children 3
         // and 8 makes 8 the root with 3 on its left.
         if (y != z)
         {
            ny.parent = nz.parent;
            ny.left = nz.left;
            ny.right = nz.right;
            ny.color = nz.color;

            if (ny.parent == -1)
               _root = y;
            else
            {
               Node &np = _nodes->at(ny.parent);
               if (np.left == z)
                  np.left = y;
               else
                  np.right = y;
            }
            if (ny.left != -1)
               _nodes->at(ny.left).parent = y;
            if (ny.right != -1)
               _nodes->at(ny.right).parent = y;
            // If y was a direct child of z, the gap lay under z, and y stands there now.
            if (xp == z)
               xp = y;
         }

         // Losing a red node changes no black count; losing a black one leaves the paths through x
         // one short.
         if (y_color == RED_BLACK_BLACK)
            _removeFixup(x, xp);

         // Frees the slot without running a value's destructor, so maps of objects must do that
         // before they call _removeNode().
         _nodes->remove(z);
         _size--;
      }

      // Paths through x are one black node short. Each round looks at the sibling w and moves the
      // shortage up or ends it with rotations; if x is red, turning it black at the end settles
      // it. x may be -1, so its parent comes in as xp.
      void _removeFixup(int x, int xp)
      {
         while (x != _root && _color(x) == RED_BLACK_BLACK)
         {
            if (x == _nodes->at(xp).left)
            {
               // w exists: the side of x is one black node short, so the other side has at least
               // one node.
               int w = _nodes->at(xp).right;
               // A red sibling is rotated up, which gives x a black sibling and a red parent for
               // the cases below.
               if (_color(w) == RED_BLACK_RED)
               {
                  _nodes->at(w).color = RED_BLACK_BLACK;
                  _nodes->at(xp).color = RED_BLACK_RED;
                  _rotateLeft(xp);
                  w = _nodes->at(xp).right;
               }
               // With no red child, w can turn red. Both sides of xp are then equally short and
               // the shortage moves up to xp; if xp is red, the loop stops and xp turns black.
               if (_color(_nodes->at(w).left) == RED_BLACK_BLACK && _color(_nodes->at(w).right) == RED_BLACK_BLACK)
               {
                  _nodes->at(w).color = RED_BLACK_RED;
                  x = xp;
                  xp = _nodes->at(x).parent;
               }
               else
               {
                  // The last rotation needs a red child on the far side of w. If just the near one
                  // is red, a rotation at w brings red to the far side.
                  if (_color(_nodes->at(w).right) == RED_BLACK_BLACK)
                  {
                     _nodes->at(_nodes->at(w).left).color = RED_BLACK_BLACK;
                     _nodes->at(w).color = RED_BLACK_RED;
                     _rotateRight(w);
                     w = _nodes->at(xp).right;
                  }
                  // w takes the place and colour of xp. xp goes down black on the side of x and
                  // supplies the missing black node, and the far child turns black to replace w on
                  // its side.
                  _nodes->at(w).color = _nodes->at(xp).color;
                  _nodes->at(xp).color = RED_BLACK_BLACK;
                  _nodes->at(_nodes->at(w).right).color = RED_BLACK_BLACK;
                  _rotateLeft(xp);
                  // Ends the loop, as nothing is short any more.
                  x = _root;
                  xp = -1;
               }
            }
            else
            {
               // Same cases as above, with left and right exchanged.
               int w = _nodes->at(xp).left;
               if (_color(w) == RED_BLACK_RED)
               {
                  _nodes->at(w).color = RED_BLACK_BLACK;
                  _nodes->at(xp).color = RED_BLACK_RED;
                  _rotateRight(xp);
                  w = _nodes->at(xp).left;
               }
               if (_color(_nodes->at(w).right) == RED_BLACK_BLACK && _color(_nodes->at(w).left) == RED_BLACK_BLACK)
               {
                  _nodes->at(w).color = RED_BLACK_RED;
                  x = xp;
                  xp = _nodes->at(x).parent;
               }
               else
               {
                  if (_color(_nodes->at(w).left) == RED_BLACK_BLACK)
                  {
                     _nodes->at(_nodes->at(w).right).color = RED_BLACK_BLACK;
                     _nodes->at(w).color = RED_BLACK_RED;
                     _rotateLeft(w);
                     w = _nodes->at(xp).left;
                  }
                  _nodes->at(w).color = _nodes->at(xp).color;
                  _nodes->at(xp).color = RED_BLACK_BLACK;
                  _nodes->at(_nodes->at(w).left).color = RED_BLACK_BLACK;
                  _rotateRight(xp);
                  x = _root;
                  xp = -1;
               }
            }
         }
         // x is -1 here only if the tree has become empty, since a missing child under a remaining
         // root keeps the loop going.
         if (x != -1)
            _nodes->at(x).color = RED_BLACK_BLACK;
      }
   };

   // Needs just operator< on K: two keys are equal when neither is less than the other.
   template <typename K> inline int _redBlackCompare(const K &a, const K &b)
   {
      if (a < b)
         return -1;
      if (b < a)
         return 1;
      return 0;
   }

   template <typename K> class RedBlackSet : public RedBlackTree<K, RedBlackSetNode<K>>
   {
      typedef RedBlackTree<K, RedBlackSetNode<K>> Parent;

   public:
      typedef RedBlackSetNode<K> Node;

      RedBlackSet()
      {
      }

      explicit RedBlackSet(Pool<Node> &pool) : Parent(pool)
      {
      }

      // Returns the new slot and throws on a duplicate; findOrInsert() accepts keys that may be
      // present.
      int insert(const K &key)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            throw RedBlackTreeError("insert(): key already present");
         return _insert(key, parent, sign);
      }

      // Returns the key's slot, adding the key when it is missing.
      int findOrInsert(const K &key)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            return parent;
         return _insert(key, parent, sign);
      }

      void removeIfPresent(const K &key)
      {
         int node = this->find(key);
         if (node != -1)
            this->_removeNode(node);
      }

      const K &key(int node) const
      {
         return this->_nodes->at(node).key;
      }

      // parent and sign must come from _findClosest() for this same key. Neither duplicates nor
      // the order are checked here.
      int _insert(const K &key, int parent, int sign)
      {
         int idx = this->_nodes->add();
         this->_nodes->at(idx).key = key;
         this->_linkNode(idx, parent, sign);
         return idx;
      }

   protected:
      int _compare(const K &key, const Node &node) const override
      {
         return _redBlackCompare(key, node.key);
      }
   };

   // Map with plain values, copied in and never constructed or destroyed.
   template <typename K, typename V> class RedBlackMap : public RedBlackTree<K, RedBlackMapNode<K, V>>
   {
      typedef RedBlackTree<K, RedBlackMapNode<K, V>> Parent;

   public:
      typedef RedBlackMapNode<K, V> Node;

      RedBlackMap()
      {
      }

      explicit RedBlackMap(Pool<Node> &pool) : Parent(pool)
      {
      }

      void insert(const K &key, const V &value)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            throw RedBlackTreeError("insert(): key already present");
         _insert(key, value, parent, sign);
      }

      // The reference points into the node pool, so an insertion that makes the pool grow can
      // leave it dangling. Look the key up again afterwards, or keep the slot index.
      V &at(const K &key)
      {
         V *v = at2(key);
         if (v == nullptr)
            throw RedBlackTreeError("at(): key not found");
         return *v;
      }

      const V &at(const K &key) const
      {
         const V *v = at2(key);
         if (v == nullptr)
            throw RedBlackTreeError("at(): key not found");
         return *v;
      }

      // For keys that may be missing: gives null where at() throws.
      V *at2(const K &key)
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      const V *at2(const K &key) const
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      void remove(const K &key)
      {
         int node = this->find(key);
         if (node == -1)
            throw RedBlackTreeError("remove(): key not found");
         this->_removeNode(node);
      }

      const K &key(int node) const
      {
         return this->_nodes->at(node).key;
      }

      V &value(int node)
      {
         return this->_nodes->at(node).value;
      }

      const V &value(int node) const
      {
         return this->_nodes->at(node).value;
      }

      int _insert(const K &key, const V &value, int parent, int sign)
      {
         // key and value may belong to this map's nodes, which add() can move
         K key_copy(key);
         V value_copy(value);
         int idx = this->_nodes->add();
         Node &n = this->_nodes->at(idx);
         n.key = key_copy;
         n.value = value_copy;
         this->_linkNode(idx, parent, sign);
         return idx;
      }

   protected:
      int _compare(const K &key, const Node &node) const override
      {
         return _redBlackCompare(key, node.key);
      }
   };

   // Map whose values are objects constructed in place and destroyed with
   // their entry.
   template <typename K, typename V> class RedBlackObjMap : public RedBlackTree<K, RedBlackMapNode<K, V>>
   {
      typedef RedBlackTree<K, RedBlackMapNode<K, V>> Parent;

   public:
      typedef RedBlackMapNode<K, V> Node;

      RedBlackObjMap()
      {
      }

      explicit RedBlackObjMap(Pool<Node> &pool) : Parent(pool)
      {
      }

      // The base destructor frees slots without calling ~V(), so the values are destroyed here;
      // its own clear() then finds an empty tree.
      ~RedBlackObjMap() override
      {
         clear();
      }

      V &insert(const K &key)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            throw RedBlackTreeError("insert(): key already present");
         return _constructAt(key, parent, sign);
      }

      // Runs V() just for a new key; an existing value is returned as it stands.
      V &findOrInsert(const K &key)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            return this->_nodes->at(parent).value;
         return _constructAt(key, parent, sign);
      }

      V &at(const K &key)
      {
         V *v = at2(key);
         if (v == nullptr)
            throw RedBlackTreeError("at(): key not found");
         return *v;
      }

      const V &at(const K &key) const
      {
         int node = this->find(key);
         if (node == -1)
            throw RedBlackTreeError("at(): key not found");
         return this->_nodes->at(node).value;
      }

      V *at2(const K &key)
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      void remove(const K &key)
      {
         int node = this->find(key);
         if (node == -1)
            throw RedBlackTreeError("remove(): key not found");
         // Must come before _removeNode(), which gives the slot back to the pool.
         this->_nodes->at(node).value.~V();
         this->_removeNode(node);
      }

      const K &key(int node) const
      {
         return this->_nodes->at(node).key;
      }

      V &value(int node)
      {
         return this->_nodes->at(node).value;
      }

      const V &value(int node) const
      {
         return this->_nodes->at(node).value;
      }

      void clear() override
      {
         // The values are destroyed in a first pass, while the links that next() follows are
         // intact; the nodes are freed afterwards.
         for (int i = this->begin(); i != this->end(); i = this->next(i))
            this->_nodes->at(i).value.~V();
         Parent::clear();
      }

      // Links the node and returns the place of its value, for the caller to
      // construct.
      V *_insert(const K &key, int parent, int sign)
      {
         // The entry is linked before its value exists. Until the caller has constructed it,
         // remove() and clear() must not reach this entry, as they would run ~V() on raw storage.
         int idx = this->_nodes->add();
         this->_nodes->at(idx).key = key;
         this->_linkNode(idx, parent, sign);
         return &this->_nodes->at(idx).value;
      }

   protected:
      int _compare(const K &key, const Node &node) const override
      {
         return _redBlackCompare(key, node.key);
      }

      V &_constructAt(const K &key, int parent, int sign)
      {
         V *place = _insert(key, parent, sign);
         try
         {
            // The leading :: and the void pointer select the global placement new, even if V
            // defines an operator new of its own.
            return *::new ((void *)place) V();
         }
         catch (...)
         {
            // drop the entry whose value never came to life
            this->_removeNode(this->find(key));
            // The caller sees the exception thrown by V(), and the map has the same entries as
            // before the call.
            throw;
         }
      }
   };

   // Text keys copied into the map's own string pool; plain values.
   template <typename V, bool case_sensitive = true>
   class RedBlackStringMap : public RedBlackTree<const char *, RedBlackStringMapNode<V>>
   {
      typedef RedBlackTree<const char *, RedBlackStringMapNode<V>> Parent;

   public:
      typedef RedBlackStringMapNode<V> Node;

      RedBlackStringMap()
      {
      }

      explicit RedBlackStringMap(Pool<Node> &pool) : Parent(pool)
      {
      }

      ~RedBlackStringMap() override
      {
      }

      void insert(const char *key, const V &value)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            throw RedBlackTreeError("insert(): key %s already present", key);
         _insert(key, value, parent, sign);
      }

      V &at(const char *key)
      {
         V *v = at2(key);
         if (v == nullptr)
            throw RedBlackTreeError("at(): key %s not found", key);
         return *v;
      }

      const V &at(const char *key) const
      {
         const V *v = at2(key);
         if (v == nullptr)
            throw RedBlackTreeError("at(): key %s not found", key);
         return *v;
      }

      V *at2(const char *key)
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      const V *at2(const char *key) const
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      // The text belongs to the map's key pool and must not be used after clear().
      const char *key(int node) const
      {
         return _key_pool.at(this->_nodes->at(node).key);
      }

      V &value(int node)
      {
         return this->_nodes->at(node).value;
      }

      const V &value(int node) const
      {
         return this->_nodes->at(node).value;
      }

      void clear() override
      {
         Parent::clear();
         _key_pool.clear();
      }

      int _insert(const char *key, const V &value, int parent, int sign)
      {
         // value may belong to this map's nodes, which add() can move
         V value_copy(value);
         int id = _key_pool.add(key);
         int idx;
         try
         {
            idx = this->_nodes->add();
         }
         catch (...)
         {
            // The text was stored before the slot was requested, so a failed add() has to give it
            // back. The tree has not been touched yet.
            _key_pool.remove(id);
            throw;
         }
         Node &n = this->_nodes->at(idx);
         n.key = id;
         n.value = value_copy;
         this->_linkNode(idx, parent, sign);
         return idx;
      }

   protected:
      int _compare(const char *const &key, const Node &node) const override
      {
         const char *other = _key_pool.at(node.key);
         // With case_sensitive false, "Match" and "match" are one key, and key() returns the
         // spelling inserted first.
         int c = case_sensitive ? strcmp(key, other) : strcasecmp(key, other);
         return (c < 0) ? -1 : (c > 0 ? 1 : 0);
      }

      StringPool _key_pool;
   };

   // Text keys (case-sensitive) with values constructed in place.
   template <typename V> class RedBlackStringObjMap : public RedBlackTree<const char *, RedBlackStringObjMapNode<V>>
   {
      typedef RedBlackTree<const char *, RedBlackStringObjMapNode<V>> Parent;

   public:
      typedef RedBlackStringObjMapNode<V> Node;

      RedBlackStringObjMap()
      {
      }

      explicit RedBlackStringObjMap(Pool<Node> &pool) : Parent(pool)
      {
      }

      ~RedBlackStringObjMap() override
      {
         clear();
      }

      V &insert(const char *key)
      {
         int sign;
         int parent = this->_findClosest(key, sign);
         if (parent != -1 && sign == 0)
            throw RedBlackTreeError("insert(): key %s already present", key);
         int idx = _insert(key, parent, sign);
         V *place = &this->_nodes->at(idx).value;
         try
         {
            return *::new ((void *)place) V();
         }
         catch (...)
         {
            // The id is read before _removeNode() frees the slot that holds it. The node is
            // removed by index with no key comparison, so its text can go last.
            int id = this->_nodes->at(idx).key;
            this->_removeNode(idx);
            _key_pool.remove(id);
            throw;
         }
      }

      // Gives a writable value even from a const map: const covers the pool pointer, not the nodes
      // behind it.
      V &operator[](const char *key) const
      {
         int node = this->find(key);
         if (node == -1)
            throw RedBlackTreeError("at(): key %s not found", key);
         return this->_nodes->at(node).value;
      }

      V *at2(const char *key) const
      {
         int node = this->find(key);
         if (node == -1)
            return nullptr;
         return &this->_nodes->at(node).value;
      }

      const char *key(int node) const
      {
         return _key_pool.at(this->_nodes->at(node).key);
      }

      V &value(int node) const
      {
         return this->_nodes->at(node).value;
      }

      void clear() override
      {
         // The values go first, then the nodes, then the key texts; the walk follows links and
         // compares no keys.
         for (int i = this->begin(); i != this->end(); i = this->next(i))
            this->_nodes->at(i).value.~V();
         Parent::clear();
         _key_pool.clear();
      }

      int _insert(const char *key, int parent, int sign)
      {
         int id = _key_pool.add(key);
         int idx;
         try
         {
            idx = this->_nodes->add();
         }
         catch (...)
         {
            // Without this, the text would stay in the key pool with no node referring to it.
            _key_pool.remove(id);
            throw;
         }
         this->_nodes->at(idx).key = id;
         this->_linkNode(idx, parent, sign);
         return idx;
      }

   protected:
      int _compare(const char *const &key, const Node &node) const override
      {
         // Byte order decides, so iteration gives "Z" before "a" in ASCII.
         int c = strcmp(key, _key_pool.at(node.key));
         return (c < 0) ? -1 : (c > 0 ? 1 : 0);
      }

      StringPool _key_pool;
   };

} // namespace tavrel

#endif
