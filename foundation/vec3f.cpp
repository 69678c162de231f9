/*
 * Space vector operations that need a square root, trigonometry or a Transform3f. The in-place
 * transform methods pass this vector as the source of the matching three-operand method, and
 * rotate() builds a temporary transform and applies its rotation part. Nothing is kept between
 * calls apart from the zero constant defined here.
 */
#include "foundation/vec3f.h"

#include <math.h>

#include "foundation/transform3f.h"

using namespace tavrel;

namespace tavrel
{
// A const at namespace scope is local to its source file unless declared extern first, so the
// declaration in the header is what makes this one visible elsewhere.
const Vec3f VZero3f(0.f, 0.f, 0.f);
}

float Vec3f::length() const
{
    return sqrtf(lengthSqr());
}

bool Vec3f::normalize()
{
    float l = lengthSqr();

    // Tested on the squared length before any component changes; 1e-12 corresponds to a length of
    // 1e-6.
    if (l < 1e-12f)
        return false;

    l = sqrtf(l);
    x /= l;
    y /= l;
    z /= l;
    return true;
}

bool Vec3f::normalization(const Vec3f &v)
{
    float l = v.lengthSqr();

    if (l < 1e-12f)
        return false;

    l = sqrtf(l);
    x = v.x / l;
    y = v.y / l;
    z = v.z / l;
    return true;
}

void Vec3f::pointTransformation(const Vec3f &v, const Transform3f &t)
{
    // transformPoint() passes this vector as v, so the source is copied before x is overwritten.
    Vec3f a(v);

    x = a.x * t.m00 + a.y * t.m10 + a.z * t.m20 + t.m30;
    y = a.x * t.m01 + a.y * t.m11 + a.z * t.m21 + t.m31;
    z = a.x * t.m02 + a.y * t.m12 + a.z * t.m22 + t.m32;
}

void Vec3f::vectorTransformation(const Vec3f &v, const Transform3f &t)
{
    Vec3f a(v);

    x = a.x * t.m00 + a.y * t.m10 + a.z * t.m20;
    y = a.x * t.m01 + a.y * t.m11 + a.z * t.m21;
    z = a.x * t.m02 + a.y * t.m12 + a.z * t.m22;
}

void Vec3f::invVectorTransformation(const Vec3f &v, const Transform3f &t)
{
    Vec3f a(v);

    // Each component is the product with a row of t, where vectorTransformation() uses a column.
    // For an orthonormal rotation part the transpose is the inverse, so the two calls undo each
    // other up to rounding.
    x = a.x * t.m00 + a.y * t.m01 + a.z * t.m02;
    y = a.x * t.m10 + a.y * t.m11 + a.z * t.m12;
    z = a.x * t.m20 + a.y * t.m21 + a.z * t.m22;
}

void Vec3f::transformPoint(const Transform3f &t)
{
    pointTransformation(*this, t);
}

void Vec3f::transformVector(const Transform3f &t)
{
    vectorTransformation(*this, t);
}

void Vec3f::invTransformVector(const Transform3f &t)
{
    invVectorTransformation(*this, t);
}

void Vec3f::rotateX(float angle)
{
    float si = sinf(angle), co = cosf(angle);
    // Both new components are computed from the old y and z before either is stored.
    float ny = co * y - si * z;
    float nz = si * y + co * z;

    y = ny;
    z = nz;
}

void Vec3f::rotateY(float angle)
{
    float si = sinf(angle), co = cosf(angle);
    float nx = co * x + si * z;
    float nz = co * z - si * x;

    x = nx;
    z = nz;
}

void Vec3f::rotateZ(float angle)
{
    float si = sinf(angle), co = cosf(angle);
    float nx = co * x - si * y;
    float ny = si * x + co * y;

    x = nx;
    y = ny;
}

void Vec3f::rotate(const Vec3f &axis, float angle)
{
    Transform3f t;

    t.rotation(axis.x, axis.y, axis.z, angle);
    transformVector(t);
}

float Vec3f::dot(const Vec3f &a, const Vec3f &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Vec3f::distSqr(const Vec3f &a, const Vec3f &b)
{
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    float dz = b.z - a.z;

    return dx * dx + dy * dy + dz * dz;
}

float Vec3f::dist(const Vec3f &a, const Vec3f &b)
{
    return sqrtf(distSqr(a, b));
}

bool Vec3f::angle(const Vec3f &a, const Vec3f &b, float &res)
{
    float la = a.length();
    float lb = b.length();

    // Too short a vector has no usable direction, and the division below would fail for length 0.
    // res is left unwritten.
    if (la < 1e-6f || lb < 1e-6f)
        return false;

    float co = dot(a, b) / (la * lb);

    // Rounding can push the cosine of (anti)parallel vectors past 1 in
    // magnitude, where acos has no value.
    if (co > 1.f)
        co = 1.f;
    else if (co < -1.f)
        co = -1.f;

    res = acosf(co);
    return true;
}
