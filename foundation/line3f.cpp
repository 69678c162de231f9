/*
 * Default setup, copying and point distance for a line; a new line is the z axis.
 */
#include "foundation/line3f.h"

using namespace tavrel;

Line3f::Line3f() : origin(0.f, 0.f, 0.f), direction(0.f, 0.f, 1.f)
{
}

void Line3f::copy(const Line3f &other)
{
    origin.copy(other.origin);
    direction.copy(other.direction);
}

float Line3f::distFromPoint(const Vec3f &point) const
{
    Vec3f v;

    v.diff(point, origin);

    Vec3f perp;

    // Removes the part of v along direction; the dot product is its length only for a unit
    // direction.
    perp.scaled(direction, Vec3f::dot(direction, v));
    perp.diff(v, perp);
    return perp.length();
}
