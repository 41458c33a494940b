// dense_interp_test.cpp: the dense outline from key points: argument codes, the 41-point layout
// (curve ends, copied and reused points, collinear thirds and middles, separated duplicates,
// rounding), its jaw line against the double-precision fit, the 33- and 9-point layouts, and the
// uniform sampler.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "faceoutline/dense_interp.h"
#include "faceoutline/kazfo_internal.h"
#include "faceoutline/landmark_net.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/faceoutline/spline_fixture.inc"

namespace {

using Slot = facefix::BareSlot;

// The 41 key points of the built-in shape, doubled and moved by (dx, dy), as whole pixels.
std::vector<int32_t> KeyPoints(int32_t dx, int32_t dy) {
  const std::vector<float> shape = facefix::KeyShape41();
  std::vector<int32_t> k(82);
  for (int i = 0; i < 82; ++i) k[i] = int32_t(2 * shape[i]) + (i % 2 == 0 ? dx : dy);
  return k;
}

void ExpectPoint(const std::vector<int32_t>& out, int i, const std::vector<int32_t>& key, int k) {
  EXPECT_EQ(out[2 * i], key[2 * k]) << "dense " << i << " key " << k;
  EXPECT_EQ(out[2 * i + 1], key[2 * k + 1]) << "dense " << i << " key " << k;
}

}  // namespace

TEST(interp, ArgumentsAndCounts) {
  Slot slot;
  ASSERT_NE(slot.s, nullptr);
  std::vector<int32_t> key = KeyPoints(0, 0), out(206, -7);
  EXPECT_EQ(interp(nullptr, 1, 1, key.data(), 41, out.data(), 95), 1);
  EXPECT_EQ(interp(slot.s, 1, 1, nullptr, 41, out.data(), 95), 3);
  EXPECT_EQ(interp(slot.s, 1, 1, key.data(), 41, nullptr, 95), 2);
  for (int32_t n : {40, 0, -1, 42}) EXPECT_EQ(interp(slot.s, 1, 1, key.data(), n, out.data(), 95), 2);
  for (int32_t v : out) ASSERT_EQ(v, -7);
  // Nine key points give the jaw line only.
  EXPECT_EQ(interp(slot.s, 1, 1, key.data(), 9, out.data(), 19), 0);
  for (int i = 0; i < 2 * 19; ++i) EXPECT_NE(out[i], -7);
  for (int i = 2 * 19; i < 206; ++i) ASSERT_EQ(out[i], -7);
  ExpectPoint(out, 0, key, 0);
}

TEST(interp, LayoutOf41KeyPoints) {
  Slot slot;
  // The face reaches past the left edge, so some dense x are negative.
  std::vector<int32_t> key = KeyPoints(-95, 10), out(206, -7);
  ASSERT_EQ(interp(slot.s, 400, 400, key.data(), 41, out.data(), 95), 0);
  // Curve ends pass through their key points; the nose keeps its key points; the inner lip
  // corners copy the outer ones.
  ExpectPoint(out, 19, key, 9);
  ExpectPoint(out, 24, key, 11);
  ExpectPoint(out, 29, key, 13);
  ExpectPoint(out, 34, key, 15);
  ExpectPoint(out, 39, key, 17);
  ExpectPoint(out, 45, key, 19);
  ExpectPoint(out, 51, key, 21);
  ExpectPoint(out, 57, key, 23);
  ExpectPoint(out, 63, key, 25);
  for (int i = 0; i < 8; ++i) ExpectPoint(out, 65 + i, key, 26 + i);
  ExpectPoint(out, 74, key, 34);
  ExpectPoint(out, 75, key, 35);
  ExpectPoint(out, 81, key, 37);
  EXPECT_EQ(out[2 * 87], out[2 * 75]);
  EXPECT_EQ(out[2 * 87 + 1], out[2 * 75 + 1]);
  EXPECT_EQ(out[2 * 91], out[2 * 81]);
  EXPECT_EQ(out[2 * 91 + 1], out[2 * 81 + 1]);
  // Middle curve points: the upper eyebrow's key point 10 is its fourth point, the inner upper
  // lip's key point 39 is dense 89.
  ExpectPoint(out, 22, key, 10);
  ExpectPoint(out, 42, key, 18);
  ExpectPoint(out, 89, key, 39);
  ExpectPoint(out, 93, key, 40);
  // Every output is its float value plus 0.5, truncated toward zero.
  bool negative = false;
  for (int i = 0; i < 95; ++i) {
    EXPECT_EQ(out[2 * i], int32_t(double(slot.s->denseX[i]) + 0.5)) << i;
    EXPECT_EQ(out[2 * i + 1], int32_t(double(slot.s->denseY[i]) + 0.5)) << i;
    negative = negative || slot.s->denseX[i] < 0.0f;
  }
  EXPECT_TRUE(negative);
}

TEST(interp, CollinearThirdsAndSeparatedDuplicates) {
  Slot slot;
  std::vector<int32_t> key = KeyPoints(0, 0), out(206);
  // Left eyebrow along one line, evenly spaced: the upper arc's thirds and middle fall on the
  // chord; its lower middle equals its first end, which is moved by (0.01, 0.01) before the fit.
  const int32_t line[3][2] = {{100, 50}, {130, 50}, {160, 50}};
  for (int i = 0; i < 3; ++i) key[2 * (9 + i)] = line[i][0], key[2 * (9 + i) + 1] = line[i][1];
  key[2 * 12] = 100, key[2 * 12 + 1] = 50;
  ASSERT_EQ(interp(slot.s, 400, 400, key.data(), 41, out.data(), 95), 0);
  const int32_t want[6] = {100, 110, 120, 130, 145, 160};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[2 * (19 + i)], want[i]) << i;
    EXPECT_EQ(out[2 * (19 + i) + 1], 50) << i;
  }
  for (int i = 25; i < 29; ++i) EXPECT_TRUE(std::isfinite(slot.s->denseX[i])) << i;
}

TEST(interp, JawLineMatchesTheDoublePrecisionFit) {
  // The nine points of the fixture's jaw cases as contour key points (the rest of the face from
  // the built-in shape): dense points 0-18 follow the double fit at the jaw pattern.
  for (const SplineFixtureCase& fc : kSplineFixture) {
    if (fc.m != 9 || fc.k != 4) continue;
    SCOPED_TRACE(fc.name);
    Slot slot;
    std::vector<int32_t> key = KeyPoints(0, 0), out(206);
    for (int i = 0; i < 9; ++i) key[2 * i] = int32_t(fc.x[i]), key[2 * i + 1] = int32_t(fc.y[i]);
    ASSERT_EQ(interp(slot.s, 1, 1, key.data(), 41, out.data(), 95), 0);
    for (int i = 0; i < 19; ++i) {
      EXPECT_NEAR(slot.s->denseX[i], fc.jx[i], 0.01) << i;
      EXPECT_NEAR(slot.s->denseY[i], fc.jy[i], 0.01) << i;
    }
  }
}

TEST(interp, LayoutOf33KeyPoints) {
  Slot slot;
  // Jaw 0-4, brows 5-10, eyes 11-18, nose 19-26, mouth 27-32, from the 41-point layout's points.
  const std::vector<int32_t> k41 = KeyPoints(0, 0);
  static const int kFrom41[33] = {0, 2, 4, 6, 8, 9, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22,
                                  23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
  std::vector<int32_t> key(66), out(206, -7);
  for (int i = 0; i < 33; ++i) key[2 * i] = k41[2 * kFrom41[i]], key[2 * i + 1] = k41[2 * kFrom41[i] + 1];
  ASSERT_EQ(interp(slot.s, 400, 400, key.data(), 33, out.data(), 95), 0);
  ExpectPoint(out, 0, key, 0);
  ExpectPoint(out, 4, key, 1);
  ExpectPoint(out, 14, key, 3);
  ExpectPoint(out, 18, key, 4);
  ExpectPoint(out, 63, key, 19);
  ExpectPoint(out, 65, key, 20);
  ExpectPoint(out, 66, key, 21);
  ExpectPoint(out, 68, key, 22);
  ExpectPoint(out, 69, key, 23);
  ExpectPoint(out, 71, key, 24);
  ExpectPoint(out, 72, key, 25);
  ExpectPoint(out, 74, key, 26);
  ExpectPoint(out, 75, key, 27);
  EXPECT_EQ(out[2 * 87], out[2 * 75]);
  EXPECT_EQ(out[2 * 91], out[2 * 81]);
  // Point 2: the middle of k0 k1 pushed across the chord by 0.07 of its length.
  const double x0 = key[0], y0 = key[1], x1 = key[2], y1 = key[3];
  const double len = hypot(x1 - x0, y1 - y0);
  const double px = (x0 + x1) / 2 - 0.07 * len * (y1 - y0) / len;
  const double py = (y0 + y1) / 2 + 0.07 * len * (x1 - x0) / len;
  EXPECT_NEAR(slot.s->denseX[2], px, 1e-3);
  EXPECT_NEAR(slot.s->denseY[2], py, 1e-3);
  for (int i = 0; i < 2 * 95; ++i) ASSERT_NE(out[i], -7) << i;
}

TEST(interpUniformSpline, SamplesEvenlyAlongTheCurve) {
  const float x[4] = {0, 10, 20, 30}, y[4] = {5, 5, 5, 5};
  float out[10];
  ASSERT_EQ(interpUniformSpline(x, y, 4, 2, 5, out), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(out[i], 7.5f * i, 1e-3f) << i;
    EXPECT_NEAR(out[5 + i], 5.0f, 1e-3f) << i;
  }
  EXPECT_EQ(interpUniformSpline(nullptr, y, 4, 2, 5, out), -1);
  EXPECT_FLOAT_EQ(pointDistance(1, 2, 4, 6), 5.0f);
}
