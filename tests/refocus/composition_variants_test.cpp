// composition_variants_test.cpp: the compositions beside RefineResult checked against it: the
// single-thread NV21 form over RefineResult's finished mask gives RefineResult's bytes, the RGBA
// forms give per channel what the luma road gives for that plane, the four-thread RGBA form
// prepares the same blend mask as RefineResult; the four-plane interleave; statuses.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "platform/system.h"
#include "refocus/composition_variants.h"
#include "refocus/refocus_internal.h"
#include "tests/imgproc/plane_image.h"
#include "tests/refocus/plane_fixtures.h"
#include "tests/util/test_data.h"

namespace {

using fixtures::At8;
using fixtures::CopyPlane;
using fixtures::Fill;
using fixtures::FillRandom;
using fixtures::SamePlane;
using kaztest::PlaneImage;

std::vector<uint8_t> Bytes(const PlaneImage& img) {
  std::vector<uint8_t> v;
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      v.insert(v.end(), img.row(p, y), img.row(p, y) + img.rowBytes(p));
  return v;
}

DepthOfFieldOptions Options() {
  DepthOfFieldOptions o{};
  o.maskThreshold = 80;
  o.maskBoxRadius = 2;
  o.maskSmoothRadius = 5;
  return o;
}

// A mask with smooth background, a subject block and noise, so that threshold, body blur and box
// blur all change it.
void FillMask(Mat& m, std::mt19937& rng) {
  std::uniform_int_distribution<int> noise(0, 30);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) {
      const bool subject = x > m.cols / 4 && x < 3 * m.cols / 4 && y > m.rows / 3;
      At8(m, y, x) = static_cast<uint8_t>(subject ? noise(rng) : 50 + 3 * x % 200);
    }
}

// RefineResult on the half path: out from in, mask turned into the finished blend mask.
void LiveComposition(PlaneImage& out, PlaneImage& in, Mat& mask, Mat& blurY, Mat& blurU,
                     Mat& blurV, std::vector<KAZ_RECT> bodies) {
  DepthOfFieldOptions o = Options();
  Mat quarter(in.img()->height / 4, in.img()->width / 4, 0);
  ASSERT_EQ(RefineResult(nullptr, o, mask, blurY, blurU, blurV, out.img(), in.img(), nullptr,
                         static_cast<int32_t>(bodies.size()), quarter,
                         bodies.empty() ? nullptr : bodies.data()),
            0);
}

// Plane k of the pixel image as a W x H Mat.
Mat Channel(const PlaneImage& img, int k) {
  Mat m(img.img()->height, img.img()->width, 0);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) At8(m, y, x) = img.row(0, y)[4 * x + k];
  return m;
}

Mat LumaOf(const PlaneImage& img) {
  Mat m(img.img()->height, img.img()->width, 0);
  for (int32_t y = 0; y < m.rows; ++y) memcpy(m.data + y * m.step, img.row(0, y), m.cols);
  return m;
}

// An NV21 photo whose luma is the given W x H plane (chroma random).
PlaneImage PhotoWithLuma(const Mat& luma, uint32_t seed) {
  PlaneImage img(KAZ_FMT_NV21, luma.cols, luma.rows, 8);
  img.Randomize(seed);
  for (int32_t y = 0; y < luma.rows; ++y) memcpy(img.row(0, y), luma.data + y * luma.step, luma.cols);
  return img;
}

}  // namespace

TEST(ComposeResultNV21, GivesRefineResultsBytesOverItsFinishedMask) {
  const int32_t w = 128, h = 96;
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    std::mt19937 rng(kaztest::Seed() + format);
    PlaneImage in(format, w, h, 8), live(format, w, h, 24, 0x3C), got(format, w, h, 16, 0x3C);
    in.Randomize(kaztest::Seed() + 7);
    Mat mask(h / 2, w / 2, 0), blurY(h / 2, w / 2, 0), blurU(h / 4, w / 4, 0), blurV(h / 4, w / 4, 0);
    FillMask(mask, rng);
    FillRandom(blurY, rng);
    FillRandom(blurU, rng);
    FillRandom(blurV, rng);
    LiveComposition(live, in, mask, blurY, blurU, blurV, {{10, 8, 40, 40}});
    ASSERT_EQ(ComposeResultNV21(nullptr, mask, blurY, blurU, blurV, got.img(), in.img()), 0);
    EXPECT_EQ(Bytes(got), Bytes(live));
  }
  // An alpha of 0 everywhere keeps in, except the first and last rows of each plane, which take
  // (255 s + 128) >> 8.
  PlaneImage in(KAZ_FMT_NV21, w, h), out(KAZ_FMT_NV21, w, h, 4, 0x3C);
  in.Randomize(kaztest::Seed() + 8);
  std::mt19937 rng(kaztest::Seed() + 9);
  Mat alpha(h / 2, w / 2, 0), blurY(h / 2, w / 2, 0), blurU(h / 4, w / 4, 0), blurV(h / 4, w / 4, 0);
  Fill(alpha, 0);
  FillRandom(blurY, rng);
  FillRandom(blurU, rng);
  FillRandom(blurV, rng);
  ASSERT_EQ(ComposeResultNV21(nullptr, alpha, blurY, blurU, blurV, out.img(), in.img()), 0);
  for (int p = 0; p < 2; ++p)
    for (int32_t y = 0; y < in.rows(p); ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int v = in.row(p, y)[x];
        const bool edge = y == 0 || y == in.rows(p) - 1;
        ASSERT_EQ(out.row(p, y)[x], edge ? (255 * v + 128) >> 8 : v) << p << " " << y << "," << x;
      }
}

TEST(ComposeResultRGBA, EachChannelIsTheLumaRoadOfItsPlane) {
  const int32_t w = 96, h = 64;
  std::mt19937 rng(kaztest::Seed() + 11);
  Mat alpha(h / 2, w / 2, 0), blur[3], sharp[3];
  FillMask(alpha, rng);
  for (int k = 0; k < 3; ++k) {
    blur[k].create(h / 2, w / 2, 0);
    sharp[k].create(h, w, 0);
    FillRandom(blur[k], rng);
    FillRandom(sharp[k], rng);
  }
  PlaneImage out(KAZ_FMT_RGBA, w, h, 12, 0x3C);
  ASSERT_EQ(ComposeResultRGBA(nullptr, alpha, blur[0], blur[1], blur[2], out.img(), sharp[0],
                              sharp[1], sharp[2]),
            0);
  Mat blurU(h / 4, w / 4, 0), blurV(h / 4, w / 4, 0);
  Fill(blurU, 128);
  Fill(blurV, 128);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "channel " << k);
    PlaneImage in = PhotoWithLuma(sharp[k], kaztest::Seed() + k);
    PlaneImage luma(KAZ_FMT_NV21, w, h);
    ASSERT_EQ(ComposeResultNV21(nullptr, alpha, blur[k], blurU, blurV, luma.img(), in.img()), 0);
    EXPECT_TRUE(SamePlane(Channel(out, k), LumaOf(luma)));
  }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out.row(0, y)[4 * x + 3], 255);
  // Row gaps stay as they were (the last row ends at its last pixel).
  for (int32_t y = 0; y + 1 < h; ++y)
    for (int32_t x = 4 * w; x < out.img()->stride[0]; ++x) ASSERT_EQ(out.row(0, y)[x], 0x3C);
}

TEST(RefineResultRGBA, PreparesRefineResultsMaskAndBlendsEachPlaneUnderIt) {
  const int32_t w = 128, h = 96;
  const std::vector<KAZ_RECT> bodies = {{10, 8, 40, 40}, {30, 20, 60, 46}};
  for (bool failThreads : {false, true}) {
    SCOPED_TRACE(failThreads ? "threads fail to start" : "threads");
    std::mt19937 rng(kaztest::Seed() + 13);
    Mat mask(h / 2, w / 2, 0), blur[3], sharp[3], plane3(h, w, 0);
    FillMask(mask, rng);
    FillRandom(plane3, rng);
    for (int k = 0; k < 3; ++k) {
      blur[k].create(h / 2, w / 2, 0);
      sharp[k].create(h, w, 0);
      FillRandom(blur[k], rng);
      FillRandom(sharp[k], rng);
    }
    // The blend mask RefineResult prepares from the same mask and body rectangles.
    Mat liveMask, noBlur(h / 2, w / 2, 0), noU(h / 4, w / 4, 0), noV(h / 4, w / 4, 0);
    CopyPlane(mask, liveMask);
    Fill(noBlur, 0);
    Fill(noU, 0);
    Fill(noV, 0);
    PlaneImage liveIn(KAZ_FMT_NV21, w, h), liveOut(KAZ_FMT_NV21, w, h);
    LiveComposition(liveOut, liveIn, liveMask, noBlur, noU, noV, bodies);

    DepthOfFieldOptions o = Options();
    std::vector<KAZ_RECT> rects = bodies;
    PlaneImage out(KAZ_FMT_RGBA, w, h, 8, 0x3C);
    if (failThreads) kazPlatformFailNthThreadStart(1);
    ASSERT_EQ(RefineResultRGBA(&o, mask, blur[0], blur[1], blur[2], out.img(), sharp[0], sharp[1],
                               sharp[2], plane3, nullptr, static_cast<int32_t>(rects.size()),
                               nullptr, rects.data()),
              0);
    kazPlatformFailNthThreadStart(0);
    // mask is left thresholded and softened: its box mean is RefineResult's blend mask.
    Mat blend(h / 2, w / 2, 0);
    ASSERT_EQ(MatBoxBlur(mask, blend, o.maskBoxRadius, 0, mask.rows), 0);
    ASSERT_TRUE(SamePlane(blend, liveMask));
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "channel " << k);
      Mat smoothed(h / 2, w / 2, 0), want(h, w, 0);
      ASSERT_EQ(MatBoxBlur(blur[k], smoothed, 1, 0, smoothed.rows), 0);
      ASSERT_EQ(kazBokeh_UpScale2RefileY(smoothed.data, liveMask.data, sharp[k].data, want.data,
                                         smoothed.cols, smoothed.rows, smoothed.step,
                                         liveMask.step, sharp[k].step, want.step),
                0);
      EXPECT_TRUE(SamePlane(Channel(out, k), want));
    }
    EXPECT_TRUE(SamePlane(Channel(out, 3), plane3));
  }
}

TEST(MergePlanesRGBA, InterleavesFourPlanesAroundTheVectorBlock) {
  // Constant planes 1, 2, 3, 4 fill every pixel with 1, 2, 3, 4.
  {
    Mat p[4];
    for (int k = 0; k < 4; ++k) {
      p[k].create(5, 70, 0);
      Fill(p[k], static_cast<uint8_t>(k + 1));
    }
    PlaneImage out(KAZ_FMT_RGBA, 70, 5, 4, 0xEE);
    MergePlanesRGBA(p[0], p[1], p[2], p[3], out.img());
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 70; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(out.row(0, y)[4 * x + k], k + 1);
      if (y + 1 < 5) {
        for (int32_t x = 280; x < 284; ++x) ASSERT_EQ(out.row(0, y)[x], 0xEE);
      }
    }
  }
  // Widths around the 32-pixel block, planes with their own steps.
  for (int32_t w : {1, 31, 32, 33, 97}) {
    SCOPED_TRACE(testing::Message() << "width " << w);
    std::mt19937 rng(kaztest::Seed() + w);
    Mat p[4];
    for (int k = 0; k < 4; ++k) {
      p[k].create(3, w + 7 * k, 0);
      FillRandom(p[k], rng);
    }
    PlaneImage out(KAZ_FMT_RGBA, w, 3);
    MergePlanesRGBA(p[0], p[1], p[2], p[3], out.img());
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(out.row(0, y)[4 * x + k], At8(p[k], y, x));
  }
  // A plane row inside the output row (p0 starts 8 bytes in): pixel by pixel in order, so later
  // pixels read the bytes that earlier pixels wrote.
  {
    const int32_t w = 64;
    std::vector<uint8_t> buf(4 * w + 64);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 5 + 1);
    std::vector<uint8_t> want = buf;
    Mat p[4];
    for (int k = 1; k < 4; ++k) {
      p[k].create(1, w, 0);
      Fill(p[k], static_cast<uint8_t>(100 + k));
    }
    p[0].create(1, w, 0, buf.data() + 8);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = want[8 + x];
      want[4 * x] = v;
      for (int k = 1; k < 4; ++k) want[4 * x + k] = static_cast<uint8_t>(100 + k);
    }
    KAZ_IMAGE out{};
    out.format = KAZ_FMT_RGBA;
    out.width = w;
    out.height = 1;
    out.data[0] = buf.data();
    out.stride[0] = 4 * w;
    MergePlanesRGBA(p[0], p[1], p[2], p[3], &out);
    EXPECT_EQ(buf, want);
  }
}

TEST(CompositionVariants, RefuseRecordsOutsideTheirContract) {
  const int32_t w = 64, h = 48;
  Mat alpha(h / 2, w / 2, 0), blurY(h / 2, w / 2, 0), blurU(h / 4, w / 4, 0), blurV(h / 4, w / 4, 0);
  Mat small(h / 4, w / 4, 0);
  for (Mat* m : {&alpha, &blurY, &blurU, &blurV, &small}) Fill(*m, 9);
  PlaneImage nv21(KAZ_FMT_NV21, w, h), nv12(KAZ_FMT_NV12, w, h), yv12(KAZ_FMT_YV12, w, h);
  PlaneImage out(KAZ_FMT_NV21, w, h, 0, 0x3C), odd(KAZ_FMT_NV21, w + 2, h, 0, 0x3C);
  EXPECT_EQ(ComposeResultNV21(nullptr, alpha, blurY, blurU, blurV, out.img(), nv12.img()), 3);
  EXPECT_EQ(ComposeResultNV21(nullptr, alpha, blurY, blurU, blurV, yv12.img(), yv12.img()), 3);
  EXPECT_EQ(ComposeResultNV21(nullptr, alpha, blurY, blurU, blurV, odd.img(), nv21.img()), 3);
  EXPECT_EQ(ComposeResultNV21(nullptr, small, blurY, blurU, blurV, out.img(), nv21.img()), 3);
  EXPECT_EQ(ComposeResultNV21(nullptr, alpha, blurY, blurU, blurV, nullptr, nv21.img()), 3);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < out.rows(p); ++y) ASSERT_TRUE(out.RowAll(p, y, 0x3C));

  Mat sharp(h, w, 0), lowSharp(h - 1, w, 0);
  Fill(sharp, 1);
  PlaneImage rgba(KAZ_FMT_RGBA, w, h, 0, 0x3C);
  EXPECT_EQ(ComposeResultRGBA(nullptr, alpha, blurY, blurY, small, rgba.img(), sharp, sharp, sharp), 3);
  EXPECT_EQ(ComposeResultRGBA(nullptr, alpha, blurY, blurY, blurY, rgba.img(), sharp, lowSharp,
                              sharp),
            3);
  EXPECT_EQ(ComposeResultRGBA(nullptr, alpha, blurY, blurY, blurY, out.img(), sharp, sharp, sharp),
            3);  // an NV21 first plane is too narrow for 4 bytes a pixel
  DepthOfFieldOptions o = Options();
  KAZ_RECT rect = {0, 0, 8, 8};
  EXPECT_EQ(RefineResultRGBA(&o, alpha, blurY, blurY, blurY, rgba.img(), sharp, sharp, sharp,
                             sharp, nullptr, 1, nullptr, nullptr),
            3);  // rectangles announced, none given
  EXPECT_EQ(RefineResultRGBA(nullptr, alpha, blurY, blurY, blurY, rgba.img(), sharp, sharp, sharp,
                             sharp, nullptr, 1, nullptr, &rect),
            3);
  EXPECT_EQ(RefineResultRGBA(&o, small, blurY, blurY, blurY, rgba.img(), sharp, sharp, sharp,
                             sharp, nullptr, 0, nullptr, nullptr),
            3);
  for (int y = 0; y < h; ++y) ASSERT_TRUE(rgba.RowAll(0, y, 0x3C));
  // A mask too low for the mask blur (fewer than 24 rows) is reported, out left alone.
  const int32_t lw = 64, lh = 32;
  Mat lowMask(lh / 2, lw / 2, 0), lowBlur(lh / 2, lw / 2, 0), lowSharp2(lh, lw, 0);
  Fill(lowMask, 0);
  Fill(lowBlur, 0);
  Fill(lowSharp2, 0);
  PlaneImage lowOut(KAZ_FMT_RGBA, lw, lh, 0, 0x3C);
  EXPECT_EQ(RefineResultRGBA(&o, lowMask, lowBlur, lowBlur, lowBlur, lowOut.img(), lowSharp2,
                             lowSharp2, lowSharp2, lowSharp2, nullptr, 0, nullptr, nullptr),
            4);
  for (int y = 0; y < lh; ++y) ASSERT_TRUE(lowOut.RowAll(0, y, 0x3C));
}
