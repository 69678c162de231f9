#ifndef __line3f_h__
#define __line3f_h__

#include "foundation/vec3f.h"

namespace tavrel
{

// Line through origin along direction; distances take the direction as a
// unit vector.
struct Line3f
{
    Line3f();

    Vec3f origin;
    Vec3f direction;

    void copy(const Line3f &other);

    float distFromPoint(const Vec3f &point) const;

    // Least-squares line through the points. err, when given, receives the
    // sum of the squared distances. False, line unchanged, for no points.
    bool bestFit(int npoints, const Vec3f points[], float *err);
};

} // namespace tavrel

#endif
