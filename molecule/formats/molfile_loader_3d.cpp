/*
 * Reads one 3D feature of a V2000 query and stores it as a spatial constraint or as a set of fixed
 * atoms. _read3dFeature2000 takes the feature type from the line it is given, then reads the data
 * line that follows and, for features with a list, one more line through _read3dList. Points and
 * features share one numbering, which grows as features are added to spatial_constraints, so they
 * have to be read in file order. Both readers refill the shared _buf, which makes the order of
 * reads inside a case matter.
 */
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

namespace
{
   using C3d = Molecule3dConstraints;

   const double PI = 3.141592653589793;

   // The product is formed in double and narrowed once at the end: 90 degrees gives about 1.5708.
   float _radians(float degrees)
   {
      return (float)(degrees * (PI / 180.0));
   }
} // namespace

int MolfileLoader::_read3dIdentifier(BufferScanner &data, int limit)
{
   // Takes three columns and turns the file's 1-based number into a zero-based index: with a limit
   // of 12, "  5" returns 4, while 0 and 13 throw. The caller picks the limit: points and features
   // together, or atoms alone.
   int id = data.readIntFix(3);
   if (id < 1 || id > limit)
      throw Error("M  $3D: identifier %d is out of range (1 to %d)", id, limit);
   return id - 1;
}

// A list line of count 3-column identifiers after the six columns of "M  $3D".
void MolfileLoader::_read3dList(int count, int limit, Array<int> &out)
{
   _scanner.readLine(_buf, true);
   // The text in _buf is followed by a terminating zero, so its length is one less than size().
   BufferScanner list(_buf.data(), _buf.size() - 1);
   list.skip(6);
   // The length is tested before the loop, so a short line throws before out has received
   // anything: 4 identifiers need 12 characters after the prefix. out is appended to, not cleared.
   if ((long long)count * 3 > list.length() - list.tell())
      throw Error("M  $3D: %d identifiers announced, the line holds fewer", count);
   for (int k = 0; k < count; k++)
      out.push(_read3dIdentifier(list, limit));
}

void MolfileLoader::_read3dFeature2000(BufferScanner &line)
{
   // Needs a query molecule, as _qmol is used without a test. On entry line has to stand at the
   // three columns of the type.
   C3d &constraints = _qmol->spatial_constraints;
   // Has to come before known is taken, so that the first feature can already refer to what init()
   // puts in.
   if (constraints.end() == 0)
      constraints.init();

   int type = line.readIntFix(3);
   // features refer to the atoms' points and to the features before them
   int known = constraints.end();

   // Of the types let through, -17 is the only one without its own case, so default below can
   // stand for it.
   if (type > -1 || type < -17)
      throw Error("unknown 3D feature in createFromMolfile: %d", type);

   _scanner.readLine(_buf, true);
   BufferScanner data(_buf.data(), _buf.size() - 1);
   data.skip(6);

   switch (type)
   {
   case -1: {
      // AutoPtr owns the feature until release() passes it on, so a throw from a bad identifier
      // does not leak it. known was taken before add(), so a feature cannot name itself.
      AutoPtr<C3d::PointByDistance> f(new C3d::PointByDistance());
      f->beg_id = _read3dIdentifier(data, known);
      f->end_id = _read3dIdentifier(data, known);
      f->distance = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -2: {
      AutoPtr<C3d::PointByPercentage> f(new C3d::PointByPercentage());
      f->beg_id = _read3dIdentifier(data, known);
      f->end_id = _read3dIdentifier(data, known);
      f->percentage = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -3: {
      AutoPtr<C3d::PointByNormale> f(new C3d::PointByNormale());
      f->org_id = _read3dIdentifier(data, known);
      f->norm_id = _read3dIdentifier(data, known);
      f->distance = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -4: {
      AutoPtr<C3d::BestFitLine> f(new C3d::BestFitLine());
      int n = data.readIntFix(3);
      // Two distinct points fix a line, so fewer are refused; the plane of -5 asks for three in
      // the same way.
      if (n < 2)
         throw Error("invalid points amount in M $3D-4 feature");
      // Must be read before _read3dList, which overwrites _buf, the buffer that data was built on.
      f->max_deviation = data.readFloatFix(10);
      _read3dList(n, known, f->point_ids);
      constraints.add(f.release());
      break;
   }
   case -5: {
      AutoPtr<C3d::BestFitPlane> f(new C3d::BestFitPlane());
      int n = data.readIntFix(3);
      if (n < 3)
         throw Error("invalid points amount in M $3D-5 feature");
      f->max_deviation = data.readFloatFix(10);
      _read3dList(n, known, f->point_ids);
      constraints.add(f.release());
      break;
   }
   case -6: {
      // the plane through a point and a line
      AutoPtr<C3d::PlaneByPoint> f(new C3d::PlaneByPoint());
      f->point_id = _read3dIdentifier(data, known);
      f->line_id = _read3dIdentifier(data, known);
      constraints.add(f.release());
      break;
   }
   case -7: {
      AutoPtr<C3d::Centroid> f(new C3d::Centroid());
      int n = data.readIntFix(3);
      if (n < 1)
         throw Error("invalid amount of points for centroid: %d", n);
      _read3dList(n, known, f->point_ids);
      constraints.add(f.release());
      break;
   }
   case -8: {
      AutoPtr<C3d::Normale> f(new C3d::Normale());
      // Here the plane comes first and the point second, the reverse of the order in -11.
      f->plane_id = _read3dIdentifier(data, known);
      f->org_id = _read3dIdentifier(data, known);
      constraints.add(f.release());
      break;
   }
   case -9: {
      AutoPtr<C3d::DistanceByPoints> f(new C3d::DistanceByPoints());
      f->beg_id = _read3dIdentifier(data, known);
      f->end_id = _read3dIdentifier(data, known);
      f->bottom = data.readFloatFix(10);
      f->top = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -10: {
      AutoPtr<C3d::DistanceByLine> f(new C3d::DistanceByLine());
      f->point_id = _read3dIdentifier(data, known);
      f->line_id = _read3dIdentifier(data, known);
      f->bottom = data.readFloatFix(10);
      f->top = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -11: {
      AutoPtr<C3d::DistanceByPlane> f(new C3d::DistanceByPlane());
      f->point_id = _read3dIdentifier(data, known);
      f->plane_id = _read3dIdentifier(data, known);
      f->bottom = data.readFloatFix(10);
      f->top = data.readFloatFix(10);
      constraints.add(f.release());
      break;
   }
   case -12: {
      AutoPtr<C3d::AngleByPoints> f(new C3d::AngleByPoints());
      f->point1_id = _read3dIdentifier(data, known);
      f->point2_id = _read3dIdentifier(data, known);
      f->point3_id = _read3dIdentifier(data, known);
      // Angle limits are degrees in the file and radians in the constraint: 180 is stored as about
      // 3.1416. Distances are kept as read.
      f->bottom = _radians(data.readFloatFix(10));
      f->top = _radians(data.readFloatFix(10));
      constraints.add(f.release());
      break;
   }
   case -13: {
      AutoPtr<C3d::AngleByLines> f(new C3d::AngleByLines());
      f->line1_id = _read3dIdentifier(data, known);
      f->line2_id = _read3dIdentifier(data, known);
      f->bottom = _radians(data.readFloatFix(10));
      f->top = _radians(data.readFloatFix(10));
      constraints.add(f.release());
      break;
   }
   case -14: {
      AutoPtr<C3d::AngleByPlanes> f(new C3d::AngleByPlanes());
      f->plane1_id = _read3dIdentifier(data, known);
      f->plane2_id = _read3dIdentifier(data, known);
      f->bottom = _radians(data.readFloatFix(10));
      f->top = _radians(data.readFloatFix(10));
      constraints.add(f.release());
      break;
   }
   case -15: {
      AutoPtr<C3d::AngleDihedral> f(new C3d::AngleDihedral());
      f->point1_id = _read3dIdentifier(data, known);
      f->point2_id = _read3dIdentifier(data, known);
      f->point3_id = _read3dIdentifier(data, known);
      f->point4_id = _read3dIdentifier(data, known);
      f->bottom = _radians(data.readFloatFix(10));
      f->top = _radians(data.readFloatFix(10));
      constraints.add(f.release());
      break;
   }
   case -16: {
      AutoPtr<C3d::ExclusionSphere> f(new C3d::ExclusionSphere());
      f->center_id = _read3dIdentifier(data, known);
      f->ignore_unbonded = data.readIntFix(3) != 0;
      int n = data.readIntFix(3);
      if (n < 0)
         throw Error("M  $3D: negative count %d", n);
      // Read ahead of the list for the same reason as max_deviation above. When n is 0 no list
      // line is read, and the next line of the file is left for the caller.
      f->radius = data.readFloatFix(10);
      // allowed atoms are atoms of the query, not features
      if (n > 0)
         _read3dList(n, _atoms_num, f->allowed_atoms);
      constraints.add(f.release());
      break;
   }
   default: { // -17
      int n = data.readIntFix(3);
      if (n < 0)
         throw Error("M  $3D: negative count %d", n);
      // Nothing is added to constraints here, so the identifiers of later features do not shift.
      // The atoms are appended to those already in fixed_atoms.
      _read3dList(n, _atoms_num, _qmol->fixed_atoms);
      break;
   }
   }
}

} // namespace tavrel
