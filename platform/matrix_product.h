#pragma once

// The product of two 4 x 4 matrices in Direct3D's row-vector convention, for
// any matrix type that keeps its elements as m[4][4] (D3DMATRIX in float, the
// .x reader's frame transforms in double): a point goes through a, then b,
// p * (a * b) = (p * a) * b. Each element sums its four products from the
// first to the last, in the element type.

namespace platform {

template <typename Matrix>
Matrix MatrixProduct(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return out;
}

}  // namespace platform
