#include "foundation/matr3x3d.h"

#include <math.h>

#include "foundation/vec3f.h"

using namespace tavrel;

namespace tavrel
{
IMPL_ERROR(Matr3x3d, "Matr3x3d")
}

namespace
{
// A Givens rotation with |b| below this is the identity; a Householder
// reflection is skipped for |e20| below it.
const double kTinyElement = 3e-16;
// Relative size of a negligible subdiagonal element; also the bound under
// which the shift takes its middle case.
const double kRelativeEps = 3e-15;
const int kMaxStepsPerBlock = 100;

void mul33(const double a[3][3], const double b[3][3], double r[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void setIdentity(double a[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[i][j] = (i == j) ? 1.0 : 0.0;
}

bool negligible(const double t[3][3], int n)
{
    // Not strict: an exact zero beside two zero diagonal elements must split
    // the block too. Otherwise the shift of that trailing block is 0 and the
    // steps can never separate a leading block with eigenvalues +l and -l.
    return (fabs(t[n - 1][n - 1]) + fabs(t[n][n])) * kRelativeEps >= fabs(t[n][n - 1]);
}
} // namespace

Matr3x3d::Matr3x3d()
    : e00(0), e01(0), e02(0), e10(0), e11(0), e12(0), e20(0), e21(0), e22(0)
{
}

void Matr3x3d::_toArray(double t[3][3]) const
{
    t[0][0] = e00, t[0][1] = e01, t[0][2] = e02;
    t[1][0] = e10, t[1][1] = e11, t[1][2] = e12;
    t[2][0] = e20, t[2][1] = e21, t[2][2] = e22;
}

void Matr3x3d::_fromArray(const double t[3][3])
{
    e00 = t[0][0], e01 = t[0][1], e02 = t[0][2];
    e10 = t[1][0], e11 = t[1][1], e12 = t[1][2];
    e20 = t[2][0], e21 = t[2][1], e22 = t[2][2];
}

void Matr3x3d::identity()
{
    e00 = 1, e01 = 0, e02 = 0;
    e10 = 0, e11 = 1, e12 = 0;
    e20 = 0, e21 = 0, e22 = 1;
}

void Matr3x3d::copy(const Matr3x3d &other)
{
    e00 = other.e00, e01 = other.e01, e02 = other.e02;
    e10 = other.e10, e11 = other.e11, e12 = other.e12;
    e20 = other.e20, e21 = other.e21, e22 = other.e22;
}

void Matr3x3d::transpose()
{
    double tmp;

    tmp = e01, e01 = e10, e10 = tmp;
    tmp = e02, e02 = e20, e20 = tmp;
    tmp = e12, e12 = e21, e21 = tmp;
}

void Matr3x3d::getTransposed(Matr3x3d &target) const
{
    target.e00 = e00, target.e01 = e10, target.e02 = e20;
    target.e10 = e01, target.e11 = e11, target.e12 = e21;
    target.e20 = e02, target.e21 = e12, target.e22 = e22;
}

void Matr3x3d::matrixMatrixMultiply(const Matr3x3d &b, Matr3x3d &target) const
{
    target.e00 = e00 * b.e00 + e01 * b.e10 + e02 * b.e20;
    target.e01 = e00 * b.e01 + e01 * b.e11 + e02 * b.e21;
    target.e02 = e00 * b.e02 + e01 * b.e12 + e02 * b.e22;

    target.e10 = e10 * b.e00 + e11 * b.e10 + e12 * b.e20;
    target.e11 = e10 * b.e01 + e11 * b.e11 + e12 * b.e21;
    target.e12 = e10 * b.e02 + e11 * b.e12 + e12 * b.e22;

    target.e20 = e20 * b.e00 + e21 * b.e10 + e22 * b.e20;
    target.e21 = e20 * b.e01 + e21 * b.e11 + e22 * b.e21;
    target.e22 = e20 * b.e02 + e21 * b.e12 + e22 * b.e22;
}

void Matr3x3d::matrixVectorMultiply(const Vec3f &v, Vec3f &target) const
{
    double x = v.x, y = v.y, z = v.z;

    target.x = (float)(e00 * x + e01 * y + e02 * z);
    target.y = (float)(e10 * x + e11 * y + e12 * z);
    target.z = (float)(e20 * x + e21 * y + e22 * z);
}

void Matr3x3d::_givensRotation(double a, double b, double &c, double &s)
{
    if (fabs(b) < kTinyElement)
    {
        c = 1;
        s = 0;
    }
    else if (fabs(b) > fabs(a))
    {
        double tau = -a / b;

        s = 1 / sqrt(1 + tau * tau);
        c = s * tau;
    }
    else
    {
        double tau = -b / a;

        c = 1 / sqrt(1 + tau * tau);
        s = c * tau;
    }
}

void Matr3x3d::_qrStep(int n, double cosines[2], double sines[2])
{
    double t[3][3];

    _toArray(t);

    // Wilkinson shift from the trailing 2x2 of the active block
    double b = t[n][n];
    double delta = (t[n - 1][n - 1] - b) / 2;
    double e = t[n][n - 1];
    double r = sqrt(delta * delta + e * e);
    double mu;

    if (delta > 0)
        mu = b - e * e / (delta + r);
    else if (fabs(delta) < kRelativeEps)
        mu = b - fabs(e);
    else
        mu = b + e * e / (r - delta);

    double x = t[0][0] - mu;
    double z = t[1][0];
    double c, s;

    if (n == 1)
    {
        _givensRotation(x, z, c, s);
        cosines[0] = c;
        sines[0] = s;

        double a00 = t[0][0], a10 = t[1][0], a11 = t[1][1];
        double A = c * a10 + s * a00;
        double W = s * a10 + c * a11;

        // only the lower triangle is read later, so e01 is left alone
        e00 = c * (c * a00 - s * a10) + s * (s * a11 - c * a10);
        e10 = c * A - s * W;
        e11 = s * A + c * W;
        return;
    }

    int k = 0;

    if ((fabs(t[0][0]) + fabs(t[1][1])) * kRelativeEps > fabs(t[1][0]))
    {
        // the top is already split off: chase from the second row
        cosines[0] = 1;
        sines[0] = 0;
        k = 1;
        x = t[1][1] - mu;
        z = t[2][1];
    }

    for (; k <= 1; k++)
    {
        _givensRotation(x, z, c, s);
        cosines[k] = c;
        sines[k] = s;

        double g[3][3], gt[3][3], tmp[3][3];

        setIdentity(g);
        g[k][k] = g[k + 1][k + 1] = c;
        g[k][k + 1] = s;
        g[k + 1][k] = -s;
        setIdentity(gt);
        gt[k][k] = gt[k + 1][k + 1] = c;
        gt[k][k + 1] = -s;
        gt[k + 1][k] = s;

        mul33(gt, t, tmp);
        mul33(tmp, g, t);

        if (k < 1)
        {
            // the bulge feeds the next rotation
            x = t[k + 1][k];
            z = t[k + 2][k];
        }
    }

    _fromArray(t);
}

void Matr3x3d::eigenSystem(Matr3x3d &evec)
{
    double t[3][3], h[3][3];

    _toArray(t);
    setIdentity(h);

    // One Householder reflection in rows and columns 1, 2 makes the matrix
    // tridiagonal.
    double c = t[1][0];
    double a = t[2][0];

    if (fabs(a) >= kTinyElement)
    {
        double d = sqrt(c * c + a * a);

        if (c >= 0)
            d = -d;

        double beta = (d - c) / d;
        double w = a / (c - d);
        double tmp[3][3];

        h[1][1] = 1 - beta;
        h[1][2] = h[2][1] = -beta * w;
        h[2][2] = 1 - beta * w * w;

        mul33(h, t, tmp);
        mul33(tmp, h, t);
        _fromArray(t);
    }

    evec._fromArray(h);

    double v[3][3];
    double cosines[2], sines[2];
    int n = 2;
    int steps = 0;

    evec._toArray(v);

    while (true)
    {
        _toArray(t);

        if (negligible(t, n))
        {
            if (n == 1)
                break;
            n = 1;
            steps = 0;
            continue;
        }

        _qrStep(n, cosines, sines);

        for (int k = 0; k < n; k++)
        {
            double ck = cosines[k], sk = sines[k];

            for (int i = 0; i < 3; i++)
            {
                double p = v[i][k], q = v[i][k + 1];

                v[i][k] = ck * p - sk * q;
                v[i][k + 1] = sk * p + ck * q;
            }
        }

        // no convergence error: the current diagonal is the answer
        if (++steps >= kMaxStepsPerBlock)
            break;
    }

    // Sort by descending eigenvalue: two bubble passes; equal values keep
    // their order.
    _toArray(t);

    static const int pairs[3] = {0, 1, 0};

    for (int p = 0; p < 3; p++)
    {
        int j = pairs[p];

        if (t[j + 1][j + 1] > t[j][j])
        {
            double tmp = t[j][j];

            t[j][j] = t[j + 1][j + 1];
            t[j + 1][j + 1] = tmp;

            for (int i = 0; i < 3; i++)
            {
                tmp = v[i][j];
                v[i][j] = v[i][j + 1];
                v[i][j + 1] = tmp;
            }
        }
    }

    _fromArray(t);
    evec._fromArray(v);
}
