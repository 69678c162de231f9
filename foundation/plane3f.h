#ifndef __plane3f_h__
#define __plane3f_h__

#include "foundation/vec3f.h"

namespace tavrel
{

struct Line3f;

// The points p with normal . p + d = 0; normal is a unit vector.
struct Plane3f
{
    Plane3f();

    Vec3f normal;
    float d;

    void copy(const Plane3f &other);

    float distFromPoint(const Vec3f &point) const;
    // Foot of the perpendicular from point.
    void projection(const Vec3f &point, Vec3f &proj) const;

    // The plane through point and line; false, plane unchanged, when point
    // lies on the line or the line has no direction.
    bool byPointAndLine(const Vec3f &point, const Line3f &line);

    // Least-squares plane through the points. err, when given, receives the
    // sum of the squared distances. False, plane unchanged, for no points.
    bool bestFit(int npoints, const Vec3f points[], float *err);
};

} // namespace tavrel

#endif
