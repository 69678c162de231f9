#ifndef __matr3x3d_h__
#define __matr3x3d_h__

#include "foundation/exception.h"

namespace tavrel
{

struct Vec3f;

// 3x3 matrix of doubles, stored row by row; the base of the least-squares
// fits of lines, planes and transforms.
struct Matr3x3d
{
    DECL_ERROR;

    Matr3x3d();

    double e00, e01, e02;
    double e10, e11, e12;
    double e20, e21, e22;

    void identity();
    void copy(const Matr3x3d &other);
    void transpose();
    void getTransposed(Matr3x3d &target) const;

    // target = this * b; target must be neither this nor b
    void matrixMatrixMultiply(const Matr3x3d &b, Matr3x3d &target) const;
    // target = this * v, v taken as a column vector
    void matrixVectorMultiply(const Vec3f &v, Vec3f &target) const;

    // For a symmetric matrix: the diagonal becomes the eigenvalues in
    // descending order and the columns of evec the matching unit
    // eigenvectors (symmetric QR: one Householder reflection to tridiagonal
    // form, then implicit Wilkinson-shifted steps). At most 100 steps per
    // active block size; the rest of this matrix is left as the iteration
    // made it.
    void eigenSystem(Matr3x3d &evec);

    // One shifted QR step on the leading (n + 1) x (n + 1) block, n being 1
    // or 2; the rotations applied are stored in cosines[0..n-1], sines[0..n-1].
    void _qrStep(int n, double cosines[2], double sines[2]);

    // The Givens rotation that zeroes b against a.
    static void _givensRotation(double a, double b, double &c, double &s);

protected:
    void _toArray(double t[3][3]) const;
    void _fromArray(const double t[3][3]);
};

} // namespace tavrel

#endif
