#ifndef __transform3f_h__
#define __transform3f_h__

#include "foundation/exception.h"

namespace tavrel
{

struct Vec3f;

// 4x4 transform applied to row vectors: p becomes (p, 1) * m. The upper
// left 3x3 block is the rotation part, the last row the translation (applied
// after the rotation); the last column stays (0, 0, 0, 1).
struct Transform3f
{
    DECL_ERROR;

    Transform3f();

    float m00, m01, m02, m03;
    float m10, m11, m12, m13;
    float m20, m21, m22, m23;
    float m30, m31, m32, m33;

    void identity();
    void copy(const Transform3f &other);

    void rotationX(float angle);
    void rotationY(float angle);
    void rotationZ(float angle);
    // Clockwise turn about (x, y, z) seen from its positive end: rotation
    // about (0, 0, 1) by a equals rotationZ(-a).
    void rotation(float x, float y, float z, float angle);
    // The rotation turning the direction of from onto the direction of to;
    // false, transform unchanged, when either cannot be normalised.
    bool rotationVecVec(const Vec3f &from, const Vec3f &to);

    void getOrigin(Vec3f &origin) const;
    void setOrigin(float x, float y, float z);
    void setOrigin(const Vec3f &origin);

    // Shift after the transform.
    void translate(const Vec3f &translation);
    void translateInv(const Vec3f &translation);
    // Shift before the transform.
    void translateLocal(float x, float y, float z);
    void translateLocal(const Vec3f &translation);
    void translateLocalInv(const Vec3f &translation);

    // this = a * b: a first, then b. Must be neither a nor b.
    void composition(const Transform3f &a, const Transform3f &b);
    // this = this * t (t after this)
    void transform(const Transform3f &t);
    // this = t * this (t before this)
    void transformLocal(const Transform3f &t);

    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void rotateXLocal(float angle);
    void rotateYLocal(float angle);
    void rotateZLocal(float angle);

    // Inverse of the rigid transform t (rotation part taken as orthonormal);
    // false, unchanged, when t's last column is not (0, 0, 0, *).
    bool inversion(const Transform3f &t);

    // Least-squares rotation, uniform scale and translation carrying
    // points[i] onto goals[i]. err, when given, receives the sum of the
    // squared distances. False, transform unchanged, when there are no
    // points or when only one of the two sets is collinear.
    bool bestFit(int npoints, const Vec3f points[], const Vec3f goals[], float *err);
};

} // namespace tavrel

#endif
