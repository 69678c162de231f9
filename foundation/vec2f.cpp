/*
 * Plane vector arithmetic that takes more than one simple expression per component: lengths,
 * turns, polar angles and segment tests. The turns all end in rotate(si, co), and the angle forms
 * only supply the sine and cosine. The two segment tests work independently: intersection() solves
 * for the crossing point, while segmentsIntersect() only compares signs of areas and accepts
 * touching ends. Nothing is kept between calls.
 */
#include "foundation/vec2f.h"

#include <math.h>

#include "foundation/vec3f.h"

using namespace tavrel;

namespace tavrel
{
IMPL_ERROR(Vec2f, "Vec2f")
}

float Vec2f::length() const
{
    return sqrtf(lengthSqr());
}

bool Vec2f::normalize()
{
    float l = lengthSqr();

    // The squared length is compared, so the limit corresponds to a length of 1e-6. The test comes
    // before the division, which would otherwise blow up on a zero vector.
    if (l < 1e-12f)
        return false;

    l = sqrtf(l);
    x /= l;
    y /= l;
    return true;
}

bool Vec2f::normalization(const Vec2f &v)
{
    float l = v.lengthSqr();

    if (l < 1e-12f)
        return false;

    l = sqrtf(l);
    x = v.x / l;
    y = v.y / l;
    return true;
}

void Vec2f::rotate(float si, float co)
{
    // x is overwritten before y is computed, so both formulas read the old values from a copy.
    // With si = 1 and co = 0, (1, 0) becomes (0, 1).
    Vec2f a(x, y);

    x = co * a.x - si * a.y;
    y = si * a.x + co * a.y;
}

void Vec2f::rotateL(float si, float co)
{
    // Turning by -a keeps the cosine and flips the sine.
    rotate(-si, co);
}

void Vec2f::rotate(float angle)
{
    rotate(sinf(angle), cosf(angle));
}

void Vec2f::rotateL(float angle)
{
    rotateL(sinf(angle), cosf(angle));
}

void Vec2f::rotateAroundSegmentEnd(const Vec2f &p, const Vec2f &c, float angle)
{
    Vec2f d;

    d.diff(p, c);
    d.rotate(angle);
    // d already holds the turned offset, so this vector may itself be p or c.
    sum(c, d);
}

float Vec2f::tiltAngle() const
{
    float l = length();

    if (l < 1e-6f)
        throw Error("zero length");

    // y == -0.0f compares equal to 0, so it takes the upper half as wanted
    if (y >= 0)
        return acosf(x / l);
    return -acosf(x / l);
}

float Vec2f::tiltAngle2() const
{
    float l = length();

    if (l < 1e-6f)
        throw Error("zero length");

    if (y >= 0)
        return acosf(x / l);
    // acosf gives only [0, pi], so directions below the x axis are taken from the full turn: (0,
    // -1) gives 2pi - pi/2, about 4.712.
    return 6.2831855f - acosf(x / l);
}

float Vec2f::distSqr(const Vec2f &a, const Vec2f &b)
{
    float dx = b.x - a.x;
    float dy = b.y - a.y;

    return dx * dx + dy * dy;
}

float Vec2f::dist(const Vec2f &a, const Vec2f &b)
{
    return sqrtf(distSqr(a, b));
}

float Vec2f::dot(const Vec2f &a, const Vec2f &b)
{
    return a.x * b.x + a.y * b.y;
}

float Vec2f::cross(const Vec2f &a, const Vec2f &b)
{
    return a.x * b.y - a.y * b.x;
}

void Vec2f::projectZ(Vec2f &v2, const Vec3f &v3)
{
    v2.x = v3.x;
    v2.y = v3.y;
}

float Vec2f::triangleArea(const Vec2f &a, const Vec2f &b, const Vec2f &c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

bool Vec2f::intersection(const Vec2f &a1, const Vec2f &a2, const Vec2f &b1, const Vec2f &b2, Vec2f &p)
{
    Vec2f r, s, q;

    r.diff(a2, a1);
    s.diff(b2, b1);
    q.diff(b1, a1);

    // Solves a1 + r * t = b1 + s * u. The determinant vanishes for parallel segments. For
    // (0,0)-(2,0) and (1,-1)-(1,1) it is -4, t and u are both 0.5, and p becomes (1, 0).
    float det = r.y * s.x - s.y * r.x;

    if (fabsf(det) < 1e-6f)
        return false;

    float t = (s.x * q.y - q.x * s.y) / det;

    if (fabsf(t) < 1e-6f || fabsf(t - 1.f) < 1e-6f)
        return false;

    float u = (r.x * q.y - q.x * r.y) / det;

    if (fabsf(u) < 1e-6f || fabsf(u - 1.f) < 1e-6f)
        return false;

    if (t < 0 || t > 1 || u < 0 || u > 1)
        return false;

    p.set(a1.x + r.x * t, a1.y + r.y * t);
    return true;
}

bool Vec2f::segmentsIntersect(const Vec2f &a1, const Vec2f &a2, const Vec2f &b1, const Vec2f &b2)
{
    // Quick rejection: each segment against the circle around the other's
    // midpoint that has the segment as diameter.
    Vec2f ma(0.5f * a1.x + 0.5f * a2.x, 0.5f * a1.y + 0.5f * a2.y);
    Vec2f mb(0.5f * b1.x + 0.5f * b2.x, 0.5f * b1.y + 0.5f * b2.y);
    float ra = distSqr(a1, a2) * 0.25f;

    if (distSqr(ma, b1) > ra && distSqr(ma, b2) > ra)
    {
        float rb = distSqr(b1, b2) * 0.25f;

        // For segments crossing at a point, the product of its distances to b1 and b2 would have
        // to exceed that to a1 and a2, and also the reverse, so both tests cannot hold.
        if (distSqr(mb, a1) > rb && distSqr(mb, a2) > rb)
            return false;
    }

    // b1 and b2 on the same side of the line a1a2
    if (triangleArea(a1, a2, b1) * triangleArea(a1, a2, b2) >= 1e-6f)
        return false;

    // Touching gives a product near 0 and passes. Collinear segments have zero areas throughout,
    // so for them the circle test above decides alone.
    return triangleArea(b1, b2, a1) * triangleArea(b1, b2, a2) < 1e-6f;
}
