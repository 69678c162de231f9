#ifndef TAVREL_TESTS_LAYOUT_LAYOUT_TEST_BRACKETS_H
#define TAVREL_TESTS_LAYOUT_LAYOUT_TEST_BRACKETS_H

// Whether an S-group's atoms lie between the brackets drawn around them.

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/vec2f.h"
#include "molecule/base_molecule.h"

namespace tavrel_test
{
   // "" when the group has two parallel brackets and every atom of the group
   // lies strictly between the lines they stand on, else what is wrong.
   inline std::string bracketFault(tavrel::BaseMolecule &mol, tavrel::BaseMolecule::SGroup &group)
   {
      using tavrel::Vec2f;
      const tavrel::BaseMolecule::Brackets &b = group.brackets;
      if (b.size() != 2)
         return "brackets: " + std::to_string(b.size());
      Vec2f u0, u1;
      u0.diff(b[0][1], b[0][0]);
      u1.diff(b[1][1], b[1][0]);
      if (std::fabs(Vec2f::cross(u0, u1)) > 1e-4f * u0.length() * u1.length())
         return "brackets not parallel";
      Vec2f w(-u0.y, u0.x);
      w.normalize();
      Vec2f m0, m1;
      m0.sum(b[0][0], b[0][1]);
      m0.scale(0.5f);
      m1.sum(b[1][0], b[1][1]);
      m1.scale(0.5f);
      float s0 = Vec2f::dot(m0, w), s1 = Vec2f::dot(m1, w);
      for (int i = 0; i < group.atoms.size(); i++)
      {
         const tavrel::Vec3f &p = mol.getAtomXyz(group.atoms[i]);
         float s = Vec2f::dot(Vec2f(p.x, p.y), w);
         if (!(s > std::min(s0, s1) && s < std::max(s0, s1)))
            return "atom " + std::to_string(group.atoms[i]) + " outside its brackets";
      }
      return "";
   }
} // namespace tavrel_test

#endif
