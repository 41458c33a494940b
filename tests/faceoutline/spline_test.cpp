// spline_test.cpp: the single-precision parametric smoothing splines against the same published
// algorithm run in double precision (spline_fixture.inc, made by gen_spline_fixture.py with
// scipy), the exact cases (three-point quadratics, two-point lines), the error codes, the
// evaluation's clamping and refusals, and the building blocks.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "faceoutline/spline_fit.h"
#include "tests/faceoutline/spline_fixture.inc"

namespace {

struct Fit {
  float w[100], u[100], pts[100], work[1000], t[100], c[100];
  int32_t n = 0, nc = 0, k = 0;
  int32_t Run(const std::vector<float>& x, const std::vector<float>& y, int32_t degree) {
    k = degree;
    return fitCurve2D(x.data(), y.data(), w, u, pts, work, int32_t(x.size()), &n, &nc, t, c, &k);
  }
  void Eval(const std::vector<float>& at, std::vector<float>* x, std::vector<float>* y) const {
    x->resize(at.size());
    y->resize(at.size());
    evalCurveAt(at.data(), x->data(), int32_t(at.size()), t, n, c, k);
    evalCurveAt(at.data(), y->data(), int32_t(at.size()), t, n, c + nc / 2, k);
  }
};

}  // namespace

// The float fit follows the double one closely: both place the same knots and solve the same
// least-squares problems; the smoothing parameter is accepted once f(p) is within 0.001 s of s,
// which lets the two runs stop at slightly different p. A hundredth of a pixel bounds that on
// these cases (the measured worst is 2.5e-4 px); the chord parameters agree to float rounding.
TEST(fitCurve2D, MatchesTheDoublePrecisionFit) {
  for (const SplineFixtureCase& fc : kSplineFixture) {
    SCOPED_TRACE(fc.name);
    std::vector<float> x(fc.x, fc.x + fc.m), y(fc.y, fc.y + fc.m);
    Fit f;
    ASSERT_EQ(f.Run(x, y, fc.k), 0);
    EXPECT_EQ(f.n, fc.n);
    EXPECT_EQ(f.nc, 2 * (f.n - fc.k - 1));
    EXPECT_EQ(f.k, fc.k);
    for (int i = 0; i < fc.m; ++i) {
      EXPECT_NEAR(f.u[i], fc.u[i], 1e-6) << i;
      EXPECT_EQ(f.w[i], 1.0f);
    }
    std::vector<float> grid(41), ex, ey;
    for (int i = 0; i < 41; ++i) grid[i] = float(i / 40.0);
    f.Eval(grid, &ex, &ey);
    double worst = 0;
    for (int i = 0; i < 41; ++i) {
      worst = std::max({worst, fabs(ex[i] - fc.ex[i]), fabs(ey[i] - fc.ey[i])});
      EXPECT_NEAR(ex[i], fc.ex[i], 0.01) << i;
      EXPECT_NEAR(ey[i], fc.ey[i], 0.01) << i;
    }
    RecordProperty(fc.name, std::to_string(worst));
  }
}

TEST(fitCurve2D, ThreePointsGiveTheExactQuadratic) {
  const std::vector<std::vector<float>> cases = {
      {10, 50, 40, 20, 90, 45}, {0, 0, 30, 0, 60, 0}, {5, 5, 6, 9, 80, 70}, {100, 100, 100, 140, 60, 170}};
  for (const auto& c : cases) {
    std::vector<float> x = {c[0], c[2], c[4]}, y = {c[1], c[3], c[5]};
    Fit f;
    ASSERT_EQ(f.Run(x, y, 2), 0);
    EXPECT_EQ(f.n, 6);
    EXPECT_EQ(f.nc, 6);
    EXPECT_EQ(f.u[0], 0.0f);
    EXPECT_EQ(f.u[2], 1.0f);
    std::vector<float> at = {f.u[0], f.u[1], f.u[2]}, ex, ey;
    f.Eval(at, &ex, &ey);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(ex[i], x[i], 2e-4f * (1 + fabsf(x[i]))) << i;
      EXPECT_NEAR(ey[i], y[i], 2e-4f * (1 + fabsf(y[i]))) << i;
    }
  }
  // Collinear, evenly spaced: the straight line, thirds on the thirds of the chord.
  Fit f;
  ASSERT_EQ(f.Run({0, 30, 60}, {0, 0, 0}, 2), 0);
  std::vector<float> ex, ey;
  f.Eval({0.5f / 3, 0.5f}, &ex, &ey);
  EXPECT_NEAR(ex[0], 10.0f, 1e-3f);
  EXPECT_NEAR(ex[1], 30.0f, 1e-3f);
  EXPECT_NEAR(ey[0], 0.0f, 1e-3f);
}

TEST(fitCurve2D, TwoPointsOfDegreeOneInterpolate) {
  Fit f;
  ASSERT_EQ(f.Run({3, 13}, {4, -6}, 1), 0);  // s = 2 - sqrt(4) = 0
  std::vector<float> ex, ey;
  f.Eval({0.0f, 0.25f, 1.0f}, &ex, &ey);
  EXPECT_NEAR(ex[0], 3.0f, 1e-5f);
  EXPECT_NEAR(ex[1], 5.5f, 1e-5f);
  EXPECT_NEAR(ey[2], -6.0f, 1e-5f);
}

TEST(fitCurve, ErrorCodes) {
  const float pts[8] = {0, 0, 1, 2, 3, 1, 4, 4};
  float w[4] = {1, 1, 1, 1}, u[4], work[1000], t[100], c[100];
  int32_t n, nc;
  auto fit = [&](int32_t m, int32_t idim, int32_t k, int32_t iopt, const float* knots) {
    return fitCurve(pts, m, idim, w, u, work, 0, 1, k, iopt, knots, 0, 0, &n, &nc, t, c, 0.0f);
  };
  EXPECT_EQ(fit(3, 11, 2, 0, nullptr), -1);
  EXPECT_EQ(fit(3, 0, 2, 0, nullptr), -1);
  EXPECT_EQ(fit(3, 2, 6, 0, nullptr), -2);
  EXPECT_EQ(fit(3, 2, 0, 0, nullptr), -2);
  EXPECT_EQ(fit(3, 2, 2, 2, nullptr), -3);
  EXPECT_EQ(fit(3, 2, 2, -1, nullptr), -4);
  EXPECT_EQ(fit(3, 2, 2, -1, t), -5);
  EXPECT_EQ(fit(3, 2, 3, 0, nullptr), -6);
  EXPECT_EQ(fit(4, 2, 2, 0, nullptr), 0);
  // Two consecutive points that coincide, and all points equal.
  const float same[6] = {5, 5, 5, 5, 9, 9};
  EXPECT_EQ(fitCurve(same, 3, 2, w, u, work, 0, 1, 2, 0, nullptr, 0, 0, &n, &nc, t, c, 0.0f), -7);
  const float flat[6] = {5, 5, 5, 5, 5, 5};
  EXPECT_EQ(fitCurve(flat, 3, 2, w, u, work, 0, 1, 2, 0, nullptr, 0, 0, &n, &nc, t, c, 0.0f), -7);
  // fitCurve2D: no point buffer; more points than the outline's buffers hold.
  float x[60] = {}, y[60] = {};
  int32_t k = 2;
  EXPECT_EQ(fitCurve2D(x, y, w, u, nullptr, work, 3, &n, &nc, t, c, &k), -1);
  float big[120];
  EXPECT_EQ(fitCurve2D(x, y, w, u, big, work, 60, &n, &nc, t, c, &k), -7);
}

TEST(evalSpline, ClampsToTheKnotRangeAndRefusesBadLists) {
  Fit f;
  ASSERT_EQ(f.Run({10, 40, 90}, {50, 20, 45}, 2), 0);
  std::vector<float> ex, ey;
  f.Eval({-0.5f, 0.0f, 1.0f, 1.5f}, &ex, &ey);
  EXPECT_EQ(ex[0], ex[1]);
  EXPECT_EQ(ex[3], ex[2]);
  EXPECT_EQ(ey[0], ey[1]);
  float in[2] = {0.5f, 0.25f}, out[2] = {-1, -1};
  int32_t ier = 0;
  evalSpline(f.t, f.n, f.c, f.k, in, out, 2, &ier);
  EXPECT_EQ(ier, 10);
  EXPECT_EQ(out[0], -1.0f);
  evalSpline(f.t, f.n, f.c, f.k, in, out, 0, &ier);
  EXPECT_EQ(ier, 10);
  evalSpline(f.t, f.n, f.c, f.k, in, out, -3, &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(out[0], -1.0f);
}

TEST(SplineBlocks, BsplinesSumToOneAndGivensZeroesThePivot) {
  // Degree 3 on knots 0 0 0 0 1 2 3 3 3 3: the k + 1 values at any x are a partition of unity.
  const float t[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  for (float x : {0.0f, 0.3f, 1.0f, 1.7f, 2.9f}) {
    const int32_t l = x < 1 ? 3 : x < 2 ? 4 : 5;  // t[l] <= x < t[l + 1]
    float h[6];
    bsplineValues(t, 10, 3, x, l, h);
    EXPECT_NEAR(h[0] + h[1] + h[2] + h[3], 1.0f, 1e-6f) << x;
  }
  float ww = 3.0f, cs, sn;
  givensParams(4.0f, &ww, &cs, &sn);
  EXPECT_FLOAT_EQ(ww, 5.0f);
  float a = 4.0f, b = 3.0f;  // (piv, diagonal): the rotation sends piv to 0
  applyGivens(cs, sn, &a, &b);
  EXPECT_NEAR(a, 0.0f, 1e-6f);
  EXPECT_NEAR(b, 5.0f, 1e-6f);
  // Back substitution of an upper triangular band system (k = 2 columns: diagonal, then one).
  const float r0[2] = {2, 1}, r1[2] = {4, 1}, r2[2] = {5, 0};
  const float* rows[3] = {r0, r1, r2};
  const float z[3] = {5, 9, 10};
  float sol[3];
  backSubstitute(rows, z, 3, 2, sol);
  EXPECT_NEAR(sol[2], 2.0f, 1e-6f);
  EXPECT_NEAR(sol[1], 1.75f, 1e-6f);
  EXPECT_NEAR(sol[0], 1.625f, 1e-6f);
}

TEST(SplineBlocks, KnotChecksAndTheRationalRoot) {
  const float x[6] = {0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f};
  const float good[9] = {0, 0, 0, 0, 0.4f, 1, 1, 1, 1};
  int32_t ier = -1;
  checkKnots(x, 6, good, 9, 3, &ier);
  EXPECT_EQ(ier, 0);
  const float bad[9] = {0, 0, 0, 0, 1.2f, 1, 1, 1, 1};  // interior knot outside the range
  checkKnots(x, 6, bad, 9, 3, &ier);
  EXPECT_EQ(ier, 10);
  // Three points of the rational function r(p) = (1 - p) / (1 + p): its root is p = 1; (p1, f1)
  // moves to p2 because f2 is positive.
  auto r = [](float p) { return (1 - p) / (1 + p); };
  float p1 = 0.0f, f1 = r(0.0f), p3 = 3.0f, f3 = r(3.0f);
  const float p = rationalRoot(&p1, &f1, 0.5f, r(0.5f), &p3, &f3);
  EXPECT_NEAR(p, 1.0f, 1e-5f);
  EXPECT_EQ(p1, 0.5f);
  EXPECT_EQ(p3, 3.0f);
}
