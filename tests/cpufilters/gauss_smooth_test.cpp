// gauss_smooth_test.cpp: Gaussian smoothing: the Q12 taps for the worked sigmas and the tap limit,
// the edge renormalisation and the margin rows, the vector passes against the scalar ones, the
// two drivers on pools and thread groups (equal bytes for every split), a thread group that cannot
// start, and argument refusals.
#include "cpufilters/gauss_smooth.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "cpufilters/pool_batch.h"
#include "platform/system.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

std::vector<int> Taps(double sigma, int32_t* status = nullptr) {
  uint16_t q[256];
  int32_t n = 0;
  const int32_t st = MakeGaussianKernelQ12(sigma, q, &n);
  if (status) *status = st;
  return st == 0 ? std::vector<int>(q, q + n) : std::vector<int>();
}

// Whole-plane smoothing through the scalar passes and the margin rule, as the reference.
BytePlane ReferenceSmooth(const BytePlane& src, double sigma) {
  uint16_t q[256];
  int32_t taps = 0;
  EXPECT_EQ(MakeGaussianKernelQ12(sigma, q, &taps), 0);
  const int32_t w = src.width, h = src.height, half = taps / 2;
  std::vector<uint8_t> temp(static_cast<size_t>(w) * (h + 2 * half));
  uint8_t* mid = temp.data() + static_cast<size_t>(w) * half;
  ref::GaussRowsH(src.bytes.data(), w, h, q, taps, mid, 1.0f / 4096.0f);
  GaussFillMargins(mid, w, h, half);
  BytePlane out(w, h);
  ref::GaussRowsVDirect(mid, w, h, q, taps, out.bytes.data(), 1.0f / 4096.0f);
  return out;
}

}  // namespace

TEST(GaussianKernel, Q12TapsOfTheWorkedSigmas) {
  EXPECT_EQ(Taps(1.2), (std::vector<int>{5, 59, 339, 962, 1366, 962, 339, 59, 5}));
  EXPECT_EQ(Taps(0.5), (std::vector<int>{1, 436, 3222, 436, 1}));
  EXPECT_EQ(Taps(1.0), (std::vector<int>{18, 221, 991, 1636, 991, 221, 18}));
  const std::vector<int> two = Taps(2.0);
  ASSERT_EQ(two.size(), 13u);
  EXPECT_EQ(two[6], 824);
  int sum = 0;
  for (int v : two) sum += v;
  EXPECT_EQ(sum, 4096);
  // Sigma 0: a NaN kernel quantises to 0 and the correction makes the one tap 4096.
  EXPECT_EQ(Taps(0.0), (std::vector<int>{4096}));
}

TEST(GaussianKernel, TapLimitAndBadSigmas) {
  int32_t st = -1;
  EXPECT_EQ(Taps(42.3, &st).size(), 255u);
  EXPECT_EQ(st, 0);
  Taps(42.4, &st);
  EXPECT_EQ(st, 4);
  Taps(-1.0, &st);
  EXPECT_EQ(st, 3);
  float* k = reinterpret_cast<float*>(1);
  int32_t n = 7;
  EXPECT_EQ(MakeGaussianKernel(&k, &n, __builtin_nanf("")), 3);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(MakeGaussianKernel(&k, &n, 1.2f), 0);
  ASSERT_EQ(n, 9);
  double total = 0;
  for (int i = 0; i < n; ++i) total += k[i];
  EXPECT_NEAR(total, 1.0, 1e-6);
  EXPECT_FLOAT_EQ(k[0], k[8]);
  free(k);
}

TEST(GaussRowsH, EdgeColumnsRenormaliseByTheTapsInside) {
  const std::vector<int> t = Taps(1.2);
  uint16_t q[9];
  for (int i = 0; i < 9; ++i) q[i] = static_cast<uint16_t>(t[i]);
  uint8_t s[20], o[20];
  for (int i = 0; i < 20; ++i) s[i] = static_cast<uint8_t>(13 * i + 7);
  GaussRowsH(s, 20, 1, q, 9, o, 1.0f / 4096.0f);
  EXPECT_EQ(o[0], (1366 * s[0] + 962 * s[1] + 339 * s[2] + 59 * s[3] + 5 * s[4]) / 2731);
  EXPECT_EQ(o[19], (5 * s[15] + 59 * s[16] + 339 * s[17] + 962 * s[18] + 1366 * s[19]) / 2731);
  int mid = 0;
  for (int k = 0; k < 9; ++k) mid += q[k] * s[6 + k];
  EXPECT_EQ(o[10], mid >> 12);
}

TEST(GaussFillMargins, FirstAndLastRowVerticalWeights) {
  const std::vector<int> t = Taps(1.2);
  uint16_t q[9];
  for (int i = 0; i < 9; ++i) q[i] = static_cast<uint16_t>(t[i]);
  const int32_t w = 3, h = 12, half = 4;
  std::vector<uint8_t> temp(static_cast<size_t>(w) * (h + 2 * half));
  uint8_t* mid = temp.data() + w * half;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mid[y * w + x] = static_cast<uint8_t>(17 * y + 5 * x + 3);
  GaussFillMargins(mid, w, h, half);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  GaussRowsVDirect(mid, w, h, q, 9, out.data(), 1.0f / 4096.0f);
  auto m = [&](int32_t y, int32_t x) { return mid[y * w + x]; };
  for (int32_t x = 0; x < w; ++x) {
    // Rows above are copies of rows 0..3: weights 1371, 1021, 678, 1021, 5 on rows 0..4.
    EXPECT_EQ(
        out[x],
        (1371 * m(0, x) + 1021 * m(1, x) + 678 * m(2, x) + 1021 * m(3, x) + 5 * m(4, x)) >> 12);
    // Rows below repeat the last row: 5, 59, 339, 962 on rows h-5..h-2, 2731 on h-1.
    EXPECT_EQ(out[(h - 1) * w + x], (5 * m(h - 5, x) + 59 * m(h - 4, x) + 339 * m(h - 3, x) +
                                     962 * m(h - 2, x) + 2731 * m(h - 1, x)) >>
                                        12);
  }
}

// Vector and scalar passes agree for widths around the 8-column step, with the Q12 kernel and with
// a kernel whose sum is not 4096 (an inexact float scale).
TEST(GaussPasses, VectorEqualsReference) {
  uint16_t odd[7] = {300, 1000, 5000, 9000, 5000, 1000, 300};
  const std::vector<int> t = Taps(1.2);
  uint16_t q12[9];
  for (int i = 0; i < 9; ++i) q12[i] = static_cast<uint16_t>(t[i]);
  struct Kernel {
    const uint16_t* q;
    int32_t taps;
    float scale;
  } kernels[] = {{q12, 9, 1.0f / 4096.0f}, {odd, 7, 1.0f / 21600.0f}, {odd, 7, 1.0f / 20000.0f}};
  for (const Kernel& k : kernels) {
    for (int32_t w : {9, 15, 16, 17, 23, 31, 40}) {
      const int32_t rows = 11;
      std::vector<uint8_t> src = kaztest::RandomBytes(static_cast<size_t>(w) * (rows + 16), w);
      std::vector<uint8_t> a(static_cast<size_t>(w) * rows), b(a.size());
      GaussRowsH(src.data(), w, rows, k.q, k.taps, a.data(), k.scale);
      ref::GaussRowsH(src.data(), w, rows, k.q, k.taps, b.data(), k.scale);
      EXPECT_EQ(a, b) << "horizontal, width " << w << " taps " << k.taps;
      const uint8_t* mid = src.data() + static_cast<size_t>(w) * 8;
      GaussRowsVDirect(mid, w, rows, k.q, k.taps, a.data(), k.scale);
      ref::GaussRowsVDirect(mid, w, rows, k.q, k.taps, b.data(), k.scale);
      EXPECT_EQ(a, b) << "vertical, width " << w << " taps " << k.taps;
    }
  }
}

// Every split of the rows gives the same bytes: pools of 1 to 4 threads, the calling thread and
// the two-thread groups (height 15: halves of 7 and 8 rows; 4 tasks: bands 0..2, 3..6, 7..10,
// 11..14).
TEST(GaussianBlurSigma, DriversAndSplitsAgree) {
  EXPECT_EQ(BatchBandStart(15, 1, 4), 3);
  EXPECT_EQ(BatchBandStart(15, 2, 4), 7);
  EXPECT_EQ(BatchBandStart(15, 3, 4), 11);
  for (auto [w, h] : {std::pair<int32_t, int32_t>{37, 15}, {64, 48}, {9, 9}, {130, 21}}) {
    BytePlane src(w, h);
    FillRandom(src, static_cast<uint32_t>(w * h));
    const BytePlane expect = ReferenceSmooth(src, 1.2);
    BytePlane out(w, h);
    ASSERT_EQ(GaussianBlurSigma(src.bytes.data(), w, h, out.bytes.data(), 1.2), 0);
    EXPECT_EQ(FirstMismatch(out, expect), "") << "groups " << w << "x" << h;
    ASSERT_EQ(GaussianBlurSigmaPool(nullptr, src.bytes.data(), w, h, out.bytes.data(), 1.2), 0);
    EXPECT_EQ(FirstMismatch(out, expect), "") << "calling thread " << w << "x" << h;
    for (int32_t threads : {1, 2, 3, 4}) {
      kazBaseVer_1_1_91_kazThreadPool pool(threads, 0, "gauss", 0);
      BytePlane pooled(w, h);
      ASSERT_EQ(GaussianBlurSigmaPool(&pool, src.bytes.data(), w, h, pooled.bytes.data(), 1.2), 0);
      EXPECT_EQ(FirstMismatch(pooled, expect), "") << threads << " threads " << w << "x" << h;
    }
  }
}

TEST(GaussianBlurSigma, ConstantPlaneAndSigmaZero) {
  BytePlane flat(29, 17, 0, 201), out(29, 17);
  ASSERT_EQ(GaussianBlurSigma(flat.bytes.data(), 29, 17, out.bytes.data(), 1.2), 0);
  EXPECT_EQ(FirstMismatch(out, flat), "");
  kazBaseVer_1_1_91_kazThreadPool pool(2, 0, "gauss", 0);
  ASSERT_EQ(GaussianBlurSigmaPool(&pool, flat.bytes.data(), 29, 17, out.bytes.data(), 2.0), 0);
  EXPECT_EQ(FirstMismatch(out, flat), "");
  // Sigma 0 is one tap of 4096: a copy, on any plane of at least one pixel.
  BytePlane src(13, 5), copy(13, 5);
  FillRandom(src, 77);
  ASSERT_EQ(GaussianBlurSigmaPool(&pool, src.bytes.data(), 13, 5, copy.bytes.data(), 0.0), 0);
  EXPECT_EQ(FirstMismatch(copy, src), "");
}

// A thread group that cannot be created no longer skips its pass: each of the first thread starts
// fails in turn and the result is still complete.
TEST(GaussianBlurSigma, GroupThatCannotStartRunsOnTheCallingThread) {
  const int32_t w = 40, h = 19;
  BytePlane src(w, h);
  FillRandom(src, 5);
  const BytePlane expect = ReferenceSmooth(src, 1.2);
  for (int nth = 1; nth <= 4; ++nth) {
    BytePlane out(w, h, 0, 0);
    kazPlatformFailNthThreadStart(nth);
    const int32_t st = GaussianBlurSigma(src.bytes.data(), w, h, out.bytes.data(), 1.2);
    kazPlatformFailNthThreadStart(0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(FirstMismatch(out, expect), "") << "failed start " << nth;
  }
}

TEST(GaussianBlurSigma, Refusals) {
  BytePlane src(20, 20), out(20, 20, 0, 55);
  EXPECT_EQ(GaussianBlurSigma(nullptr, 20, 20, out.bytes.data(), 1.2), 3);
  EXPECT_EQ(GaussianBlurSigmaPool(nullptr, src.bytes.data(), 8, 20, out.bytes.data(), 1.2), 3);
  EXPECT_EQ(GaussianBlurSigma(src.bytes.data(), 20, 8, out.bytes.data(), 1.2), 3);
  EXPECT_EQ(GaussianBlurSigma(src.bytes.data(), 20, 20, out.bytes.data(), 42.4), 4);
  EXPECT_EQ(GaussianBlurSigmaPool(nullptr, src.bytes.data(), 20, 20, out.bytes.data(), -2.0), 3);
  const uint16_t q[3] = {1000, 2096, 1000};
  EXPECT_EQ(GaussianSmoothThreads(src.bytes.data(), 20, 20, q, 0, out.bytes.data()), 3);
  EXPECT_EQ(KAZ_GausianSmooth_Neon_u8_KernelU16Thread(nullptr, src.bytes.data(), 20, 20, q, 256,
                                                      out.bytes.data()),
            3);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, 55);
}
