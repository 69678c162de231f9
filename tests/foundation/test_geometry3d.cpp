/*
 * Checks vectors, 4x4 transforms, lines and planes in single precision. Expected values are mostly
 * quarter turns and axis-aligned shapes that can be worked out by hand; general cases are checked
 * through properties instead, such as a transform times its inverse being the identity. Three
 * conventions run through the tests: the first argument of a composition acts first, translation
 * sits in the last row (m30 to m32), and operations that return false leave their output as it
 * was.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "foundation/line3f.h"
#include "foundation/plane3f.h"
#include "foundation/transform3f.h"
#include "foundation/vec3f.h"
#include "foundation/geometry_helpers.h"

using namespace tavrel;
using tavrel_test::applied;
using tavrel_test::elements;
using tavrel_test::expectVec;

namespace
{
const float kPi = 3.14159265f;

void expectIdentity(const Transform3f &t, float eps)
{
    float m[16];
    elements(t, m);
    // In a flat 4x4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], (i % 5 == 0) ? 1.f : 0.f, eps) << "element " << i;
}

// With eps 0 this demands equal elements, which the tests use to show that a failed call changed
// nothing.
void expectSameTransform(const Transform3f &a, const Transform3f &b, float eps)
{
    float ma[16], mb[16];
    elements(a, ma);
    elements(b, mb);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(ma[i], mb[i], eps) << "element " << i;
}

} // namespace

TEST(Vec3fTest, NormalizeAndAngle)
{
    Vec3f v(0, 3, 4);
    EXPECT_FLOAT_EQ(v.length(), 5);
    EXPECT_TRUE(v.normalize());
    expectVec(v, 0, 0.6f, 0.8f);

    Vec3f tiny(1e-7f, 0, 0);
    // A length of 1e-7 is refused and one of 2e-6, further down, is accepted, so the limit lies
    // between them.
    EXPECT_FALSE(tiny.normalize());
    expectVec(tiny, 1e-7f, 0, 0, 0);

    Vec3f target(9, 9, 9);
    EXPECT_FALSE(target.normalization(Vec3f(0, 0, 1e-7f)));
    expectVec(target, 9, 9, 9, 0);
    EXPECT_TRUE(target.normalization(Vec3f(2e-6f, 0, 0)));
    expectVec(target, 1, 0, 0);

    float a = -1;
    EXPECT_TRUE(Vec3f::angle(Vec3f(1, 0, 0), Vec3f(0, 0, 5), a));
    EXPECT_NEAR(a, kPi / 2, 1e-6f);
    a = -1;
    EXPECT_FALSE(Vec3f::angle(Vec3f(1, 0, 0), Vec3f(1e-7f, 0, 0), a));
    EXPECT_FALSE(Vec3f::angle(Vec3f(0, 0, 0), Vec3f(1, 0, 0), a));
    // Both refused calls left the -1 in place, so callers must test the result before using the
    // angle.
    EXPECT_EQ(a, -1);

    // (anti)parallel vectors whose rounded cosine leaves [-1, 1] still give
    // an angle
    Vec3f u(0.1f, 0.7f, 0.3f), w(u);
    w.scale(17); // the single-precision cosine of this pair is 1 + 2^-23
    ASSERT_TRUE(Vec3f::angle(u, w, a));
    EXPECT_FALSE(isnan(a));
    // Near a cosine of 1 the angle is very sensitive: an error of 2^-23 in the cosine is about
    // 5e-4 radians, hence the wide tolerance.
    EXPECT_NEAR(a, 0, 1e-3f);
    w.negate();
    ASSERT_TRUE(Vec3f::angle(u, w, a));
    EXPECT_FALSE(isnan(a));
    EXPECT_NEAR(a, kPi, 1e-3f);

    EXPECT_FLOAT_EQ(Vec3f::dot(Vec3f(1, 2, 3), Vec3f(4, -5, 6)), 12);
    EXPECT_FLOAT_EQ(Vec3f::distSqr(Vec3f(1, 2, 3), Vec3f(2, 4, 5)), 9);
    EXPECT_FLOAT_EQ(Vec3f::dist(Vec3f(1, 2, 3), Vec3f(2, 4, 5)), 3);

    Vec3f c;
    c.cross(Vec3f(1, 0, 0), Vec3f(0, 1, 0));
    expectVec(c, 0, 0, 1, 0);
    c.set(1, 2, 3);
    // The result overwrites an operand, so the components must be computed before they are stored:
    // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    c.cross(c, Vec3f(4, 5, 6)); // in place
    expectVec(c, -3, 6, -3, 0);
    EXPECT_EQ(VZero3f.x, 0.f);
    EXPECT_EQ(VZero3f.lengthSqr(), 0.f);
}

TEST(Vec3fTest, AxisRotationsAndTheirSense)
{
    Vec3f v(1, 0, 0);
    v.rotateZ(kPi / 2);
    expectVec(v, 0, 1, 0);

    v.set(1, 0, 0);
    v.rotate(Vec3f(0, 0, 1), kPi / 2);
    // rotate about an axis turns the opposite way to rotateZ: the same angle takes x to -y here
    // and to +y above.
    expectVec(v, 0, -1, 0);

    v.set(0, 1, 0);
    v.rotateX(kPi / 2);
    expectVec(v, 0, 0, 1);

    v.set(0, 0, 1);
    v.rotateY(kPi / 2);
    expectVec(v, 1, 0, 0);

    // each vector rotation matches the transform of the same name
    struct
    {
        void (Vec3f::*vrot)(float);
        void (Transform3f::*trot)(float);
    } pairs[] = {{&Vec3f::rotateX, &Transform3f::rotationX},
                 {&Vec3f::rotateY, &Transform3f::rotationY},
                 {&Vec3f::rotateZ, &Transform3f::rotationZ}};
    // Calls each pair through member pointers with one angle; a is turned directly and b through
    // the matrix.
    for (auto &p : pairs)
    {
        Vec3f a(0.3f, -1.2f, 2.5f), b(a);
        Transform3f t;
        (t.*p.trot)(0.7f);
        (a.*p.vrot)(0.7f);
        b.transformVector(t);
        expectVec(a, b.x, b.y, b.z, 1e-5f);
    }
}

TEST(Vec3fTest, TransformationsOfPointsAndVectors)
{
    Transform3f t;
    t.rotationZ(kPi / 2);
    t.setOrigin(1, 2, 3);

    Vec3f p(1, 0, 0), r;
    r.pointTransformation(p, t);
    // The turn gives (0, 1, 0) and the origin is added after it. The vector form below leaves the
    // origin out.
    expectVec(r, 1, 3, 3);
    r.vectorTransformation(p, t);
    expectVec(r, 0, 1, 0);
    r.invVectorTransformation(Vec3f(0, 1, 0), t);
    expectVec(r, 1, 0, 0);

    // the in-place forms work on a copy
    p.transformPoint(t);
    expectVec(p, 1, 3, 3);
    p.set(1, 0, 0);
    p.transformVector(t);
    expectVec(p, 0, 1, 0);
    p.invTransformVector(t);
    expectVec(p, 1, 0, 0);
}

TEST(Transform3fTest, RotationAboutAxis)
{
    Transform3f t, z;
    t.rotation(0, 0, 1, 0.4f);
    z.rotationZ(-0.4f);
    // The angle is negated because rotation about an axis has the opposite sense to rotationZ.
    expectSameTransform(t, z, 1e-6f);

    // the axis is normalised when it is long enough
    t.rotation(0, 0, 7, 0.4f);
    expectSameTransform(t, z, 1e-6f);

    // a zero axis is used as given
    t.rotation(0, 0, 0, 0.5f);
    float c = cosf(0.5f);
    // With no axis the terms built from it vanish, leaving cos(0.5) on the diagonal, so the result
    // shrinks vectors instead of turning them.
    EXPECT_FLOAT_EQ(t.m00, c);
    EXPECT_FLOAT_EQ(t.m11, c);
    EXPECT_FLOAT_EQ(t.m22, c);
    EXPECT_EQ(t.m33, 1.f);
    EXPECT_EQ(t.m01, 0.f);
    EXPECT_EQ(t.m12, 0.f);
    EXPECT_EQ(t.m30, 0.f);

    // rows stay orthonormal for an arbitrary axis; the axis itself is fixed
    t.rotation(1, 2, 3, 1.1f);
    Vec3f axis(1, 2, 3);
    Vec3f moved(axis);
    moved.transformVector(t);
    expectVec(moved, 1, 2, 3, 1e-5f);
    Transform3f inv, prod;
    ASSERT_TRUE(inv.inversion(t));
    prod.composition(t, inv);
    expectIdentity(prod, 1e-6f);
}

TEST(Transform3fTest, RotationVecVec)
{
    Transform3f t;
    ASSERT_TRUE(t.rotationVecVec(Vec3f(1, 0, 0), Vec3f(0, 2, 0)));
    // Lengths play no part: (0, 2, 0) is matched by direction.
    expectVec(applied(t, Vec3f(1, 0, 0)), 0, 1, 0);

    ASSERT_TRUE(t.rotationVecVec(Vec3f(3, 3, 0), Vec3f(3, 3, 0)));
    expectIdentity(t, 1e-6f);

    // failure leaves the transform unchanged
    t.rotationZ(0.3f);
    Transform3f before;
    before.copy(t);
    EXPECT_FALSE(t.rotationVecVec(Vec3f(0, 0, 0), Vec3f(1, 0, 0)));
    EXPECT_FALSE(t.rotationVecVec(Vec3f(1, 0, 0), Vec3f(1e-7f, 0, 0)));
    expectSameTransform(t, before, 0);

    // general directions, including nearly opposite ones
    const Vec3f dirs[][2] = {
        {{1, 2, 3}, {-2, 0.5f, 1}},
        {{0, 0, 1}, {1, 1, 1}},
        {{1, 0, 0}, {-1, 1e-2f, 0}},
        {{1, 0, 0}, {-1, 1e-4f, 0}}, // cosine below -0.999999: half turn about the cross product
        {{0.3f, 0.4f, 0.5f}, {0.3001f, 0.4f, 0.5f}},
    };
    for (auto &d : dirs)
    {
        ASSERT_TRUE(t.rotationVecVec(d[0], d[1]));
        Vec3f a(d[0]), b(d[1]);
        a.normalize();
        b.normalize();
        Vec3f r(a);
        r.transformVector(t);
        // The tolerance has to allow for the half-turn case, which sends (1, 0, 0) to (-1, 0, 0),
        // about 1e-4 away from the target.
        expectVec(r, b.x, b.y, b.z, 2e-3f);
    }
}

TEST(Transform3fTest, RotationVecVecOfOppositeDirectionsIsAHalfTurn)
{
    const Vec3f from[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-0.2f, 5, 0.1f}};
    for (const Vec3f &f : from)
    {
        Vec3f to(f);
        to.scale(-3);
        Transform3f t;
        // Opposite directions have a zero cross product, so the axis must be some other vector
        // perpendicular to f.
        ASSERT_TRUE(t.rotationVecVec(f, to));

        Vec3f a(f);
        a.normalize();
        Vec3f r(a);
        r.transformVector(t);
        expectVec(r, -a.x, -a.y, -a.z, 1e-6f);

        // a proper rotation: orthonormal and the translation row untouched
        Transform3f inv, prod;
        ASSERT_TRUE(inv.inversion(t));
        prod.composition(t, inv);
        expectIdentity(prod, 1e-6f);
        float det = t.m00 * (t.m11 * t.m22 - t.m12 * t.m21) - t.m01 * (t.m10 * t.m22 - t.m12 * t.m20) +
                    t.m02 * (t.m10 * t.m21 - t.m11 * t.m20);
        // Negating all three axes would also send a to -a, but with determinant -1; this check
        // tells a turn from a mirror.
        EXPECT_NEAR(det, 1, 1e-5f);
    }
}

TEST(Transform3fTest, InversionAndComposition)
{
    Transform3f t;
    t.rotationZ(0.6f);
    t.translate(Vec3f(1, 2, 3));

    Transform3f inv, prod;
    ASSERT_TRUE(inv.inversion(t));
    prod.composition(t, inv);
    expectIdentity(prod, 1e-6f);
    prod.composition(inv, t);
    expectIdentity(prod, 1e-6f);

    Vec3f p(4, -1, 2);
    Vec3f back = applied(inv, applied(t, p));
    expectVec(back, 4, -1, 2, 1e-5f);

    Transform3f bad;
    // m03 lies in the last column, outside rotation and translation, and inversion refuses a
    // matrix with a value there.
    bad.m03 = 0.5f;
    Transform3f target;
    target.rotationX(0.2f);
    Transform3f saved;
    saved.copy(target);
    EXPECT_FALSE(target.inversion(bad));
    expectSameTransform(target, saved, 0);

    try
    {
        t.inversion(t);
        FAIL() << "no exception";
    }
    catch (Transform3f::Error &e)
    {
        EXPECT_STREQ(e.message(), "transform3f: can not do inversion() of self");
    }
}

TEST(Transform3fTest, CompositionOrderAndLocalOperations)
{
    Transform3f rot, shift;
    rot.rotationZ(kPi / 2);
    shift.identity();
    shift.setOrigin(Vec3f(10, 0, 0));

    // a first, then b
    Transform3f ab;
    ab.composition(rot, shift);
    // The turn gives (0, 1, 0), then the shift (10, 1, 0). In the other order (11, 0, 0) is turned
    // into (0, 11, 0).
    expectVec(applied(ab, Vec3f(1, 0, 0)), 10, 1, 0);
    ab.composition(shift, rot);
    expectVec(applied(ab, Vec3f(1, 0, 0)), 0, 11, 0);

    Transform3f t;
    t.copy(rot);
    t.transform(shift); // shift after
    expectVec(applied(t, Vec3f(1, 0, 0)), 10, 1, 0);
    t.copy(rot);
    t.transformLocal(shift); // shift before
    expectVec(applied(t, Vec3f(1, 0, 0)), 0, 11, 0);

    t.copy(rot);
    t.translate(Vec3f(10, 0, 0));
    expectVec(applied(t, Vec3f(1, 0, 0)), 10, 1, 0);
    t.translateInv(Vec3f(10, 0, 0));
    expectVec(applied(t, Vec3f(1, 0, 0)), 0, 1, 0);
    t.translateLocal(10, 0, 0);
    expectVec(applied(t, Vec3f(1, 0, 0)), 0, 11, 0);
    t.translateLocalInv(Vec3f(10, 0, 0));
    expectVec(applied(t, Vec3f(1, 0, 0)), 0, 1, 0);
    t.translateLocal(Vec3f(0, 0, 2));
    Vec3f origin;
    t.getOrigin(origin);
    // The two local shifts before this cancelled out, and a turn about z leaves a shift along z as
    // it is.
    expectVec(origin, 0, 0, 2);

    // rotateZ turns after, rotateZLocal before
    t.identity();
    t.setOrigin(5, 0, 0);
    t.rotateZ(kPi / 2);
    // A turn applied afterwards carries the origin along, from (5, 0, 0) to (0, 5, 0); the local
    // form below leaves it in place.
    expectVec(applied(t, Vec3f(0, 0, 0)), 0, 5, 0);
    t.identity();
    t.setOrigin(5, 0, 0);
    t.rotateZLocal(kPi / 2);
    expectVec(applied(t, Vec3f(0, 0, 0)), 5, 0, 0);
    expectVec(applied(t, Vec3f(1, 0, 0)), 5, 1, 0);

    t.identity();
    t.rotateX(kPi / 2);
    expectVec(applied(t, Vec3f(0, 1, 0)), 0, 0, 1);
    t.rotateXLocal(-kPi / 2);
    // Turns about the same axis cancel in either order, and t goes into the Y pair as the identity
    // again.
    expectIdentity(t, 1e-6f);
    t.rotateY(kPi / 2);
    t.rotateYLocal(-kPi / 2);
    expectIdentity(t, 1e-6f);
}

TEST(LinePlaneTest, DistancesAndProjection)
{
    Line3f line;
    // The default line behaves as the z axis: 7 drops out and sqrt(9 + 16) = 5 remains.
    EXPECT_FLOAT_EQ(line.distFromPoint(Vec3f(3, 4, 7)), 5);
    line.origin.set(1, 1, 0);
    line.direction.set(1, 0, 0);
    EXPECT_FLOAT_EQ(line.distFromPoint(Vec3f(-5, 1, 2)), 2);
    Line3f other;
    other.copy(line);
    expectVec(other.origin, 1, 1, 0, 0);
    expectVec(other.direction, 1, 0, 0, 0);

    Plane3f plane;
    EXPECT_FLOAT_EQ(plane.distFromPoint(Vec3f(1, 2, -3)), 3);
    plane.normal.set(0, 0, 1);
    plane.d = -5;
    // Points on the plane satisfy normal * p + d = 0, so d = -5 puts it at z = 5, and z = 3 is 2
    // away. The distance has no sign.
    EXPECT_FLOAT_EQ(plane.distFromPoint(Vec3f(1, 2, 3)), 2);
    Vec3f proj;
    plane.projection(Vec3f(1, 2, 3), proj);
    expectVec(proj, 1, 2, 5);
    Vec3f self(1, 2, 8);
    // Point and result are the same object here, so the projection must not read a component it
    // has already replaced.
    plane.projection(self, self);
    expectVec(self, 1, 2, 5);
}

TEST(LinePlaneTest, PlaneByPointAndLine)
{
    Line3f line;
    line.direction.set(1, 0, 0);
    Plane3f plane;
    ASSERT_TRUE(plane.byPointAndLine(Vec3f(0, 1, 0), line));
    // The sign follows from the order of the cross product, offset to the point times line
    // direction: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    expectVec(plane.normal, 0, 0, -1);
    EXPECT_FLOAT_EQ(plane.d, 0);

    line.origin.set(0, 0, 2);
    ASSERT_TRUE(plane.byPointAndLine(Vec3f(0, 1, 2), line));
    expectVec(plane.normal, 0, 0, -1);
    // With normal (0, 0, -1), the plane z = 2 needs -2 + d = 0.
    EXPECT_FLOAT_EQ(plane.d, 2);
    EXPECT_NEAR(plane.distFromPoint(Vec3f(7, -3, 2)), 0, 1e-6f);

    // point on the line, or a line without direction: unchanged
    Plane3f saved;
    saved.copy(plane);
    // The offset from the origin, (5, 0, 0), is parallel to the line, so the cross product is zero
    // and no plane is defined.
    EXPECT_FALSE(plane.byPointAndLine(Vec3f(5, 0, 2), line));
    line.direction.set(0, 0, 0);
    EXPECT_FALSE(plane.byPointAndLine(Vec3f(0, 1, 0), line));
    expectVec(plane.normal, saved.normal.x, saved.normal.y, saved.normal.z, 0);
    EXPECT_EQ(plane.d, saved.d);
}
