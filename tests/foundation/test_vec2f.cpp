#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "foundation/vec2f.h"
#include "foundation/vec3f.h"

using namespace tavrel;

namespace
{
const float kPi = 3.14159265f;

void expectNear(const Vec2f &v, float x, float y, float eps = 1e-6f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
}
} // namespace

TEST(Vec2fTest, RotationsTurnCounterclockwiseAndClockwise)
{
    Vec2f v(1, 0);
    v.rotate(kPi / 2);
    expectNear(v, 0, 1);

    v.set(1, 0);
    v.rotateL(kPi / 2);
    expectNear(v, 0, -1);

    // sine/cosine form uses the old x for the new y
    v.set(2, 3);
    v.rotate(1.f, 0.f);
    expectNear(v, -3, 2);
    v.rotateL(1.f, 0.f);
    expectNear(v, 2, 3);

    v.rotateAroundSegmentEnd(Vec2f(2, 1), Vec2f(1, 1), kPi);
    expectNear(v, 0, 1);
    v.rotateAroundSegmentEnd(Vec2f(2, 1), Vec2f(1, 1), kPi / 2);
    expectNear(v, 1, 2);
}

TEST(Vec2fTest, TiltAngles)
{
    struct Case
    {
        float x, y, tilt, tilt2;
    } cases[] = {
        {1, 0, 0, 0},
        {0, 1, kPi / 2, kPi / 2},
        {0, -1, -kPi / 2, 3 * kPi / 2},
        {-1, 0, kPi, kPi},
        {-1, -1, -3 * kPi / 4, 5 * kPi / 4},
        {3, 3, kPi / 4, kPi / 4},
        {-1, -0.f, kPi, kPi}, // negative zero is the upper half
    };
    for (const Case &c : cases)
    {
        Vec2f v(c.x, c.y);
        EXPECT_NEAR(v.tiltAngle(), c.tilt, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(v.tiltAngle2(), c.tilt2, 1e-6f) << c.x << "," << c.y;
    }
    // tiltAngle2 never reaches 2pi from below by more than rounding
    Vec2f v(1, -1e-3f);
    EXPECT_LT(v.tiltAngle2(), 6.2831855f);
    EXPECT_GT(v.tiltAngle2(), 6.28f);
}

TEST(Vec2fTest, TiltAngleOfTinyVectorRaises)
{
    Vec2f tiny(1e-7f, 0);
    try
    {
        tiny.tiltAngle();
        FAIL() << "no exception";
    }
    catch (Vec2f::Error &e)
    {
        EXPECT_STREQ(e.message(), "Vec2f: zero length");
    }
    EXPECT_THROW(tiny.tiltAngle2(), Vec2f::Error);
    EXPECT_THROW(Vec2f(0, 0).tiltAngle(), Exception);
    // just above the bound still works
    EXPECT_NO_THROW(Vec2f(2e-6f, 0).tiltAngle());
}

TEST(Vec2fTest, NormalizeRespectsSquaredLengthBound)
{
    Vec2f v(3, 4);
    EXPECT_TRUE(v.normalize());
    expectNear(v, 0.6f, 0.8f);

    Vec2f tiny(1e-7f, 0);
    EXPECT_FALSE(tiny.normalize());
    EXPECT_EQ(tiny.x, 1e-7f);
    EXPECT_EQ(tiny.y, 0.f);

    Vec2f small(2e-6f, 0);
    EXPECT_TRUE(small.normalize());
    expectNear(small, 1, 0);

    Vec2f target(7, 7);
    EXPECT_FALSE(target.normalization(Vec2f(0, 1e-7f)));
    expectNear(target, 7, 7, 0);
    EXPECT_TRUE(target.normalization(Vec2f(0, -5)));
    expectNear(target, 0, -1);
}

TEST(Vec2fTest, ClassOperations)
{
    EXPECT_FLOAT_EQ(Vec2f::distSqr(Vec2f(1, 1), Vec2f(4, 5)), 25);
    EXPECT_FLOAT_EQ(Vec2f::dist(Vec2f(1, 1), Vec2f(4, 5)), 5);
    EXPECT_FLOAT_EQ(Vec2f::dot(Vec2f(1, 2), Vec2f(3, 4)), 11);
    EXPECT_FLOAT_EQ(Vec2f::cross(Vec2f(1, 2), Vec2f(3, 4)), -2);

    Vec2f p;
    Vec2f::projectZ(p, Vec3f(1, 2, 3));
    expectNear(p, 1, 2, 0);

    EXPECT_FLOAT_EQ(Vec2f::triangleArea(Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1)), 1);
    EXPECT_FLOAT_EQ(Vec2f::triangleArea(Vec2f(0, 0), Vec2f(0, 1), Vec2f(1, 0)), -1);
    // not halved, and independent of the base point
    EXPECT_FLOAT_EQ(Vec2f::triangleArea(Vec2f(1, 1), Vec2f(3, 1), Vec2f(1, 4)), 6);
}

struct SegmentCase
{
    const char *name;
    Vec2f a1, a2, b1, b2;
    bool crosses;     // intersection(): strictly inside both
    bool intersects;  // segmentsIntersect(): cross or touch
};

TEST(Vec2fTest, SegmentTests)
{
    const SegmentCase cases[] = {
        {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true, true},
        {"oblique crossing", {0, 0}, {4, 4}, {0, 4}, {4, 0}, true, true},
        {"shared end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, false, true},
        {"end on the other", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false, true},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false},
        {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, true},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false, false},
        {"lines cross outside a", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, false},
        {"lines cross outside b", {0, 0}, {4, 0}, {1, 1}, {1, 2}, false, false},
        {"near but apart", {0, 0}, {1, 0}, {0.5f, 0.1f}, {0.6f, 1}, false, false},
    };
    for (const SegmentCase &c : cases)
    {
        Vec2f p(-100, -100);
        EXPECT_EQ(Vec2f::intersection(c.a1, c.a2, c.b1, c.b2, p), c.crosses) << c.name;
        if (!c.crosses)
            expectNear(p, -100, -100, 0); // untouched on failure
        EXPECT_EQ(Vec2f::segmentsIntersect(c.a1, c.a2, c.b1, c.b2), c.intersects) << c.name;
    }

    Vec2f p;
    ASSERT_TRUE(Vec2f::intersection(Vec2f(0, 0), Vec2f(2, 0), Vec2f(1, -1), Vec2f(1, 1), p));
    expectNear(p, 1, 0);
    ASSERT_TRUE(Vec2f::intersection(Vec2f(0, 0), Vec2f(4, 4), Vec2f(0, 4), Vec2f(4, 0), p));
    expectNear(p, 2, 2);
    ASSERT_TRUE(Vec2f::intersection(Vec2f(0, 0), Vec2f(4, 0), Vec2f(1, -1), Vec2f(1, 3), p));
    expectNear(p, 1, 0);
}

TEST(Vec2fTest, IntersectionEndMarginAndDeterminantBound)
{
    Vec2f p;
    // the crossing sits within 1e-6 of a1 along a1a2 (relative position)
    EXPECT_FALSE(Vec2f::intersection(Vec2f(0, 0), Vec2f(1000, 0), Vec2f(1e-4f, -1), Vec2f(1e-4f, 1), p));
    // 1e-3 of the way along is well clear of the margin
    EXPECT_TRUE(Vec2f::intersection(Vec2f(0, 0), Vec2f(1000, 0), Vec2f(1, -1), Vec2f(1, 1), p));
    expectNear(p, 1, 0, 1e-3f);
    // near the far end of b1b2
    EXPECT_FALSE(Vec2f::intersection(Vec2f(0, 0), Vec2f(2, 0), Vec2f(1, -1000), Vec2f(1, 1e-4f), p));

    // determinant is absolute: crossing but very short segments count as parallel
    EXPECT_FALSE(Vec2f::intersection(Vec2f(0, 0), Vec2f(2e-4f, 0), Vec2f(1e-4f, -1e-3f), Vec2f(1e-4f, 1e-3f), p));
    EXPECT_TRUE(Vec2f::intersection(Vec2f(0, 0), Vec2f(2e-3f, 0), Vec2f(1e-3f, -1e-3f), Vec2f(1e-3f, 1e-3f), p));
}

TEST(Vec2fTest, SegmentsIntersectSideProductBoundIsAbsolute)
{
    // b1 within rounding of the line a1a2 counts as touching it
    EXPECT_TRUE(Vec2f::segmentsIntersect(Vec2f(0, 0), Vec2f(2, 0), Vec2f(1, 1e-7f), Vec2f(1, 1)));
    // 1e-3 above it, both ends are on the same side
    EXPECT_FALSE(Vec2f::segmentsIntersect(Vec2f(0, 0), Vec2f(2, 0), Vec2f(1, 1e-3f), Vec2f(1, 1)));
    // The bound has the unit length^4: at this small scale segments 1e-3
    // apart still count as touching.
    EXPECT_TRUE(Vec2f::segmentsIntersect(Vec2f(0, 0), Vec2f(1e-2f, 0), Vec2f(5e-3f, 1e-3f), Vec2f(5e-3f, 2e-3f)));
    Vec2f p;
    EXPECT_FALSE(Vec2f::intersection(Vec2f(0, 0), Vec2f(1e-2f, 0), Vec2f(5e-3f, 1e-3f), Vec2f(5e-3f, 2e-3f), p));
}
