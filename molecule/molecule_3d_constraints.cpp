/*
 * Stores the geometric features and limits attached to a query molecule and tests them against the
 * coordinates of a target molecule. Features form a graph by index: a feature names others by
 * their position in the store, while atom points and a sphere's allowed list name atoms directly.
 * Copying to another molecule and deleting atoms both go through _buildSub, which renumbers the
 * two sorts of reference and drops features that lost one they need. The checker walks the store,
 * evaluates the referenced points, lines and planes recursively into caches, and answers false at
 * the first broken limit; geometry too degenerate to measure throws instead. Marking follows the
 * same references without coordinates, to find the query atoms behind angles, distances and
 * spheres.
 */
#include "molecule/molecule_3d_constraints.h"

#include <math.h>

#include "foundation/auto_ptr.h"
#include "foundation/best_fit.h"
#include "molecule/base_molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(Molecule3dConstraints, "molecule 3d constraints")

using C3d = Molecule3dConstraints;

namespace
{
   // Angles here are in radians; this constant gives the supplement of an angle between two lines
   // or two planes.
   const float kPi = 3.14159265358979323846f;
}

// --- feature kinds -----------------------------------------------------------

C3d::Base::Base(int type_) : type(type_)
{
}

C3d::Base::~Base()
{
}

// With both bounds at zero, a three-point or dihedral angle passes only when it is exactly zero,
// so a creator has to set the bounds as well as the ids.
C3d::AngleBase::AngleBase(int type_) : Base(type_), bottom(0), top(0)
{
}

C3d::DistanceBase::DistanceBase(int type_) : Base(type_), bottom(0), top(0)
{
}

// The type passed to Base is the only thing the switches below look at before a static_cast, so
// each constructor must pass the tag of its own kind. The index of -1 means not set yet; it is
// used as an array index later without a check, so it must be filled in before the feature is
// copied, checked or marked.
C3d::PointByAtom::PointByAtom() : Base(POINT_ATOM), atom_idx(-1)
{
}

C3d::PointByDistance::PointByDistance() : Base(POINT_DISTANCE), beg_id(-1), end_id(-1), distance(0)
{
}

C3d::PointByPercentage::PointByPercentage() : Base(POINT_PERCENTAGE), beg_id(-1), end_id(-1), percentage(0)
{
}

C3d::PointByNormale::PointByNormale() : Base(POINT_NORMALE), org_id(-1), norm_id(-1), distance(0)
{
}

// The point list starts empty, and the checker throws on a centroid that is still empty when it is
// evaluated.
C3d::Centroid::Centroid() : Base(POINT_CENTROID)
{
}

C3d::Normale::Normale() : Base(LINE_NORMALE), org_id(-1), plane_id(-1)
{
}

// The deviation limit of 0 still lets a perfect fit pass, because check adds a small tolerance to
// it.
C3d::BestFitLine::BestFitLine() : Base(LINE_BEST_FIT), max_deviation(0)
{
}

C3d::BestFitPlane::BestFitPlane() : Base(PLANE_BEST_FIT), max_deviation(0)
{
}

C3d::PlaneByPoint::PlaneByPoint() : Base(PLANE_POINT_LINE), point_id(-1), line_id(-1)
{
}

C3d::AngleByPoints::AngleByPoints() : AngleBase(ANGLE_3POINTS), point1_id(-1), point2_id(-1), point3_id(-1)
{
}

C3d::AngleByLines::AngleByLines() : AngleBase(ANGLE_2LINES), line1_id(-1), line2_id(-1)
{
}

C3d::AngleByPlanes::AngleByPlanes() : AngleBase(ANGLE_2PLANES), plane1_id(-1), plane2_id(-1)
{
}

C3d::AngleDihedral::AngleDihedral()
    : AngleBase(ANGLE_DIHEDRAL), point1_id(-1), point2_id(-1), point3_id(-1), point4_id(-1)
{
}

C3d::DistanceByPoints::DistanceByPoints() : DistanceBase(DISTANCE_2POINTS), beg_id(-1), end_id(-1)
{
}

C3d::DistanceByLine::DistanceByLine() : DistanceBase(DISTANCE_POINT_LINE), point_id(-1), line_id(-1)
{
}

C3d::DistanceByPlane::DistanceByPlane() : DistanceBase(DISTANCE_POINT_PLANE), point_id(-1), plane_id(-1)
{
}

// A radius of 0 makes the sphere harmless until it is set: the checker's limit then becomes
// slightly negative, and no distance lies below it.
C3d::ExclusionSphere::ExclusionSphere() : Base(EXCLUSION_SPHERE), center_id(-1), radius(0), ignore_unbonded(false)
{
}

// --- the store ---------------------------------------------------------------

Molecule3dConstraints::Molecule3dConstraints(QueryMolecule &mol) : _mol(mol)
{
}

Molecule3dConstraints::~Molecule3dConstraints()
{
}

// Adds one point feature per atom, in vertex order, after whatever the store already holds. In an
// empty store the feature id equals the atom index only while the molecule has no holes: atoms 0,
// 2 and 3 get the ids 0, 1 and 2.
void Molecule3dConstraints::init()
{
   for (int i = _mol.vertexBegin(); i != _mol.vertexEnd(); i = _mol.vertexNext(i))
   {
      // The pointer stays guarded until the array has accepted it, so a failure inside add does
      // not leak the feature; release then leaves the array as the sole owner.
      AutoPtr<PointByAtom> point(new PointByAtom());
      point->atom_idx = i;
      _constraints.add(point.get());
      point.release();
   }
}

// The store becomes the owner of the feature, whose id is the store's size before the call.
// Features it refers to should already be in the store, since _buildSub drops a feature that
// refers forward.
void Molecule3dConstraints::add(Base *feature)
{
   _constraints.add(feature);
}

// Ids are dense positions from 0 to size - 1, so begin, end and next amount to plain counting.
int Molecule3dConstraints::begin() const
{
   return 0;
}

int Molecule3dConstraints::end() const
{
   return _constraints.size();
}

int Molecule3dConstraints::next(int idx) const
{
   return idx + 1;
}

// The reference lasts only as long as the stored object: clear and removeAtoms both discard the
// objects, and removeAtoms also renumbers the ids.
const Molecule3dConstraints::Base &Molecule3dConstraints::at(int idx) const
{
   return *_constraints[idx];
}

void Molecule3dConstraints::clear()
{
   _constraints.clear();
}

// Tells whether the store holds anything that check can answer false for. Atom points, derived
// points, normals and planes through a point and a line only serve other features, so a store
// filled by init alone gives false.
bool Molecule3dConstraints::haveConstraints() const
{
   for (int i = begin(); i != end(); i = next(i))
   {
      // The comparison depends on the numeric order of the type values: angles, distances and the
      // sphere have to lie between ANGLE_3POINTS and EXCLUSION_SPHERE. markUsedAtoms uses the same
      // range, so a new kind of limit must fall inside it or be handled in both places.
      int type = at(i).type;
      if (type == LINE_BEST_FIT || type == PLANE_BEST_FIT || (type >= ANGLE_3POINTS && type <= EXCLUSION_SPHERE))
         return true;
   }
   return false;
}

// Appends the surviving features of the other store without clearing this one or merging
// duplicates. The mapping is indexed by the other molecule's atoms and gives the atom here, or a
// negative value for an atom that was left out.
void Molecule3dConstraints::buildOnSubmolecule(const Molecule3dConstraints &other, const int *mapping)
{
   _buildSub(_constraints, other._constraints, mapping);
}

// The mapping takes old atom indices to new ones, negative for removed atoms. Every survivor is a
// fresh object with a new id, so ids and references obtained before the call no longer hold.
void Molecule3dConstraints::removeAtoms(const int *mapping)
{
   // A separate array is needed because _buildSub only appends; building straight into
   // _constraints would leave the old features in front of the new ones. It also keeps the store
   // unchanged if _buildSub throws, since the old features are cleared only afterwards.
   PtrArray<Base> kept;

   _buildSub(kept, _constraints, mapping);

   _constraints.clear();
   for (int i = 0; i < kept.size(); i++)
   {
      // For a moment both arrays hold the pointer; the release that follows stops kept from
      // deleting the feature when it goes out of scope.
      _constraints.add(kept[i]);
      kept.release(i);
   }
}

namespace
{
   // Maps every id of a point list; false at the first one that is gone.
   bool mapIds(const Array<int> &ids, const Array<int> &cmapping, Array<int> &out)
   {
      for (int i = 0; i < ids.size(); i++)
      {
         // A negative entry stands for a feature that was dropped or has not been reached yet. On
         // failure the output keeps the ids mapped so far, so the caller has to discard it; an
         // empty list succeeds and stays empty.
         int id = cmapping[ids[i]];
         if (id < 0)
            return false;
         out.push(id);
      }
      return true;
   }

   // Two references mapped at once; false when either feature is gone.
   bool mapPair(const Array<int> &cmapping, int a, int b, int &new_a, int &new_b)
   {
      // Both outputs are written even when the answer is false, so the callers throw away the
      // object they were writing into.
      new_a = cmapping[a];
      new_b = cmapping[b];
      return new_a >= 0 && new_b >= 0;
   }

   // A template, because angles and distances keep their bounds in two separate base types that
   // merely use the same member names.
   template <typename T> void copyBounds(const T &src, T &dst)
   {
      dst.bottom = src.bottom;
      dst.top = src.top;
   }

   // The source feature as it reads in the target, or null when it loses an
   // atom or a referenced feature.
   C3d::Base *carryOver(const C3d::Base &feature, const Array<int> &cmapping, const int *mapping)
   {
      switch (feature.type)
      {
      case C3d::POINT_ATOM: {
         const auto &src = static_cast<const C3d::PointByAtom &>(feature);
         // This is the step where the fate of atoms enters the feature graph: a point uses the
         // atom mapping, and features built on points learn of a lost atom through cmapping.
         int a = mapping[src.atom_idx];
         if (a < 0)
            return nullptr;
         AutoPtr<C3d::PointByAtom> made(new C3d::PointByAtom());
         made->atom_idx = a;
         return made.release();
      }
      case C3d::POINT_DISTANCE: {
         const auto &src = static_cast<const C3d::PointByDistance &>(feature);
         // The object is created before the references are checked because mapPair writes directly
         // into it; the AutoPtr deletes it on the early return.
         AutoPtr<C3d::PointByDistance> made(new C3d::PointByDistance());
         if (!mapPair(cmapping, src.beg_id, src.end_id, made->beg_id, made->end_id))
            return nullptr;
         made->distance = src.distance;
         return made.release();
      }
      case C3d::POINT_PERCENTAGE: {
         const auto &src = static_cast<const C3d::PointByPercentage &>(feature);
         AutoPtr<C3d::PointByPercentage> made(new C3d::PointByPercentage());
         if (!mapPair(cmapping, src.beg_id, src.end_id, made->beg_id, made->end_id))
            return nullptr;
         made->percentage = src.percentage;
         return made.release();
      }
      case C3d::POINT_NORMALE: {
         const auto &src = static_cast<const C3d::PointByNormale &>(feature);
         AutoPtr<C3d::PointByNormale> made(new C3d::PointByNormale());
         if (!mapPair(cmapping, src.org_id, src.norm_id, made->org_id, made->norm_id))
            return nullptr;
         made->distance = src.distance;
         return made.release();
      }
      case C3d::POINT_CENTROID: {
         const auto &src = static_cast<const C3d::Centroid &>(feature);
         AutoPtr<C3d::Centroid> made(new C3d::Centroid());
         // One lost point drops the whole centroid, as averaging the remaining points would
         // silently put it somewhere else.
         if (!mapIds(src.point_ids, cmapping, made->point_ids))
            return nullptr;
         return made.release();
      }
      case C3d::LINE_NORMALE: {
         const auto &src = static_cast<const C3d::Normale &>(feature);
         AutoPtr<C3d::Normale> made(new C3d::Normale());
         if (!mapPair(cmapping, src.org_id, src.plane_id, made->org_id, made->plane_id))
            return nullptr;
         return made.release();
      }
      case C3d::LINE_BEST_FIT: {
         const auto &src = static_cast<const C3d::BestFitLine &>(feature);
         AutoPtr<C3d::BestFitLine> made(new C3d::BestFitLine());
         // The fit is likewise kept whole or not at all; with fewer points it would be a different
         // line measured against the same limit.
         if (!mapIds(src.point_ids, cmapping, made->point_ids))
            return nullptr;
         made->max_deviation = src.max_deviation;
         return made.release();
      }
      case C3d::PLANE_BEST_FIT: {
         const auto &src = static_cast<const C3d::BestFitPlane &>(feature);
         AutoPtr<C3d::BestFitPlane> made(new C3d::BestFitPlane());
         if (!mapIds(src.point_ids, cmapping, made->point_ids))
            return nullptr;
         made->max_deviation = src.max_deviation;
         return made.release();
      }
      case C3d::PLANE_POINT_LINE: {
         const auto &src = static_cast<const C3d::PlaneByPoint &>(feature);
         AutoPtr<C3d::PlaneByPoint> made(new C3d::PlaneByPoint());
         if (!mapPair(cmapping, src.point_id, src.line_id, made->point_id, made->line_id))
            return nullptr;
         return made.release();
      }
      case C3d::ANGLE_3POINTS: {
         const auto &src = static_cast<const C3d::AngleByPoints &>(feature);
         AutoPtr<C3d::AngleByPoints> made(new C3d::AngleByPoints());
         if (!mapPair(cmapping, src.point1_id, src.point2_id, made->point1_id, made->point2_id))
            return nullptr;
         // mapPair handles two ids at a time, so the third is mapped and tested on its own.
         made->point3_id = cmapping[src.point3_id];
         if (made->point3_id < 0)
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::ANGLE_2LINES: {
         const auto &src = static_cast<const C3d::AngleByLines &>(feature);
         AutoPtr<C3d::AngleByLines> made(new C3d::AngleByLines());
         if (!mapPair(cmapping, src.line1_id, src.line2_id, made->line1_id, made->line2_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::ANGLE_2PLANES: {
         const auto &src = static_cast<const C3d::AngleByPlanes &>(feature);
         AutoPtr<C3d::AngleByPlanes> made(new C3d::AngleByPlanes());
         if (!mapPair(cmapping, src.plane1_id, src.plane2_id, made->plane1_id, made->plane2_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::ANGLE_DIHEDRAL: {
         const auto &src = static_cast<const C3d::AngleDihedral &>(feature);
         AutoPtr<C3d::AngleDihedral> made(new C3d::AngleDihedral());
         if (!mapPair(cmapping, src.point1_id, src.point2_id, made->point1_id, made->point2_id) ||
             !mapPair(cmapping, src.point3_id, src.point4_id, made->point3_id, made->point4_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::DISTANCE_2POINTS: {
         const auto &src = static_cast<const C3d::DistanceByPoints &>(feature);
         AutoPtr<C3d::DistanceByPoints> made(new C3d::DistanceByPoints());
         if (!mapPair(cmapping, src.beg_id, src.end_id, made->beg_id, made->end_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::DISTANCE_POINT_LINE: {
         const auto &src = static_cast<const C3d::DistanceByLine &>(feature);
         AutoPtr<C3d::DistanceByLine> made(new C3d::DistanceByLine());
         if (!mapPair(cmapping, src.point_id, src.line_id, made->point_id, made->line_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::DISTANCE_POINT_PLANE: {
         const auto &src = static_cast<const C3d::DistanceByPlane &>(feature);
         AutoPtr<C3d::DistanceByPlane> made(new C3d::DistanceByPlane());
         if (!mapPair(cmapping, src.point_id, src.plane_id, made->point_id, made->plane_id))
            return nullptr;
         copyBounds(src, *made.get());
         return made.release();
      }
      case C3d::EXCLUSION_SPHERE: {
         // A sphere mixes two numberings: its center is a feature id and goes through cmapping,
         // while its allowed atoms are atom indices and go through mapping.
         const auto &src = static_cast<const C3d::ExclusionSphere &>(feature);
         int center = cmapping[src.center_id];
         if (center < 0)
            return nullptr;
         AutoPtr<C3d::ExclusionSphere> made(new C3d::ExclusionSphere());
         made->center_id = center;
         made->radius = src.radius;
         made->ignore_unbonded = src.ignore_unbonded;
         // a lost allowed atom only leaves the list: the sphere stays
         for (int i = 0; i < src.allowed_atoms.size(); i++)
         {
            int a = mapping[src.allowed_atoms[i]];
            if (a >= 0)
               made->allowed_atoms.push(a);
         }
         return made.release();
      }
      default:
         // An unknown type is an error rather than a dropped feature. Features appended to the
         // target before the throw remain there.
         throw C3d::Error("build on submolecule: unknown feature %d", feature.type);
      }
   }
} // namespace

// One pass in source order: a feature survives only when everything it
// refers to survived before it, so forward references drop their feature.
// Survivors are appended after what the target holds; their references are
// positions in the target.
void Molecule3dConstraints::_buildSub(PtrArray<Base> &target, const PtrArray<Base> &source, const int *mapping)
{
   TAVREL_POOL_LOCAL(Array<int>, cmapping);

   // fixed first: the source may be the target itself
   int count = source.size();

   // Filling with 0xFF bytes makes every entry -1, so a feature reads as gone until it has been
   // copied. Example: atom points 0, 1 and 2 and a distance between points 0 and 2, stored as
   // feature 3. If atom 1 is removed, an empty target gets the points as 0 and 1, cmapping reads
   // 0, -1, 1, and the distance becomes feature 2 with ends 0 and 1.
   cmapping.clear_resize(count);
   cmapping.fffill();

   for (int i = 0; i < count; i++)
   {
      AutoPtr<Base> made(carryOver(*source[i], cmapping, mapping));
      if (made.get() == nullptr)
         continue;
      // The id is recorded only after the append, as it is the position in the target. When the
      // target already held five features, the first survivor gets id 5.
      target.add(made.get());
      made.release();
      cmapping[i] = target.size() - 1;
   }
}

// --- the checker -------------------------------------------------------------

IMPL_ERROR(Molecule3dConstraintsChecker, "molecule 3d constraints checker")

Molecule3dConstraintsChecker::Molecule3dConstraintsChecker(const Molecule3dConstraints &constraints)
    : _constraints(constraints), TAVREL_POOL_MEMBER_INIT(_cache_v), TAVREL_POOL_MEMBER_INIT(_cache_l),
      TAVREL_POOL_MEMBER_INIT(_cache_p), _target(nullptr), _mapping(nullptr), _to_mark(nullptr), _mark_value(0),
      TAVREL_POOL_MEMBER_INIT(_cache_mark)
{
}

Molecule3dConstraintsChecker::~Molecule3dConstraintsChecker()
{
}

// The id must belong to a point kind; a line or plane would be evaluated into another cache and
// not be found in this one. The result is returned by value, so callers can keep it while further
// evaluations insert into the cache.
Vec3f Molecule3dConstraintsChecker::_getPoint(int idx)
{
   _cache(idx);
   return _cache_v.at(idx);
}

Line3f Molecule3dConstraintsChecker::_getLine(int idx)
{
   _cache(idx);
   return _cache_l.at(idx);
}

Plane3f Molecule3dConstraintsChecker::_getPlane(int idx)
{
   _cache(idx);
   return _cache_p.at(idx);
}

// Evaluates one point, line or plane by first fetching what it refers to through _getPoint,
// _getLine and _getPlane, which call back here. A feature shared by several limits is thus
// computed once per check. The entry is inserted only after its references are done, so the
// references must not form a cycle.
void Molecule3dConstraintsChecker::_cache(int idx)
{
   // All kinds share one id sequence and the kind is not known yet, so each of the three caches is
   // asked.
   if (_cache_v.find(idx) != -1 || _cache_l.find(idx) != -1 || _cache_p.find(idx) != -1)
      return;

   const C3d::Base &feature = _constraints.at(idx);

   switch (feature.type)
   {
   case C3d::POINT_ATOM: {
      const auto &f = static_cast<const C3d::PointByAtom &>(feature);
      // The mapping goes from query atom to target atom and is used here without a test, so every
      // atom point that a limit reaches must be mapped.
      Vec3f p = _target->getAtomXyz(_mapping[f.atom_idx]);
      _cache_v.insert(idx, p);
      break;
   }
   case C3d::POINT_DISTANCE: {
      const auto &f = static_cast<const C3d::PointByDistance &>(feature);
      Vec3f beg = _getPoint(f.beg_id);
      Vec3f end = _getPoint(f.end_id);
      Vec3f dir, p;
      dir.diff(end, beg);
      if (!dir.normalize())
         throw Error("point-by-distance: degenerate case");
      // The point lies at the given distance from beg towards end, whatever the gap between them.
      // With beg at (0,0,0), end at (4,0,0) and distance 1 it is (1,0,0); a negative distance puts
      // it behind beg.
      p.copy(beg);
      p.addScaled(dir, f.distance);
      _cache_v.insert(idx, p);
      break;
   }
   case C3d::POINT_PERCENTAGE: {
      const auto &f = static_cast<const C3d::PointByPercentage &>(feature);
      Vec3f beg = _getPoint(f.beg_id);
      Vec3f end = _getPoint(f.end_id);
      Vec3f dir, p;
      dir.diff(end, beg);
      // The unit direction is not used afterwards; normalizing serves only to detect two
      // coincident points.
      if (!dir.normalize())
         throw Error("point-by-percentage: degenerate case");
      // The value is a fraction, not a number out of a hundred: 0.25 between (0,0,0) and (4,0,0)
      // gives (1,0,0). Values below 0 or above 1 land on the line outside the segment.
      p.scaled(beg, 1 - f.percentage);
      p.addScaled(end, f.percentage);
      _cache_v.insert(idx, p);
      break;
   }
   case C3d::POINT_NORMALE: {
      const auto &f = static_cast<const C3d::PointByNormale &>(feature);
      Vec3f p = _getPoint(f.org_id);
      Line3f norm = _getLine(f.norm_id);
      // Only the direction of the line matters here; the shift starts at the origin point, which
      // need not lie on the line.
      p.addScaled(norm.direction, f.distance);
      _cache_v.insert(idx, p);
      break;
   }
   case C3d::POINT_CENTROID: {
      const auto &f = static_cast<const C3d::Centroid &>(feature);
      int n = f.point_ids.size();
      // Rejecting an empty list also protects the division by n below.
      if (n < 1)
         throw Error("centroid: have %d points", n);
      Vec3f sum;
      for (int i = 0; i < n; i++)
         sum.add(_getPoint(f.point_ids[i]));
      sum.scale(1.f / n);
      _cache_v.insert(idx, sum);
      break;
   }
   case C3d::LINE_NORMALE: {
      const auto &f = static_cast<const C3d::Normale &>(feature);
      Plane3f plane = _getPlane(f.plane_id);
      Vec3f org = _getPoint(f.org_id);
      Line3f line;
      // The line is anchored at the foot of the point on the plane, so it passes through the point
      // itself and runs along the plane's normal.
      plane.projection(org, line.origin);
      line.direction.copy(plane.normal);
      _cache_l.insert(idx, line);
      break;
   }
   case C3d::LINE_BEST_FIT: {
      const auto &f = static_cast<const C3d::BestFitLine &>(feature);
      int n = f.point_ids.size();
      // Fewer than two points do not determine a line.
      if (n < 2)
         throw Error("best fit line: only %d points", n);
      TAVREL_POOL_LOCAL(Array<Vec3f>, points);
      points.clear();
      for (int i = 0; i < n; i++)
         points.push(_getPoint(f.point_ids[i]));
      Line3f line;
      line.bestFit(n, points.data(), nullptr);
      _cache_l.insert(idx, line);
      break;
   }
   case C3d::PLANE_BEST_FIT: {
      const auto &f = static_cast<const C3d::BestFitPlane &>(feature);
      int n = f.point_ids.size();
      // A plane needs at least three points. This counts them only, so it does not detect points
      // that lie on one line.
      if (n < 3)
         throw Error("best fit plane: only %d points", n);
      TAVREL_POOL_LOCAL(Array<Vec3f>, points);
      points.clear();
      for (int i = 0; i < n; i++)
         points.push(_getPoint(f.point_ids[i]));
      Plane3f plane;
      plane.bestFit(n, points.data(), nullptr);
      _cache_p.insert(idx, plane);
      break;
   }
   case C3d::PLANE_POINT_LINE: {
      const auto &f = static_cast<const C3d::PlaneByPoint &>(feature);
      Vec3f p = _getPoint(f.point_id);
      Line3f line = _getLine(f.line_id);
      Plane3f plane;
      // a point on its line spans no plane
      if (!plane.byPointAndLine(p, line))
         throw Error("plane by point: degenerate case");
      _cache_p.insert(idx, plane);
      break;
   }
   default:
      // Angles, distances and spheres have no position of their own, so a feature that refers to
      // one of them as a point, line or plane ends up here.
      throw Error("unknown constraint type %d", feature.type);
   }
}

// The distance itself is not cached, only the points, lines and planes it is measured between.
float Molecule3dConstraintsChecker::_getDistance(int idx)
{
   const C3d::Base &feature = _constraints.at(idx);

   switch (feature.type)
   {
   case C3d::DISTANCE_2POINTS: {
      const auto &f = static_cast<const C3d::DistanceByPoints &>(feature);
      Vec3f beg = _getPoint(f.beg_id);
      Vec3f end = _getPoint(f.end_id);
      return Vec3f::dist(beg, end);
   }
   case C3d::DISTANCE_POINT_LINE: {
      const auto &f = static_cast<const C3d::DistanceByLine &>(feature);
      Line3f line = _getLine(f.line_id);
      Vec3f p = _getPoint(f.point_id);
      return line.distFromPoint(p);
   }
   case C3d::DISTANCE_POINT_PLANE: {
      const auto &f = static_cast<const C3d::DistanceByPlane &>(feature);
      Plane3f plane = _getPlane(f.plane_id);
      Vec3f p = _getPoint(f.point_id);
      return plane.distFromPoint(p);
   }
   default:
      throw Error("get distance: bad constraint type %d", feature.type);
   }
}

// Returns the angle in radians. For lines and planes the result depends on which way the direction
// or normal happens to point; check makes up for that by also trying the supplement.
float Molecule3dConstraintsChecker::_getAngle(int idx)
{
   const C3d::Base &feature = _constraints.at(idx);
   float angle = 0;

   switch (feature.type)
   {
   case C3d::ANGLE_3POINTS: {
      const auto &f = static_cast<const C3d::AngleByPoints &>(feature);
      Vec3f p1 = _getPoint(f.point1_id);
      Vec3f p2 = _getPoint(f.point2_id);
      Vec3f p3 = _getPoint(f.point3_id);
      Vec3f a, b;
      // Both arms start at point2, which is the vertex. Points (1,0,0), (0,0,0) and (0,1,0) give a
      // right angle, about 1.5708.
      a.diff(p1, p2);
      b.diff(p3, p2);
      if (!Vec3f::angle(a, b, angle))
         throw Error("angle by points: degerenate");
      return angle;
   }
   case C3d::ANGLE_2LINES: {
      const auto &f = static_cast<const C3d::AngleByLines &>(feature);
      Line3f l1 = _getLine(f.line1_id);
      Line3f l2 = _getLine(f.line2_id);
      if (!Vec3f::angle(l1.direction, l2.direction, angle))
         throw Error("angle by lines: degerenate");
      return angle;
   }
   case C3d::ANGLE_2PLANES: {
      const auto &f = static_cast<const C3d::AngleByPlanes &>(feature);
      Plane3f p1 = _getPlane(f.plane1_id);
      Plane3f p2 = _getPlane(f.plane2_id);
      if (!Vec3f::angle(p1.normal, p2.normal, angle))
         throw Error("angle by planes: degerenate");
      return angle;
   }
   case C3d::ANGLE_DIHEDRAL: {
      const auto &f = static_cast<const C3d::AngleDihedral &>(feature);
      Vec3f p1 = _getPoint(f.point1_id);
      Vec3f p2 = _getPoint(f.point2_id);
      Vec3f p3 = _getPoint(f.point3_id);
      Vec3f p4 = _getPoint(f.point4_id);
      Vec3f a, b, axis;
      // Both arms point towards the axis, from point1 to point2 and from point4 to point3. Because
      // they are taken the same way round, outer points on the same side give 0 and on opposite
      // sides give pi.
      a.diff(p2, p1);
      b.diff(p3, p4);
      axis.diff(p2, p3);
      // The axis must have unit length, or the subtraction below would not remove exactly the part
      // of each arm that runs along it.
      if (!axis.normalize())
         throw Error("dihedral angle: degenerate axis");
      // only what the arms do around the axis counts; the sign is lost
      a.addScaled(axis, -Vec3f::dot(a, axis));
      // When an outer point lies on the axis line, practically nothing of its arm is left here and
      // the angle is undefined.
      b.addScaled(axis, -Vec3f::dot(b, axis));
      if (!Vec3f::angle(a, b, angle))
         throw Error("dihedral angle: degenerate");
      return angle;
   }
   default:
      throw Error("get angle: bad constraint type %d", feature.type);
   }
}

// Every atom of the target is tested, including those the query is mapped to. An atom used as the
// center is at distance 0, so it normally has to be listed as allowed or the sphere rejects the
// match.
bool Molecule3dConstraintsChecker::_checkSphere(const C3d::ExclusionSphere &sphere)
{
   Vec3f center = _getPoint(sphere.center_id);
   BaseMolecule &target = *_target;

   TAVREL_POOL_LOCAL(Array<int>, allowed);
   // Sized by vertexEnd rather than by the atom count, because the flags are indexed by target
   // atom index and the indices may have gaps.
   allowed.clear_resize(target.vertexEnd());
   allowed.zerofill();

   for (int i = 0; i < sphere.allowed_atoms.size(); i++)
   {
      // the matcher need not keep allowed atoms in the embedding
      int t = _mapping[sphere.allowed_atoms[i]];
      if (t >= 0)
         allowed[t] = 1;
   }

   // The small reduction lets an atom exactly on the surface pass in spite of rounding: for radius
   // 3 only distances below about 2.999999 count as inside.
   float limit = sphere.radius - 1e-6f;

   for (int t = target.vertexBegin(); t != target.vertexEnd(); t = target.vertexNext(t))
   {
      if (allowed[t] != 0)
         continue;
      // An atom without any bond in the target, such as a lone ion, is skipped when the sphere
      // asks for it.
      if (sphere.ignore_unbonded && target.getVertex(t).degree() == 0)
         continue;
      if (Vec3f::dist(target.getAtomXyz(t), center) < limit)
         return false;
   }
   return true;
}

// Returns true when every limit holds for this mapping, and also when there are none. The mapping
// is indexed by query atom and is only borrowed, so it must stay valid during the call.
bool Molecule3dConstraintsChecker::check(BaseMolecule &target, const int *mapping)
{
   // Cached geometry belongs to one target and one mapping; keeping it from an earlier call would
   // test the new embedding with old coordinates.
   _cache_l.clear();
   _cache_p.clear();
   _cache_v.clear();
   _cache_mark.clear();

   _target = &target;
   _mapping = mapping;

   for (int i = _constraints.begin(); i != _constraints.end(); i = _constraints.next(i))
   {
      const C3d::Base &feature = _constraints.at(i);

      switch (feature.type)
      {
      case C3d::LINE_BEST_FIT: {
         const auto &f = static_cast<const C3d::BestFitLine &>(feature);
         Line3f line = _getLine(i);
         float sum = 0;
         for (int k = 0; k < f.point_ids.size(); k++)
         {
            float d = line.distFromPoint(_getPoint(f.point_ids[k]));
            // The sum is neither averaged nor square-rooted. Three points 0.1, 0.2 and 0.1 away
            // give 0.01 + 0.04 + 0.01 = 0.06, which passes a limit of 0.06 and fails one of 0.05.
            // More points therefore make the same limit stricter.
            sum += d * d;
         }
         // the bound is on the sum of squares itself
         if (sum > f.max_deviation + 1e-6f)
            return false;
         break;
      }
      case C3d::PLANE_BEST_FIT: {
         const auto &f = static_cast<const C3d::BestFitPlane &>(feature);
         Plane3f plane = _getPlane(i);
         float sum = 0;
         for (int k = 0; k < f.point_ids.size(); k++)
         {
            float d = plane.distFromPoint(_getPoint(f.point_ids[k]));
            sum += d * d;
         }
         // As for the line, the small tolerance keeps rounding from failing an exact fit whose
         // limit is 0.
         if (sum > f.max_deviation + 1e-6f)
            return false;
         break;
      }
      case C3d::ANGLE_3POINTS:
      case C3d::ANGLE_DIHEDRAL: {
         const auto &f = static_cast<const C3d::AngleBase &>(feature);
         float angle = _getAngle(i);
         // Both bounds are inclusive and, unlike the best-fit limits, have no rounding tolerance.
         if (angle < f.bottom || angle > f.top)
            return false;
         break;
      }
      case C3d::ANGLE_2LINES:
      case C3d::ANGLE_2PLANES: {
         // a line's direction and a plane's normal have no orientation
         const auto &f = static_cast<const C3d::AngleBase &>(feature);
         float angle = _getAngle(i);
         // Reversing one direction turns the angle into pi minus it, so either value may satisfy
         // the bounds. With bounds 0 to 0.5, a measured 3.0 has the supplement 0.1416 and passes.
         float other = kPi - angle;
         bool inside = angle >= f.bottom && angle <= f.top;
         bool inside_other = other >= f.bottom && other <= f.top;
         if (!inside && !inside_other)
            return false;
         break;
      }
      case C3d::DISTANCE_2POINTS:
      case C3d::DISTANCE_POINT_LINE:
      case C3d::DISTANCE_POINT_PLANE: {
         const auto &f = static_cast<const C3d::DistanceBase &>(feature);
         float d = _getDistance(i);
         // The range is closed at both ends, again without tolerance.
         if (d < f.bottom || d > f.top)
            return false;
         break;
      }
      case C3d::EXCLUSION_SPHERE:
         if (!_checkSphere(static_cast<const C3d::ExclusionSphere &>(feature)))
            return false;
         break;
      default:
         // points, lines and planes count only through the tests using them
         break;
      }
   }
   return true;
}

// Writes value into marks at the index of each query atom that an angle, distance or sphere
// depends on. Other entries are left alone, so the caller must initialize the array. No target or
// mapping is needed, so this can run before any check.
void Molecule3dConstraintsChecker::markUsedAtoms(int *marks, int value)
{
   _to_mark = marks;
   _mark_value = value;
   // Without this, a second call with another array would skip the features visited by the first
   // one and leave their atoms unmarked.
   _cache_mark.clear();

   for (int i = _constraints.begin(); i != _constraints.end(); i = _constraints.next(i))
   {
      int type = _constraints.at(i).type;
      if (type >= C3d::ANGLE_3POINTS && type <= C3d::EXCLUSION_SPHERE)
         _mark(i);
   }
}

// Walks the references depth first down to atom points. The feature is recorded before its
// references are followed, so one reached by several paths is walked once.
void Molecule3dConstraintsChecker::_mark(int idx)
{
   if (_cache_mark.find(idx) != -1)
      return;
   _cache_mark.insert(idx);

   const C3d::Base &feature = _constraints.at(idx);

   switch (feature.type)
   {
   case C3d::POINT_ATOM:
      // Atom points are the leaves of the walk, the one place where marks is written; the index is
      // an atom of the query, not a feature id.
      _to_mark[static_cast<const C3d::PointByAtom &>(feature).atom_idx] = _mark_value;
      break;
   case C3d::POINT_DISTANCE: {
      const auto &f = static_cast<const C3d::PointByDistance &>(feature);
      _mark(f.beg_id);
      _mark(f.end_id);
      break;
   }
   case C3d::POINT_PERCENTAGE: {
      const auto &f = static_cast<const C3d::PointByPercentage &>(feature);
      _mark(f.beg_id);
      _mark(f.end_id);
      break;
   }
   // A shifted point depends on its normal too, so the walk goes on through that line to the plane
   // and the atoms defining it.
   case C3d::POINT_NORMALE: {
      const auto &f = static_cast<const C3d::PointByNormale &>(feature);
      _mark(f.org_id);
      _mark(f.norm_id);
      break;
   }
   case C3d::POINT_CENTROID: {
      const auto &f = static_cast<const C3d::Centroid &>(feature);
      for (int i = 0; i < f.point_ids.size(); i++)
         _mark(f.point_ids[i]);
      break;
   }
   case C3d::LINE_NORMALE: {
      const auto &f = static_cast<const C3d::Normale &>(feature);
      _mark(f.plane_id);
      _mark(f.org_id);
      break;
   }
   case C3d::LINE_BEST_FIT: {
      const auto &f = static_cast<const C3d::BestFitLine &>(feature);
      for (int i = 0; i < f.point_ids.size(); i++)
         _mark(f.point_ids[i]);
      break;
   }
   case C3d::PLANE_BEST_FIT: {
      const auto &f = static_cast<const C3d::BestFitPlane &>(feature);
      for (int i = 0; i < f.point_ids.size(); i++)
         _mark(f.point_ids[i]);
      break;
   }
   case C3d::PLANE_POINT_LINE: {
      const auto &f = static_cast<const C3d::PlaneByPoint &>(feature);
      _mark(f.point_id);
      _mark(f.line_id);
      break;
   }
   case C3d::ANGLE_3POINTS: {
      const auto &f = static_cast<const C3d::AngleByPoints &>(feature);
      _mark(f.point1_id);
      _mark(f.point2_id);
      _mark(f.point3_id);
      break;
   }
   case C3d::ANGLE_2LINES: {
      const auto &f = static_cast<const C3d::AngleByLines &>(feature);
      _mark(f.line1_id);
      _mark(f.line2_id);
      break;
   }
   case C3d::ANGLE_2PLANES: {
      const auto &f = static_cast<const C3d::AngleByPlanes &>(feature);
      _mark(f.plane1_id);
      _mark(f.plane2_id);
      break;
   }
   case C3d::ANGLE_DIHEDRAL: {
      const auto &f = static_cast<const C3d::AngleDihedral &>(feature);
      _mark(f.point1_id);
      _mark(f.point2_id);
      _mark(f.point3_id);
      _mark(f.point4_id);
      break;
   }
   case C3d::DISTANCE_2POINTS: {
      const auto &f = static_cast<const C3d::DistanceByPoints &>(feature);
      _mark(f.beg_id);
      _mark(f.end_id);
      break;
   }
   case C3d::DISTANCE_POINT_LINE: {
      const auto &f = static_cast<const C3d::DistanceByLine &>(feature);
      _mark(f.line_id);
      _mark(f.point_id);
      break;
   }
   case C3d::DISTANCE_POINT_PLANE: {
      const auto &f = static_cast<const C3d::DistanceByPlane &>(feature);
      _mark(f.plane_id);
      _mark(f.point_id);
      break;
   }
   case C3d::EXCLUSION_SPHERE:
      // allowed atoms may stay unmapped
      _mark(static_cast<const C3d::ExclusionSphere &>(feature).center_id);
      break;
   default:
      // Unlike _cache, an unknown kind is passed over here and marks nothing.
      break;
   }
}

} // namespace tavrel
