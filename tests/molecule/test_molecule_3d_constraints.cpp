// Query 3D features: the store's numbering, its rebuilds under removals,
// merges, clones and submolecules, and the checker's geometry, bounds,
// errors, atom marks and reuse of its pooled caches.

#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/vec3f.h"
#include "molecule/molecule.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/query_molecule.h"
#include "molecule_builders.h"
#include "test_support.h"

#include "alloc_counter.h"

using namespace tavrel;
using tavrel_test::errorOf;

namespace
{
   using C3d = Molecule3dConstraints;
   using QM = QueryMolecule;
   using Checker = Molecule3dConstraintsChecker;

   const double kPi = 3.14159265358979323846;

   // Clears the target first, so the result holds exactly the given values in their order. The
   // factories below use it for both kinds of list: feature numbers and, for the sphere, atom
   // indices.
   void fill(Array<int> &arr, const std::vector<int> &values)
   {
      arr.clear();
      for (int v : values)
         arr.push(v);
   }

   // --- one factory per kind ------------------------------------------------

   C3d::Base *point(int atom)
   {
      // Unlike the ids of the other factories, this number is an atom index of the query.
      // Everything built on top of a point names the feature number of the point, and the two
      // agree only while the store begins with one point per atom and the atoms have no holes.
      auto *f = new C3d::PointByAtom();
      f->atom_idx = atom;
      return f;
   }

   // The new point lies at the given distance from beg on the way to end. With beg at the origin,
   // end at (4, 0, 0) and distance 1 it sits at (1, 0, 0), which leaves 3 to end; a checker test
   // below measures just that.
   C3d::Base *pointByDistance(int beg, int end, float distance)
   {
      auto *f = new C3d::PointByDistance();
      f->beg_id = beg, f->end_id = end, f->distance = distance;
      return f;
   }

   // The value is a fraction of the way from beg to end, not a number out of 100: 0.25 between
   // points 4 apart gives a point 1 from beg and 3 from end.
   C3d::Base *pointByPercentage(int beg, int end, float percentage)
   {
      auto *f = new C3d::PointByPercentage();
      f->beg_id = beg, f->end_id = end, f->percentage = percentage;
      return f;
   }

   // norm names a line feature, normally made by normale(), and org the point to start from. The
   // distance may be negative, as the rebuild test with -2 shows.
   C3d::Base *pointByNormale(int org, int norm, float distance)
   {
      auto *f = new C3d::PointByNormale();
      f->org_id = org, f->norm_id = norm, f->distance = distance;
      return f;
   }

   C3d::Base *centroid(const std::vector<int> &ids)
   {
      auto *f = new C3d::Centroid();
      fill(f->point_ids, ids);
      return f;
   }

   // The line goes through point org at right angles to the plane feature, so it need not pass
   // near the points the plane was fitted to.
   C3d::Base *normale(int org, int plane)
   {
      auto *f = new C3d::Normale();
      f->org_id = org, f->plane_id = plane;
      return f;
   }

   // Serves two roles: later features can use the line by its number, and the fit is a test in its
   // own right that fails when the deviation exceeds max_deviation. Tests that want only the line
   // pass a generous limit such as 1.
   C3d::Base *bestFitLine(float max_deviation, const std::vector<int> &ids)
   {
      auto *f = new C3d::BestFitLine();
      f->max_deviation = max_deviation;
      fill(f->point_ids, ids);
      return f;
   }

   // Like the line fit, this is both a plane for later features and a test. The limit is compared
   // with the sum of the squared distances of the points from the plane, not with the largest
   // distance.
   C3d::Base *bestFitPlane(float max_deviation, const std::vector<int> &ids)
   {
      auto *f = new C3d::BestFitPlane();
      f->max_deviation = max_deviation;
      fill(f->point_ids, ids);
      return f;
   }

   C3d::Base *planeByPoint(int point_id, int line)
   {
      auto *f = new C3d::PlaneByPoint();
      f->point_id = point_id, f->line_id = line;
      return f;
   }

   // Returns the pointer with its concrete type, so the caller can go on to set the ids that only
   // the derived class has. Both bounds are inclusive: a distance of 1.5 passes the range 1.5 to
   // 1.5.
   template <typename T> T *bounded(T *f, float bottom, float top)
   {
      f->bottom = bottom, f->top = top;
      return f;
   }

   // The vertex is p2, with arms to p1 and p3. The angle runs from 0 to pi and is not folded, so
   // 3.0 rad does not match a range of 0 to 0.2.
   C3d::Base *angleByPoints(int p1, int p2, int p3, float bottom, float top)
   {
      auto *f = bounded(new C3d::AngleByPoints(), bottom, top);
      f->point1_id = p1, f->point2_id = p2, f->point3_id = p3;
      return f;
   }

   // Lines have no direction, so an angle a passes when either a or pi - a falls in the range. At
   // 3.0 rad both 2.9 to 3.1 and 0 to 0.2 accept it, the latter through pi - 3.0 = 0.14.
   C3d::Base *angleByLines(int l1, int l2, float bottom, float top)
   {
      auto *f = bounded(new C3d::AngleByLines(), bottom, top);
      f->line1_id = l1, f->line2_id = l2;
      return f;
   }

   // Planes have no preferred side either: planes 0.5 rad apart also match a range around pi - 0.5
   // = 2.64.
   C3d::Base *angleByPlanes(int p1, int p2, float bottom, float top)
   {
      auto *f = bounded(new C3d::AngleByPlanes(), bottom, top);
      f->plane1_id = p1, f->plane2_id = p2;
      return f;
   }

   // The axis runs from p2 to p3. The sign of the turn is dropped, so +60 and -60 degrees satisfy
   // the same range and useful bounds lie between 0 and pi.
   C3d::Base *dihedral(int p1, int p2, int p3, int p4, float bottom, float top)
   {
      auto *f = bounded(new C3d::AngleDihedral(), bottom, top);
      f->point1_id = p1, f->point2_id = p2, f->point3_id = p3, f->point4_id = p4;
      return f;
   }

   C3d::Base *distance(int beg, int end, float bottom, float top)
   {
      auto *f = bounded(new C3d::DistanceByPoints(), bottom, top);
      f->beg_id = beg, f->end_id = end;
      return f;
   }

   C3d::Base *distanceToLine(int point_id, int line, float bottom, float top)
   {
      auto *f = bounded(new C3d::DistanceByLine(), bottom, top);
      f->point_id = point_id, f->line_id = line;
      return f;
   }

   C3d::Base *distanceToPlane(int point_id, int plane, float bottom, float top)
   {
      auto *f = bounded(new C3d::DistanceByPlane(), bottom, top);
      f->point_id = point_id, f->plane_id = plane;
      return f;
   }

   // Two numberings meet here: center is a feature number, while allowed holds query atom indices.
   // A rebuild therefore renumbers them by different rules, and an allowed atom that disappears
   // shortens the list instead of dropping the sphere.
   C3d::Base *sphere(int center, float radius, bool ignore_unbonded, const std::vector<int> &allowed)
   {
      auto *f = new C3d::ExclusionSphere();
      f->center_id = center, f->radius = radius, f->ignore_unbonded = ignore_unbonded;
      fill(f->allowed_atoms, allowed);
      return f;
   }

   // A kind the store does not know.
   struct AlienFeature : C3d::Base
   {
      AlienFeature() : Base(42)
      {
      }
   };

   // --- reading a store back --------------------------------------------------

   std::string ids(const Array<int> &arr)
   {
      std::string s = "{";
      for (int i = 0; i < arr.size(); i++)
         s += (i > 0 ? " " : "") + std::to_string(arr[i]);
      return s + "}";
   }

   // Six significant digits are enough to print 0.1f as 0.1 rather than as its nearest binary
   // value, so the expected strings can show the numbers as they were passed in.
   std::string num(float v)
   {
      char buf[32];
      snprintf(buf, sizeof(buf), "%g", v);
      return buf;
   }

   // Two overloads are needed because the angle and distance tests keep their bounds in separate
   // base classes.
   std::string range(const C3d::AngleBase &f)
   {
      return " [" + num(f.bottom) + " " + num(f.top) + "]";
   }

   std::string range(const C3d::DistanceBase &f)
   {
      return " [" + num(f.bottom) + " " + num(f.top) + "]";
   }

   // Each cast relies on the type code naming the concrete class, so a new kind needs a case here
   // before its fields show up in a dump. Until then it prints as its bare code, for example "type
   // 42". References print as feature numbers, while a point and the sphere's list in braces print
   // atom indices.
   std::string describe(const C3d::Base &b)
   {
      auto i = [](int v) { return " " + std::to_string(v); };
      switch (b.type)
      {
      case C3d::POINT_ATOM:
         return "point" + i(static_cast<const C3d::PointByAtom &>(b).atom_idx);
      case C3d::POINT_DISTANCE: {
         auto &f = static_cast<const C3d::PointByDistance &>(b);
         return "pdist" + i(f.beg_id) + i(f.end_id) + " " + num(f.distance);
      }
      case C3d::POINT_PERCENTAGE: {
         auto &f = static_cast<const C3d::PointByPercentage &>(b);
         return "ppct" + i(f.beg_id) + i(f.end_id) + " " + num(f.percentage);
      }
      case C3d::POINT_NORMALE: {
         auto &f = static_cast<const C3d::PointByNormale &>(b);
         return "pnorm" + i(f.org_id) + i(f.norm_id) + " " + num(f.distance);
      }
      case C3d::POINT_CENTROID:
         return "centroid " + ids(static_cast<const C3d::Centroid &>(b).point_ids);
      case C3d::LINE_NORMALE: {
         auto &f = static_cast<const C3d::Normale &>(b);
         return "normale" + i(f.org_id) + i(f.plane_id);
      }
      case C3d::LINE_BEST_FIT: {
         auto &f = static_cast<const C3d::BestFitLine &>(b);
         return "bfline " + num(f.max_deviation) + " " + ids(f.point_ids);
      }
      case C3d::PLANE_BEST_FIT: {
         auto &f = static_cast<const C3d::BestFitPlane &>(b);
         return "bfplane " + num(f.max_deviation) + " " + ids(f.point_ids);
      }
      case C3d::PLANE_POINT_LINE: {
         auto &f = static_cast<const C3d::PlaneByPoint &>(b);
         return "pplane" + i(f.point_id) + i(f.line_id);
      }
      case C3d::ANGLE_3POINTS: {
         auto &f = static_cast<const C3d::AngleByPoints &>(b);
         return "ang3" + i(f.point1_id) + i(f.point2_id) + i(f.point3_id) + range(f);
      }
      case C3d::ANGLE_2LINES: {
         auto &f = static_cast<const C3d::AngleByLines &>(b);
         return "angl" + i(f.line1_id) + i(f.line2_id) + range(f);
      }
      case C3d::ANGLE_2PLANES: {
         auto &f = static_cast<const C3d::AngleByPlanes &>(b);
         return "angp" + i(f.plane1_id) + i(f.plane2_id) + range(f);
      }
      case C3d::ANGLE_DIHEDRAL: {
         auto &f = static_cast<const C3d::AngleDihedral &>(b);
         return "dihedral" + i(f.point1_id) + i(f.point2_id) + i(f.point3_id) + i(f.point4_id) + range(f);
      }
      case C3d::DISTANCE_2POINTS: {
         auto &f = static_cast<const C3d::DistanceByPoints &>(b);
         return "dist" + i(f.beg_id) + i(f.end_id) + range(f);
      }
      case C3d::DISTANCE_POINT_LINE: {
         auto &f = static_cast<const C3d::DistanceByLine &>(b);
         return "distl" + i(f.point_id) + i(f.line_id) + range(f);
      }
      case C3d::DISTANCE_POINT_PLANE: {
         auto &f = static_cast<const C3d::DistanceByPlane &>(b);
         return "distp" + i(f.point_id) + i(f.plane_id) + range(f);
      }
      case C3d::EXCLUSION_SPHERE: {
         auto &f = static_cast<const C3d::ExclusionSphere &>(b);
         return "sphere" + i(f.center_id) + " " + num(f.radius) + (f.ignore_unbonded ? " bonded " : " all ") +
                ids(f.allowed_atoms);
      }
      default:
         return "type" + i(b.type);
      }
   }

   // One string per feature in store order, so the position of a string in an expected list is the
   // very number by which the other strings refer to it. That makes a wrong renumbering visible in
   // a plain comparison.
   std::vector<std::string> dump(const C3d &store)
   {
      std::vector<std::string> out;
      for (int i = store.begin(); i != store.end(); i = store.next(i))
         out.push_back(describe(store.at(i)));
      return out;
   }

   // The atoms are plain carbons because the feature tests depend on atom indices only. On an
   // empty query the indices come out as 0 to n - 1.
   void addAtoms(QueryMolecule &q, int n)
   {
      for (int i = 0; i < n; i++)
         q.addAtom(new QM::Atom(QM::ATOM_ELEMENT, 6));
   }

   void removeAtoms(QueryMolecule &q, const std::vector<int> &atoms)
   {
      Array<int> list;
      fill(list, atoms);
      q.removeAtoms(list);
   }
} // namespace

// --- the store -------------------------------------------------------------------

TEST(Molecule3dConstraintsTest, InitNumbersThePointsOfTheAtoms)
{
   QueryMolecule q;
   addAtoms(q, 4);
   // init() adds one point per atom in index order. That gives feature i = atom i here, which is
   // what lets the next line pass 1 and 3 as if they were atoms.
   q.spatial_constraints.init();
   q.spatial_constraints.add(distance(1, 3, 1, 2));

   EXPECT_EQ((std::vector<std::string>{"point 0", "point 1", "point 2", "point 3", "dist 1 3 [1 2]"}),
             dump(q.spatial_constraints));
   EXPECT_TRUE(q.spatial_constraints.haveConstraints());
   // The store holds five features, numbers 0 to 4, so 5 is the first number past the end. Both
   // ends of the range are checked.
   EXPECT_EQ("array: invalid index 5 (size=5)", errorOf([&] { q.spatial_constraints.at(5); }));
   EXPECT_EQ("array: invalid index -1 (size=5)", errorOf([&] { q.spatial_constraints.at(-1); }));

   // holes are skipped, and init appends to what is there
   QueryMolecule h;
   addAtoms(h, 4);
   removeAtoms(h, {1});
   // With atom 1 gone, the points of atoms 0, 2 and 3 become features 0, 1 and 2, so feature and
   // atom numbers part from here on. The second call repeats the points instead of replacing them,
   // hence six entries.
   h.spatial_constraints.init();
   h.spatial_constraints.init();
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 2", "point 3", "point 0", "point 2", "point 3"}),
             dump(h.spatial_constraints));
}

TEST(Molecule3dConstraintsTest, KindCodesAndWhichKindsAreTests)
{
   struct Row
   {
      int code;
      std::function<C3d::Base *()> make;
      bool is_test;
   };
   // The codes are spelled out as numbers so that a renumbered enum fails here. The flag says
   // whether the kind can fail a match by itself; points, the normale and the plane by point and
   // line only supply geometry. The two best-fit kinds do both and count as tests.
   const std::vector<Row> rows = {
       {1, [] { return new C3d::PointByAtom(); }, false},
       {2, [] { return new C3d::PointByDistance(); }, false},
       {3, [] { return new C3d::PointByPercentage(); }, false},
       {4, [] { return new C3d::PointByNormale(); }, false},
       {5, [] { return new C3d::Centroid(); }, false},
       {6, [] { return new C3d::Normale(); }, false},
       {7, [] { return new C3d::BestFitLine(); }, true},
       {8, [] { return new C3d::BestFitPlane(); }, true},
       {9, [] { return new C3d::PlaneByPoint(); }, false},
       {10, [] { return new C3d::AngleByPoints(); }, true},
       {11, [] { return new C3d::AngleByLines(); }, true},
       {12, [] { return new C3d::AngleByPlanes(); }, true},
       {13, [] { return new C3d::AngleDihedral(); }, true},
       {14, [] { return new C3d::DistanceByPoints(); }, true},
       {15, [] { return new C3d::DistanceByLine(); }, true},
       {16, [] { return new C3d::DistanceByPlane(); }, true},
       {17, [] { return new C3d::ExclusionSphere(); }, true},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.code);
      QueryMolecule q;
      // A point goes in first so that the kind under test becomes feature 1. Since a point is no
      // test, haveConstraints() answers for the added kind alone.
      q.spatial_constraints.add(point(0));
      q.spatial_constraints.add(row.make());
      EXPECT_EQ(row.code, q.spatial_constraints.at(1).type);
      EXPECT_EQ(row.is_test, q.spatial_constraints.haveConstraints());
   }

   QueryMolecule q;
   EXPECT_FALSE(q.spatial_constraints.haveConstraints());
   q.spatial_constraints.add(point(0));
   q.spatial_constraints.add(centroid({0}));
   // Feature 1 is a centroid, not a line, and nothing objects: adding a feature does not resolve
   // its references, and haveConstraints() looks at the kinds only.
   q.spatial_constraints.add(planeByPoint(0, 1));
   EXPECT_FALSE(q.spatial_constraints.haveConstraints());
}

TEST(Molecule3dConstraintsTest, RemovingAnAtomDropsItsPointAndTheTestsOnIt)
{
   QueryMolecule q;
   addAtoms(q, 4);
   q.spatial_constraints.init();
   q.spatial_constraints.add(distance(1, 3, 1, 2));

   // Feature 1 is the point of the removed atom, so the distance from 1 to 3 goes with it. That
   // was the one test, and the three points left do not make the query constrained.
   removeAtoms(q, {1});
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 2", "point 3"}), dump(q.spatial_constraints));
   EXPECT_FALSE(q.spatial_constraints.haveConstraints());
}

TEST(Molecule3dConstraintsTest, RemovalFollowsTheChainOfReferences)
{
   QueryMolecule q;
   addAtoms(q, 4);
   C3d &s = q.spatial_constraints;
   s.init();
   s.add(centroid({0, 1, 2}));            // 4: loses atom 1
   s.add(distance(4, 3, 0, 9));           // 5: on the centroid
   s.add(bestFitLine(1, {3, 4}));         // 6: on the centroid
   s.add(distanceToLine(0, 6, 0, 9));     // 7: on that line
   s.add(distance(0, 2, 0, 9));           // 8: kept, renumbered
   s.add(sphere(0, 2, true, {1, 2, 3}));  // 9: only loses an allowed atom
   s.add(sphere(1, 2, false, {0}));       // 10: its centre is gone
   s.add(angleByPoints(0, 2, 3, 0, 1));   // 11: kept

   removeAtoms(q, {1});
   // Losing feature 1 drops the centroid 4, then 5 and 6 that use it, then 7 that uses 6, and the
   // sphere 10 centred on it. The points that remain are renumbered 0, 1, 2, so distance 0-2
   // becomes 0-1 and angle 0-2-3 becomes 0-1-2. The kept sphere lists {2 3} because atom indices
   // do not move when an atom is removed.
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 2", "point 3", "dist 0 1 [0 9]", "sphere 0 2 bonded {2 3}",
                                       "ang3 0 1 2 [0 1]"}),
             dump(s));
   EXPECT_TRUE(s.haveConstraints());
}

TEST(Molecule3dConstraintsTest, EveryKindIsCarriedOverWithItsReferencesRenumbered)
{
   // Removing atom 0 moves every feature number down by one.
   QueryMolecule q;
   addAtoms(q, 5);
   C3d &s = q.spatial_constraints;
   s.init();                            // 0..4
   s.add(normale(1, 2));                // 5
   s.add(pointByDistance(1, 2, 1.5f));  // 6
   s.add(pointByPercentage(2, 3, 0.25f));
   s.add(pointByNormale(4, 5, -2));
   s.add(centroid({1, 2, 3, 4}));
   s.add(bestFitLine(0.5f, {1, 2}));
   s.add(bestFitPlane(0.75f, {2, 3, 4}));
   s.add(planeByPoint(1, 10));
   s.add(angleByPoints(1, 2, 3, 0.1f, 0.2f));
   s.add(angleByLines(5, 10, 0.3f, 0.4f));
   s.add(angleByPlanes(11, 12, 0.5f, 0.6f));
   s.add(dihedral(1, 2, 3, 4, 0.7f, 0.8f));
   s.add(distance(1, 4, 1, 2));
   s.add(distanceToLine(3, 10, 3, 4));
   s.add(distanceToPlane(4, 11, 5, 6));
   // Atom 0 appears in this list and in no other reference, which is why nothing but its point is
   // dropped. The centre moves from feature 2 to 1, while the allowed atoms lose 0 and otherwise
   // keep their indices, giving {2 4}.
   s.add(sphere(2, 2.5f, true, {0, 2, 4}));

   removeAtoms(q, {0});
   EXPECT_EQ((std::vector<std::string>{"point 1",
                                       "point 2",
                                       "point 3",
                                       "point 4",
                                       "normale 0 1",
                                       "pdist 0 1 1.5",
                                       "ppct 1 2 0.25",
                                       "pnorm 3 4 -2",
                                       "centroid {0 1 2 3}",
                                       "bfline 0.5 {0 1}",
                                       "bfplane 0.75 {1 2 3}",
                                       "pplane 0 9",
                                       "ang3 0 1 2 [0.1 0.2]",
                                       "angl 4 9 [0.3 0.4]",
                                       "angp 10 11 [0.5 0.6]",
                                       "dihedral 0 1 2 3 [0.7 0.8]",
                                       "dist 0 3 [1 2]",
                                       "distl 2 9 [3 4]",
                                       "distp 3 10 [5 6]",
                                       "sphere 1 2.5 bonded {2 4}"}),
             dump(s));
}

TEST(Molecule3dConstraintsTest, ForwardReferencesAreDroppedByEveryRebuild)
{
   // Feature 2 refers to feature 3, which comes after it.
   const std::vector<std::function<C3d::Base *()>> forward = {
       [] { return pointByDistance(0, 3, 1); },
       [] { return pointByPercentage(3, 0, 0.5f); },
       [] { return pointByNormale(0, 3, 1); },
       [] { return centroid({0, 3}); },
       [] { return normale(3, 1); },
       [] { return bestFitLine(1, {0, 1, 3}); },
       [] { return bestFitPlane(1, {3, 0, 1}); },
       [] { return planeByPoint(0, 3); },
       [] { return angleByPoints(0, 1, 3, 0, 1); },
       [] { return angleByLines(3, 1, 0, 1); },
       [] { return angleByPlanes(0, 3, 0, 1); },
       [] { return dihedral(0, 1, 1, 3, 0, 1); },
       [] { return distance(0, 3, 0, 1); },
       [] { return distanceToLine(3, 0, 0, 1); },
       [] { return distanceToPlane(0, 3, 0, 1); },
       [] { return sphere(3, 1, false, {0}); },
   };

   // Each row is a kind that refers to other features, and each names feature 3. A rebuild walks
   // the store in order and carries a feature over only if what it names was carried over before
   // it, so one forward reference drops the feature even though its target survives.
   for (size_t k = 0; k < forward.size(); k++)
   {
      SCOPED_TRACE(k);
      QueryMolecule q;
      addAtoms(q, 3);
      C3d &s = q.spatial_constraints;
      // The points are added by hand instead of by init(), because the feature under test has to
      // sit between them: points 0 and 1, the feature as number 2, then the point of atom 2 as
      // number 3.
      s.add(point(0));
      s.add(point(1));
      s.add(forward[k]());
      s.add(point(2));

      // a removal of nothing still rebuilds
      removeAtoms(q, {});
      EXPECT_EQ((std::vector<std::string>{"point 0", "point 1", "point 2"}), dump(s));

      QueryMolecule copy;
      // The rebuild above left three points, so the feature added now is itself number 3 and
      // refers to itself. It has not been carried over when its own reference is looked up, and
      // the clone drops it as well. The second point of atom 2 stays, hence the repeated last
      // entry.
      s.add(forward[k]());
      s.add(point(2));
      copy.clone(q, nullptr, nullptr, 0);
      EXPECT_EQ((std::vector<std::string>{"point 0", "point 1", "point 2", "point 2"}), dump(copy.spatial_constraints));
   }
}

TEST(Molecule3dConstraintsTest, MergeAppendsAfterTheFeaturesAlreadyHeld)
{
   QueryMolecule a;
   addAtoms(a, 2);
   a.spatial_constraints.init();
   a.spatial_constraints.add(distance(0, 1, 1, 2));

   QueryMolecule b;
   addAtoms(b, 3);
   b.spatial_constraints.init();
   b.spatial_constraints.add(angleByPoints(0, 1, 2, 0, 1));
   b.spatial_constraints.add(sphere(1, 2, false, {0, 2}));
   b.spatial_constraints.add(distanceToLine(0, 4, 0, 1)); // a test named as a line: kept as it is

   Array<int> mapping;
   a.mergeWithMolecule(b, &mapping, 0);
   EXPECT_EQ((std::vector<int>{2, 3, 4}), tavrel_test::toVector(mapping));
   // The target already holds three features, so feature numbers from the source go up by 3: angle
   // 0-1-2 becomes 3-4-5 and the reference to feature 4 becomes 7. The sphere's allowed atoms
   // follow the atom mapping instead, where 0 and 2 become 2 and 4.
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 1", "dist 0 1 [1 2]", "point 2", "point 3", "point 4",
                                       "ang3 3 4 5 [0 1]", "sphere 4 2 all {2 4}", "distl 3 7 [0 1]"}),
             dump(a.spatial_constraints));

   // a source without features leaves the features held
   QueryMolecule empty;
   addAtoms(empty, 1);
   a.mergeWithMolecule(empty, nullptr, 0);
   // Nine is the three features first held plus the six that came from the earlier merge.
   EXPECT_EQ(9u, dump(a.spatial_constraints).size());

   // skipped on request
   QueryMolecule c;
   addAtoms(c, 1);
   c.spatial_constraints.init();
   // The source holds six features, so a merge that ignored the flag would show up at once in the
   // dump. SKIP_ALL below has to cover the same flag.
   c.mergeWithMolecule(b, nullptr, BaseMolecule::SKIP_3D_CONSTRAINTS);
   EXPECT_EQ((std::vector<std::string>{"point 0"}), dump(c.spatial_constraints));
   c.mergeWithMolecule(b, nullptr, BaseMolecule::SKIP_ALL);
   EXPECT_EQ((std::vector<std::string>{"point 0"}), dump(c.spatial_constraints));
}

TEST(Molecule3dConstraintsTest, ClonesAndSubmoleculesReplaceTheFeatures)
{
   QueryMolecule b;
   addAtoms(b, 3);
   b.spatial_constraints.init();
   b.spatial_constraints.add(angleByPoints(0, 1, 2, 0, 1));
   b.spatial_constraints.add(sphere(0, 2, false, {1, 2}));

   QueryMolecule c;
   addAtoms(c, 2);
   c.spatial_constraints.init();
   c.spatial_constraints.add(distance(0, 1, 1, 2));
   // Unlike a merge, a clone starts the store over: the old distance test is gone, and the numbers
   // are those of the source without any shift.
   c.clone(b, nullptr, nullptr, 0);
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 1", "point 2", "ang3 0 1 2 [0 1]", "sphere 0 2 all {1 2}"}),
             dump(c.spatial_constraints));

   Array<int> atoms;
   fill(atoms, {2, 0});
   c.makeSubmolecule(b, atoms, nullptr, 0);
   // The list {2, 0} makes atom 2 the new atom 0 and atom 0 the new atom 1. Features keep the
   // order of the source store, not of the list, so the point of old atom 0 comes first and now
   // reads "point 1". The angle needs the missing point of atom 1 and is dropped; the sphere keeps
   // centre 0, and its list {1, 2} shrinks to old atom 2, now 0.
   EXPECT_EQ((std::vector<std::string>{"point 1", "point 0", "sphere 0 2 all {0}"}), dump(c.spatial_constraints));

   // indices kept: holes stay where they were
   QueryMolecule h;
   addAtoms(h, 3);
   h.spatial_constraints.init();
   h.spatial_constraints.add(distance(0, 2, 1, 2));
   removeAtoms(h, {1});
   QueryMolecule k;
   k.clone_KeepIndices(h, 0);
   // The second point still names atom 2 because the hole at 1 is kept, while the distance refers
   // to features 0 and 1. The renumbering of features took place in the removal before, and the
   // clone adds none of its own.
   EXPECT_EQ((std::vector<std::string>{"point 0", "point 2", "dist 0 1 [1 2]"}), dump(k.spatial_constraints));

   // a clone of a query without features has none
   QueryMolecule none;
   addAtoms(none, 1);
   c.clone(none, nullptr, nullptr, 0);
   EXPECT_TRUE(dump(c.spatial_constraints).empty());
}

TEST(Molecule3dConstraintsTest, RebuildFailures)
{
   QueryMolecule q;
   addAtoms(q, 2);
   C3d &s = q.spatial_constraints;
   s.add(point(0));
   s.add(new AlienFeature());
   s.add(point(1));

   // the removal leaves the store as it was
   EXPECT_EQ("molecule 3d constraints: build on submolecule: unknown feature 42", errorOf([&] {
                // The store's removeAtoms() takes a map from old to new atom index, one entry per
                // atom. This one maps both atoms to themselves, so the unknown kind is the sole
                // reason for the failure.
                int mapping[] = {0, 1};
                s.removeAtoms(mapping);
             }));
   EXPECT_EQ(3, s.end());

   // a direct rebuild keeps what it built before the failure
   QueryMolecule t;
   int mapping[] = {0, 1};
   EXPECT_EQ("molecule 3d constraints: build on submolecule: unknown feature 42",
             errorOf([&] { t.spatial_constraints.buildOnSubmolecule(s, mapping); }));
   // Point 0 was appended before the unknown feature 42 was reached, and point 1 comes after it. A
   // caller that catches the error therefore finds a partly filled store, unlike after a failed
   // removal.
   EXPECT_EQ((std::vector<std::string>{"point 0"}), dump(t.spatial_constraints));

   // a reference past the list
   QueryMolecule r;
   addAtoms(r, 2);
   r.spatial_constraints.init();
   r.spatial_constraints.add(distance(0, 7, 0, 1));
   // Feature 7 lies outside the three held, and this raises an error. A forward reference inside
   // the list, by contrast, drops the feature quietly.
   EXPECT_EQ("array: invalid index 7 (size=3)", errorOf([&] { r.spatial_constraints.removeAtoms(mapping); }));
}

// --- the checker --------------------------------------------------------------

namespace
{
   // A target with coordinates and a query of as many atoms mapped onto it
   // one to one; the store starts with the points of the query atoms.
   struct Scene
   {
      Molecule target;
      QueryMolecule query;
      std::vector<int> mapping;

      // Without query_atoms the query gets as many atoms as there are points. A smaller count
      // leaves target atoms that no query atom is matched to, and a larger one gives the extra
      // query atoms the mapping -1.
      explicit Scene(const std::vector<Vec3f> &xyz, const std::vector<std::pair<int, int>> &bonds = {},
                     int query_atoms = -1)
      {
         tavrel_test::MoleculeBuilder b(target);
         for (const Vec3f &p : xyz)
            b.atom(6).xyz(p.x, p.y, p.z);
         for (const auto &bond : bonds)
            b.bond(bond.first, bond.second);
         b.done();
         int n = query_atoms < 0 ? (int)xyz.size() : query_atoms;
         addAtoms(query, n);
         // Query atom i goes to target atom i, so in the scenes below feature i, query atom i and
         // target atom i share a number as long as i is within the target.
         for (int i = 0; i < n; i++)
            mapping.push_back(i < (int)xyz.size() ? i : -1);
         query.spatial_constraints.init();
      }

      C3d &store()
      {
         return query.spatial_constraints;
      }

      // Builds a new checker for each call. An error raised by the checker passes through, which
      // the error tests depend on.
      bool check()
      {
         Checker checker(store());
         return checker.check(target, mapping.data());
      }

      void move(int atom, const Vec3f &p)
      {
         target.setAtomXyz(atom, p);
      }
   };

   // A point on the unit circle at height z, with the angle counted from the x axis. Together with
   // x and the origin as vertex, polar(3) gives an angle of 3.0 rad by construction.
   Vec3f polar(float angle, float z = 0)
   {
      return Vec3f(cosf(angle), sinf(angle), z);
   }

   const float kThird = (float)(kPi / 3);
} // namespace

TEST(Molecule3dConstraintsCheckerTest, TestsAtTheirBounds)
{
   struct Row
   {
      const char *name;
      std::vector<Vec3f> xyz;
      std::function<void(C3d &)> add;
      bool expected;
   };
   const Vec3f o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
   const std::vector<Vec3f> square = {o, x, y, Vec3f(1, 1, 0)};
   // The best plane leaves each corner about 0.2 / 4 = 0.05 off, so the squares add up to about 4
   // * 0.0025 = 0.01. The rows below put limits of 0.02 and 0.005 on either side of it; a limit on
   // the largest distance, 0.05, would reject both.
   const std::vector<Vec3f> raised = {o, x, y, Vec3f(1, 1, 0.2f)};
   // two lines at 3.0 rad: atoms 0-1 and 2-3
   const std::vector<Vec3f> lines = {o, x, y, Vec3f(cosf(3), 1 + sinf(3), 0)};
   // plane z = 0 (atoms 0..2) and a plane tilted by 0.5 rad about x (atoms 3..5)
   const std::vector<Vec3f> planes = {o, x, y, Vec3f(0, 0, 5), Vec3f(1, 0, 5), Vec3f(0, cosf(0.5f), 5 + sinf(0.5f))};

   // Feature numbers inside each row start after its atoms: with two atoms the first added feature
   // is 2, with four it is 4. The value 1.5 is exact in binary, so the first row tests that both
   // bounds are inclusive without any rounding. A bent line with its middle 0.1 off has a sum of
   // squares of about 0.0067, between the limits 0 and 0.01.
   const std::vector<Row> rows = {
       {"distance exactly at both bounds", {o, Vec3f(1.5f, 0, 0)}, [](C3d &s) { s.add(distance(0, 1, 1.5f, 1.5f)); },
        true},
       {"distance above the top", {o, Vec3f(1.5f, 0, 0)}, [](C3d &s) { s.add(distance(0, 1, 1, 1.49f)); }, false},
       {"distance below the bottom", {o, Vec3f(1.5f, 0, 0)}, [](C3d &s) { s.add(distance(0, 1, 1.51f, 2)); },
        false},

       {"lines at 3.0 rad within 0..0.2", lines,
        [](C3d &s) {
           s.add(bestFitLine(1, {0, 1}));
           s.add(bestFitLine(1, {2, 3}));
           s.add(angleByLines(4, 5, 0, 0.2f));
        },
        true},
       {"lines at 3.0 rad within 2.9..3.1", lines,
        [](C3d &s) {
           s.add(bestFitLine(1, {0, 1}));
           s.add(bestFitLine(1, {2, 3}));
           s.add(angleByLines(4, 5, 2.9f, 3.1f));
        },
        true},
       {"lines at 3.0 rad outside 0.2..2.9", lines,
        [](C3d &s) {
           s.add(bestFitLine(1, {0, 1}));
           s.add(bestFitLine(1, {2, 3}));
           s.add(angleByLines(4, 5, 0.2f, 2.9f));
        },
        false},
       {"points at 3.0 rad outside 0..0.2", {x, o, polar(3)}, [](C3d &s) { s.add(angleByPoints(0, 1, 2, 0, 0.2f)); },
        false},
       {"points at 3.0 rad within 2.99..3.01", {x, o, polar(3)},
        [](C3d &s) { s.add(angleByPoints(0, 1, 2, 2.99f, 3.01f)); }, true},
       {"planes at 0.5 rad within 0.49..0.51", planes,
        [](C3d &s) {
           s.add(bestFitPlane(1, {0, 1, 2}));
           s.add(bestFitPlane(1, {3, 4, 5}));
           s.add(angleByPlanes(6, 7, 0.49f, 0.51f));
        },
        true},
       {"planes at 0.5 rad within pi - 0.51..pi - 0.49", planes,
        [](C3d &s) {
           s.add(bestFitPlane(1, {0, 1, 2}));
           s.add(bestFitPlane(1, {3, 4, 5}));
           s.add(angleByPlanes(6, 7, (float)kPi - 0.51f, (float)kPi - 0.49f));
        },
        true},
       {"planes at 0.5 rad outside 0.51..2.6", planes,
        [](C3d &s) {
           s.add(bestFitPlane(1, {0, 1, 2}));
           s.add(bestFitPlane(1, {3, 4, 5}));
           s.add(angleByPlanes(6, 7, 0.51f, 2.6f));
        },
        false},

       {"dihedral +60", {x, o, Vec3f(0, 0, 1), polar(kThird, 1)},
        [](C3d &s) { s.add(dihedral(0, 1, 2, 3, kThird - 1e-4f, kThird + 1e-4f)); }, true},
       {"dihedral -60", {x, o, Vec3f(0, 0, 1), polar(-kThird, 1)},
        [](C3d &s) { s.add(dihedral(0, 1, 2, 3, kThird - 1e-4f, kThird + 1e-4f)); }, true},
       {"dihedral 180", {x, o, Vec3f(0, 0, 2), Vec3f(-3, 0, 2)},
        [](C3d &s) { s.add(dihedral(0, 1, 2, 3, (float)kPi - 1e-3f, (float)kPi)); }, true},
       {"dihedral 0 is not pi/3", {x, o, Vec3f(0, 0, 2), Vec3f(2, 0, 2)},
        [](C3d &s) { s.add(dihedral(0, 1, 2, 3, kThird - 1e-4f, kThird + 1e-4f)); }, false},

       {"coplanar points fit with 0", square, [](C3d &s) { s.add(bestFitPlane(0, {0, 1, 2, 3})); }, true},
       {"raised corner: the sum of squares is within 0.02", raised, [](C3d &s) { s.add(bestFitPlane(0.02f, {0, 1, 2, 3})); },
        true},
       {"raised corner: not within 0.005", raised, [](C3d &s) { s.add(bestFitPlane(0.005f, {0, 1, 2, 3})); }, false},
       {"collinear points fit with 0", {o, x, Vec3f(2, 0, 0)}, [](C3d &s) { s.add(bestFitLine(0, {0, 1, 2})); }, true},
       {"bent line: within 0.01", {o, Vec3f(1, 0.1f, 0), Vec3f(2, 0, 0)},
        [](C3d &s) { s.add(bestFitLine(0.01f, {0, 1, 2})); }, true},
       {"bent line: not within 0", {o, Vec3f(1, 0.1f, 0), Vec3f(2, 0, 0)},
        [](C3d &s) { s.add(bestFitLine(0, {0, 1, 2})); }, false},

       {"point 2 from a line", {o, Vec3f(3, 0, 0), Vec3f(7, 0, 2)},
        [](C3d &s) {
           // Atom 2 at (7, 0, 2) lies beyond both fitted points, yet its distance is 2. The line
           // has no ends; measured to the nearer point it would be about 4.5.
           s.add(bestFitLine(1, {0, 1}));
           s.add(distanceToLine(2, 3, 1.999f, 2.001f));
        },
        true},
       {"point 2 below a plane, unsigned", {o, x, y, Vec3f(5, 5, -2)},
        [](C3d &s) {
           // The plane is z = 0 and atom 3 lies at z = -2, so a signed distance would miss the
           // range.
           s.add(bestFitPlane(1, {0, 1, 2}));
           s.add(distanceToPlane(3, 4, 1.999f, 2.001f));
        },
        true},
       {"point by distance", {o, Vec3f(4, 0, 0)},
        [](C3d &s) {
           s.add(pointByDistance(0, 1, 1));
           s.add(distance(2, 1, 2.999f, 3.001f));
        },
        true},
       {"point by percentage", {o, Vec3f(4, 0, 0)},
        [](C3d &s) {
           s.add(pointByPercentage(0, 1, 0.25f));
           s.add(distance(2, 1, 2.999f, 3.001f));
        },
        true},
       {"point along a normale", {o, x, y, Vec3f(0, 0, 3)},
        [](C3d &s) {
           s.add(bestFitPlane(1, {0, 1, 2})); // 4: z = 0
           s.add(normale(3, 4));              // 5: the z axis
           s.add(pointByNormale(3, 5, 1));    // 6: 1 away from atom 3 along it
           // The normal of a plane may point either way, so the row does not ask which side the
           // point is on, only that it is 1 away from atom 3 and still on the axis.
           s.add(distance(6, 3, 0.999f, 1.001f));
           s.add(distanceToLine(6, 5, 0, 1e-5f));
           s.add(distanceToLine(0, 5, 0, 1e-5f));
        },
        true},
       {"normale through a point off the origin", {o, x, y, Vec3f(2, 3, 7), Vec3f(2, 5, 0)},
        [](C3d &s) {
           s.add(bestFitPlane(1, {0, 1, 2}));
           // The line is x = 2, y = 3 through atom 3, and atom 4 at (2, 5, 0) is 2 away from it. A
           // line wrongly drawn through the origin would be about 5.4 away.
           s.add(normale(3, 5));
           s.add(distanceToLine(4, 6, 1.999f, 2.001f));
        },
        true},
       {"centroid", {o, Vec3f(2, 0, 0), Vec3f(1, 3, 0), Vec3f(1, 1, 4)},
        [](C3d &s) {
           // The mean of the three points is (1, 1, 0), directly below atom 3 at (1, 1, 4), so the
           // distance is 4.
           s.add(centroid({0, 1, 2}));
           s.add(distance(4, 3, 3.999f, 4.001f));
        },
        true},
       {"plane by point and line", {o, x, Vec3f(0, 3, 3), Vec3f(5, 0, 2)},
        [](C3d &s) {
           s.add(bestFitLine(1, {0, 1}));   // 4: the x axis
           s.add(planeByPoint(2, 4));       // 5: the plane y = z
           // Atom 3 at (5, 0, 2) is |0 - 2| / sqrt(2) = 1.414 from the plane y = z. The plane
           // contains the line and the point, so both have to be used to get this value.
           s.add(distanceToPlane(3, 5, (float)(2 / sqrt(2.0)) - 1e-4f, (float)(2 / sqrt(2.0)) + 1e-4f));
        },
        true},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      Scene scene(row.xyz);
      row.add(scene.store());
      EXPECT_EQ(row.expected, scene.check());
   }
}

TEST(Molecule3dConstraintsCheckerTest, ExclusionSphere)
{
   // A sphere of radius 2 around query atom 0 (target atom 0, at the origin);
   // query atom 1 is target atom 1, target atom 2 is no query atom's partner.
   struct Row
   {
      const char *name;
      Vec3f second;
      Vec3f third;
      bool bonded; // 1-2
      bool ignore_unbonded;
      std::vector<int> allowed;
      bool expected;
   };
   const Vec3f far(5, 0, 0), farther(9, 0, 0), inside(1, 0, 0);
   // The sphere looks at target atoms, matched or not, and excuses the partners of the allowed
   // query atoms. The centre's own partner is at distance 0 and fails unless it is allowed or
   // ignored as unbonded. An atom at exactly the radius counts as outside. With ignore_unbonded
   // set, atoms without any bond are passed over.
   const std::vector<Row> rows = {
       {"the centre's own partner lies inside", far, farther, false, false, {}, false},
       {"the centre allowed", far, farther, false, false, {0}, true},
       {"a matched atom inside", Vec3f(1.5f, 0, 0), farther, false, false, {0}, false},
       {"a matched atom allowed", Vec3f(1.5f, 0, 0), farther, false, false, {0, 1}, true},
       {"an unmatched atom inside", far, inside, false, false, {0, 1}, false},
       {"exactly at the radius", far, Vec3f(2, 0, 0), false, false, {0}, true},
       {"just inside", far, Vec3f(0, 1.999f, 0), false, false, {0}, false},
       {"a lone ion ignored", far, inside, false, true, {0}, true},
       {"a bonded atom is not ignored", far, inside, true, true, {0}, false},
       {"an unbonded centre ignored", far, farther, false, true, {}, true},
       {"a lone ion counts without the flag", far, inside, false, false, {0}, false},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      std::vector<std::pair<int, int>> bonds;
      // The bond joins atoms 1 and 2 and leaves the centre's atom without one. In the bonded row
      // the centre is therefore allowed explicitly, and the failure comes from atom 2.
      if (row.bonded)
         bonds.push_back({1, 2});
      Scene scene({Vec3f(0, 0, 0), row.second, row.third}, bonds, 2);
      scene.store().add(sphere(0, 2, row.ignore_unbonded, row.allowed));
      EXPECT_EQ(row.expected, scene.check());
   }

   // an allowed atom the embedding leaves unmapped is no error
   Scene scene({Vec3f(0, 0, 0), Vec3f(9, 0, 0)}, {}, 3);
   scene.store().add(sphere(0, 2, false, {0, 2}));
   EXPECT_EQ(-1, scene.mapping[2]);
   EXPECT_TRUE(scene.check());
}

TEST(Molecule3dConstraintsCheckerTest, WhatIsEvaluated)
{
   // Without tests nothing is read: every query atom is unmapped.
   Scene scene({Vec3f(0, 0, 0)}, {}, 3);
   for (int &m : scene.mapping)
      m = -1;
   C3d &s = scene.store();
   s.add(centroid({0, 1}));             // 3
   s.add(pointByDistance(0, 1, 1));     // 4
   s.add(planeByPoint(2, 6));           // 5
   s.add(normale(0, 5));                // 6
   s.add(pointByNormale(0, 6, 1));      // 7
   s.add(pointByPercentage(0, 1, 0.5f));
   EXPECT_FALSE(s.haveConstraints());
   EXPECT_TRUE(scene.check());

   // The first failing test ends the check: the broken one after it is never evaluated.
   Scene stop({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
   stop.store().add(distance(0, 1, 5, 6));
   // Points 1 and 1 form an axis of length zero, which raises an error when evaluated. The
   // distance before it is 1, outside 5 to 6, so the check returns false before getting here. The
   // order of tests thus decides between a plain no and an error.
   stop.store().add(dihedral(0, 1, 1, 0, 0, 1));
   EXPECT_FALSE(stop.check());
}

TEST(Molecule3dConstraintsCheckerTest, Errors)
{
   struct Row
   {
      std::vector<Vec3f> xyz;
      std::function<void(C3d &)> add;
      const char *message;
   };
   const Vec3f o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
   // Features that are no tests are computed on demand, so a broken point, centroid or plane shows
   // its error only through the distance test added on top of it. In the line and plane fits the
   // feature is itself the test and fails alone.
   const std::vector<Row> rows = {
       {{o, o},
        [](C3d &s) {
           s.add(pointByDistance(0, 1, 1));
           s.add(distance(2, 0, 0, 9));
        },
        "molecule 3d constraints checker: point-by-distance: degenerate case"},
       {{x, x},
        [](C3d &s) {
           s.add(pointByPercentage(0, 1, 0.5f));
           s.add(distance(2, 0, 0, 9));
        },
        "molecule 3d constraints checker: point-by-percentage: degenerate case"},
       {{o},
        [](C3d &s) {
           s.add(centroid({}));
           s.add(distance(1, 0, 0, 9));
        },
        "molecule 3d constraints checker: centroid: have 0 points"},
       {{o}, [](C3d &s) { s.add(bestFitLine(1, {0})); }, "molecule 3d constraints checker: best fit line: only 1 points"},
       {{o, x}, [](C3d &s) { s.add(bestFitPlane(1, {0, 1})); },
        "molecule 3d constraints checker: best fit plane: only 2 points"},
       {{o, x, Vec3f(3, 0, 0), y},
        [](C3d &s) {
           // Atoms 0, 1 and 2 all lie on the x axis, so the point does not pick out one plane
           // through the line.
           s.add(bestFitLine(1, {0, 1}));
           s.add(planeByPoint(2, 4));
           s.add(distanceToPlane(3, 5, 0, 9));
        },
        "molecule 3d constraints checker: plane by point: degenerate case"},
       {{o, o, x}, [](C3d &s) { s.add(angleByPoints(0, 1, 2, 0, 4)); },
        "molecule 3d constraints checker: angle by points: degerenate"},
       {{x, o, o, y}, [](C3d &s) { s.add(dihedral(0, 1, 2, 3, 0, 4)); },
        "molecule 3d constraints checker: dihedral angle: degenerate axis"},
       {{Vec3f(0, 0, -1), o, Vec3f(0, 0, 1), y}, [](C3d &s) { s.add(dihedral(0, 1, 2, 3, 0, 4)); },
        "molecule 3d constraints checker: dihedral angle: degenerate"},
       {{o, x},
        [](C3d &s) {
           // This becomes feature 2, and the next test uses it as an end point. Reading a test as
           // a point ends in the unknown type message with its code 14. The last row's size of 3
           // likewise counts two points and the distance itself.
           s.add(distance(0, 1, 0, 9));
           s.add(distance(2, 0, 0, 9));
        },
        "molecule 3d constraints checker: unknown constraint type 14"},
       {{o, x}, [](C3d &s) { s.add(distanceToLine(0, 1, 0, 9)); }, "red-black tree: at(): key not found"},
       {{o, x}, [](C3d &s) { s.add(distance(0, 5, 0, 9)); }, "array: invalid index 5 (size=3)"},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.message);
      Scene scene(row.xyz);
      row.add(scene.store());
      EXPECT_EQ(row.message, errorOf([&] { scene.check(); }));
   }

   // a point whose query atom has no partner
   Scene scene({Vec3f(0, 0, 0), Vec3f(1, 0, 0)}, {}, 3);
   scene.store().add(distance(0, 2, 0, 9));
   EXPECT_EQ("array: invalid index -1 (size=2)", errorOf([&] { scene.check(); }));
}

TEST(Molecule3dConstraintsCheckerTest, MarkUsedAtoms)
{
   struct Row
   {
      const char *name;
      std::function<void(C3d &)> add;
      std::set<int> marked;
   };
   // Marks follow the references of the tests down to atoms. With seven atoms the first added
   // feature is 7. A best-fit test marks nothing for its own sake, only when another test builds
   // on it, and a sphere contributes its centre but not its allowed atoms.
   const std::vector<Row> rows = {
       {"a distance from a centroid",
        [](C3d &s) {
           s.add(centroid({0, 1, 2}));
           s.add(distance(7, 5, 0, 1));
        },
        {0, 1, 2, 5}},
       {"an untested best-fit plane marks nothing", [](C3d &s) { s.add(bestFitPlane(0, {0, 1, 2})); }, {}},
       {"a best-fit plane under a distance",
        [](C3d &s) {
           s.add(bestFitPlane(0, {0, 1, 2}));
           s.add(distanceToPlane(6, 7, 0, 1));
        },
        {0, 1, 2, 6}},
       {"a sphere marks its centre, not its allowed atoms", [](C3d &s) { s.add(sphere(4, 1, false, {3, 5})); }, {4}},
       {"a chain through normale, plane and line",
        [](C3d &s) {
           s.add(bestFitLine(0, {0, 1}));   // 7
           s.add(planeByPoint(2, 7));       // 8
           s.add(normale(3, 8));            // 9
           s.add(pointByNormale(4, 9, 1));  // 10
           s.add(pointByDistance(10, 5, 1)); // 11
           s.add(pointByPercentage(11, 6, 0.5f)); // 12
           s.add(angleByLines(7, 9, 0, 1));
           // Following 12 down reaches 11 and atom 6, then 10 and 5, then 9 and 4, then 8 and 3,
           // then 7 and 2, and finally atoms 0 and 1, so each atom is found at a different depth.
           s.add(distance(12, 12, 0, 1));
        },
        {0, 1, 2, 3, 4, 5, 6}},
       {"angles and dihedrals",
        [](C3d &s) {
           s.add(angleByPoints(0, 1, 2, 0, 1));
           s.add(dihedral(3, 4, 5, 1, 0, 1));
           s.add(bestFitPlane(0, {6, 0, 2})); // 9
           s.add(angleByPlanes(9, 9, 0, 1));
        },
        {0, 1, 2, 3, 4, 5, 6}},
       {"distance to a line", [](C3d &s) {
           s.add(bestFitLine(0, {2, 3}));
           s.add(distanceToLine(6, 7, 0, 1));
        },
        {2, 3, 6}},
   };

   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      QueryMolecule q;
      addAtoms(q, 7);
      q.spatial_constraints.init();
      row.add(q.spatial_constraints);

      Checker checker(q.spatial_constraints);
      // Two passes with one checker show that what it remembers from the first does not stop it
      // from writing marks in the second. The filler -5 differs from both values, so atoms that
      // should stay untouched are seen to keep it.
      for (int value : {7, 9})
      {
         std::vector<int> marks(7, -5);
         checker.markUsedAtoms(marks.data(), value);
         for (int a = 0; a < 7; a++)
            EXPECT_EQ(row.marked.count(a) ? value : -5, marks[a]) << "atom " << a << ", value " << value;
      }
   }
}

namespace
{
   // The reference geometry is kept apart from Vec3f and in double precision, so it shares neither
   // code nor rounding with the checker it judges.
   struct V3
   {
      double x, y, z;
   };

   V3 sub(V3 a, V3 b)
   {
      return {a.x - b.x, a.y - b.y, a.z - b.z};
   }
   double dot(V3 a, V3 b)
   {
      return a.x * b.x + a.y * b.y + a.z * b.z;
   }
   V3 cross(V3 a, V3 b)
   {
      return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
   }
   double len(V3 a)
   {
      return sqrt(dot(a, a));
   }
   double angle(V3 a, V3 b)
   {
      // atan2 keeps precision near 0 and pi
      return atan2(len(cross(a, b)), dot(a, b));
   }

   // A measure of a random scene and the test that bounds it; the store's
   // features 0..6 are the points of atoms 0..6.
   struct Measure
   {
      const char *name;
      std::function<double(const std::vector<V3> &)> value;
      std::function<void(C3d &, float, float)> add;
      double margin;
   };

   // The helper features have numbers from 7 on, after the seven atoms. Their fits get a limit of
   // 1e3, since a best-fit line or plane is a test too and must not fail a scene that is meant to
   // judge the angle or distance.
   std::vector<Measure> measures()
   {
      return {
          {"distance", [](const std::vector<V3> &p) { return len(sub(p[0], p[1])); },
           [](C3d &s, float lo, float hi) { s.add(distance(0, 1, lo, hi)); }, 1e-3},
          {"angle", [](const std::vector<V3> &p) { return angle(sub(p[0], p[1]), sub(p[2], p[1])); },
           [](C3d &s, float lo, float hi) { s.add(angleByPoints(0, 1, 2, lo, hi)); }, 2e-3},
          {"dihedral",
           [](const std::vector<V3> &p) {
              // the angle between the normals of the two planes
              V3 b1 = sub(p[1], p[0]), b2 = sub(p[2], p[1]), b3 = sub(p[3], p[2]);
              return angle(cross(b1, b2), cross(b2, b3));
           },
           [](C3d &s, float lo, float hi) { s.add(dihedral(0, 1, 2, 3, lo, hi)); }, 2e-3},
          {"lines",
           [](const std::vector<V3> &p) {
              double a = angle(sub(p[1], p[0]), sub(p[3], p[2]));
              // Folds the angle to the sharp one, as lines have no direction. The checker would
              // also accept pi - a, so the bounds are tested around the smaller reading.
              return a < kPi / 2 ? a : kPi - a;
           },
           [](C3d &s, float lo, float hi) {
              s.add(bestFitLine(1e3f, {0, 1}));
              s.add(bestFitLine(1e3f, {2, 3}));
              s.add(angleByLines(7, 8, lo, hi));
           },
           2e-3},
          {"point to plane",
           [](const std::vector<V3> &p) {
              V3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
              // The normal is not of unit length, so the projection is divided by it. fabs makes
              // the result unsigned, matching the distance the checker compares.
              return fabs(dot(n, sub(p[4], p[0]))) / len(n);
           },
           [](C3d &s, float lo, float hi) {
              s.add(bestFitPlane(1e3f, {0, 1, 2}));
              s.add(distanceToPlane(4, 7, lo, hi));
           },
           2e-3},
          {"point to line",
           [](const std::vector<V3> &p) {
              V3 d = sub(p[1], p[0]);
              // The length of the cross product is the area of the parallelogram over d, and
              // dividing by the base d leaves the height, which is the distance to the endless
              // line.
              return len(cross(d, sub(p[5], p[0]))) / len(d);
           },
           [](C3d &s, float lo, float hi) {
              s.add(bestFitLine(1e3f, {0, 1}));
              s.add(distanceToLine(5, 7, lo, hi));
           },
           2e-3},
      };
   }

   // Nearest of atoms 3..6 to the centroid of atoms 0..2.
   double nearestToCentroid(const std::vector<V3> &p)
   {
      V3 c = {(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3, (p[0].z + p[1].z + p[2].z) / 3};
      double best = 1e9;
      // Starts at 3 because atoms 0 to 2 form the centroid and are allowed in the sphere, so they
      // must not count towards the nearest distance.
      for (size_t i = 3; i < p.size(); i++)
         best = std::min(best, len(sub(p[i], c)));
      return best;
   }

   // Near 0, pi/2 (unoriented lines) or pi, or with short arms, the margins
   // would say nothing in single precision.
   bool wellShaped(const std::vector<V3> &p)
   {
      for (size_t i = 0; i < p.size(); i++)
         for (size_t j = i + 1; j < p.size(); j++)
            if (len(sub(p[i], p[j])) < 0.3)
               return false;
      V3 axis = sub(p[2], p[1]);
      // Distance of the tip of v from the axis of the dihedral. If it were near 0 for either outer
      // atom, that half of the dihedral would have no clear plane.
      auto perp = [&](V3 v) { return len(cross(v, axis)) / len(axis); };
      if (perp(sub(p[0], p[1])) < 0.3 || perp(sub(p[3], p[2])) < 0.3)
         return false;
      // This is twice the area of the triangle 0-1-2. A small value would mean nearly collinear
      // points, and the plane through them would swing with rounding.
      if (len(cross(sub(p[1], p[0]), sub(p[2], p[0]))) < 0.3)
         return false;
      double a = angle(sub(p[0], p[1]), sub(p[2], p[1]));
      double l = angle(sub(p[1], p[0]), sub(p[3], p[2]));
      // The pi/2 condition guards the windows that should fail. With a = pi/2 - 0.0015 the other
      // reading lies 0.003 higher, inside the window from 0.002 to 0.004 above a, and the checker
      // would rightly accept what the test expects it to refuse.
      return a > 0.05 && a < kPi - 0.05 && l > 0.05 && l < kPi - 0.05 && fabs(l - kPi / 2) > 0.05;
   }

   std::vector<Vec3f> toFloat(const std::vector<V3> &p)
   {
      std::vector<Vec3f> xyz;
      for (const V3 &u : p)
         xyz.push_back(Vec3f((float)u.x, (float)u.y, (float)u.z));
      return xyz;
   }
} // namespace

TEST(Molecule3dConstraintsCheckerTest, AgreesWithDoublePrecisionAndIgnoresRigidMotion)
{
   // A fixed seed gives the same scenes on each run, so the scene number in a failure message can
   // be found again.
   std::mt19937 rng(20240611);
   std::uniform_real_distribution<double> coord(-3, 3), shift(-20, 20), unit(-1, 1);
   const std::vector<Measure> all = measures();

   // The counter moves only after a scene is accepted; badly shaped ones are drawn again. The test
   // therefore covers 60 usable scenes however many are rejected.
   for (int scene_no = 0; scene_no < 60;)
   {
      std::vector<V3> p(7);
      for (V3 &v : p)
         v = {coord(rng), coord(rng), coord(rng)};
      if (!wellShaped(p))
         continue;
      scene_no++;

      // a random rotation (from a unit quaternion) and translation
      double q[4], qn;
      // Draws from the cube until the squared length is between 0.1 and 1. Dropping the corners
      // keeps the directions even, and dropping tiny vectors keeps the division below well
      // behaved.
      do
      {
         qn = 0;
         for (double &c : q)
         {
            c = unit(rng);
            qn += c * c;
         }
      } while (qn < 0.1 || qn > 1);
      for (double &c : q)
         c /= sqrt(qn);
      const double w = q[0], a = q[1], b = q[2], c = q[3];
      // The usual matrix of a unit quaternion. It preserves lengths and angles only if q has
      // length 1, so the normalisation above has to come first.
      const double r[3][3] = {{1 - 2 * (b * b + c * c), 2 * (a * b - w * c), 2 * (a * c + w * b)},
                              {2 * (a * b + w * c), 1 - 2 * (a * a + c * c), 2 * (b * c - w * a)},
                              {2 * (a * c - w * b), 2 * (b * c + w * a), 1 - 2 * (a * a + b * b)}};
      const V3 t = {shift(rng), shift(rng), shift(rng)};
      std::vector<V3> moved;
      for (const V3 &v : p)
         moved.push_back({r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + t.x,
                          r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + t.y,
                          r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z + t.z});

      for (const std::vector<V3> *coords : {&p, &moved})
      {
         const char *where = coords == &p ? "placed" : "moved";
         for (const Measure &m : all)
         {
            // Taken from the unmoved coordinates even when the scene is the moved one. The same
            // windows must then hold after rotation and translation, which is how independence of
            // rigid motion is tested.
            double v = m.value(p);
            double e = m.margin;
            const struct
            {
               double lo, hi;
               bool expected;
            } windows[] = {{v - e, v + e, true}, {v + e, v + 2 * e, false}, {v - 2 * e, v - e, false}};
            // The first window surrounds the value, and the others start one margin above and one
            // below it. The three together show that the checker hits the value from both sides
            // and does not merely accept wide ranges.
            for (const auto &win : windows)
            {
               Scene scene(toFloat(*coords));
               m.add(scene.store(), (float)win.lo, (float)win.hi);
               EXPECT_EQ(win.expected, scene.check())
                   << m.name << " in " << win.lo << " .. " << win.hi << " at " << v << ", scene " << scene_no << ", "
                   << where;
            }
         }

         // nothing within the radius passes, something within it fails
         double v = nearestToCentroid(p);
         // The sphere is centred on feature 7, the centroid, and atoms 0 to 2 are allowed. A
         // radius just short of the nearest other atom leaves it outside and passes; 0.002 more
         // takes it in and fails.
         for (double radius : {v - 1e-3, v + 1e-3})
         {
            Scene scene(toFloat(*coords));
            scene.store().add(centroid({0, 1, 2}));
            scene.store().add(sphere(7, (float)radius, false, {0, 1, 2}));
            EXPECT_EQ(radius < v, scene.check()) << "sphere " << radius << " at " << v << ", scene " << scene_no << ", "
                                                 << where;
         }
      }
   }
}

TEST(Molecule3dConstraintsCheckerTest, PooledCachesComeBackEmptied)
{
   // Feature 3 is a midpoint in one store and an atom's point in the other,
   // so a stale cache answers for the wrong store.
   Scene scene({Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(1, 5, 0)});

   QueryMolecule qa, qb;
   addAtoms(qa, 3);
   addAtoms(qb, 3);
   C3d &a = qa.spatial_constraints;
   C3d &b = qb.spatial_constraints;
   a.init();
   a.add(pointByPercentage(0, 1, 0.5f));
   // The midpoint is (1, 0, 0), so its distance to atom 2 at (1, 5, 0) is 5. In the other store
   // feature 3 is atom 0 at the origin, and the distance is sqrt(26) = 5.099. The two ranges do
   // not overlap, so a position left over from the wrong store fails the check.
   a.add(distance(3, 2, 4.99f, 5.01f));
   b.init();
   b.add(point(0));
   b.add(distance(3, 2, 5.09f, 5.11f));

   auto checkAlone = [&](C3d &store) {
      Checker checker(store);
      return checker.check(scene.target, scene.mapping.data());
   };
   auto marksOf = [&](C3d &store) {
      Checker checker(store);
      std::vector<int> marks(3, 0);
      checker.markUsedAtoms(marks.data(), 1);
      return marks;
   };

   // one after the other: each checker takes the containers the last one gave back
   for (int round = 0; round < 3; round++)
   {
      EXPECT_TRUE(checkAlone(a));
      EXPECT_TRUE(checkAlone(b));
      // Store a reaches atoms 0 and 1 through the midpoint and atom 2 directly. Store b never uses
      // atom 1, so a 1 in the middle would betray marks or visited features left over from a.
      EXPECT_EQ((std::vector<int>{1, 1, 1}), marksOf(a));
      EXPECT_EQ((std::vector<int>{1, 0, 1}), marksOf(b));
   }

   // side by side, and one checker over targets that differ
   Checker ca(a), cb(b);
   for (int round = 0; round < 3; round++)
   {
      EXPECT_TRUE(ca.check(scene.target, scene.mapping.data()));
      EXPECT_TRUE(cb.check(scene.target, scene.mapping.data()));
   }
   Scene far({Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(1, 7, 0)});
   // Here the distance is 7 and must fail. Positions worked out for one target may not be reused
   // for the next, so the same checker has to answer differently, and then pass again on the first
   // scene.
   EXPECT_FALSE(ca.check(far.target, far.mapping.data()));
   EXPECT_TRUE(ca.check(scene.target, scene.mapping.data()));
}

TEST(Molecule3dConstraintsCheckerTest, NoAllocationOnceWarm)
{
   Scene scene({Vec3f(0, 0, 0), Vec3f(1.5f, 0, 0), Vec3f(2, 1.2f, 0), Vec3f(3.4f, 1.1f, 0.1f), Vec3f(4, 0, -0.1f),
                Vec3f(9, 9, 9)},
               {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
   // The scene satisfies each of the tests below. That matters for the measurement, because a
   // check stops at the first failing test and would leave the later kinds unmeasured.
   C3d &s = scene.store();
   s.add(distance(0, 1, 1.4f, 1.6f));
   s.add(angleByPoints(0, 1, 2, 1, 3));
   s.add(bestFitPlane(1, {0, 1, 2, 3, 4})); // 8
   s.add(distanceToPlane(5, 8, 0, 100));
   s.add(centroid({0, 1, 2, 3, 4}));        // 10
   s.add(sphere(10, 1, true, {0, 1, 2, 3, 4}));

   Checker checker(s);
   std::vector<int> marks(6, 0);
   // The first round of both calls is left out of the count, as it is allowed to grow the
   // containers. ASSERT stops the test here if the scene does not pass, since the count would then
   // mean little.
   ASSERT_TRUE(checker.check(scene.target, scene.mapping.data()));
   checker.markUsedAtoms(marks.data(), 1);

   g_allocs = 0;
   // Counting covers the loop alone. The results are gathered in a plain bool and tested after
   // counting is switched off, so that allocations of the test macros cannot be mixed in.
   g_count_allocs = true;
   bool all = true;
   for (int i = 0; i < 100; i++)
   {
      // The call stands to the left of &&, so it runs in each round even after a failure. Written
      // the other way round, one failure would skip the remaining checks.
      all = checker.check(scene.target, scene.mapping.data()) && all;
      checker.markUsedAtoms(marks.data(), 1);
   }
   g_count_allocs = false;
   EXPECT_TRUE(all);
   EXPECT_EQ(0, g_allocs.load());
}
