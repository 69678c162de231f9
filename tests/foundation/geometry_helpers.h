/*
 * Checks and reads out vectors and transforms for the geometry tests, component by component, so
 * that a failure names the value that is off.
 */
#ifndef TAVREL_TESTS_FOUNDATION_GEOMETRY_HELPERS_H
#define TAVREL_TESTS_FOUNDATION_GEOMETRY_HELPERS_H

#include <gtest/gtest.h>

#include "foundation/transform3f.h"
#include "foundation/vec3f.h"

namespace tavrel_test
{
   // With eps 0 the values must match exactly, since EXPECT_NEAR accepts a difference up to and
   // including eps.
   inline void expectVec(const tavrel::Vec3f &v, float x, float y, float z, float eps = 1e-6f)
   {
      EXPECT_NEAR(v.x, x, eps);
      EXPECT_NEAR(v.y, y, eps);
      EXPECT_NEAR(v.z, z, eps);
   }

   // The 16 elements of t, row by row.
   inline void elements(const tavrel::Transform3f &t, float m[16])
   {
      const float v[16] = {t.m00, t.m01, t.m02, t.m03, t.m10, t.m11, t.m12, t.m13,
                           t.m20, t.m21, t.m22, t.m23, t.m30, t.m31, t.m32, t.m33};
      for (int i = 0; i < 16; i++)
         m[i] = v[i];
   }

   inline tavrel::Vec3f applied(const tavrel::Transform3f &t, const tavrel::Vec3f &p)
   {
      // transformPoint changes the vector it is called on, and p is const, so a copy is
      // transformed.
      tavrel::Vec3f r(p);
      r.transformPoint(t);
      return r;
   }
} // namespace tavrel_test

#endif
