/*
 * Checks who owns an object and when it is deleted for the two owning holders, and how the
 * nullable value reports that it is unset. Counted keeps the number of live objects in a static
 * counter, so a leak or an early delete shows as a wrong count. The tests reset that counter first
 * and read it again after the holder has left its scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/auto_ptr.h"
#include "foundation/nullable.h"
#include "foundation/obj.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   struct Counted
   {
      static int alive;
      int value;
      Counted() : value(0)
      {
         alive++;
      }
      // Takes two arguments so that a test can see create pass both on: 2 and 3 give 5.
      Counted(int v, int w) : value(v + w)
      {
         alive++;
      }
      ~Counted()
      {
         alive--;
      }
   };
   int Counted::alive = 0;

} // namespace

TEST(AutoPtrTest, OwnershipTransfers)
{
   Counted::alive = 0;
   {
      AutoPtr<Counted> p;
      EXPECT_EQ(nullptr, p.get());
      EXPECT_EQ("autoptr: no reference", errorOf([&] { p.ref(); }));
      EXPECT_EQ("autoptr: no reference", errorOf([&] { (void)p->value; }));
      EXPECT_EQ("autoptr: nothing to release", errorOf([&] { p.release(); }));

      p.create();
      EXPECT_EQ(1, Counted::alive);
      Counted *held = p.get();
      // Deleting the old object first would leave p with a dangling pointer here.
      p.reset(held); // same pointer: kept
      EXPECT_EQ(1, Counted::alive);
      EXPECT_EQ(held, p.get());

      p.create(); // replaces and deletes the old object
      EXPECT_EQ(1, Counted::alive);

      // release gives up ownership without deleting, so the object stays alive until reset takes
      // it back below.
      Counted *out = p.release();
      EXPECT_EQ(nullptr, p.get());
      EXPECT_EQ(1, Counted::alive);
      EXPECT_EQ("autoptr: nothing to release", errorOf([&] { p.release(); }));

      p.reset(out);
      p.reset(nullptr);
      EXPECT_EQ(0, Counted::alive);
      // Left in place so that the destructor of p has something to delete.
      p.create();
   }
   EXPECT_EQ(0, Counted::alive);
}

TEST(ObjTest, CreateFreeCycle)
{
   Counted::alive = 0;
   {
      Obj<Counted> o;
      EXPECT_EQ(nullptr, o.get());
      EXPECT_EQ("obj: no object", errorOf([&] { o.ref(); }));
      EXPECT_EQ("obj: no object", errorOf([&] { (void)o->value; }));

      Counted &c = o.create(2, 3);
      EXPECT_EQ(5, c.value);
      EXPECT_EQ(&c, o.get());
      EXPECT_EQ("obj: create(): already have object", errorOf([&] { o.create(); }));
      EXPECT_EQ(1, Counted::alive);
      EXPECT_EQ(5, o.ref().value); // the refused create left the object

      o.free();
      EXPECT_EQ(0, Counted::alive);
      // Freeing an empty holder is allowed and does nothing.
      o.free(); // nothing
      o.create();
      EXPECT_EQ(0, o->value);
   }
   EXPECT_EQ(0, Counted::alive);
}

TEST(NullableTest, SetResetAndName)
{
   Nullable<bool> n;
   EXPECT_FALSE(n.hasValue());
   EXPECT_EQ("Nullable: <Undefined> variable was not set", errorOf([&] { n.get(); }));
   n.setName("treat_x_as_pseudoatom");
   EXPECT_EQ("Nullable: treat_x_as_pseudoatom variable was not set", errorOf([&] { n.get(); }));
   n.set(true);
   EXPECT_TRUE(n.hasValue());
   EXPECT_TRUE(n.get());
   // reset drops the value but keeps the name, as the next message shows.
   n.reset();
   EXPECT_EQ("Nullable: treat_x_as_pseudoatom variable was not set", errorOf([&] { n.get(); }));
}
