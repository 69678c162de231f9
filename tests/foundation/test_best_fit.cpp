/*
 * Checks the 3x3 eigenvalue solver and the least-squares fits of lines, planes and transforms in
 * the best-fit header. Results are compared with hand-computed cases, or with properties that must
 * hold for arbitrary input, such as orthonormal eigenvectors or an error equal to the squared
 * distances summed again from the fitted shape. Where the sign of a vector is free, the tests
 * compare absolute values. Failed fits must leave both the object and the error value as they
 * were, which is why err starts at -1, a value no sum of squares can take.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "foundation/best_fit.h"
#include "foundation/geometry_helpers.h"

using namespace tavrel;
using tavrel_test::applied;
using tavrel_test::elements;
using tavrel_test::expectVec;

namespace
{
// First index is the row, second the column, matching the digits in the element names.
void setRows(Matr3x3d &m, const double a[3][3])
{
    m.e00 = a[0][0], m.e01 = a[0][1], m.e02 = a[0][2];
    m.e10 = a[1][0], m.e11 = a[1][1], m.e12 = a[1][2];
    m.e20 = a[2][0], m.e21 = a[2][1], m.e22 = a[2][2];
}

void getRows(const Matr3x3d &m, double a[3][3])
{
    a[0][0] = m.e00, a[0][1] = m.e01, a[0][2] = m.e02;
    a[1][0] = m.e10, a[1][1] = m.e11, a[1][2] = m.e12;
    a[2][0] = m.e20, a[2][1] = m.e21, a[2][2] = m.e22;
}

// Deterministic pseudo-random numbers in [-1, 1).
struct Lcg
{
    unsigned long long state;
    explicit Lcg(unsigned long long seed) : state(seed)
    {
    }
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves the top 53 bits, which a double holds exactly. Dividing by 2^53 gives
        // [0, 1), and doubling minus 1 stretches that to [-1, 1).
        return (double)(state >> 11) / (double)(1ULL << 53) * 2 - 1;
    }
};

// Checks that the eigenSystem result of sym is a descending eigen-decomposition
// with orthonormal eigenvector columns.
void checkEigen(const double sym[3][3], double tol)
{
    Matr3x3d m, v;
    setRows(m, sym);
    // eigenSystem overwrites m with the eigenvalues on its diagonal, so the checks below use sym,
    // which still holds the input.
    m.eigenSystem(v);

    double lambda[3] = {m.e00, m.e11, m.e22};
    double vec[3][3];
    getRows(v, vec);

    EXPECT_GE(lambda[0], lambda[1]);
    EXPECT_GE(lambda[1], lambda[2]);

    // Makes the tolerance relative to the largest element, but never tighter than tol itself:
    // entries up to 1e6 with tol 1e-9 allow an error of 1e-3.
    double scale = 1;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            scale = fmax(scale, fabs(sym[i][j]));

    for (int k = 0; k < 3; k++)
    {
        for (int i = 0; i < 3; i++)
        {
            // Row i of sym times column k must equal the eigenvalue times element i of that same
            // column.
            double av = sym[i][0] * vec[0][k] + sym[i][1] * vec[1][k] + sym[i][2] * vec[2][k];
            EXPECT_NEAR(av, lambda[k] * vec[i][k], tol * scale) << "column " << k << " row " << i;
        }
        for (int l = 0; l < 3; l++)
        {
            // Dot products of the columns give 1 for a column with itself and 0 for two different
            // ones.
            double d = vec[0][k] * vec[0][l] + vec[1][k] * vec[1][l] + vec[2][k] * vec[2][l];
            EXPECT_NEAR(d, k == l ? 1 : 0, tol) << "columns " << k << ", " << l;
        }
    }
    // trace is preserved
    EXPECT_NEAR(lambda[0] + lambda[1] + lambda[2], sym[0][0] + sym[1][1] + sym[2][2], tol * scale);
}
} // namespace

TEST(Matr3x3dTest, BasicOperations)
{
    Matr3x3d z;
    double a[3][3];
    // A new matrix starts out as all zeros; the zero-matrix test below relies on this.
    getRows(z, a);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(a[i / 3][i % 3], 0.0);

    const double rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    Matr3x3d m, t, p, id;
    setRows(m, rows);
    m.getTransposed(t);
    EXPECT_EQ(t.e01, 4);
    EXPECT_EQ(t.e20, 3);
    EXPECT_EQ(t.e22, 10);
    t.transpose();
    EXPECT_EQ(t.e01, 2);
    EXPECT_EQ(t.e21, 8);

    // (m * m)[0][1] = 1*2 + 2*5 + 3*8
    m.matrixMatrixMultiply(m, p);
    EXPECT_EQ(p.e01, 36);
    EXPECT_EQ(p.e21, 7 * 2 + 8 * 5 + 10 * 8);
    id.identity();
    m.matrixMatrixMultiply(id, p);
    EXPECT_EQ(p.e12, 6);

    Vec3f v(1, 0, -1), r;
    // The rows give 1 - 3 = -2, 4 - 6 = -2 and 7 - 10 = -3, exact in floating point, so the
    // tolerance is 0.
    m.matrixVectorMultiply(v, r); // column vector: rows dotted with v
    expectVec(r, -2, -2, -3, 0);

    Matr3x3d c;
    c.copy(m);
    EXPECT_EQ(c.e12, 6);
    EXPECT_EQ(c.e20, 7);
}

TEST(Matr3x3dTest, GivensRotationZeroesSecondComponent)
{
    const double cases[][2] = {{3, 4}, {4, 3}, {-2, 5}, {1, -1}, {0, 2}, {2, 0}, {1, 1e-17}, {-5, 1e-10}};
    for (auto &ab : cases)
    {
        // Start values that no rotation can have, so an output left unwritten fails the check.
        double c = 7, s = 7;
        // For (3, 4) the length is 5, so c and s are 3/5 and -4/5 up to a common sign: -4/5 * 3 +
        // 3/5 * 4 = 0.
        Matr3x3d::_givensRotation(ab[0], ab[1], c, s);
        EXPECT_NEAR(c * c + s * s, 1, 1e-15) << ab[0] << "," << ab[1];
        // G^T (a, b) = (c a - s b, s a + c b)
        EXPECT_NEAR(s * ab[0] + c * ab[1], 0, 1e-15) << ab[0] << "," << ab[1];
    }
    double c, s;
    // A second component this close to zero counts as zero and yields the exact identity rotation,
    // even when the first component is 0.
    Matr3x3d::_givensRotation(1, 1e-17, c, s);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(s, 0);
    Matr3x3d::_givensRotation(0, 2e-16, c, s);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(s, 0);
}

// No rotation is needed for a diagonal input, so the results are compared exactly. The eigenvalues
// 1, 3, 2 are reordered to 3, 2, 1 and the unit vectors must move along with them.
TEST(Matr3x3dTest, EigenSystemOfDiagonalMatrixOnlySorts)
{
    const double d[3][3] = {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}};
    Matr3x3d m, v;
    setRows(m, d);
    m.eigenSystem(v);
    EXPECT_EQ(m.e00, 3);
    EXPECT_EQ(m.e11, 2);
    EXPECT_EQ(m.e22, 1);
    const double expected[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}; // columns (0,1,0), (0,0,1), (1,0,0)
    double got[3][3];
    getRows(v, got);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(got[i][j], expected[i][j]) << i << "," << j;
}

TEST(Matr3x3dTest, EigenSystemWorkedExample)
{
    // The upper left block has eigenvalues 2 + 1 = 3 and 2 - 1 = 1, and 5 stands alone on the z
    // axis. Sorting puts 5 first, so its vector is column 0 and that of 3 is column 1.
    const double a[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 5}};
    Matr3x3d m, v;
    setRows(m, a);
    m.eigenSystem(v);
    EXPECT_NEAR(m.e00, 5, 1e-12);
    EXPECT_NEAR(m.e11, 3, 1e-12);
    EXPECT_NEAR(m.e22, 1, 1e-12);
    // eigenvector of 3 along (1, 1, 0)/sqrt(2), up to sign
    EXPECT_NEAR(fabs(v.e01), M_SQRT1_2, 1e-12);
    // The overall sign is free, but both components must share it.
    EXPECT_NEAR(v.e01, v.e11, 1e-12);
    EXPECT_NEAR(v.e21, 0, 1e-12);
    EXPECT_NEAR(fabs(v.e20), 1, 1e-12);
    checkEigen(a, 1e-12);
}

TEST(Matr3x3dTest, EigenSystemOfZeroMatrixLeavesIdentity)
{
    Matr3x3d m, v;
    v.e01 = 42; // overwritten
    m.eigenSystem(v);
    double got[3][3], mm[3][3];
    getRows(v, got);
    getRows(m, mm);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            EXPECT_EQ(got[i][j], i == j ? 1.0 : 0.0);
            EXPECT_EQ(mm[i][j], 0.0);
        }
}

TEST(Matr3x3dTest, EigenSystemOfVariedSymmetricMatrices)
{
    const double fixed[][3][3] = {
        {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}},       // repeated eigenvalue 1
        {{4, -2, 0}, {-2, 1, 0}, {0, 0, 0}},     // no reflection needed, singular
        {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}},       // zero diagonal: eigenvalues 1, 0, -1
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}},       // already tridiagonal, zero diagonal
        {{1, 1e-9, 0}, {1e-9, 1, 1e-9}, {0, 1e-9, 1}}, // nearly equal eigenvalues
        {{-3, 2, 1}, {2, -1, 4}, {1, 4, -2}},    // negative eigenvalues
        {{1e6, 3, -2}, {3, 1, 0.5}, {-2, 0.5, 1e-3}}, // wide range
        {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}},       // rank one
    };
    for (auto &a : fixed)
        checkEigen(a, 1e-9);

    Lcg rng(12345);
    for (int n = 0; n < 300; n++)
    {
        double a[3][3];
        // Fills the lower triangle and mirrors it, which keeps the matrix symmetric as checkEigen
        // expects.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j <= i; j++)
                a[i][j] = a[j][i] = rng.next() * 10;
        checkEigen(a, 1e-9);
    }
}

TEST(Matr3x3dTest, QrStepKeepsBlockSimilar)
{
    // one step on a tridiagonal matrix keeps trace and Frobenius norm
    const double a[3][3] = {{4, 1, 0}, {1, 3, 2}, {0, 2, 1}};
    Matr3x3d m;
    setRows(m, a);
    // One step applies two rotations to a 3x3 block, and c and s receive their cosines and sines.
    double c[2], s[2];
    m._qrStep(2, c, s);
    // An orthogonal similarity transform keeps the trace, 4 + 3 + 1 = 8, and the sum of squares,
    // 16 + 9 + 1 + 2*1 + 2*4 = 36.
    EXPECT_NEAR(m.e00 + m.e11 + m.e22, 8, 1e-12);
    double f = 0;
    double r[3][3];
    getRows(m, r);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            f += r[i][j] * r[i][j];
    EXPECT_NEAR(f, 16 + 9 + 1 + 2 * 1 + 2 * 4, 1e-10);
    EXPECT_NEAR(c[0] * c[0] + s[0] * s[0], 1, 1e-15);
    EXPECT_NEAR(c[1] * c[1] + s[1] * s[1], 1, 1e-15);
    // the bulge was chased out
    EXPECT_NEAR(r[2][0], 0, 1e-12);
    EXPECT_NEAR(r[0][2], 0, 1e-12);
    // the last subdiagonal element shrinks (Wilkinson shift converges fast)
    EXPECT_LT(fabs(r[2][1]), 2);
}

TEST(LineFitTest, WorkedExampleAndError)
{
    const Vec3f pts[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    Line3f line;
    float err = -1;
    ASSERT_TRUE(line.bestFit(3, pts, &err));
    // The origin is the centroid of the points. The negative direction is pinned on purpose: a fit
    // that returned the opposite, equally valid vector would fail here.
    expectVec(line.origin, 1, 1, 1, 1e-6f);
    float k = 1 / sqrtf(3);
    expectVec(line.direction, -k, -k, -k, 1e-6f);
    EXPECT_NEAR(err, 0, 1e-10f);
    ASSERT_TRUE(line.bestFit(3, pts, 0)); // the error pointer may be null
}

TEST(LineFitTest, ErrorIsSumOfSquaredDistances)
{
    // points along x with offsets in y: the line is the x axis at mean y
    const Vec3f pts[] = {{0, 1, 0}, {1, -1, 0}, {2, 0, 0}, {3, -1, 0}, {4, 1, 0}};
    Line3f line;
    float err = -1;
    ASSERT_TRUE(line.bestFit(5, pts, &err));
    EXPECT_NEAR(fabsf(line.direction.x), 1, 1e-3f);
    EXPECT_NEAR(line.direction.length(), 1, 1e-6f);
    float sum = 0;
    for (const Vec3f &p : pts)
        sum += line.distFromPoint(p) * line.distFromPoint(p);
    EXPECT_NEAR(err, sum, 1e-5f);
    // Four points lie at distance 1 and one on the line, which sums to 4. The mean would be 0.8
    // and the root 2.
    EXPECT_NEAR(err, 4, 1e-5f); // not the mean, not the root
}

TEST(LineFitTest, DegenerateCounts)
{
    Line3f line;
    line.origin.set(7, 8, 9);
    float err = -1;
    // Without points the fit fails and writes nothing: the origin set above, the default direction
    // and err all stay.
    EXPECT_FALSE(line.bestFit(0, nullptr, &err));
    expectVec(line.origin, 7, 8, 9, 0);
    expectVec(line.direction, 0, 0, 1, 0);
    EXPECT_EQ(err, -1);

    const Vec3f one[] = {{1, 2, 3}};
    // A single point becomes the origin. Its direction is arbitrary, so only the unit length is
    // checked.
    ASSERT_TRUE(line.bestFit(1, one, &err));
    expectVec(line.origin, 1, 2, 3, 0);
    EXPECT_NEAR(line.direction.length(), 1, 1e-6f);
    EXPECT_EQ(err, 0);
}

TEST(PlaneFitTest, WorkedExampleAndTiltedPlane)
{
    const Vec3f square[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    Plane3f plane;
    float err = -1;
    ASSERT_TRUE(plane.bestFit(4, square, &err));
    // The plane satisfies normal . p + d = 0, so height 1 with the normal (0, 0, 1) gives d = -1.
    expectVec(plane.normal, 0, 0, 1, 0);
    EXPECT_FLOAT_EQ(plane.d, -1);
    EXPECT_EQ(err, 0);

    // points of x + y + z = 3 plus one off the plane
    const Vec3f pts[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 1, 1}, {2, 1, 0}, {1, 1, 1.3f}};
    ASSERT_TRUE(plane.bestFit(6, pts, &err));
    EXPECT_NEAR(plane.normal.length(), 1, 1e-6f);
    float k = 1 / sqrtf(3);
    // The outlier is 0.3 / sqrt(3), about 0.17, away from the plane, so the normal tilts slightly
    // and may also point the other way.
    EXPECT_NEAR(fabsf(Vec3f::dot(plane.normal, Vec3f(k, k, k))), 1, 1e-3f);
    float sum = 0;
    for (const Vec3f &p : pts)
        sum += plane.distFromPoint(p) * plane.distFromPoint(p);
    EXPECT_NEAR(err, sum, 1e-6f);
    EXPECT_GT(err, 0.01f);

    Plane3f untouched;
    EXPECT_FALSE(untouched.bestFit(0, nullptr, &err));
    expectVec(untouched.normal, 0, 0, 1, 0);
    EXPECT_EQ(untouched.d, 0);
}

// Builds a quarter turn scaled by 2 with a shift, maps the points through it and expects the fit
// to recover all 16 elements. Three points lie in one plane, so the third axis has to follow from
// the other two; four points span space.
TEST(TransformFitTest, RotationScaleTranslation)
{
    const Vec3f a[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    Transform3f truth;
    truth.rotationZ(3.14159265f / 2);
    // Scales just the 3x3 part, so m33 stays 1.
    for (float *m : {&truth.m00, &truth.m01, &truth.m02, &truth.m10, &truth.m11, &truth.m12, &truth.m20,
                     &truth.m21, &truth.m22})
        *m *= 2;
    truth.setOrigin(1, 2, 3);

    for (int n : {3, 4})
    {
        Vec3f b[4];
        for (int i = 0; i < n; i++)
            b[i] = applied(truth, a[i]);

        Transform3f t;
        float err = -1;
        ASSERT_TRUE(t.bestFit(n, a, b, &err));
        EXPECT_NEAR(err, 0, 1e-8f);
        float got[16], want[16];
        elements(t, got);
        elements(truth, want);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << "n " << n << " element " << i;
    }
}

TEST(TransformFitTest, SinglePointIsPureTranslation)
{
    const Vec3f a[] = {{1, 2, 3}};
    const Vec3f b[] = {{-4, 0, 10}};
    Transform3f t;
    t.rotationX(1); // replaced entirely
    float err = -1;
    ASSERT_TRUE(t.bestFit(1, a, b, &err));
    EXPECT_EQ(t.m00, 1);
    EXPECT_EQ(t.m11, 1);
    EXPECT_EQ(t.m22, 1);
    EXPECT_EQ(t.m12, 0);
    EXPECT_EQ(t.m21, 0);
    Vec3f o;
    t.getOrigin(o);
    // b - a is (-4 - 1, 0 - 2, 10 - 3) = (-5, -2, 7).
    expectVec(o, -5, -2, 7, 1e-6f);
    EXPECT_NEAR(err, 0, 1e-10f);
}

// Points on a line leave the turn about that line open, so besides the error only the image of the
// line direction, the origin and the mapped points are checked.
TEST(TransformFitTest, CollinearSetsTakeTheLineBranch)
{
    const Vec3f a[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const Vec3f b[] = {{5, 5, 5}, {5, 5, 7}, {5, 5, 9}};
    Transform3f t;
    float err = -1;
    ASSERT_TRUE(t.bestFit(3, a, b, &err));
    // (1, 0, 0) turned onto (0, 0, 1), doubled
    expectVec(Vec3f(t.m00, t.m01, t.m02), 0, 0, 2, 1e-5f);
    EXPECT_NEAR(t.m33, 1, 0);
    Vec3f o;
    t.getOrigin(o);
    expectVec(o, 5, 5, 5, 1e-5f);
    EXPECT_NEAR(err, 0, 1e-8f);
    for (int i = 0; i < 3; i++)
        expectVec(applied(t, a[i]), b[i].x, b[i].y, b[i].z, 1e-5f);

    // order reversed along the line: the scale comes out negative and still
    // carries every point onto its partner
    const Vec3f c[] = {{0, 0, 0}, {-1, 0, 0}, {-2, 0, 0}};
    const Vec3f d[] = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    ASSERT_TRUE(t.bestFit(3, c, d, &err));
    EXPECT_NEAR(err, 0, 1e-8f);
    for (int i = 0; i < 3; i++)
        expectVec(applied(t, c[i]), d[i].x, d[i].y, d[i].z, 1e-5f);
}

TEST(TransformFitTest, CoincidentPointsGiveTranslationOfCentroids)
{
    // all of a in one place: no cross-covariance, identity rotation, scale 1
    const Vec3f a[] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Vec3f b[] = {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}};
    Transform3f t;
    float err = -1;
    ASSERT_TRUE(t.bestFit(3, a, b, &err));
    EXPECT_FLOAT_EQ(t.m00, 1);
    EXPECT_FLOAT_EQ(t.m11, 1);
    EXPECT_FLOAT_EQ(t.m22, 1);
    EXPECT_EQ(t.m01, 0);
    Vec3f o;
    t.getOrigin(o);
    // The centroids are (1, 1, 1) and (1, 1, 0), so the shift is (0, 0, -1).
    expectVec(o, 0, 0, -1, 1e-6f);
    // squared distances of b from its centroid (1, 1, 0): 2 + 2 + 4
    EXPECT_NEAR(err, 8, 1e-5f);
}

TEST(TransformFitTest, MirrorImageStillGivesProperRotation)
{
    const Vec3f a[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Mirrors a in z. No rotation can produce this, so the fit must accept an error rather than
    // return a reflection.
    Vec3f b[4];
    for (int i = 0; i < 4; i++)
        b[i].set(a[i].x, a[i].y, -a[i].z);
    Transform3f t;
    float err = -1;
    ASSERT_TRUE(t.bestFit(4, a, b, &err));
    // Determinant of the 3x3 part, expanded along its first row. It is positive for a rotation
    // with positive scale and negative for a reflection.
    float det = t.m00 * (t.m11 * t.m22 - t.m12 * t.m21) - t.m01 * (t.m10 * t.m22 - t.m12 * t.m20) +
                t.m02 * (t.m10 * t.m21 - t.m11 * t.m20);
    EXPECT_GT(det, 0);
    EXPECT_GT(err, 0.1f);
    float sum = 0;
    for (int i = 0; i < 4; i++)
        sum += Vec3f::distSqr(applied(t, a[i]), b[i]);
    EXPECT_NEAR(err, sum, 1e-5f);
}

TEST(TransformFitTest, NoisyFitReportsSummedSquaredError)
{
    Lcg rng(7);
    Vec3f a[10], b[10];
    Transform3f truth;
    truth.rotation(1, -2, 0.5f, 0.8f);
    truth.setOrigin(-3, 4, 1);
    for (int i = 0; i < 10; i++)
    {
        a[i].set((float)rng.next() * 5, (float)rng.next() * 5, (float)rng.next() * 5);
        b[i] = applied(truth, a[i]);
        // Each coordinate moves by at most 0.05, so the true transform has an error of at most 10
        // * 3 * 0.05^2 = 0.075, and the best fit must not exceed it.
        b[i].add(Vec3f((float)rng.next() * 0.05f, (float)rng.next() * 0.05f, (float)rng.next() * 0.05f));
    }
    Transform3f t;
    float err = -1;
    ASSERT_TRUE(t.bestFit(10, a, b, &err));
    float sum = 0;
    for (int i = 0; i < 10; i++)
        sum += Vec3f::distSqr(applied(t, a[i]), b[i]);
    EXPECT_NEAR(err, sum, 1e-6f);
    EXPECT_LT(err, 10 * 3 * 0.05f * 0.05f);
    EXPECT_GT(err, 0);
    // the fit is at least as good as the true transform
    float truth_err = 0;
    for (int i = 0; i < 10; i++)
        truth_err += Vec3f::distSqr(applied(truth, a[i]), b[i]);
    // The small factor leaves room for float rounding.
    EXPECT_LE(err, truth_err * 1.0001f);
}

TEST(TransformFitTest, FailuresLeaveTransformUnchanged)
{
    Transform3f t;
    t.rotationY(0.5f);
    t.setOrigin(1, 2, 3);
    Transform3f saved;
    // Keeps the values from before the failing calls, which are compared exactly afterwards.
    saved.copy(t);
    float err = -1;

    EXPECT_FALSE(t.bestFit(0, nullptr, nullptr, &err));

    // a on a line, b a triangle: no rotation follows from the data
    const Vec3f line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const Vec3f tri[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    // The refusal must work both ways round, with the line as source and as target.
    EXPECT_FALSE(t.bestFit(3, line, tri, &err));
    EXPECT_FALSE(t.bestFit(3, tri, line, &err));

    float got[16], want[16];
    elements(t, got);
    elements(saved, want);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(err, -1);

    // the fits stay usable afterwards (scratch arrays went back)
    ASSERT_TRUE(t.bestFit(3, tri, tri, &err));
    EXPECT_NEAR(err, 0, 1e-8f);
}
