/*
 * Builds the left-handed camera matrices in single precision from a few private vector helpers.
 * Results are laid out for row vectors, p * M, so a view matrix keeps its translation in the
 * fourth row. Each builder reads its inputs first, writes the whole matrix through out in one
 * assignment and returns out.
 */
#include "platform/d3dx9.h"

#include <cmath>

namespace {

D3DVECTOR Subtract(const D3DVECTOR& a, const D3DVECTOR& b) { return D3DVECTOR{a.x - b.x, a.y - b.y, a.z - b.z}; }

D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
    return D3DVECTOR{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// There is no zero check: a zero vector gives 0 / 0, so every component is NaN.
D3DVECTOR Normalized(const D3DVECTOR& v) {
    const float length = std::sqrt(Dot(v, v));
    return D3DVECTOR{v.x / length, v.y / length, v.z / length};
}

}  // namespace

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14;
    _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34;
    _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    // Must not be zero, as two elements divide by it. With zn = 1 and zf = 101 it is 100, giving
    // 1.01 and -1.01: depth 1 maps to 0, depth 101 to 101 / 101 = 1.
    const float depth = zf - zn;
    *out = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f,      //
                      0.0f, yScale, 0.0f, 0.0f,      //
                      0.0f, 0.0f, zf / depth, 1.0f,  //
                      0.0f, 0.0f, -zn * zf / depth, 0.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    const D3DVECTOR zAxis = Normalized(Subtract(*at, *eye));
    const D3DVECTOR xAxis = Normalized(Cross(*up, zAxis));
    // Needs no normalizing, since zAxis and xAxis are perpendicular unit vectors. For eye (0, 0,
    // -5), at the origin and up (0, 1, 0), the axes are the world's own and the last row is (0, 0,
    // 5, 1).
    const D3DVECTOR yAxis = Cross(zAxis, xAxis);
    *out = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f,  //
                      xAxis.y, yAxis.y, zAxis.y, 0.0f,  //
                      xAxis.z, yAxis.z, zAxis.z, 0.0f,  //
                      -Dot(xAxis, *eye), -Dot(yAxis, *eye), -Dot(zAxis, *eye), 1.0f);
    return out;
}
