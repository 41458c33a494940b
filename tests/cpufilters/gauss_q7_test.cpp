// gauss_q7_test.cpp: the Q7 Gaussian blur: the quantised taps of the sigma and radius entries,
// the border renormalisation, the 16-bit wrap of the sums, vector against scalar, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "cpufilters/edge_detect.h"
#include "tests/cpufilters/cpufilters_fixture.h"

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

std::vector<uint8_t> RandomPlane(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  FillRandom(p.data(), w, h, w, seed);
  return p;
}

std::vector<uint8_t> BlurWith(const std::vector<uint8_t>& src, int32_t w, int32_t h,
                              const std::vector<uint8_t>& taps) {
  std::vector<uint8_t> dst(src.size(), 0xEE);
  EXPECT_EQ(GaussianBlurQ7(src.data(), w, h, taps.data(), static_cast<int32_t>(taps.size()),
                           dst.data()),
            0);
  return dst;
}

}  // namespace

TEST(GaussianBlurQ7, EntriesBuildTheQuantisedTaps) {
  // The sigma and radius entries blur exactly as GaussianBlurQ7 with the taps they are meant to
  // build: truncation loses 5 on sigma 1 (centre 51 -> 56).
  struct Case {
    double sigma;
    int32_t radius;  // -1: the sigma entry
    std::vector<uint8_t> taps;
  };
  const Case cases[] = {
      {1.0, -1, {0, 6, 30, 56, 30, 6, 0}},
      {2.0, -1, {0, 1, 3, 8, 15, 22, 30, 22, 15, 8, 3, 1, 0}},
      {1.0, 2, {6, 31, 54, 31, 6}},
      {0.0, -1, {128}},  // a NaN tap becomes 0, the centre correction makes it 128
      {1.0, 0, {128}},
  };
  const int32_t w = 37, h = 23;
  const std::vector<uint8_t> src = RandomPlane(w, h, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " radius " << c.radius);
    std::vector<uint8_t> got(src.size(), 0xEE);
    if (c.radius < 0) {
      GaussianBlurQ7Sigma(src.data(), w, h, got.data(), c.sigma);
    } else {
      ASSERT_EQ(GaussianBlurQ7Radius(src.data(), w, h, c.radius, got.data(), c.sigma), 0);
    }
    const std::vector<uint8_t> want = BlurWith(src, w, h, c.taps);
    EXPECT_EQ(FirstMismatch(got.data(), w, want.data(), w, w, h), "");
  }
  // One tap of 128 copies the plane.
  std::vector<uint8_t> copy(src.size());
  GaussianBlurQ7Sigma(src.data(), w, h, copy.data(), 0.0);
  EXPECT_EQ(copy, src);
}

TEST(GaussianBlurQ7, BorderSamplesRenormalise) {
  // Row 10 20 30 40 50 with taps 32 64 32: x = 0 is (64 x 10 + 32 x 20) / 96 = 13, x = 4 is
  // (32 x 40 + 64 x 50) / 96 = 46, the others (sum) >> 7. One row: the vertical pass divides by
  // the centre tap alone and keeps the values.
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50};
  EXPECT_EQ(BlurWith(src, 5, 1, {32, 64, 32}), (std::vector<uint8_t>{13, 20, 30, 40, 46}));
  // The same as a column.
  EXPECT_EQ(BlurWith(src, 1, 5, {32, 64, 32}), (std::vector<uint8_t>{13, 20, 30, 40, 46}));
  // A plane narrower and lower than the kernel: every sample is a border sample, and a uniform
  // plane stays uniform.
  for (int32_t w : {1, 2, 6, 7, 8, 30}) {
    for (int v : {0, 1, 128, 255}) {
      std::vector<uint8_t> flat(static_cast<size_t>(w) * 5, static_cast<uint8_t>(v));
      std::vector<uint8_t> out(flat.size(), 0xEE);
      GaussianBlurQ7Sigma(flat.data(), w, 5, out.data(), 2.0);
      EXPECT_EQ(out, flat) << "w " << w << " v " << v;
    }
  }
  // A sample whose taps inside the plane weigh 0 becomes 0: one pixel under 128 0 0 sees only
  // the centre tap, 0.
  EXPECT_EQ(BlurWith({200}, 1, 1, {128, 0, 0}), (std::vector<uint8_t>{0}));
}

TEST(GaussianBlurQ7, VectorEqualsScalarIncludingWrappedSums) {
  // Taps up to 255 make the interior sums pass 2^16 and the weights pass 2^8: the vector lanes
  // wrap exactly as the scalar sums.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> tap(0, 255);
  for (int32_t n : {1, 3, 7, 13}) {
    std::vector<uint8_t> taps(static_cast<size_t>(n));
    for (auto& t : taps) t = static_cast<uint8_t>(tap(rng));
    for (int32_t w : {1, 7, 8, 9, 16, 17, 29, 64}) {
      for (int32_t h : {1, 6, 9, 20}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " w " << w << " h " << h);
        const std::vector<uint8_t> src = RandomPlane(w, h, static_cast<uint32_t>(w * 31 + h));
        std::vector<uint8_t> want(src.size(), 1), got(src.size(), 2);
        ASSERT_EQ(ref::GaussianBlurQ7(src.data(), w, h, taps.data(), n, want.data()), 0);
        ASSERT_EQ(GaussianBlurQ7(src.data(), w, h, taps.data(), n, got.data()), 0);
        ASSERT_EQ(FirstMismatch(got.data(), w, want.data(), w, w, h), "");
      }
    }
  }
}

TEST(GaussianBlurQ7, InPlaceEqualsSeparateBuffers) {
  const int32_t w = 41, h = 19;
  std::vector<uint8_t> src = RandomPlane(w, h, 3);
  std::vector<uint8_t> separate(src.size());
  GaussianBlurQ7Sigma(src.data(), w, h, separate.data(), 1.5);
  GaussianBlurQ7Sigma(src.data(), w, h, src.data(), 1.5);
  EXPECT_EQ(src, separate);
}

TEST(GaussianBlurQ7, RefusesWhatTheTablesCannotHold) {
  const int32_t w = 12, h = 12;
  const std::vector<uint8_t> src = RandomPlane(w, h, 9);
  std::vector<uint8_t> dst(src.size(), 0xAB);
  const std::vector<uint8_t> untouched = dst;
  // 42 needs 253 taps and runs; 42.4 needs 257 and writes nothing; so do negative and NaN sigmas.
  for (double sigma : {42.4, -0.1, std::nan("")}) {
    GaussianBlurQ7Sigma(src.data(), w, h, dst.data(), sigma);
    EXPECT_EQ(dst, untouched) << sigma;
  }
  GaussianBlurQ7Sigma(src.data(), w, h, dst.data(), 42.0);
  EXPECT_NE(dst, untouched);
  std::vector<uint8_t> out(src.size());
  EXPECT_EQ(GaussianBlurQ7Radius(src.data(), w, h, 128, out.data(), 1.0), 3);
  EXPECT_EQ(GaussianBlurQ7Radius(src.data(), w, h, -1, out.data(), 1.0), 3);
  EXPECT_EQ(GaussianBlurQ7Radius(src.data(), w, h, 2, out.data(), -1.0), 3);
  const uint8_t even[2] = {64, 64};
  EXPECT_EQ(GaussianBlurQ7(src.data(), w, h, even, 2, out.data()), 3);
  EXPECT_EQ(GaussianBlurQ7(nullptr, w, h, even, 1, out.data()), 3);
  EXPECT_EQ(GaussianBlurQ7(src.data(), 0, h, even, 1, out.data()), 3);

  float* k = nullptr;
  int32_t n = 0;
  ASSERT_EQ(MakeGaussianKernelRadius(3, &k, &n, 1.0f), 0);
  ASSERT_EQ(n, 7);
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += k[i];
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_EQ(k[0], k[6]);
  EXPECT_GT(k[3], k[2]);
  free(k);
  EXPECT_EQ(MakeGaussianKernelRadius(-1, &k, &n, 1.0f), 3);
  EXPECT_EQ(k, nullptr);
}
