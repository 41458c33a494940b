// gauss_q7_test.cpp: the Q7 Gaussian blur: the quantised taps of the sigma and radius entries,
// the border renormalisation, the 16-bit wrap of the sums, vector against scalar, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "cpufilters/edge_detect.h"
#include "tests/cpufilters/cpufilters_fixture.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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

#if KAZ_HAVE_ORACLES
// A natural-looking grey scene: a lit disc on a shaded background with a soft bar and mild
// noise, so that local contrast runs from flat to sharp.
cv::Mat Scene(int32_t w, int32_t h, uint32_t seed) {
  cv::Mat m(h, w, CV_8UC1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(40 + (x + 2 * y) * 100 / (w + 2 * h));
  cv::circle(m, cv::Point(w / 3, h / 2), h / 4, cv::Scalar(200), -1, cv::LINE_AA);
  cv::rectangle(m, cv::Rect(2 * w / 3, h / 5, w / 8, 3 * h / 5), cv::Scalar(20), -1);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
  cv::Mat noise(h, w, CV_16SC1), m16, out;
  cv::theRNG().state = seed;
  cv::randn(noise, 0, 6);
  m.convertTo(m16, CV_16S);
  cv::Mat sum = m16 + noise;
  sum.convertTo(out, CV_8U);  // saturating
  return out;
}
#endif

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
  // wrap exactly as the scalar sums. Each kernel also runs mirrored (the vector path adds mirrored
  // samples before multiplying) with zero end taps (which it leaves out).
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> tap(0, 255);
  std::vector<std::vector<uint8_t>> kernels;
  for (int32_t n : {1, 3, 7, 13}) {
    std::vector<uint8_t> taps(static_cast<size_t>(n));
    for (auto& t : taps) t = static_cast<uint8_t>(tap(rng));
    kernels.push_back(taps);
    for (int32_t k = 0; k < n / 2; ++k) taps[static_cast<size_t>(n - 1 - k)] = taps[static_cast<size_t>(k)];
    if (n > 1) taps.front() = taps.back() = 0;
    kernels.push_back(taps);
  }
  for (const std::vector<uint8_t>& taps : kernels) {
    const int32_t n = static_cast<int32_t>(taps.size());
    for (int32_t w : {1, 7, 8, 9, 16, 17, 29, 64}) {
      for (int32_t h : {1, 6, 9, 20}) {
        SCOPED_TRACE(testing::Message() << "taps " << testing::PrintToString(taps) << " w " << w
                                        << " h " << h);
        const std::vector<uint8_t> src = RandomPlane(w, h, static_cast<uint32_t>(w * 31 + h));
        std::vector<uint8_t> want(src.size(), 1), got(src.size(), 2);
        ASSERT_EQ(ref::GaussianBlurQ7(src.data(), w, h, taps.data(), n, want.data()), 0);
        ASSERT_EQ(GaussianBlurQ7(src.data(), w, h, taps.data(), n, got.data()), 0);
        ASSERT_EQ(FirstMismatch(got.data(), w, want.data(), w, w, h), "");
      }
    }
  }
}

TEST(GaussianBlurQ7, InPlaceAndInRowBandsEqualsTheScalarForm) {
  // The passes run in bands of about 128 KiB of rows (32 rows at this width): a plane of several
  // bands, with the sigma 2 kernel reaching 6 rows into the next band, blurred into another
  // buffer and in place.
  const int32_t w = 4100, h = 75;
  const std::vector<uint8_t> taps = {0, 1, 3, 8, 15, 22, 30, 22, 15, 8, 3, 1, 0};
  // Ours first: a work plane that the scalar form had just filled and freed could hide rows that
  // a band read before computing them.
  std::vector<uint8_t> src = RandomPlane(w, h, 3), inPlace = src;
  std::vector<uint8_t> want(src.size()), separate(src.size());
  GaussianBlurQ7Sigma(src.data(), w, h, separate.data(), 2.0);
  GaussianBlurQ7Sigma(inPlace.data(), w, h, inPlace.data(), 2.0);
  ASSERT_EQ(ref::GaussianBlurQ7(src.data(), w, h, taps.data(), 13, want.data()), 0);
  EXPECT_EQ(FirstMismatch(separate.data(), w, want.data(), w, w, h), "");
  EXPECT_EQ(FirstMismatch(inPlace.data(), w, want.data(), w, w, h), "");
}

// A work plane that cannot be had (2^60 bytes) gives 5 and leaves the destination alone; the
// detector built on the blur writes nothing when its work images cannot be had. AddressSanitizer
// treats such a request as an error of its own, so the case runs only without it.
#if defined(__SANITIZE_ADDRESS__)
#define KAZ_HUGE_REQUESTS_ABORT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAZ_HUGE_REQUESTS_ABORT 1
#endif
#endif
TEST(GaussianBlurQ7, FailedWorkPlaneIsOutOfMemory) {
#if KAZ_HUGE_REQUESTS_ABORT
  GTEST_SKIP() << "the sanitizer stops on requests this large";
#else
  const int32_t huge = 1 << 30;
  const uint8_t taps[3] = {32, 64, 32};
  uint8_t px = 9, out = 0xEE;
  EXPECT_EQ(GaussianBlurQ7(&px, huge, huge, taps, 3, &out), 5);
  EXPECT_EQ(GaussianBlurQ7Radius(&px, huge, huge, 1, &out, 1.0), 5);
  GaussianBlurQ7Sigma(&px, huge, huge, &out, 1.0);
  GradientEdgeDetector(&px, huge, huge, &out, 1.0, 0.4, 0.8);
  EXPECT_EQ(out, 0xEE);
#endif
}

TEST(GaussianBlurQ7, KernelsLongerThanTheTapTablesEqualTheScalarForm) {
  // A caller's kernel may be longer than the entries build: 301 taps of all kinds, and a
  // symmetric 601-tap one, each with interior columns to blur.
  for (int32_t n : {301, 601}) {
    SCOPED_TRACE(n);
    const int32_t w = n + 40, h = 5;
    const std::vector<uint8_t> src = RandomPlane(w, h, 11);
    std::vector<uint8_t> taps = RandomPlane(n, 1, 12);
    if (n == 601)
      for (int32_t k = 0; k < n / 2; ++k) taps[n - 1 - k] = taps[k];
    std::vector<uint8_t> got(src.size(), 0xAB), want(src.size(), 0xCD);
    ASSERT_EQ(GaussianBlurQ7(src.data(), w, h, taps.data(), n, got.data()), 0);
    ASSERT_EQ(ref::GaussianBlurQ7(src.data(), w, h, taps.data(), n, want.data()), 0);
    EXPECT_EQ(got, want);
  }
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

#if KAZ_HAVE_ORACLES
TEST(GaussianBlurQ7, AgreesWithTheReferenceBlurInside) {
  // Away from the border (where the reference reflects and ours renormalises) two oracles:
  // 1. The reference separable filter with our own Q7 taps as weights works exactly (its 8-bit
  //    fixed point holds taps of 1/128 steps) and rounds once, X rounded; ours floors twice, so it
  //    lies in (X - 2, X]: ours - reference is -2, -1 or 0.
  // 2. The reference Gaussian of the same sigma and size differs by the tap quantisation: with
  //    E = sum |q/128 - g| over the float taps g, each pass moves a sample by at most E x R / 2
  //    (R the local range, the taps' errors summing to 0), plus our two floors, the reference's own
  //    rounding and its 1/256 taps (n / 256 more): |ours - reference| <= (E + n/256)(R + 1) + 3.
  const int32_t w = 160, h = 120;
  const cv::Mat scene = Scene(w, h, 7);
  for (double sigma : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "sigma " << sigma);
    const int32_t r = static_cast<int32_t>(std::ceil(3 * sigma)), n = 2 * r + 1;
    std::vector<uint8_t> src(scene.data, scene.data + static_cast<size_t>(w) * h);
    std::vector<uint8_t> ours(src.size());
    GaussianBlurQ7Sigma(src.data(), w, h, ours.data(), sigma);

    const std::vector<uint8_t> q = sigma == 1.0
                                       ? std::vector<uint8_t>{0, 6, 30, 56, 30, 6, 0}
                                       : std::vector<uint8_t>{0, 1, 3, 8, 15, 22, 30, 22, 15, 8, 3, 1, 0};
    ASSERT_EQ(static_cast<int32_t>(q.size()), n);
    cv::Mat taps(n, 1, CV_32F), exact;
    for (int32_t i = 0; i < n; ++i) taps.at<float>(i) = q[static_cast<size_t>(i)] / 128.0f;
    cv::sepFilter2D(scene, exact, CV_8U, taps, taps);

    cv::Mat gauss;
    cv::GaussianBlur(scene, gauss, cv::Size(n, n), sigma, sigma);
    const cv::Mat g = cv::getGaussianKernel(n, sigma, CV_64F);
    double e = 0;
    for (int32_t i = 0; i < n; ++i) e += std::abs(q[static_cast<size_t>(i)] / 128.0 - g.at<double>(i));

    cv::Mat lo, hi;
    cv::erode(scene, lo, cv::Mat::ones(n, n, CV_8U));
    cv::dilate(scene, hi, cv::Mat::ones(n, n, CV_8U));
    int32_t offExact = 0, within1 = 0, count = 0;
    for (int32_t y = r; y < h - r; ++y) {
      for (int32_t x = r; x < w - r; ++x) {
        const int o = ours[static_cast<size_t>(y) * w + x];
        const int d = o - exact.at<uint8_t>(y, x);
        ASSERT_TRUE(d >= -2 && d <= 0) << x << "," << y << ": " << o << " vs " << int{exact.at<uint8_t>(y, x)};
        offExact += d != 0;
        const int range = hi.at<uint8_t>(y, x) - lo.at<uint8_t>(y, x);
        const double bound = (e + n / 256.0) * (range + 1) + 3;
        const int dg = std::abs(o - gauss.at<uint8_t>(y, x));
        ASSERT_LE(dg, bound) << x << "," << y << " range " << range;
        within1 += dg <= 1;
        ++count;
      }
    }
    // For the record: how often the floors show, and how close the quantised Gaussian comes.
    RecordProperty("sigma" + std::to_string(static_cast<int>(sigma)) + "_below_exact",
                   std::to_string(100.0 * offExact / count) + "%");
    RecordProperty("sigma" + std::to_string(static_cast<int>(sigma)) + "_within1_of_gaussian",
                   std::to_string(100.0 * within1 / count) + "%");
  }
}
#endif
