// disc_sobel_test.cpp: the supersampled disc kernel, the radius-map disc blurs (scale, radius
// limits, untouched border), the Sobel operators (steps, vector against scalar, direction range),
// and the two mask corrections above a face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpufilters/disc_sobel.h"
#include "cpufilters/mat.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using kaztest::FillRandom;

namespace {

void Fill(Mat& m, uint8_t v) {
  for (int32_t y = 0; y < m.rows; ++y)
    memset(m.data + static_cast<ptrdiff_t>(y) * m.step, v, static_cast<size_t>(m.cols));
}
uint8_t& At(Mat& m, int32_t y, int32_t x) { return m.data[static_cast<ptrdiff_t>(y) * m.step + x]; }

}  // namespace

TEST(MakeDiscKernel, SupersampledCounts) {
  // Radius 1: 16 points in the centre cell, 8 in each edge cell, 1 in each corner: total 52.
  float k[9];
  MakeDiscKernel(1, k, 1.0f);
  const float want[9] = {1, 8, 1, 8, 16, 8, 1, 8, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(k[i], want[i] / 52.0f) << i;
  // Radius 0 holds no point: no usable weight.
  float one[1];
  MakeDiscKernel(0, one, 0.0f);
  EXPECT_TRUE(std::isnan(one[0]));
  // Radius 2: symmetric, sums to 1.
  float k2[25];
  MakeDiscKernel(2, k2, 2.0f);
  float sum = 0;
  for (float v : k2) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_EQ(k2[0], k2[24]);
  EXPECT_EQ(k2[1], k2[5]);
}

TEST(DiscBlurRadiusMap, ScaledMeanInsideTheBorder) {
  // src 5 everywhere: a disc mean of 5 (up to the float rounding of the weights, which truncation
  // can turn into one less), times 30 -> 150, times 10 -> 50; map 0 or 1 (r = 0) gives 0; pixels
  // within border of the edge are not written.
  const int32_t border = 3;
  Mat src(16, 20, 0), dst(16, 20, 0), map(10, 14, 0);
  Fill(src, 5);
  for (int32_t y = 0; y < map.rows; ++y)
    for (int32_t x = 0; x < map.cols; ++x) At(map, y, x) = static_cast<uint8_t>(x < 7 ? 4 : 1);
  for (float factor : {30.0f, 10.0f}) {
    Fill(dst, 0xEE);
    if (factor == 30.0f)
      DiscBlurRadiusMapX30(src, dst, map, border, 4);
    else
      DiscBlurRadiusMapX10(src, dst, map, border, 4);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        const bool inside = y >= border && y < 16 - border && x >= border && x < 20 - border;
        const int want = !inside ? 0xEE : (x - border < 7 ? static_cast<int>(5 * factor) : 0);
        const int got = At(dst, y, x);
        ASSERT_TRUE(got == want || (want == 5 * factor && got == want - 1))
            << factor << " " << x << "," << y << ": " << got;
      }
    }
  }
  // Saturation: a mean of 200 times 10 is 255.
  Mat bright(16, 20, 0), sat(16, 20, 0);
  Fill(bright, 200);
  DiscBlurRadiusMapX10(bright, sat, map, border, 4);
  EXPECT_EQ(At(sat, 5, 5), 255);
  // Radii beyond maxRadius - 1 or the border are limited to them: map 255 with border 3 and
  // maxRadius 8 blurs like map 6 (r = 3).
  Mat noisy(16, 20, 0), a(16, 20, 0), b(16, 20, 0), big(10, 14, 0), six(10, 14, 0);
  FillRandom(noisy, 21, 0, 8);
  Fill(big, 255);
  Fill(six, 6);
  Fill(a, 1);
  Fill(b, 2);
  DiscBlurRadiusMapX10(noisy, a, big, border, 8);
  DiscBlurRadiusMapX10(noisy, b, six, border, 8);
  for (int32_t y = border; y < 16 - border; ++y)
    for (int32_t x = border; x < 20 - border; ++x) ASSERT_EQ(At(a, y, x), At(b, y, x));
}

TEST(SobelMagnitude, StepAndBorder) {
  // A vertical step from 0 to 100 at column 6: |gx| = 400 beside it, so 200; the border copied.
  const int32_t w = 20, h = 6;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h), dst(src.size(), 0xEE);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) src[static_cast<size_t>(y) * w + x] = x < 6 ? 0 : 100;
  ASSERT_EQ(SobelMagnitude(src.data(), dst.data(), w, h), 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const bool border = y == 0 || y == h - 1 || x == 0 || x == w - 1;
      const int want = border ? src[i] : (x == 5 || x == 6 ? 200 : 0);
      ASSERT_EQ(dst[i], want) << x << "," << y;
    }
  }
  EXPECT_EQ(SobelMagnitude(src.data(), dst.data(), 1, h), -1);
  EXPECT_EQ(SobelMagnitude(nullptr, dst.data(), w, h), -1);
}

TEST(SobelMagnitude, VectorEqualsScalar) {
  for (int32_t w : {2, 3, 8, 9, 10, 11, 17, 33}) {
    for (int32_t h : {2, 3, 7}) {
      std::vector<uint8_t> src(static_cast<size_t>(w) * h), a(src.size(), 1), b(src.size(), 2);
      FillRandom(src.data(), w, h, w, static_cast<uint32_t>(w * 13 + h));
      ASSERT_EQ(SobelMagnitude(src.data(), a.data(), w, h), 0);
      ASSERT_EQ(ref::SobelMagnitude(src.data(), b.data(), w, h), 0);
      ASSERT_EQ(a, b) << w << "x" << h;
    }
  }
}

#if KAZ_HAVE_ORACLES
TEST(SobelMagnitude, MatchesTheReferenceSobelInside) {
  // The reference library's 3x3 Sobel derivatives (16-bit, y growing downward) give gx and gy
  // exactly inside the one-pixel border; from them: (|gx| + |gy|) >> 1 capped at 255, and for the
  // direction form min(trunc(|g| / 2), 255) and the angle in degrees clamped to 0..255, taken here
  // in double precision (so within 1 of the single-precision result).
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  for (int32_t w : {3, 17, 64}) {
    const int32_t h = 11, stride = w + 3;
    // Half the rows smooth, half noise: gradients of every size.
    cv::Mat img(h, w, CV_8UC1);
    FillRandom(img.data, w, h, static_cast<int32_t>(img.step), kaztest::Seed() + w);
    for (int32_t y = 0; y < h / 2; ++y)
      for (int32_t x = 0; x < w; ++x) img.at<uint8_t>(y, x) = static_cast<uint8_t>(7 * x + 3 * y);
    cv::Mat gx, gy;
    cv::Sobel(img, gx, CV_16S, 1, 0, 3);
    cv::Sobel(img, gy, CV_16S, 0, 1, 3);
    std::vector<uint8_t> packed(img.data, img.data + static_cast<size_t>(w) * h);
    std::vector<uint8_t> sum(packed.size()), strided(static_cast<size_t>(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y) memcpy(&strided[static_cast<size_t>(y) * stride], img.ptr(y), w);
    std::vector<uint8_t> mag(strided.size(), 0), dir(strided.size(), 0);
    ASSERT_EQ(SobelMagnitude(packed.data(), sum.data(), w, h), 0);
    ASSERT_EQ(SobelMagnitudeDirection(strided.data(), w, h, stride, mag.data(), dir.data()), 0);
    for (int32_t y = 1; y < h - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        SCOPED_TRACE(testing::Message() << w << " wide, at " << x << "," << y);
        const int32_t ax = gx.at<int16_t>(y, x), ay = gy.at<int16_t>(y, x);
        ASSERT_EQ(sum[static_cast<size_t>(y) * w + x], std::min((abs(ax) + abs(ay)) >> 1, 255));
        const size_t i = static_cast<size_t>(y) * stride + x;
        const double len = std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay);
        ASSERT_LE(std::abs(mag[i] - std::min(static_cast<int>(len / 2), 255)), 1);
        const double deg = std::atan2(static_cast<double>(ay), static_cast<double>(ax)) * 180 / M_PI;
        ASSERT_LE(std::abs(dir[i] - static_cast<int>(std::min(std::max(deg, 0.0), 255.0))), 1);
      }
    }
  }
}
#endif

TEST(SobelMagnitudeDirection, AngleAndLengthBesideASteps) {
  // A horizontal step brightening downwards (0 above row 4, 100 from it): gy = 400, gx = 0 beside
  // it -> direction 90, magnitude min(trunc(400 x 0.5), 255) = 200. Brightening upwards the angle
  // is -90, clamped to 0. Rows are read and written at the stride; the border is not written.
  const int32_t w = 7, h = 8, stride = 9;
  for (bool down : {true, false}) {
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        src[static_cast<size_t>(y) * stride + x] = (y >= 4) == down ? 100 : 0;
    std::vector<uint8_t> mag(src.size(), 0xEE), dir(src.size(), 0xEE);
    ASSERT_EQ(SobelMagnitudeDirection(src.data(), w, h, stride, mag.data(), dir.data()), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < stride; ++x) {
        const size_t i = static_cast<size_t>(y) * stride + x;
        if (y == 0 || y == h - 1 || x == 0 || x >= w - 1) {
          ASSERT_EQ(mag[i], 0xEE);
          ASSERT_EQ(dir[i], 0xEE);
          continue;
        }
        const bool beside = y == 3 || y == 4;
        ASSERT_EQ(mag[i], beside ? 200 : 0) << x << "," << y;
        ASSERT_EQ(dir[i], beside && down ? 90 : 0) << x << "," << y;
      }
    }
  }
}

TEST(HeadRegionCorrections, FlatRegionsAreCorrected) {
  KAZ_RECT r{10, 20, 30, 60};
  EXPECT_EQ(RectArea(&r), 800);
  // Face {160, 160, 320, 320}: quarter 40..80; ClearFlatMaskInRect's region is rows 0..60,
  // columns 30..90. A flat guide gives a zero mean gradient there: mask values below 200 go.
  Mat mask(128, 128, 0), guide(128, 128, 0);
  const KAZ_RECT face{160, 160, 320, 320};
  for (bool textured : {false, true}) {
    Fill(mask, 100);
    At(mask, 10, 40) = 230;
    if (textured)
      FillRandom(guide, 4);
    else
      Fill(guide, 80);
    ClearFlatMaskInRect(face, mask, guide);
    for (int32_t y = 0; y < 128; ++y) {
      for (int32_t x = 0; x < 128; ++x) {
        const bool region = y <= 60 && x >= 30 && x <= 90;
        int want = 100;
        if (y == 10 && x == 40) want = 230;
        else if (region && !textured) want = 0;
        ASSERT_EQ(At(mask, y, x), want) << textured << " " << x << "," << y;
      }
    }
  }
  // RefineMaskRectQuarter's region: rows 0..60, columns 20..100. With the flat guide the mean is
  // the copied Sobel border's alone (about 1.8 < 29.9): dst, at twice the scale, is pulled toward
  // other by 255 - U with U = 100 away from the region's blurred lower edge: (155 x 200) >> 8.
  Mat dst(256, 256, 0), other(256, 256, 0);
  for (bool textured : {false, true}) {
    Fill(mask, 100);
    if (textured)
      FillRandom(guide, 8);
    else
      Fill(guide, 80);
    Fill(dst, 0);
    Fill(other, 200);
    RefineMaskRectQuarter(face, mask, dst, other, guide);
    EXPECT_EQ(At(dst, 10, 50), textured ? 0 : 121);
    EXPECT_EQ(At(dst, 60, 150), textured ? 0 : 121);
    EXPECT_EQ(At(dst, 10, 30), 0);   // left of 2 x 20
    EXPECT_EQ(At(dst, 200, 50), 0);  // below 2 (61 + 21) rows
  }
  // {40, 40, 60, 60}: quarter 10..15, rows 5..13, H = 9 < 10: nothing happens.
  Fill(dst, 7);
  RefineMaskRectQuarter(KAZ_RECT{40, 40, 60, 60}, mask, dst, other, guide);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) ASSERT_EQ(At(dst, y, x), 7);
}

TEST(HeadRegionCorrections, FaceAtTheFootStaysInsideThePlanes) {
  // A face rectangle one quarter-row high at the bottom edge: b = 127, d = 128, so the region's
  // bottom d - (d - b) / 2 is row 128, one past a 128-row mask; it is limited to row 127. The
  // planes are exact-size views, so a read or write past them would show under the sanitizer.
  std::vector<uint8_t> maskBytes(128 * 128, 100), guideBytes(128 * 128, 80);
  Mat mask(128, 128, 0, maskBytes.data()), guide(128, 128, 0, guideBytes.data());
  ClearFlatMaskInRect(KAZ_RECT{160, 508, 320, 512}, mask, guide);
  // Region rows 126..127 (top = 2b - d = 126), columns 30..90, flat: cleared.
  for (int32_t y = 120; y < 128; ++y) {
    for (int32_t x = 0; x < 128; ++x) {
      const bool region = y >= 126 && x >= 30 && x <= 90;
      ASSERT_EQ(At(mask, y, x), region ? 0 : 100) << x << "," << y;
    }
  }
}
