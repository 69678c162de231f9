/*
 * Fits lines, planes and similarity transforms to point sets by least squares. The line and plane
 * fits centre the points, build a scatter matrix and read the answer from its eigenvectors,
 * relying on eigenSystem to put the vector of the largest eigenvalue in column 0 and that of the
 * smallest in column 2. The transform fit centres both sets, takes a rotation from their
 * cross-covariance, then a scale, then a translation, and calls the line fit to recognise
 * collinear sets.
 */
#include "foundation/best_fit.h"

#include "foundation/array.h"
#include "foundation/reusable_obj.h"

using namespace tavrel;

namespace
{
// Largest eigenvalue of M^T M at which the cross-covariance counts as zero,
// and the squared line-fit error below which a point set counts as collinear.
const float kFitEps = 2e-6f;

// Centroid of the points (double sums) and the centred coordinates, x, y, z
// of point i at 3i, 3i + 1, 3i + 2.
void centre(int npoints, const Vec3f points[], double c[3], double *out)
{
    double sx = 0, sy = 0, sz = 0;

    for (int i = 0; i < npoints; i++)
    {
        sx += points[i].x;
        sy += points[i].y;
        sz += points[i].z;
    }
    c[0] = sx / npoints;
    c[1] = sy / npoints;
    c[2] = sz / npoints;

    for (int i = 0; i < npoints; i++)
    {
        out[3 * i] = points[i].x - c[0];
        out[3 * i + 1] = points[i].y - c[1];
        out[3 * i + 2] = points[i].z - c[2];
    }
}

// Scatter matrix sum of x_r * x_c over the centred points (not divided by n).
void scatter(int npoints, const double *x, Matr3x3d &s)
{
    double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    for (int i = 0; i < npoints; i++)
    {
        const double *p = x + 3 * i;

        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                a[r][c] += p[r] * p[c];
    }
    s.e00 = a[0][0], s.e01 = a[0][1], s.e02 = a[0][2];
    s.e10 = a[1][0], s.e11 = a[1][1], s.e12 = a[1][2];
    s.e20 = a[2][0], s.e21 = a[2][1], s.e22 = a[2][2];
}

float component(const Vec3f &v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// The out array must not overlap v: out[0] is written before v[0] is read again for the second
// row.
void mulVec(const double r[3][3], const double *v, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
}
} // namespace

// With no points the result is false and neither the line nor err is touched. When err is given it
// receives the sum of squared distances, not their mean.
bool Line3f::bestFit(int npoints, const Vec3f points[], float *err)
{
    if (npoints < 1)
        return false;

    TAVREL_POOL_LOCAL(Array<double>, m);

    m.clear_resize(3 * npoints);

    double c[3];
    Matr3x3d s, v;

    centre(npoints, points, c, m.data());
    scatter(npoints, m.data(), s);
    m.clear();

    s.eigenSystem(v);

    origin.set((float)c[0], (float)c[1], (float)c[2]);
    // direction of the largest spread
    direction.set((float)v.e00, (float)v.e10, (float)v.e20);
    direction.normalize();

    if (err != 0)
    {
        float sum = 0;

        for (int i = 0; i < npoints; i++)
        {
            float d = distFromPoint(points[i]);

            sum += d * d;
        }
        *err = sum;
    }
    return true;
}

bool Plane3f::bestFit(int npoints, const Vec3f points[], float *err)
{
    if (npoints < 1)
        return false;

    TAVREL_POOL_LOCAL(Array<double>, m);

    m.clear_resize(3 * npoints);

    double c[3];
    Matr3x3d s, v;

    centre(npoints, points, c, m.data());
    scatter(npoints, m.data(), s);
    m.clear();

    s.eigenSystem(v);

    // direction of the smallest spread; the eigenvectors are unit already
    normal.set((float)v.e02, (float)v.e12, (float)v.e22);

    Vec3f centroid((float)c[0], (float)c[1], (float)c[2]);

    // Makes the plane pass through the centroid. With normal (0, 0, 1) and centroid (1, 2, 5), d
    // is -5, so the plane is z - 5 = 0.
    d = -Vec3f::dot(normal, centroid);

    if (err != 0)
    {
        float sum = 0;

        for (int i = 0; i < npoints; i++)
        {
            float dist = distFromPoint(points[i]);

            sum += dist * dist;
        }
        *err = sum;
    }
    return true;
}

// Looks for the R, scale and shift that bring scale * R * point + shift closest to the goal of the
// same index. A single point, or sets whose cross-covariance counts as zero, keep the identity
// rotation and scale 1, which leaves a pure translation. The members are written only after the
// last failure return, so a failed fit changes neither the transform nor err.
bool Transform3f::bestFit(int npoints, const Vec3f points[], const Vec3f goals[], float *err)
{
    if (npoints < 1)
        return false;

    TAVREL_POOL_LOCAL(Array<double>, X);
    TAVREL_POOL_LOCAL(Array<double>, Y);

    X.clear_resize(3 * npoints);
    Y.clear_resize(3 * npoints);

    double ca[3], cb[3];
    // These pointers stay valid because neither array is resized after this point.
    const double *x = X.data();
    const double *y = Y.data();

    centre(npoints, points, ca, X.data());
    centre(npoints, goals, cb, Y.data());

    // R acts on column vectors here
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double scale = 1;

    if (npoints >= 2)
    {
        double mm[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

        // Rows follow the goals and columns the points, so M maps directions of the points' space
        // into the goals' space. Swapping the two would give the inverse rotation.
        for (int i = 0; i < npoints; i++)
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++)
                    mm[row][col] += y[3 * i + row] * x[3 * i + col];

        Matr3x3d M, Mt, P, V;

        M.e00 = mm[0][0], M.e01 = mm[0][1], M.e02 = mm[0][2];
        M.e10 = mm[1][0], M.e11 = mm[1][1], M.e12 = mm[1][2];
        M.e20 = mm[2][0], M.e21 = mm[2][1], M.e22 = mm[2][2];

        // The eigenvectors of M^T M are the right singular directions of M, and they lie in the
        // points' space.
        M.getTransposed(Mt);
        Mt.matrixMatrixMultiply(M, P);
        P.eigenSystem(V);

        if (P.e00 > kFitEps)
        {
            Vec3f e1((float)V.e00, (float)V.e10, (float)V.e20);
            Vec3f e2((float)V.e01, (float)V.e11, (float)V.e21);
            Vec3f e3, b1, b2, b3;

            // The third axis is computed instead of read from V, whose last column may have either
            // sign; the wrong one would turn R into a reflection.
            e3.cross(e1, e2);
            M.matrixVectorMultiply(e1, b1);
            M.matrixVectorMultiply(e2, b2);

            Line3f line_a, line_b;
            float err_a, err_b;

            line_a.bestFit(npoints, points, &err_a);
            line_b.bestFit(npoints, goals, &err_b);

            // The limit applies to the summed squared distances, so it depends on the units and
            // the number of points: three points each 0.001 off the line sum to 3e-6 and do not
            // count as collinear.
            bool collinear_a = err_a < kFitEps;
            bool collinear_b = err_b < kFitEps;

            if (collinear_a && collinear_b)
            {
                Transform3f rot;

                if (!rot.rotationVecVec(line_a.direction, line_b.direction))
                    return false;

                // the row-vector rotation part, transposed
                r[0][0] = rot.m00, r[0][1] = rot.m10, r[0][2] = rot.m20;
                r[1][0] = rot.m01, r[1][1] = rot.m11, r[1][2] = rot.m21;
                r[2][0] = rot.m02, r[2][1] = rot.m12, r[2][2] = rot.m22;
            }
            else
            {
                // With only one set on a line the second singular direction
                // has no image, so no rotation follows from the data.
                if (collinear_a || collinear_b)
                    return false;
                if (!b1.normalize() || !b2.normalize())
                    return false;

                // Both third axes come from cross products, so R is a
                // proper rotation.
                b3.cross(b1, b2);

                const Vec3f *bs[3] = {&b1, &b2, &b3};
                const Vec3f *es[3] = {&e1, &e2, &e3};

                // R is the sum of the products b_k * e_k^T, which sends each e axis onto the b
                // axis of the same index.
                for (int row = 0; row < 3; row++)
                    for (int col = 0; col < 3; col++)
                    {
                        double sum = 0;

                        for (int k = 0; k < 3; k++)
                            sum += (double)component(*bs[k], row) * component(*es[k], col);
                        r[row][col] = sum;
                    }
            }

            // Least-squares scale for the rotation just found. Centred points at x = -1 and 1 with
            // goals at -2 and 2 and no turn give num = 4 and den = 2, hence scale 2. The
            // eigenvalue test above rules out points that all coincide, so den is not zero.
            double num = 0, den = 0;

            for (int i = 0; i < npoints; i++)
            {
                double rx[3];

                mulVec(r, x + 3 * i, rx);
                num += y[3 * i] * rx[0] + y[3 * i + 1] * rx[1] + y[3 * i + 2] * rx[2];
                den += rx[0] * rx[0] + rx[1] * rx[1] + rx[2] * rx[2];
            }
            scale = num / den;
        }
    }

    double rca[3];

    mulVec(r, ca, rca);

    identity();
    // row-vector convention: the rotation part is R transposed
    m00 = (float)(scale * r[0][0]), m01 = (float)(scale * r[1][0]), m02 = (float)(scale * r[2][0]);
    m10 = (float)(scale * r[0][1]), m11 = (float)(scale * r[1][1]), m12 = (float)(scale * r[2][1]);
    m20 = (float)(scale * r[0][2]), m21 = (float)(scale * r[1][2]), m22 = (float)(scale * r[2][2]);
    // The shift carries the rotated and scaled centroid of the points onto the centroid of the
    // goals.
    m30 = (float)(cb[0] - scale * rca[0]);
    m31 = (float)(cb[1] - scale * rca[1]);
    m32 = (float)(cb[2] - scale * rca[2]);

    // Measured through the stored float matrix, so the rounding of its entries is part of the
    // error.
    if (err != 0)
    {
        float sum = 0;

        for (int i = 0; i < npoints; i++)
        {
            Vec3f p;

            p.pointTransformation(points[i], *this);
            sum += Vec3f::distSqr(p, goals[i]);
        }
        *err = sum;
    }

    X.clear();
    Y.clear();
    return true;
}
