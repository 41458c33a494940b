// colour_kernels_test.cpp: the Q14 colour examples, vector paths against the scalar forms
// (widths around the 16-pixel step, padded strides, overlapping rows), the chroma addressing of
// the I420 and NV21 layouts, the NV21 block averages, merge / split and binarisation.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "cpufilters/colour_kernels.h"
#include "cpufilters/plane_utils.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

struct YuvCase {
  uint8_t y, u, v, b, g, r;
};

// The worked values: no video-range scaling, clamping on each side.
const YuvCase kYuvCases[] = {
    {0, 128, 128, 0, 0, 0},     {255, 128, 128, 255, 255, 255}, {16, 128, 128, 16, 16, 16},
    {128, 64, 192, 15, 104, 218}, {100, 128, 255, 100, 9, 255},  {128, 0, 0, 0, 255, 0},
};

}  // namespace

TEST(Yuv444ToBgr, WorkedValuesOnVectorAndScalarColumns) {
  // 40 pixels cycle through the cases: columns 0..31 take the vector steps, 32..39 the tail.
  const int32_t w = 40, n = sizeof(kYuvCases) / sizeof(kYuvCases[0]);
  BytePlane y(w, 1), u(w, 1), v(w, 1), out(3 * w, 1, 0, 0xAB);
  for (int32_t x = 0; x < w; ++x) {
    y.at(0, x) = kYuvCases[x % n].y;
    u.at(0, x) = kYuvCases[x % n].u;
    v.at(0, x) = kYuvCases[x % n].v;
  }
  Yuv444ToBgr(y.row(0), u.row(0), v.row(0), w, w, 1, out.row(0), 3 * w);
  for (int32_t x = 0; x < w; ++x) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    const YuvCase& c = kYuvCases[x % n];
    EXPECT_EQ(out.at(0, 3 * x), c.b);
    EXPECT_EQ(out.at(0, 3 * x + 1), c.g);
    EXPECT_EQ(out.at(0, 3 * x + 2), c.r);
  }
}

TEST(Yuv444ToBgr, VectorPathEqualsScalarForm) {
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  for (int32_t w : {1, 15, 16, 17, 31, 32, 33, 70}) {
    for (int32_t h : {1, 3}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      const int32_t stride = w + 5;
      BytePlane y(w, h, 5), u(w, h, 5), v(w, h, 5);
      FillRandom(y, kaztest::Seed() + 1);
      FillRandom(u, kaztest::Seed() + 2);
      FillRandom(v, kaztest::Seed() + 3);
      BytePlane got(3 * w, h, 7, 0x11), want(3 * w, h, 7, 0x11);
      Yuv444ToBgr(y.row(0), u.row(0), v.row(0), stride, w, h, got.row(0), got.stride);
      ref::Yuv444ToBgr(y.row(0), u.row(0), v.row(0), stride, w, h, want.row(0), want.stride);
      EXPECT_EQ(got.bytes, want.bytes);  // padding bytes included: nothing written past a row
    }
  }
}

TEST(Yuv444ToBgr, OverlappingRowFallsBackToScalarOrder) {
  // The output row starts on the Y row itself: the vector step must not run, and the result is
  // the scalar form's on the same layout.
  const int32_t w = 32;
  std::vector<uint8_t> a(3 * w + 64), b;
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37 + 5);
  b = a;
  std::vector<uint8_t> u(w, 90), v(w, 170);
  Yuv444ToBgr(a.data(), u.data(), v.data(), 0, w, 1, a.data(), 0);
  ref::Yuv444ToBgr(b.data(), u.data(), v.data(), 0, w, 1, b.data(), 0);
  EXPECT_EQ(a, b);
}

#if KAZ_HAVE_ORACLES
TEST(Yuv444ToBgr, MatchesTheFullRangeOracle) {
  // YCrCb to BGR of the reference library is the same Q14 arithmetic (Cr = V, Cb = U).
  const int32_t w = 53, h = 7;
  cv::Mat ycrcb(h, w, CV_8UC3), bgr;
  FillRandom(ycrcb.data, 3 * w, h, static_cast<int32_t>(ycrcb.step), kaztest::Seed());
  cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
  BytePlane y(w, h), u(w, h), v(w, h), out(3 * w, h);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      const cv::Vec3b p = ycrcb.at<cv::Vec3b>(r, x);
      y.at(r, x) = p[0];
      v.at(r, x) = p[1];
      u.at(r, x) = p[2];
    }
  }
  Yuv444ToBgr(y.row(0), u.row(0), v.row(0), w, w, h, out.row(0), 3 * w);
  EXPECT_EQ(FirstMismatch(out.row(0), out.stride, bgr.data, static_cast<int32_t>(bgr.step), 3 * w, h),
            "");
}
#endif

#if KAZ_HAVE_ORACLES
TEST(SubsampledConverters, MatchTheFullRangeOracle) {
  // The 4:2:0 converters are the same per-pixel Q14 formula with each chroma sample serving its
  // 2x2 block: the reference YCrCb to BGR of the picture with its chroma repeated over the block
  // gives the same bytes. The other way, the reference's Y is ours exactly, and its per-pixel Cr
  // and Cb (the four rounded terms plus 128) average, rounded down, to our V and U wherever none of
  // the four needed clamping.
  const int32_t w = 38, h = 14;
  BytePlane y(w, h, 2), vu(w, h / 2, 4), u(w / 2, h / 2, 1), v(w / 2, h / 2, 1);
  FillRandom(y, kaztest::Seed() + 1);
  FillRandom(vu, kaztest::Seed() + 2);
  for (int32_t j = 0; j < h / 2; ++j) {
    for (int32_t i = 0; i < w / 2; ++i) {
      v.at(j, i) = vu.at(j, 2 * i);
      u.at(j, i) = vu.at(j, 2 * i + 1);
    }
  }
  cv::Mat ycrcb(h, w, CV_8UC3), want;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t x = 0; x < w; ++x)
      ycrcb.at<cv::Vec3b>(r, x) = cv::Vec3b(y.at(r, x), v.at(r / 2, x / 2), u.at(r / 2, x / 2));
  cv::cvtColor(ycrcb, want, cv::COLOR_YCrCb2BGR);
  const int32_t wantStep = static_cast<int32_t>(want.step);
  BytePlane nv(3 * w, h), i420(3 * w, h);
  NV21ToBgr(y.row(0), y.stride, vu.row(0), vu.stride, w, h, nv.row(0), nv.stride);
  // The I420 chroma stride is half the luma stride: (w + 2) / 2 = u.stride.
  I420ToBgr(y.row(0), u.row(0), v.row(0), y.stride, w, h, i420.row(0), i420.stride);
  EXPECT_EQ(FirstMismatch(nv.row(0), nv.stride, want.data, wantStep, 3 * w, h), "");
  EXPECT_EQ(FirstMismatch(i420.row(0), i420.stride, want.data, wantStep, 3 * w, h), "");

  cv::Mat bgr(h, w, CV_8UC3), ref;
  FillRandom(bgr.data, 3 * w, h, static_cast<int32_t>(bgr.step), kaztest::Seed() + 3);
  bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);  // a block of red, whose Cr clamps
  bgr.at<cv::Vec3b>(0, 1) = bgr.at<cv::Vec3b>(1, 0) = bgr.at<cv::Vec3b>(1, 1) = cv::Vec3b(0, 0, 255);
  cv::cvtColor(bgr, ref, cv::COLOR_BGR2YCrCb);
  BytePlane oy(w, h), ovu(w, h / 2);
  BgrToNV21(bgr.data, w, h, static_cast<int32_t>(bgr.step), oy.row(0), oy.stride, ovu.row(0),
            ovu.stride);
  int32_t compared = 0;
  for (int32_t j = 0; j < h / 2; ++j) {
    for (int32_t i = 0; i < w / 2; ++i) {
      int32_t cr = 0, cb = 0;
      bool clamped = false;
      for (int32_t k = 0; k < 4; ++k) {
        const cv::Vec3b p = ref.at<cv::Vec3b>(2 * j + k / 2, 2 * i + k % 2);
        ASSERT_EQ(oy.at(2 * j + k / 2, 2 * i + k % 2), p[0]) << "block " << i << "," << j;
        cr += p[1];
        cb += p[2];
        clamped = clamped || p[1] == 0 || p[1] == 255 || p[2] == 0 || p[2] == 255;
      }
      if (clamped) continue;
      ++compared;
      EXPECT_EQ(ovu.at(j, 2 * i), cr / 4) << "block " << i << "," << j;
      EXPECT_EQ(ovu.at(j, 2 * i + 1), cb / 4) << "block " << i << "," << j;
    }
  }
  EXPECT_GT(compared, w * h / 8);  // nearly every block took part
  EXPECT_EQ(ovu.at(0, 0), 255);   // the red block: V clamped from 256
}
#endif

TEST(I420ToBgr, ChromaStrideIsHalfTheLumaStride) {
  const int32_t w = 6, h = 5, yStride = 10;  // chroma rows 5 bytes apart
  BytePlane y(w, h, yStride - w), u(5, 3), v(5, 3), out(3 * w, h, 0, 0xAB);
  FillRandom(y, 11);
  FillRandom(u, 12);
  FillRandom(v, 13);
  I420ToBgr(y.row(0), u.row(0), v.row(0), yStride, w, h, out.row(0), 3 * w);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t want[3];
      YuvQ14ToBgr(y.at(r, x), u.bytes[(r >> 1) * 5 + (x >> 1)], v.bytes[(r >> 1) * 5 + (x >> 1)],
                  want);
      ASSERT_EQ(memcmp(&out.at(r, 3 * x), want, 3), 0) << "row " << r << " col " << x;
    }
  }
}

TEST(NV21ToBgr, EachChromaPairServesItsBlockVFirst) {
  const int32_t w = 7, h = 5;  // odd sides: the last column and row stay as they were
  BytePlane y(w, h, 1), vu(8, 2), out(3 * w, h, 0, 0xAB);
  FillRandom(y, 21);
  FillRandom(vu, 22);
  NV21ToBgr(y.row(0), y.stride, vu.row(0), vu.stride, w, h, out.row(0), 3 * w);
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      SCOPED_TRACE(testing::Message() << "row " << r << " col " << x);
      if (r == h - 1 || x == w - 1) {
        EXPECT_EQ(out.at(r, 3 * x), 0xAB);
        continue;
      }
      const uint8_t* pair = vu.row(r / 2) + 2 * (x / 2);
      uint8_t want[3];
      YuvQ14ToBgr(y.at(r, x), pair[1], pair[0], want);
      EXPECT_EQ(memcmp(&out.at(r, 3 * x), want, 3), 0);
    }
  }
  BytePlane one(3 * w, 1, 0, 0xAB);
  NV21ToBgr(y.row(0), y.stride, vu.row(0), vu.stride, w, 1, one.row(0), 3 * w);
  EXPECT_EQ(one.bytes, std::vector<uint8_t>(3 * w, 0xAB));  // height 1 writes nothing
}

TEST(BgrToNV21, BlockAveragesOfSeparatelyRoundedTerms) {
  struct Case {
    const char* what;
    uint8_t px[4][3];  // B, G, R of the 2x2 block: top-left, top-right, bottom-left, bottom-right
    uint8_t y[4], v, u;
  };
  const Case cases[] = {
      {"red", {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}, {76, 76, 76, 76}, 255, 85},
      {"blue", {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, {29, 29, 29, 29}, 107, 255},
      {"grey", {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
       {128, 128, 128, 128}, 128, 128},
      {"black and white", {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}},
       {0, 255, 0, 255}, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The block repeated over a 6x4 image, with a 7th column that must stay untouched.
    const int32_t w = 7, h = 4;
    BytePlane bgr(3 * w, h), y(w, h, 1, 0xCD), vu(w, h / 2, 1, 0xCD);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t x = 0; x < w; ++x) memcpy(&bgr.at(r, 3 * x), c.px[2 * (r & 1) + (x & 1)], 3);
    }
    BgrToNV21(bgr.row(0), w, h, bgr.stride, y.row(0), y.stride, vu.row(0), vu.stride);
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t x = 0; x < w - 1; ++x) EXPECT_EQ(y.at(r, x), c.y[2 * (r & 1) + (x & 1)]);
      EXPECT_EQ(y.at(r, w - 1), 0xCD);
    }
    for (int32_t j = 0; j < h / 2; ++j) {
      for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vu.at(j, 2 * i), c.v);
        EXPECT_EQ(vu.at(j, 2 * i + 1), c.u);
      }
      EXPECT_EQ(vu.at(j, 6), 0xCD);
    }
  }
}

TEST(MergeAndSplit, VectorPathsEqualScalarFormsAndInvertEachOther) {
  for (int32_t w : {1, 15, 16, 17, 33, 64}) {
    SCOPED_TRACE(testing::Message() << "width " << w);
    const int32_t h = 3;
    BytePlane p0(w, h, 3), p1(w, h, 3), p2(w, h, 3);
    FillRandom(p0, 31);
    FillRandom(p1, 32);
    FillRandom(p2, 33);
    BytePlane got(3 * w, h, 2, 0x5A), want(3 * w, h, 2, 0x5A);
    MergePlanesToC3(p0.row(0), p1.row(0), p2.row(0), p0.stride, w, h, got.row(0), got.stride);
    ref::MergePlanesToC3(p0.row(0), p1.row(0), p2.row(0), p0.stride, w, h, want.row(0),
                         want.stride);
    EXPECT_EQ(got.bytes, want.bytes);
    BytePlane q[3] = {BytePlane(w, h, 3, 0x77), BytePlane(w, h, 3, 0x77), BytePlane(w, h, 3, 0x77)};
    SplitC3ToPlanes(q[0].row(0), q[1].row(0), q[2].row(0), q[0].stride, w, h, got.row(0),
                    got.stride);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(FirstMismatch(q[k], k == 0 ? p0 : (k == 1 ? p1 : p2)), "") << "plane " << k;
      for (int32_t r = 0; r < h; ++r) EXPECT_EQ(q[k].at(r, w), 0x77);  // padding untouched
    }
  }
}

TEST(BinarizeAndCount, MarksAndCountsNonZeroBytesOnly) {
  uint8_t plane[] = {0, 1, 9, 0, 200, 9};  // rows (0, 1) and (0, 200), stride 3: 9 is padding
  uint32_t count = 77;
  BinarizeAndCount(&count, plane, 2, 2, 3);
  const uint8_t want[] = {0, 255, 9, 0, 255, 9};
  EXPECT_EQ(memcmp(plane, want, sizeof want), 0);
  EXPECT_EQ(count, 2u);

  uint8_t zeros[8] = {};
  count = 77;
  BinarizeAndCount(&count, zeros, 8, 1, 8);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(memcmp(zeros, std::vector<uint8_t>(8, 0).data(), 8), 0);

  count = 77;
  BinarizeAndCount(&count, plane, 2, 0, 3);  // an empty area still clears the count
  EXPECT_EQ(count, 0u);
  BinarizeAndCount(nullptr, plane, 2, 2, 3);  // no count: nothing happens

  uint8_t twin[] = {0, 3, 0, 0};
  count = 0;
  BinarizeAndCountTwin(&count, twin, 4, 1, 4);
  EXPECT_EQ(twin[1], 255);
  EXPECT_EQ(count, 1u);
}
