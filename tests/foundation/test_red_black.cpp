/*
 * Tests red-black sets and maps by comparing their contents with known keys and by checking the
 * tree rules directly on the nodes. Nodes live in pool slots addressed by index, with -1 for no
 * node, and the pool may be private or shared by several trees. Structural tests call validTree()
 * after changes, while map tests look at errors, value lifetime and stored strings. Slot numbers
 * matter too: a removal must not move the remaining entries.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/red_black.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{

   // Returns the black height of the subtree, or -1 on a violation.
   template <typename Tree> int blackHeight(const Tree &t, int n, int parent)
   {
      // An absent child counts as one black level, so a lone black root has height 1 + 1 = 2 and a
      // valid result is above zero.
      if (n == -1)
         return 1;
      const auto &node = t.node(n);
      // A stale parent link would not show in a walk from the root down, so it is compared with
      // the node the walk came from.
      if (node.parent != parent)
         return -1;
      if (node.color == RED_BLACK_RED)
      {
         // A red node may not have a red child.
         if ((node.left != -1 && t.node(node.left).color == RED_BLACK_RED) ||
             (node.right != -1 && t.node(node.right).color == RED_BLACK_RED))
            return -1;
      }
      int l = blackHeight(t, node.left, n);
      int r = blackHeight(t, node.right, n);
      // A violation below is passed up as -1; otherwise both sides must cross the same number of
      // black nodes.
      if (l < 0 || r < 0 || l != r)
         return -1;
      return l + (node.color == RED_BLACK_BLACK ? 1 : 0);
   }

   // An empty tree is valid only if its size is 0 as well; otherwise the root must be black and
   // have -1 as its parent.
   template <typename Tree> bool validTree(const Tree &t)
   {
      if (t.root() == -1)
         return t.size() == 0;
      if (t.node(t.root()).color != RED_BLACK_BLACK)
         return false;
      return blackHeight(t, t.root(), -1) > 0;
   }

   template <typename K> std::vector<K> keys(const RedBlackSet<K> &s)
   {
      std::vector<K> res;
      for (int i = s.begin(); i != s.end(); i = s.next(i))
         res.push_back(s.key(i));
      return res;
   }

   // Logs the id of each destroyed value in a static list; the id starts at 0, which marks an
   // object that was just default-constructed.
   struct Tracker
   {
      static std::vector<int> destroyed;
      int id = 0;
      ~Tracker()
      {
         destroyed.push_back(id);
      }
   };
   std::vector<int> Tracker::destroyed;
} // namespace

TEST(RedBlackTest, EmptyTree)
{
   RedBlackSet<int> s;
   EXPECT_EQ(s.end(), s.begin());
   EXPECT_EQ(0, s.end());
   EXPECT_EQ(-1, s.find(3));
   // Starts as a non-zero value to show that the search on an empty tree overwrites it with 0.
   int sign = 5;
   EXPECT_EQ(-1, s._findClosest(3, sign));
   EXPECT_EQ(0, sign);
}

TEST(RedBlackTest, AscendingAndDescendingInserts)
{
   for (int descending = 0; descending < 2; descending++)
   {
      RedBlackSet<int> s;
      // Sorted input would degrade an unbalanced tree into a list; both directions are tried so
      // that rotations to either side are needed.
      for (int i = 1; i <= 1000; i++)
         s.insert(descending ? 1001 - i : i);
      EXPECT_TRUE(validTree(s));
      std::vector<int> k = keys(s);
      ASSERT_EQ(1000u, k.size());
      for (int i = 0; i < 1000; i++)
         ASSERT_EQ(i + 1, k[i]);
   }
}

TEST(RedBlackTest, RandomInsertsAndRemovalsKeepInvariants)
{
   std::mt19937 rng(5);
   RedBlackSet<int> s;
   std::set<int> ref;
   for (int step = 0; step < 20000; step++)
   {
      // With 500 possible keys and 20000 steps, many insertions meet a present key and many
      // removals an absent one. The fixed seed makes a failing step repeatable.
      int k = (int)(rng() % 500);
      if (rng() % 3 == 0)
      {
         s.removeIfPresent(k);
         ref.erase(k);
      }
      else
      {
         s.findOrInsert(k);
         ref.insert(k);
      }
      if (step % 500 == 0)
      {
         ASSERT_TRUE(validTree(s)) << "step " << step;
      }
   }
   ASSERT_TRUE(validTree(s));
   EXPECT_EQ((int)ref.size(), s.size());
   EXPECT_EQ(std::vector<int>(ref.begin(), ref.end()), keys(s));

   // remove everything, checking after each removal
   for (int k : std::vector<int>(ref.begin(), ref.end()))
   {
      s.removeIfPresent(k);
      ASSERT_TRUE(validTree(s));
   }
   EXPECT_EQ(0, s.size());
   EXPECT_EQ(s.end(), s.begin());
}

TEST(RedBlackTest, RemovalKeepsOtherSlots)
{
   RedBlackMap<int, int> m;
   for (int i = 0; i < 50; i++)
      m.insert(i, i * 100);
   std::vector<int> slot(50);
   for (int i = 0; i < 50; i++)
      slot[i] = m.find(i);

   // the root of a 50-node tree has two children
   int root_key = m.key(m.root());
   // Removing a node with two children needs another node to take its place. That has to be done
   // by relinking: copying the entry across would change the slot of a key that was not removed,
   // and the recorded slots would no longer match.
   m.remove(root_key);
   EXPECT_TRUE(validTree(m));
   for (int i = 0; i < 50; i++)
   {
      if (i == root_key)
         continue;
      EXPECT_EQ(slot[i], m.find(i));
      EXPECT_EQ(i, m.key(slot[i]));
      EXPECT_EQ(i * 100, m.value(slot[i]));
   }
}

TEST(RedBlackTest, MapErrors)
{
   RedBlackMap<int, int> m;
   m.insert(1, 10);
   EXPECT_EQ("red-black tree: insert(): key already present", errorOf([&] { m.insert(1, 11); }));
   // The refused insert left neither a second node nor the new value 11.
   EXPECT_EQ(1, m.size());
   EXPECT_EQ(10, m.at(1));
   EXPECT_EQ("red-black tree: at(): key not found", errorOf([&] { m.at(2); }));
   EXPECT_EQ(nullptr, m.at2(2));
   EXPECT_EQ("red-black tree: remove(): key not found", errorOf([&] { m.remove(2); }));
   *m.at2(1) = 12;
   EXPECT_EQ(12, m.at(1));

   RedBlackSet<int> s;
   s.insert(4);
   EXPECT_EQ("red-black tree: insert(): key already present", errorOf([&] { s.insert(4); }));
   EXPECT_EQ(1, s.size());
}

TEST(RedBlackTest, UnsignedKeys)
{
   RedBlackSet<unsigned long long> s;
   // Keys with the top bit set show that the comparison is unsigned: as a signed number ~0 is -1
   // and would sort before 1.
   s.insert(~0ULL);
   s.insert(1ULL << 63);
   s.insert(1ULL << 31);
   s.insert(1ULL);
   EXPECT_EQ(std::vector<unsigned long long>({1ULL, 1ULL << 31, 1ULL << 63, ~0ULL}), keys(s));
}

TEST(RedBlackTest, SharedPoolClear)
{
   // Declared before the two sets, so it is destroyed after them, while they still give nodes
   // back.
   Pool<RedBlackSet<int>::Node> pool;
   RedBlackSet<int> a(pool), b(pool);
   for (int i = 0; i < 7; i++)
   {
      a.insert(i);
      b.insert(100 + i);
   }
   int a_root = a.root();
   a.clear();
   EXPECT_EQ(0, a.size());
   // The pool held 14 nodes; clearing one set must release its own 7 and leave the other set's
   // nodes alone.
   EXPECT_EQ(7, pool.size());
   EXPECT_TRUE(validTree(b));
   EXPECT_EQ(std::vector<int>({100, 101, 102, 103, 104, 105, 106}), keys(b));
   EXPECT_EQ(a_root, b.insert(200)); // root freed last, reused first
   EXPECT_TRUE(validTree(b));
}

TEST(RedBlackTest, ObjMapConstructsAndDestroysInKeyOrder)
{
   Tracker::destroyed.clear();
   {
      RedBlackObjMap<int, Tracker> m;
      int order[] = {5, 1, 9, 3};
      for (int k : order)
         m.insert(k).id = k;
      EXPECT_EQ("red-black tree: insert(): key already present", errorOf([&] { m.insert(5); }));
      EXPECT_EQ(9, m.findOrInsert(9).id);
      // A missing key gets a default-constructed value, hence id 0, while the existing key 9 kept
      // the id set earlier.
      EXPECT_EQ(0, m.findOrInsert(7).id);
      m.at(7).id = 7;
      m.remove(3);
      EXPECT_EQ(std::vector<int>({3}), Tracker::destroyed);
      Tracker::destroyed.clear();
   }
   // Destruction follows key order, not the insertion order 5, 1, 9, 3, 7.
   EXPECT_EQ(std::vector<int>({1, 5, 7, 9}), Tracker::destroyed);

   RedBlackObjMap<int, Array<int>> arrays;
   arrays.insert(2).push(20);
   EXPECT_EQ(20, arrays.at(2)[0]);
   arrays.clear();
   EXPECT_EQ(0, arrays.size());
}

TEST(RedBlackTest, StringMapCase)
{
   // With false as the template argument, case is ignored when comparing, but the stored key keeps
   // its first spelling. The error quotes the key passed in, not the stored one.
   RedBlackStringMap<int, false> ci;
   ci.insert("Name", 1);
   EXPECT_EQ("red-black tree: insert(): key NAME already present", errorOf([&] { ci.insert("NAME", 2); }));
   EXPECT_EQ(1, ci.at("nAmE"));
   EXPECT_STREQ("Name", ci.key(ci.find("NAME")));

   RedBlackStringMap<int> cs;
   cs.insert("Name", 1);
   cs.insert("NAME", 2);
   EXPECT_EQ(2, cs.size());
   int first = cs.begin();
   // Capital 'A' (0x41) sorts before 'a' (0x61).
   EXPECT_STREQ("NAME", cs.key(first));
   EXPECT_STREQ("Name", cs.key(cs.next(first)));
   EXPECT_EQ("red-black tree: at(): key name not found", errorOf([&] { cs.at("name"); }));
   EXPECT_EQ(nullptr, cs.at2("name"));

   // a '%' in a key is text, not a format
   EXPECT_EQ("red-black tree: at(): key %s%n not found", errorOf([&] { cs.at("%s%n"); }));

   cs.clear();
   EXPECT_EQ(0, cs.size());
   cs.insert("again", 3);
   EXPECT_EQ(3, cs.at("again"));
}

TEST(RedBlackTest, StringObjMap)
{
   RedBlackStringObjMap<Array<char>> m;
   // insert() returns a reference to the new value, which is then filled in place.
   m.insert("b").readString("two", true);
   m.insert("a").readString("one", true);
   EXPECT_EQ("red-black tree: insert(): key a already present", errorOf([&] { m.insert("a"); }));
   EXPECT_STREQ("one", m["a"].data());
   EXPECT_EQ("red-black tree: at(): key c not found", errorOf([&] { m["c"]; }));
   int first = m.begin();
   EXPECT_STREQ("a", m.key(first));
   EXPECT_STREQ("two", m.value(m.next(first)).data());
   m.clear();
   EXPECT_EQ(0, m.size());
   m.insert("a").readString("x", true);
   EXPECT_STREQ("x", m["a"].data());
}

TEST(RedBlackTest, InsertCopiesOwnEntries)
{
   // key and value taken from this map's own nodes, which the insert can move
   struct Big
   {
      int v[12];
   };
   RedBlackMap<int, Big> m;
   Big b;
   for (int k = 0; k < 12; k++)
      b.v[k] = k + 100;
   m.insert(0, b);
   // The argument refers to a value inside the map's own node storage. It has to be copied before
   // that storage can grow, or later entries would receive bytes from freed memory.
   for (int i = 1; i < 40; i++)
      m.insert(i, m.at(i - 1));
   for (int i = 0; i < 40; i++)
      for (int k = 0; k < 12; k++)
         ASSERT_EQ(k + 100, m.at(i).v[k]);

   RedBlackMap<int, int> ids;
   ids.insert(0, 1);
   // The values form a chain: 0 holds 1, so the first pass inserts key 1 with value 2, the next
   // key 2 with value 3, up to key 40 with value 41.
   for (int i = 0; i < 40; i++)
      ids.insert(ids.value(ids.find(i)), i + 2); // key read from a node's value
   EXPECT_EQ(41, ids.size());
   EXPECT_EQ(41, ids.at(40));

   RedBlackStringMap<Big> sm;
   sm.insert("k0", b);
   char name[8];
   for (int i = 1; i < 40; i++)
   {
      snprintf(name, sizeof(name), "k%d", i);
      char prev[8];
      snprintf(prev, sizeof(prev), "k%d", i - 1);
      sm.insert(name, sm.at(prev));
   }
   EXPECT_EQ(111, sm.at("k39").v[11]);
}

TEST(RedBlackTest, StringMapsOnSharedPool)
{
   Pool<RedBlackStringMapNode<int>> nodes;
   {
      // The inner block ends both maps before the pool is inspected; their destructors must return
      // the remaining nodes, bringing its size to 0.
      RedBlackStringMap<int> a(nodes), b(nodes);
      a.insert("x", 1);
      b.insert("y", 2);
      a.insert("z", 3);
      EXPECT_EQ(3, nodes.size());
      EXPECT_EQ(1, a.at("x"));
      EXPECT_EQ(2, b.at("y"));
      EXPECT_EQ(-1, a.find("y"));
      b.clear();
      EXPECT_EQ(2, nodes.size());
      EXPECT_EQ(3, a.at("z"));
   }
   EXPECT_EQ(0, nodes.size());

   Pool<RedBlackStringObjMapNode<Array<char>>> onodes;
   RedBlackStringObjMap<Array<char>> props(onodes);
   props.insert("name").readString("value", true);
   EXPECT_STREQ("value", props["name"].data());
}
