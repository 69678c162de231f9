#ifndef __vec2f_h__
#define __vec2f_h__

#include "foundation/exception.h"

namespace tavrel
{

struct Vec3f;

// Plane point and vector, single precision. The tolerances below are fixed
// absolute values: stored layouts and drawn coordinates depend on them.
struct Vec2f
{
    DECL_ERROR;

    Vec2f() : x(0), y(0)
    {
    }
    Vec2f(float x_, float y_) : x(x_), y(y_)
    {
    }

    float x, y;

    inline void set(float x_, float y_)
    {
        x = x_;
        y = y_;
    }
    inline void copy(const Vec2f &a)
    {
        x = a.x;
        y = a.y;
    }
    inline void zero()
    {
        x = 0;
        y = 0;
    }
    inline void negate()
    {
        x = -x;
        y = -y;
    }
    inline void negation(const Vec2f &v)
    {
        x = -v.x;
        y = -v.y;
    }
    inline void add(const Vec2f &v)
    {
        x += v.x;
        y += v.y;
    }
    inline void sub(const Vec2f &v)
    {
        x -= v.x;
        y -= v.y;
    }
    inline void scale(float s)
    {
        x *= s;
        y *= s;
    }
    inline void sum(const Vec2f &a, const Vec2f &b)
    {
        x = a.x + b.x;
        y = a.y + b.y;
    }
    inline void diff(const Vec2f &a, const Vec2f &b)
    {
        x = a.x - b.x;
        y = a.y - b.y;
    }
    inline void scaled(const Vec2f &v, float s)
    {
        x = v.x * s;
        y = v.y * s;
    }
    inline void addScaled(const Vec2f &v, float s)
    {
        x += v.x * s;
        y += v.y * s;
    }
    inline float lengthSqr() const
    {
        return x * x + y * y;
    }
    float length() const;

    // Divides by the length; false (vector unchanged) when x^2 + y^2 < 1e-12.
    bool normalize();
    bool normalization(const Vec2f &v);

    // Counterclockwise turn by the angle with the given sine and cosine.
    void rotate(float si, float co);
    // Clockwise turn by that angle.
    void rotateL(float si, float co);
    void rotate(float angle);
    void rotateL(float angle);
    // p turned counterclockwise about c by the angle.
    void rotateAroundSegmentEnd(const Vec2f &p, const Vec2f &c, float angle);

    // Angle from the positive x axis, in (-pi, pi]; raises "zero length"
    // below length 1e-6.
    float tiltAngle() const;
    // The same in [0, 2pi).
    float tiltAngle2() const;

    static float distSqr(const Vec2f &a, const Vec2f &b);
    static float dist(const Vec2f &a, const Vec2f &b);
    static float dot(const Vec2f &a, const Vec2f &b);
    static float cross(const Vec2f &a, const Vec2f &b);
    static void projectZ(Vec2f &v2, const Vec3f &v3);

    // Twice the signed area of a, b, c; positive counterclockwise.
    static float triangleArea(const Vec2f &a, const Vec2f &b, const Vec2f &c);

    // True when the segments cross strictly inside both (not at or within
    // 1e-6 of an end, in relative position); p is written only then.
    static bool intersection(const Vec2f &a1, const Vec2f &a2, const Vec2f &b1, const Vec2f &b2, Vec2f &p);

    // True when the segments cross or touch, within tolerance.
    static bool segmentsIntersect(const Vec2f &a1, const Vec2f &a2, const Vec2f &b1, const Vec2f &b2);
};

} // namespace tavrel

#endif
