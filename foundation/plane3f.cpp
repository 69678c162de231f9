/*
 * Measures distances to a plane, projects points onto it and builds it from a point and a line.
 */
#include "foundation/plane3f.h"

#include <math.h>

#include "foundation/line3f.h"

using namespace tavrel;

Plane3f::Plane3f() : normal(0.f, 0.f, 1.f), d(0.f)
{
}

void Plane3f::copy(const Plane3f &other)
{
    normal.copy(other.normal);
    d = other.d;
}

float Plane3f::distFromPoint(const Vec3f &point) const
{
    return fabsf(Vec3f::dot(normal, point) + d);
}

void Plane3f::projection(const Vec3f &point, Vec3f &proj) const
{
    // The unit normal makes k a signed distance: for the default plane and (0, 0, 5) it is 5, and
    // moving by -5 along the normal reaches the plane.
    float k = Vec3f::dot(normal, point) + d;
    Vec3f p(point);

    p.addScaled(normal, -k);
    proj.copy(p);
}

bool Plane3f::byPointAndLine(const Vec3f &point, const Line3f &line)
{
    Vec3f diff, n;

    diff.diff(point, line.origin);
    n.cross(diff, line.direction);

    // A zero cross product has no direction; returning before the assignments leaves the plane as
    // it was.
    if (!n.normalize())
        return false;

    normal.copy(n);
    d = -Vec3f::dot(normal, line.origin);
    return true;
}
