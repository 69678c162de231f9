/*
 * Builds and combines 4x4 matrices for rotation and translation in the row-vector convention: a
 * point is multiplied from the left, the translation sits in m30 to m32, and the fourth column is
 * kept at 0, 0, 0, 1. The in-place operations build a temporary matrix and go through
 * composition(), where the left operand acts first. The plain forms append a step after the
 * existing transform, and the Local forms put it before.
 */
#include "foundation/transform3f.h"

#include <math.h>

#include "foundation/vec3f.h"

using namespace tavrel;

namespace tavrel
{
IMPL_ERROR(Transform3f, "transform3f")
}

Transform3f::Transform3f()
{
    identity();
}

void Transform3f::identity()
{
    m00 = 1.f, m01 = 0.f, m02 = 0.f, m03 = 0.f;
    m10 = 0.f, m11 = 1.f, m12 = 0.f, m13 = 0.f;
    m20 = 0.f, m21 = 0.f, m22 = 1.f, m23 = 0.f;
    m30 = 0.f, m31 = 0.f, m32 = 0.f, m33 = 1.f;
}

void Transform3f::copy(const Transform3f &other)
{
    m00 = other.m00, m01 = other.m01, m02 = other.m02, m03 = other.m03;
    m10 = other.m10, m11 = other.m11, m12 = other.m12, m13 = other.m13;
    m20 = other.m20, m21 = other.m21, m22 = other.m22, m23 = other.m23;
    m30 = other.m30, m31 = other.m31, m32 = other.m32, m33 = other.m33;
}

// Replaces the whole matrix, translation included. The angle is in radians, and a positive quarter
// turn takes +y to +z, as row 1 becomes (0, c, s).
void Transform3f::rotationX(float angle)
{
    float s = sinf(angle), c = cosf(angle);

    identity();
    m11 = c;
    m12 = s;
    m21 = -s;
    m22 = c;
}

void Transform3f::rotationY(float angle)
{
    float s = sinf(angle), c = cosf(angle);

    identity();
    m00 = c;
    m02 = -s;
    m20 = s;
    m22 = c;
}

void Transform3f::rotationZ(float angle)
{
    float s = sinf(angle), c = cosf(angle);

    identity();
    m00 = c;
    m01 = s;
    m10 = -s;
    m11 = c;
}

// The sine terms have the opposite sign to those in rotationX, rotationY and rotationZ, so
// rotation(1, 0, 0, angle) equals rotationX(-angle). Callers that mix the two have to negate the
// angle.
void Transform3f::rotation(float x, float y, float z, float angle)
{
    float s = sinf(angle), c = cosf(angle), t = 1.f - c;
    float len = sqrtf(x * x + y * y + z * z);

    // a shorter axis is used as given
    if (len > 1e-6f)
    {
        x /= len;
        y /= len;
        z /= len;
    }

    // With a unit axis this is the usual x * x * t + c, rearranged.
    m00 = x * x + c * (1.f - x * x);
    m01 = x * y * t - s * z;
    m02 = x * z * t + s * y;
    m10 = x * y * t + s * z;
    m11 = y * y + c * (1.f - y * y);
    m12 = y * z * t - s * x;
    m20 = x * z * t - s * y;
    m21 = y * z * t + s * x;
    m22 = z * z + c * (1.f - z * z);

    m03 = m13 = m23 = 0.f;
    m30 = m31 = m32 = 0.f;
    m33 = 1.f;
}

// Builds the rotation that turns the direction of from into that of to; their lengths do not
// matter. If either cannot be normalized, it returns false and leaves the matrix unchanged.
bool Transform3f::rotationVecVec(const Vec3f &from, const Vec3f &to)
{
    Vec3f a, b, n;

    if (!a.normalization(from) || !b.normalization(to))
        return false;

    float k = Vec3f::dot(a, b);

    n.cross(a, b);

    if (!n.normalize())
    {
        // Parallel vectors have no usable cross product, and the sign of the dot product tells the
        // same direction from the opposite one.
        if (k > 0)
        {
            identity();
            return true;
        }
        // Exactly opposite: no axis comes from the cross product, so take
        // one perpendicular to a, crossing a with the coordinate axis it is
        // least aligned with. A half turn about any such axis reverses a.
        float ax = fabsf(a.x), ay = fabsf(a.y), az = fabsf(a.z);
        Vec3f e(0.f, 0.f, 0.f);

        // The smallest component of a unit vector is at most about 0.577, so the cross product
        // with that axis has a length of at least about 0.816 and normalizes well. For a = (0, 0,
        // 1) the x axis is chosen.
        if (ax <= ay && ax <= az)
            e.x = 1.f;
        else if (ay <= az)
            e.y = 1.f;
        else
            e.z = 1.f;

        n.cross(a, e);
        n.normalize();
        rotation(n.x, n.y, n.z, -3.1415927f);
        return true;
    }

    float angle;

    // Rounding can push k slightly outside -1 to 1, where acosf gives NaN, so both ends are cut
    // off first.
    if (k > 0.999999f)
        angle = 0.f;
    else if (k < -0.999999f)
        angle = -3.1415927f;
    else
        angle = -acosf(k);

    // The angle is negative to match the sign convention of rotation(). From +x to +y, n is +z and
    // the angle is a negative quarter turn, which makes row 0 equal to (0, 1, 0), the image of +x.
    rotation(n.x, n.y, n.z, angle);
    return true;
}

void Transform3f::getOrigin(Vec3f &origin) const
{
    origin.set(m30, m31, m32);
}

void Transform3f::setOrigin(float x, float y, float z)
{
    m30 = x;
    m31 = y;
    m32 = z;
}

void Transform3f::setOrigin(const Vec3f &origin)
{
    setOrigin(origin.x, origin.y, origin.z);
}

void Transform3f::translate(const Vec3f &translation)
{
    m30 += translation.x;
    m31 += translation.y;
    m32 += translation.z;
}

void Transform3f::translateInv(const Vec3f &translation)
{
    m30 -= translation.x;
    m31 -= translation.y;
    m32 -= translation.z;
}

// Moves along the matrix's own axes by weighting its rows. After rotationZ of a quarter turn, an
// offset of (1, 0, 0) adds (0, 1, 0) to the origin, where translate() would add (1, 0, 0).
void Transform3f::translateLocal(float x, float y, float z)
{
    m30 += x * m00 + y * m10 + z * m20;
    m31 += x * m01 + y * m11 + z * m21;
    m32 += x * m02 + y * m12 + z * m22;
}

void Transform3f::translateLocal(const Vec3f &translation)
{
    translateLocal(translation.x, translation.y, translation.z);
}

void Transform3f::translateLocalInv(const Vec3f &translation)
{
    translateLocal(-translation.x, -translation.y, -translation.z);
}

// The result applies a first, then b. Neither operand may be this object, because elements are
// overwritten while later lines still read them; m00, for one, is needed again for m01. The fourth
// columns of the operands are ignored.
void Transform3f::composition(const Transform3f &a, const Transform3f &b)
{
    m00 = a.m00 * b.m00 + a.m01 * b.m10 + a.m02 * b.m20;
    m01 = a.m00 * b.m01 + a.m01 * b.m11 + a.m02 * b.m21;
    m02 = a.m00 * b.m02 + a.m01 * b.m12 + a.m02 * b.m22;

    m10 = a.m10 * b.m00 + a.m11 * b.m10 + a.m12 * b.m20;
    m11 = a.m10 * b.m01 + a.m11 * b.m11 + a.m12 * b.m21;
    m12 = a.m10 * b.m02 + a.m11 * b.m12 + a.m12 * b.m22;

    m20 = a.m20 * b.m00 + a.m21 * b.m10 + a.m22 * b.m20;
    m21 = a.m20 * b.m01 + a.m21 * b.m11 + a.m22 * b.m21;
    m22 = a.m20 * b.m02 + a.m21 * b.m12 + a.m22 * b.m22;

    m30 = a.m30 * b.m00 + a.m31 * b.m10 + a.m32 * b.m20 + b.m30;
    m31 = a.m30 * b.m01 + a.m31 * b.m11 + a.m32 * b.m21 + b.m31;
    m32 = a.m30 * b.m02 + a.m31 * b.m12 + a.m32 * b.m22 + b.m32;

    m03 = m13 = m23 = 0.f;
    m33 = 1.f;
}

void Transform3f::transform(const Transform3f &t)
{
    Transform3f tmp;

    // The temporary keeps *this intact as an operand until the product is complete.
    tmp.composition(*this, t);
    copy(tmp);
}

void Transform3f::transformLocal(const Transform3f &t)
{
    Transform3f tmp;

    tmp.composition(t, *this);
    copy(tmp);
}

// Also swings the origin around the x axis: with a quarter turn, an origin of (0, 1, 0) moves to
// (0, 0, 1). rotateXLocal() leaves the origin where it is.
void Transform3f::rotateX(float angle)
{
    Transform3f rot;

    rot.rotationX(angle);
    transform(rot);
}

void Transform3f::rotateY(float angle)
{
    Transform3f rot;

    rot.rotationY(angle);
    transform(rot);
}

void Transform3f::rotateZ(float angle)
{
    Transform3f rot;

    rot.rotationZ(angle);
    transform(rot);
}

void Transform3f::rotateXLocal(float angle)
{
    Transform3f rot;

    rot.rotationX(angle);
    transformLocal(rot);
}

void Transform3f::rotateYLocal(float angle)
{
    Transform3f rot;

    rot.rotationY(angle);
    transformLocal(rot);
}

void Transform3f::rotateZLocal(float angle)
{
    Transform3f rot;

    rot.rotationZ(angle);
    transformLocal(rot);
}

// Inverts by transposing, which holds only if the 3x3 part is a pure rotation; scale or shear is
// not detected. Self-inversion is refused because the transpose would read elements it has already
// replaced.
bool Transform3f::inversion(const Transform3f &t)
{
    if (&t == this)
        throw Error("can not do inversion() of self");

    // Tested before anything is written, so a false return leaves this matrix as it was.
    if (fabsf(t.m03) > 1e-6f || fabsf(t.m13) > 1e-6f || fabsf(t.m23) > 1e-6f)
        return false;

    m00 = t.m00, m01 = t.m10, m02 = t.m20;
    m10 = t.m01, m11 = t.m11, m12 = t.m21;
    m20 = t.m02, m21 = t.m12, m22 = t.m22;
    m03 = m13 = m23 = 0.f;
    m33 = 1.f;

    // The new origin is the old one, negated and carried through the transposed rotation. For a
    // quarter turn about z with origin (1, 0, 0) it is (0, 1, 0), which brings the old origin back
    // to zero.
    m30 = -(t.m30 * t.m00 + t.m31 * t.m01 + t.m32 * t.m02);
    m31 = -(t.m30 * t.m10 + t.m31 * t.m11 + t.m32 * t.m12);
    m32 = -(t.m30 * t.m20 + t.m31 * t.m21 + t.m32 * t.m22);
    return true;
}
