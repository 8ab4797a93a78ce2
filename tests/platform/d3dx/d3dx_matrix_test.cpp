#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float FromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Single-precision results against the formulas evaluated in double: a few
// float roundings apart, so 1e-6 relative plus 1e-6 absolute.
void ExpectMatrixNear(const D3DXMATRIX& actual, const double (&expected)[4][4]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double tolerance = 1e-6 + 1e-6 * std::fabs(expected[i][j]);
            EXPECT_NEAR(actual(i, j), expected[i][j], tolerance) << "row " << i << " column " << j;
        }
    }
}

// Row vector (x, y, z, 1) times m.
void Transform(const D3DXMATRIX& m, double x, double y, double z, double out[4]) {
    for (int j = 0; j < 4; ++j) {
        out[j] = x * m(0, j) + y * m(1, j) + z * m(2, j) + m(3, j);
    }
}

TEST(D3DXMatrixPerspectiveFovLH, MatchesThePublishedFormula) {
    struct Case {
        const char* name;
        float fovY, aspect, zn, zf;
    };
    const Case CASES[] = {
        {"the program's projection", FromBits(0x3F490FDB), FromBits(0x3FAAAAAB), 1.0f, 10000.0f},
        {"square, wide angle", 1.5f, 1.0f, 0.1f, 100.0f},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
        EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, c.fovY, c.aspect, c.zn, c.zf), &m);
        const double yScale = 1.0 / std::tan(c.fovY / 2.0);
        const double xScale = yScale / c.aspect;
        const double q = c.zf / (static_cast<double>(c.zf) - c.zn);
        const double expected[4][4] = {{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, q, 1}, {0, 0, -c.zn * q, 0}};
        ExpectMatrixNear(m, expected);

        // Depth 0 at the near plane, 1 at the far plane, after the divide.
        double p[4];
        Transform(m, 0, 0, c.zn, p);
        EXPECT_NEAR(p[2] / p[3], 0.0, 1e-6);
        Transform(m, 0, 0, c.zf, p);
        EXPECT_NEAR(p[2] / p[3], 1.0, 1e-6);
    }
    D3DXMATRIX program;
    D3DXMatrixPerspectiveFovLH(&program, FromBits(0x3F490FDB), FromBits(0x3FAAAAAB), 1.0f, 10000.0f);
    EXPECT_NEAR(program._22, 2.4142135f, 1e-6f) << "cot(pi/8)";
}

TEST(D3DXMatrixLookAtLH, MatchesThePublishedFormula) {
    struct Case {
        const char* name;
        D3DXVECTOR3 eye, at, up;
    };
    const Case CASES[] = {
        {"frame 1's camera", {699.9986f, 200.0f, 0.25f}, {100.0f, 0.0f, 320.0f}, {0.0f, 1.0f, 0.0f}},
        {"frame 1000's camera", {-291.30f, 200.0f, 59.85f}, {100.0f, 0.0f, 320.0f}, {0.0f, 1.0f, 0.0f}},
        {"tilted up vector", {1.0f, 2.0f, 3.0f}, {-4.0f, 0.5f, 9.0f}, {0.3f, 1.0f, -0.2f}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        EXPECT_EQ(D3DXMatrixLookAtLH(&m, &c.eye, &c.at, &c.up), &m);

        const double e[3] = {c.eye.x, c.eye.y, c.eye.z};
        double z[3] = {c.at.x - e[0], c.at.y - e[1], c.at.z - e[2]};
        const double zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
        for (double& v : z) v /= zl;
        const double u[3] = {c.up.x, c.up.y, c.up.z};
        double x[3] = {u[1] * z[2] - u[2] * z[1], u[2] * z[0] - u[0] * z[2], u[0] * z[1] - u[1] * z[0]};
        const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (double& v : x) v /= xl;
        const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        const double expected[4][4] = {
            {x[0], y[0], z[0], 0},
            {x[1], y[1], z[1], 0},
            {x[2], y[2], z[2], 0},
            {-(x[0] * e[0] + x[1] * e[1] + x[2] * e[2]), -(y[0] * e[0] + y[1] * e[1] + y[2] * e[2]),
             -(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]), 1},
        };
        // Translations are products with coordinates in the hundreds: the
        // tolerance scales with them.
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(m(i, j), expected[i][j], 1e-6 + 2e-6 * std::fabs(expected[i][j]) + (i == 3 ? 1e-4 : 0.0))
                    << "row " << i << " column " << j;
            }
        }

        // The eye goes to the origin, the target onto +z at its distance.
        double p[4];
        Transform(m, e[0], e[1], e[2], p);
        EXPECT_NEAR(p[0], 0.0, 1e-3);
        EXPECT_NEAR(p[1], 0.0, 1e-3);
        EXPECT_NEAR(p[2], 0.0, 1e-3);
        Transform(m, c.at.x, c.at.y, c.at.z, p);
        EXPECT_NEAR(p[0], 0.0, 1e-3);
        EXPECT_NEAR(p[1], 0.0, 1e-3);
        EXPECT_NEAR(p[2], zl, 1e-3);
    }
}

}  // namespace
