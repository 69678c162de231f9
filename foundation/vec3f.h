#ifndef __vec3f_h__
#define __vec3f_h__

namespace tavrel
{

struct Transform3f;

// Space point and vector, single precision. Points and vectors are row
// vectors: a transform multiplies them from the right.
struct Vec3f
{
    Vec3f() : x(0), y(0), z(0)
    {
    }
    Vec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_)
    {
    }

    float x, y, z;

    inline void set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    inline void copy(const Vec3f &a)
    {
        x = a.x;
        y = a.y;
        z = a.z;
    }
    inline void zero()
    {
        x = 0;
        y = 0;
        z = 0;
    }
    inline void negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
    inline void negation(const Vec3f &v)
    {
        x = -v.x;
        y = -v.y;
        z = -v.z;
    }
    inline void add(const Vec3f &v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    inline void sub(const Vec3f &v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    inline void scale(float s)
    {
        x *= s;
        y *= s;
        z *= s;
    }
    inline void sum(const Vec3f &a, const Vec3f &b)
    {
        x = a.x + b.x;
        y = a.y + b.y;
        z = a.z + b.z;
    }
    inline void diff(const Vec3f &a, const Vec3f &b)
    {
        x = a.x - b.x;
        y = a.y - b.y;
        z = a.z - b.z;
    }
    inline void scaled(const Vec3f &v, float s)
    {
        x = v.x * s;
        y = v.y * s;
        z = v.z * s;
    }
    inline void addScaled(const Vec3f &v, float s)
    {
        x += v.x * s;
        y += v.y * s;
        z += v.z * s;
    }
    // a x b; safe when a or b is this vector
    inline void cross(const Vec3f &a, const Vec3f &b)
    {
        float cx = a.y * b.z - a.z * b.y;
        float cy = a.z * b.x - a.x * b.z;
        float cz = a.x * b.y - a.y * b.x;

        x = cx;
        y = cy;
        z = cz;
    }
    inline float lengthSqr() const
    {
        return x * x + y * y + z * z;
    }
    float length() const;

    // Divides by the length; false (vector unchanged) when the squared
    // length is below 1e-12.
    bool normalize();
    bool normalization(const Vec3f &v);

    // v taken as a point: (v, 1) * t. v may be this vector.
    void pointTransformation(const Vec3f &v, const Transform3f &t);
    // v taken as a direction: the translation row is not applied.
    void vectorTransformation(const Vec3f &v, const Transform3f &t);
    // v times the transposed rotation part (the inverse turn of a rigid t).
    void invVectorTransformation(const Vec3f &v, const Transform3f &t);

    void transformPoint(const Transform3f &t);
    void transformVector(const Transform3f &t);
    void invTransformVector(const Transform3f &t);

    // Counterclockwise turns about the coordinate axes, seen from their
    // positive ends.
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    // The turn of Transform3f::rotation: clockwise about the axis seen from
    // its positive end.
    void rotate(const Vec3f &axis, float angle);

    static float dot(const Vec3f &a, const Vec3f &b);
    static float distSqr(const Vec3f &a, const Vec3f &b);
    static float dist(const Vec3f &a, const Vec3f &b);
    // False when a or b is shorter than 1e-6; else the angle in [0, pi].
    static bool angle(const Vec3f &a, const Vec3f &b, float &res);
};

extern const Vec3f VZero3f;

} // namespace tavrel

#endif
