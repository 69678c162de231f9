// V2000 3D query features: the atom points first, then one constraint per
// feature in file order, identifiers made 0-based and checked against the
// list, angles in radians, fixed atoms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "molecule/molecule_3d_constraints.h"
#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using C3d = Molecule3dConstraints;

   // Builds the text of a molfile holding a chain of five atoms, then the counter line, then the
   // given lines untouched. The count is passed apart from the lines, so a row can announce fewer
   // features than it supplies. Five atoms fix the numbering used throughout: file identifiers 1
   // to 5 are atoms and the first feature is 6, which is index 5 once loaded. Changing the chain
   // length shifts nearly every expected index and range message below.
   std::string withFeatures(int count, const std::vector<std::string> &lines)
   {
      std::vector<std::string> atoms;
      for (int i = 0; i < 5; i++)
         atoms.push_back(atomLine((float)i, 0, "C"));
      // The number is right-aligned in three columns: 1 gives two spaces and a digit, 13 would
      // give one space and two digits. A count of 100 or more would come out one column too wide.
      std::vector<std::string> props = {"M  $3D" + std::string(count < 10 ? "  " : " ") + std::to_string(count)};
      props.insert(props.end(), lines.begin(), lines.end());
      return molfile2000(atoms, {bondLine(1, 2, 1), bondLine(2, 3, 1), bondLine(3, 4, 1), bondLine(4, 5, 1)}, props);
   }

   // The cast is not checked at run time, so T has to match the kind of constraint stored at idx.
   // idx is the 0-based place in the list, where the atom points come first.
   template <typename T> const T &feature(QueryMolecule &q, int idx)
   {
      return static_cast<const T &>(q.spatial_constraints.at(idx));
   }

   // Each row is loaded from text and compared with an exact message; rows that carry a check then
   // have the resulting molecule inspected.
   TEST(MolfileLoader3dFeatures, Table)
   {
      const float rad = 3.141592653589793f / 180;

      struct Case
      {
         const char *what;
         // Counts features, not lines: a feature is a type line followed by one or two data lines,
         // or none in the truncated row.
         int count;
         std::vector<std::string> lines;
         // Left null in the rows that expect a failure, where there is no molecule to inspect.
         std::function<void(QueryMolecule &)> check;
         // Compared as a whole, so rewording a message in the loader breaks the row.
         const char *error;
      } cases[] = {
          {"point by distance", 1, {"M  $3D -1", "M  $3D  1  2    0.5000"},
           [](QueryMolecule &q) {
              // Five atom points at 0 to 4 plus one feature at 5. ASSERT leaves only this lambda,
              // which keeps the at() calls below from running on a list of the wrong size; later
              // rows still run.
              ASSERT_EQ(6, q.spatial_constraints.end());
              for (int i = 0; i < 5; i++)
              {
                 ASSERT_EQ(C3d::POINT_ATOM, q.spatial_constraints.at(i).type);
                 EXPECT_EQ(i, feature<C3d::PointByAtom>(q, i).atom_idx);
              }
              const auto &f = feature<C3d::PointByDistance>(q, 5);
              EXPECT_EQ(C3d::POINT_DISTANCE, f.type);
              EXPECT_EQ(0, f.beg_id);
              EXPECT_EQ(1, f.end_id);
              EXPECT_FLOAT_EQ(0.5f, f.distance);
           },
           ""},
          {"a feature names the one before it", 2,
           {"M  $3D -2", "M  $3D  1  5    0.2500", "M  $3D -9", "M  $3D  6  3    1.0000    2.0000"},
           [](QueryMolecule &q) {
              ASSERT_EQ(7, q.spatial_constraints.end());
              EXPECT_FLOAT_EQ(0.25f, feature<C3d::PointByPercentage>(q, 5).percentage);
              const auto &d = feature<C3d::DistanceByPoints>(q, 6);
              EXPECT_EQ(C3d::DISTANCE_2POINTS, d.type);
              // Identifier 6 in the file is the percentage point read just before, stored at index
              // 5, so a feature can build on an earlier one as if it were an atom.
              EXPECT_EQ(5, d.beg_id);
              EXPECT_EQ(2, d.end_id);
              EXPECT_FLOAT_EQ(1, d.bottom);
              EXPECT_FLOAT_EQ(2, d.top);
           },
           ""},
          {"angle in degrees", 1, {"M  $3D-12", "M  $3D  1  2  3   90.0000  120.0000"},
           [rad](QueryMolecule &q) {
              const auto &a = feature<C3d::AngleByPoints>(q, 5);
              EXPECT_EQ(C3d::ANGLE_3POINTS, a.type);
              EXPECT_EQ(2, a.point3_id);
              EXPECT_NEAR(1.5708f, a.bottom, 1e-4);
              EXPECT_NEAR(2.0944f, a.top, 1e-4);
              // Same bound as above, held to a tighter tolerance: the literals 1.5708 and 2.0944
              // are rounded to four decimals and could not pass at 1e-6.
              EXPECT_NEAR(90 * rad, a.bottom, 1e-6);
           },
           ""},
          {"lines, planes and a dihedral", 8,
           {"M  $3D -4", "M  $3D  2    0.1000", "M  $3D  1  2", "M  $3D -5", "M  $3D  3    0.2000",
            "M  $3D  1  2  3", "M  $3D -6", "M  $3D  4  6", "M  $3D -8", "M  $3D  7  5", "M  $3D-10",
            "M  $3D  5  6    0.0000    1.0000", "M  $3D-11", "M  $3D  4  7    0.0000    1.5000", "M  $3D-13",
            "M  $3D  6  9   10.0000   20.0000", "M  $3D-15", "M  $3D  1  2  3  4  -30.0000   30.0000"},
           [rad](QueryMolecule &q) {
              // Eight features follow the five atom points, at indices 5 to 12. In file numbers
              // the line is 6, the plane 7, the plane through a point 8 and the normal 9, which
              // the later features refer to.
              ASSERT_EQ(13, q.spatial_constraints.end());
              const auto &line = feature<C3d::BestFitLine>(q, 5);
              EXPECT_EQ(C3d::LINE_BEST_FIT, line.type);
              EXPECT_FLOAT_EQ(0.1f, line.max_deviation);
              EXPECT_EQ(std::vector<int>({0, 1}), toVector(line.point_ids));
              EXPECT_EQ(std::vector<int>({0, 1, 2}), toVector(feature<C3d::BestFitPlane>(q, 6).point_ids));
              const auto &pp = feature<C3d::PlaneByPoint>(q, 7);
              EXPECT_EQ(C3d::PLANE_POINT_LINE, pp.type);
              EXPECT_EQ(3, pp.point_id);
              EXPECT_EQ(5, pp.line_id);
              const auto &normal = feature<C3d::Normale>(q, 8);
              EXPECT_EQ(C3d::LINE_NORMALE, normal.type);
              EXPECT_EQ(6, normal.plane_id);
              EXPECT_EQ(4, normal.org_id);
              EXPECT_EQ(5, feature<C3d::DistanceByLine>(q, 9).line_id);
              EXPECT_EQ(6, feature<C3d::DistanceByPlane>(q, 10).plane_id);
              EXPECT_FLOAT_EQ(1.5f, feature<C3d::DistanceByPlane>(q, 10).top);
              // File identifier 9 is the normal made by the fourth feature, so a normal can serve
              // as one of the two lines of an angle.
              EXPECT_EQ(8, feature<C3d::AngleByLines>(q, 11).line2_id);
              const auto &dihedral = feature<C3d::AngleDihedral>(q, 12);
              EXPECT_EQ(3, dihedral.point4_id);
              // A negative lower bound keeps its sign: -30 degrees becomes about -0.5236.
              EXPECT_NEAR(-30 * rad, dihedral.bottom, 1e-6);
           },
           ""},
          {"centroid, normal point, plane angle", 3,
           {"M  $3D -7", "M  $3D  3", "M  $3D  1  2  3", "M  $3D -3", "M  $3D  6  1    2.0000", "M  $3D-14",
            "M  $3D  6  7    0.0000   45.0000"},
           [rad](QueryMolecule &q) {
              EXPECT_EQ(std::vector<int>({0, 1, 2}), toVector(feature<C3d::Centroid>(q, 5).point_ids));
              const auto &n = feature<C3d::PointByNormale>(q, 6);
              EXPECT_EQ(5, n.org_id);
              EXPECT_EQ(0, n.norm_id);
              EXPECT_FLOAT_EQ(2, n.distance);
              // The angle names 6 and 7, which are the centroid and the normal point of this row,
              // and the load is still expected to succeed. The row therefore depends on
              // identifiers being checked for range and not for the kind of feature they name.
              EXPECT_NEAR(45 * rad, feature<C3d::AngleByPlanes>(q, 7).top, 1e-6);
           },
           ""},
          {"exclusion sphere without a list reads no list line", 2,
           {"M  $3D-16", "M  $3D  1  1  0    3.0000", "M  $3D-16", "M  $3D  2  0  2    1.0000", "M  $3D  3  5"},
           [](QueryMolecule &q) {
              const auto &s = feature<C3d::ExclusionSphere>(q, 5);
              EXPECT_EQ(C3d::EXCLUSION_SPHERE, s.type);
              EXPECT_EQ(0, s.center_id);
              EXPECT_TRUE(s.ignore_unbonded);
              EXPECT_FLOAT_EQ(3, s.radius);
              // With a count of 0 the next line is already the second sphere's type line; a loader
              // that read a list here would swallow it.
              EXPECT_EQ(0, s.allowed_atoms.size());
              const auto &t = feature<C3d::ExclusionSphere>(q, 6);
              EXPECT_FALSE(t.ignore_unbonded);
              EXPECT_EQ(std::vector<int>({2, 4}), toVector(t.allowed_atoms));
           },
           ""},
          {"fixed atoms, also with none", 2, {"M  $3D-17", "M  $3D  2", "M  $3D  1  3", "M  $3D-17", "M  $3D  0", "M  $3D"},
           [](QueryMolecule &q) {
              // The second block, with a count of 0, leaves the atoms of the first in place.
              // Unlike the sphere, it still has a list line, a bare one.
              EXPECT_EQ(std::vector<int>({0, 2}), toVector(q.fixed_atoms));
              // Fixed atoms are kept outside the constraint list, so only the five atom points are
              // there, although both blocks count towards the announced 2.
              EXPECT_EQ(5, q.spatial_constraints.end());
           },
           ""},
          {"best-fit line of one point", 1, {"M  $3D -4", "M  $3D  1    0.1000", "M  $3D  1"}, nullptr,
           "molfile loader: invalid points amount in M $3D-4 feature"},
          {"best-fit plane of two points", 1, {"M  $3D -5", "M  $3D  2    0.1000", "M  $3D  1  2"}, nullptr,
           "molfile loader: invalid points amount in M $3D-5 feature"},
          {"centroid of no point", 1, {"M  $3D -7", "M  $3D  0", "M  $3D"}, nullptr,
           "molfile loader: invalid amount of points for centroid: 0"},
          {"type -18", 1, {"M  $3D-18", "M  $3D  1  2"}, nullptr, "molfile loader: unknown 3D feature in createFromMolfile: -18"},
          {"type 0", 1, {"M  $3D  0", "M  $3D  1  2"}, nullptr, "molfile loader: unknown 3D feature in createFromMolfile: 0"},
          {"more features than announced", 1, {"M  $3D -1", "M  $3D  1  2    0.5000", "M  $3D -1", "M  $3D  1  2    0.5000"},
           nullptr, "molfile loader: 3D feature unexpected"},
          {"identifier 0", 1, {"M  $3D -1", "M  $3D  0  2    0.5000"}, nullptr,
           "molfile loader: M  $3D: identifier 0 is out of range (1 to 5)"},
          {"identifier of a feature not read yet", 1, {"M  $3D -1", "M  $3D  1  6    0.5000"}, nullptr,
           "molfile loader: M  $3D: identifier 6 is out of range (1 to 5)"},
          {"list shorter than its count", 1, {"M  $3D -7", "M  $3D  3", "M  $3D  1  2"}, nullptr,
           "molfile loader: M  $3D: 3 identifiers announced, the line holds fewer"},
          {"list identifier beyond the list", 1, {"M  $3D -7", "M  $3D  2", "M  $3D  1 99"}, nullptr,
           "molfile loader: M  $3D: identifier 99 is out of range (1 to 5)"},
          {"allowed atom that is a feature", 2,
           {"M  $3D -1", "M  $3D  1  2    0.5000", "M  $3D-16", "M  $3D  6  0  1    1.0000", "M  $3D  6"}, nullptr,
           "molfile loader: M  $3D: identifier 6 is out of range (1 to 5)"},
          {"fixed atom beyond the atoms", 1, {"M  $3D-17", "M  $3D  1", "M  $3D  6"}, nullptr,
           "molfile loader: M  $3D: identifier 6 is out of range (1 to 5)"},
          {"negative count of a sphere", 1, {"M  $3D-16", "M  $3D  1  0 -1    1.0000"}, nullptr,
           "molfile loader: M  $3D: negative count -1"},
          {"data line missing", 1, {"M  $3D -9"}, nullptr, "scanner: BufferScanner::read() error"},
          {"data line cut short", 1, {"M  $3D -9", "M  $3D  1  2    1.0000"}, nullptr, "scanner: readFloatFix(): error parsing"},
      };

      // In the failing rows the upper limit is the number of points known so far, so a first
      // feature cannot name 6, its own number. Allowed and fixed atoms must be real atoms: 6 is
      // refused there even after feature 6 exists.
      for (const Case &c : cases)
      {
         // Adds the row's name to failures raised in this pass, including those inside the check.
         SCOPED_TRACE(c.what);
         std::string text = withFeatures(c.count, c.lines);
         EXPECT_EQ(c.error, loadFailure(text, true));
         // Calling an empty std::function would throw, so rows without a check stop here.
         if (c.check)
         {
            // A fresh molecule for each row keeps constraints and fixed atoms from carrying over.
            // The text is loaded again because the call above yields only a message.
            QueryMolecule q;
            loadText(text, q);
            c.check(q);
         }
      }
   }

   TEST(MolfileLoader3dFeatures, AtomPointsAreMadeOncePerTable)
   {
      // the counter line alone makes no points; the first feature does
      QueryMolecule q;
      loadText(withFeatures(0, {}), q);
      // The list is empty although the molecule has five atoms, so index i stands for atom i only
      // once a feature has been read.
      EXPECT_EQ(0, q.spatial_constraints.end());
   }
} // namespace
