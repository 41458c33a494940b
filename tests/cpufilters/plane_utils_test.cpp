// plane_utils_test.cpp: slack-row images, the conversion wrappers, the median filters, threshold,
// binarize and grey-to-BGR utilities.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/plane_utils.h"
#include "src/imgproc/kaz_convert.h"
#include "tests/cpufilters/cpufilters_fixture.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::FillRandom;

namespace {

// Bytes of the guarded block behind a plane, as the allocator records them.
int32_t BlockBytes(const uint8_t* data) {
  int32_t n;
  memcpy(&n, data - KAZ_ALLOC_HEADER, sizeof(n));
  return n;
}

}  // namespace

TEST(CreateImageExtraRow, HoldsOneRowMoreThanItReports) {
  KAZ_IMAGE img = CreateImageExtraRow(100, 50, 9);
  ASSERT_NE(img.data[0], nullptr);
  EXPECT_EQ(img.height, 50);
  EXPECT_EQ(img.width, 100);
  EXPECT_EQ(BlockBytes(img.data[0]), 5100);
  img.data[0][5099] = 1;  // the slack row is the image's own
  EXPECT_EQ(ReleaseImage(&img), 0);
  EXPECT_EQ(img.data[0], nullptr);
  EXPECT_EQ(ReleaseImage(&img), 3);  // twice is harmless

  KAZ_IMAGE ints = CreateImageExtraRow(16, 8, 21);
  ASSERT_NE(ints.data[0], nullptr);
  EXPECT_EQ(ints.height, 8);
  EXPECT_EQ(ints.stride[0], 64);
  EXPECT_EQ(BlockBytes(ints.data[0]), 64 * 9);
  ReleaseImage(&ints);

  EXPECT_EQ(CreateImageExtraRow(10, -1, 9).data[0], nullptr);
  EXPECT_EQ(CreateImageExtraRow(10, INT32_MAX, 9).data[0], nullptr);
  EXPECT_EQ(CreateImageExtraRow(10, 10, 77).data[0], nullptr);
}

TEST(ConvertWrappers, PassTheImageLibrarysResults) {
  KAZ_IMAGE rgba = kazImageCreate(4, 4, 7), nv21 = kazImageCreate(4, 4, 18);
  KAZ_IMAGE back = kazImageCreate(4, 4, 7), want = kazImageCreate(4, 4, 7);
  FillRandom(rgba.data[0], 16, 4, 16, 3);
  EXPECT_EQ(ConvertRgbaToNV21(&rgba, &nv21), 0);
  EXPECT_EQ(ConvertNV21ToRgba(&nv21, &back, 200), 0);
  EXPECT_EQ(kazNV21ToRGBA(&nv21, &want, 200), 0);
  EXPECT_EQ(memcmp(back.data[0], want.data[0], 64), 0);
  EXPECT_EQ(back.data[0][3], 200);
  EXPECT_EQ(ConvertRgbaToNV21(&nv21, &rgba), 3);
  EXPECT_EQ(ConvertNV21ToRgba(nullptr, &back, 255), 3);
  for (KAZ_IMAGE* i : {&rgba, &nv21, &back, &want}) kazImageFree(i);
}

TEST(MedianFilter3x3, BordersCopiedInteriorFiltered) {
  const uint8_t two[4] = {9, 1, 200, 3};
  uint8_t out2[4] = {};
  EXPECT_EQ(MedianFilter3x3(two, out2, 2, 2), 0);
  EXPECT_EQ(memcmp(two, out2, 4), 0);

  const uint8_t three[9] = {1, 2, 3, 4, 250, 6, 7, 8, 9};
  uint8_t out3[9] = {};
  EXPECT_EQ(MedianFilter3x3(three, out3, 3, 3), 0);
  const uint8_t want3[9] = {1, 2, 3, 4, 6, 6, 7, 8, 9};
  EXPECT_EQ(memcmp(out3, want3, 9), 0);

  uint8_t keep[4] = {5, 5, 5, 5};
  EXPECT_EQ(MedianFilter3x3(nullptr, keep, 2, 2), -1);
  EXPECT_EQ(MedianFilter3x3(two, keep, 1, 4), -1);
  EXPECT_EQ(MedianFilter3x3(two, keep, 4, 1), -1);
  EXPECT_EQ(keep[0], 5);
}

TEST(MedianFilter3x3, VectorMatchesScalar) {
  // Widths around the 16-pixel steps that start before width - 17.
  for (int32_t w : {2, 3, 16, 17, 18, 19, 33, 34, 35, 50, 64}) {
    SCOPED_TRACE(w);
    const int32_t h = 5;
    std::vector<uint8_t> src(w * h), vec(w * h, 0xEE), ref(w * h, 0xEE);
    FillRandom(src.data(), w, h, w, 40 + w);
    ASSERT_EQ(MedianFilter3x3(src.data(), vec.data(), w, h), 0);
    ASSERT_EQ(ref::MedianFilter3x3(src.data(), ref.data(), w, h), 0);
    ASSERT_EQ(vec, ref);
#if KAZ_HAVE_ORACLES
    if (w >= 3) {
      cv::Mat s(h, w, CV_8UC1, src.data()), m;
      cv::medianBlur(s, m, 3);
      for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) ASSERT_EQ(vec[y * w + x], m.at<uint8_t>(y, x));
      }
    }
#endif
  }
}

TEST(MedianFilterRadius, WindowsInsideThePlaneOnly) {
  // Rows are ((8 w + 31) / 32) x 4 bytes apart: 8 for width 5.
  const int32_t w = 5, h = 5, rb = 8;
  std::vector<uint8_t> src(rb * h, 0), dst(rb * h, 0xEE);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) src[y * rb + x] = static_cast<uint8_t>(10 * y + x);
  }
  src[2 * rb + 2] = 255;  // an outlier at the centre
  MedianFilterRadius(src.data(), dst.data(), w, h, 1);
  EXPECT_EQ(dst[2 * rb + 2], 23);  // median of 11..13, 21, 255, 23, 31..33
  EXPECT_EQ(dst[0], 0);            // border pixels keep the copy
  EXPECT_EQ(dst[4 * rb + 4], 44);
  EXPECT_EQ(dst[1 * rb + 1], 11);
  MedianFilterRadius(src.data(), dst.data(), w, h, 2);
  EXPECT_EQ(dst[2 * rb + 2], 23);  // 5 x 5 median
  EXPECT_EQ(dst[1 * rb + 1], 11);  // now a border pixel: copied
  MedianFilterRadius(src.data(), dst.data(), w, h, 3);  // no window fits: a plain copy
  EXPECT_EQ(dst, src);
}

TEST(MedianOfValues, OddAndEvenCounts) {
  int32_t a[3] = {5, 1, 3};
  EXPECT_EQ(MedianOfValues(a, 3), 3);
  EXPECT_EQ(a[0], 1);  // sorted in place
  int32_t b[4] = {4, 1, 3, 2};
  EXPECT_EQ(MedianOfValues(b, 4), 2);
  int32_t c[1] = {7};
  EXPECT_EQ(MedianOfValues(c, 1), 7);
}

TEST(ThresholdPlane, StrictlyAboveBecomes255) {
  const uint8_t src[6] = {0, 1, 100, 254, 255, 7};
  uint8_t dst[6];
  ASSERT_EQ(ThresholdPlane(src, dst, 255, 2, 2, 3), 0);
  for (uint8_t v : dst) EXPECT_EQ(v, 0);
  ASSERT_EQ(ThresholdPlane(src, dst, 0, 2, 2, 3), 0);
  const uint8_t want0[6] = {0, 255, 255, 255, 255, 255};
  EXPECT_EQ(memcmp(dst, want0, 6), 0);
  ASSERT_EQ(ThresholdPlane(src, dst, 100, 2, 2, 3), 0);
  const uint8_t want100[6] = {0, 0, 0, 255, 255, 0};
  EXPECT_EQ(memcmp(dst, want100, 6), 0);
  struct Bad {
    int32_t threshold, size, rows, columns;
  };
  for (const Bad b : {Bad{-1, 2, 2, 3}, Bad{256, 2, 2, 3}, Bad{5, 1, 2, 3}, Bad{5, 2, 1, 3},
                      Bad{5, 2, 2, 1}}) {
    uint8_t keep[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ThresholdPlane(src, keep, b.threshold, b.size, b.rows, b.columns), -1);
    EXPECT_EQ(keep[0], 9);
  }
  EXPECT_EQ(ThresholdPlane(nullptr, dst, 5, 2, 2, 3), -1);
}

TEST(BinarizeAndCountTwin, MarksAndCountsNonZeroBytes) {
  uint8_t p[8] = {0, 1, 0, 200, 77, 77, 77, 77};  // 4 x 1 area, stride 4; the second row is outside
  uint32_t count = 99;
  BinarizeAndCountTwin(&count, p, 4, 1, 4);
  EXPECT_EQ(count, 2u);
  const uint8_t want[8] = {0, 255, 0, 255, 77, 77, 77, 77};
  EXPECT_EQ(memcmp(p, want, 8), 0);
  uint8_t z[4] = {};
  BinarizeAndCountTwin(&count, z, 2, 2, 2);
  EXPECT_EQ(count, 0u);
  BinarizeAndCountTwin(&count, z, 2, 0, 2);
  EXPECT_EQ(count, 0u);
}

TEST(GrayToBgr, CopiesEachByteThreeTimes) {
  const uint8_t src[4] = {1, 2, 3, 4};  // 2 x 2, stride 2
  uint8_t dst[2 * 8];
  memset(dst, 0xEE, sizeof(dst));
  GrayToBgr(src, 2, 2, 2, dst, 8);
  const uint8_t want[16] = {1, 1, 1, 2, 2, 2, 0xEE, 0xEE, 3, 3, 3, 4, 4, 4, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(dst, want, 16), 0);
}

TEST(DebugShowImages, DoesNothing) {
  Mat a(2, 2, 0);
  a.data[0] = 3;
  DebugShowImages("label", "name", a, a, a, a);
  EXPECT_EQ(a.data[0], 3);
  EXPECT_EQ(a.owns, 1);
}
