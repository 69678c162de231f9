#ifndef TAVREL_MOLECULE_MOLECULE_3D_CONSTRAINTS_H
#define TAVREL_MOLECULE_MOLECULE_3D_CONSTRAINTS_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/line3f.h"
#include "foundation/plane3f.h"
#include "foundation/ptr_array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec3f.h"

namespace tavrel
{

class BaseMolecule;
class QueryMolecule;

// The three-dimensional features of a query: points, lines and planes built
// from its atoms and from one another, and the tests that target coordinates
// must pass. Features refer to one another by their position in the list.
// The store lives inside its query and works on that query only.
class Molecule3dConstraints
{
public:
   DECL_ERROR;

   // Kind codes. 1..6 and 9 yield a point, line or plane; 7 and 8 yield a
   // line or plane and test the fit; 10..17 are tests only.
   enum
   {
      POINT_ATOM = 1,
      POINT_DISTANCE = 2,
      POINT_PERCENTAGE = 3,
      POINT_NORMALE = 4,
      POINT_CENTROID = 5,
      LINE_NORMALE = 6,
      LINE_BEST_FIT = 7,
      PLANE_BEST_FIT = 8,
      PLANE_POINT_LINE = 9,
      ANGLE_3POINTS = 10,
      ANGLE_2LINES = 11,
      ANGLE_2PLANES = 12,
      ANGLE_DIHEDRAL = 13,
      DISTANCE_2POINTS = 14,
      DISTANCE_POINT_LINE = 15,
      DISTANCE_POINT_PLANE = 16,
      EXCLUSION_SPHERE = 17
   };

   // Every feature kind derives from Base; the list deletes features
   // through it. Fields ending in _id are feature numbers.
   class Base
   {
   public:
      explicit Base(int type_);
      virtual ~Base();

      Base(const Base &) = delete;
      Base &operator=(const Base &) = delete;

      int type;
   };

   // Bounds of the angle tests, radians.
   class AngleBase : public Base
   {
   public:
      float bottom;
      float top;

   protected:
      explicit AngleBase(int type_);
   };

   // Bounds of the distance tests, in the coordinate unit.
   class DistanceBase : public Base
   {
   public:
      float bottom;
      float top;

   protected:
      explicit DistanceBase(int type_);
   };

   class PointByAtom : public Base
   {
   public:
      PointByAtom();
      int atom_idx;
   };

   class PointByDistance : public Base
   {
   public:
      PointByDistance();
      int beg_id;
      int end_id;
      float distance;
   };

   // 0 is the first point, 1 the second.
   class PointByPercentage : public Base
   {
   public:
      PointByPercentage();
      int beg_id;
      int end_id;
      float percentage;
   };

   class PointByNormale : public Base
   {
   public:
      PointByNormale();
      int org_id;
      int norm_id;
      float distance;
   };

   class Centroid : public Base
   {
   public:
      Centroid();
      Array<int> point_ids;
   };

   class Normale : public Base
   {
   public:
      Normale();
      int org_id;
      int plane_id;
   };

   class BestFitLine : public Base
   {
   public:
      BestFitLine();
      float max_deviation;
      Array<int> point_ids;
   };

   class BestFitPlane : public Base
   {
   public:
      BestFitPlane();
      float max_deviation;
      Array<int> point_ids;
   };

   class PlaneByPoint : public Base
   {
   public:
      PlaneByPoint();
      int point_id;
      int line_id;
   };

   // The angle at point2.
   class AngleByPoints : public AngleBase
   {
   public:
      AngleByPoints();
      int point1_id;
      int point2_id;
      int point3_id;
   };

   class AngleByLines : public AngleBase
   {
   public:
      AngleByLines();
      int line1_id;
      int line2_id;
   };

   class AngleByPlanes : public AngleBase
   {
   public:
      AngleByPlanes();
      int plane1_id;
      int plane2_id;
   };

   class AngleDihedral : public AngleBase
   {
   public:
      AngleDihedral();
      int point1_id;
      int point2_id;
      int point3_id;
      int point4_id;
   };

   class DistanceByPoints : public DistanceBase
   {
   public:
      DistanceByPoints();
      int beg_id;
      int end_id;
   };

   class DistanceByLine : public DistanceBase
   {
   public:
      DistanceByLine();
      int point_id;
      int line_id;
   };

   class DistanceByPlane : public DistanceBase
   {
   public:
      DistanceByPlane();
      int point_id;
      int plane_id;
   };

   // allowed_atoms are atom indices of the query, not feature numbers.
   class ExclusionSphere : public Base
   {
   public:
      ExclusionSphere();
      int center_id;
      float radius;
      bool ignore_unbonded;
      Array<int> allowed_atoms;
   };

   explicit Molecule3dConstraints(QueryMolecule &mol);
   ~Molecule3dConstraints();

   Molecule3dConstraints(const Molecule3dConstraints &) = delete;
   Molecule3dConstraints &operator=(const Molecule3dConstraints &) = delete;

   // Appends one PointByAtom per atom of the query, in index order, so that
   // in a query without holes feature n is the point of atom n.
   void init();

   // Takes ownership of the feature and appends it.
   void add(Base *feature);

   int begin() const;
   int end() const;
   int next(int idx) const;
   const Base &at(int idx) const;

   void clear();

   // Some feature is a test (a best fit, an angle, a distance or a sphere).
   bool haveConstraints() const;

   // Appends the features of other carried over through the atom mapping
   // (indexed by other's atoms, negative for atoms not taken). Features that
   // lose an atom or a referenced feature are dropped; the features this
   // store already holds stay in front.
   void buildOnSubmolecule(const Molecule3dConstraints &other, const int *mapping);

   // Drops what depends on atoms mapped to -1 and renumbers the rest.
   void removeAtoms(const int *mapping);

protected:
   QueryMolecule &_mol;
   PtrArray<Base> _constraints;

   static void _buildSub(PtrArray<Base> &target, const PtrArray<Base> &source, const int *mapping);
};

// Decides whether one embedding of a query meets the query's 3D features,
// on the target's coordinates. Objects of points, lines and planes are
// computed when a test needs them, once per check.
class Molecule3dConstraintsChecker
{
public:
   DECL_ERROR;

   explicit Molecule3dConstraintsChecker(const Molecule3dConstraints &constraints);
   ~Molecule3dConstraintsChecker();

   Molecule3dConstraintsChecker(const Molecule3dConstraintsChecker &) = delete;
   Molecule3dConstraintsChecker &operator=(const Molecule3dConstraintsChecker &) = delete;

   // Sets marks[a] = value for every query atom a that a test depends on,
   // so that a matcher keeps it in the embedding. Allowed atoms of spheres
   // are not marked.
   void markUsedAtoms(int *marks, int value);

   // mapping[q] is the target atom of query atom q, negative when unmapped.
   bool check(BaseMolecule &target, const int *mapping);

protected:
   using _VecMap = RedBlackMap<int, Vec3f>;
   using _LineMap = RedBlackMap<int, Line3f>;
   using _PlaneMap = RedBlackMap<int, Plane3f>;

   const Molecule3dConstraints &_constraints;

   TAVREL_POOL_MEMBER(_VecMap, _cache_v);
   TAVREL_POOL_MEMBER(_LineMap, _cache_l);
   TAVREL_POOL_MEMBER(_PlaneMap, _cache_p);

   BaseMolecule *_target;
   const int *_mapping;

   int *_to_mark;
   int _mark_value;

   TAVREL_POOL_MEMBER(RedBlackSet<int>, _cache_mark);

   void _cache(int idx);
   float _getDistance(int idx);
   float _getAngle(int idx);
   bool _checkSphere(const Molecule3dConstraints::ExclusionSphere &sphere);
   void _mark(int idx);

   // The object of a feature, computed first when needed; copies, because
   // computing another object may move the maps' nodes.
   Vec3f _getPoint(int idx);
   Line3f _getLine(int idx);
   Plane3f _getPlane(int idx);
};

} // namespace tavrel

#endif
