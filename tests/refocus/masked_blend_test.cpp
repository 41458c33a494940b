// masked_blend_test.cpp: the masked NV21 blend: the choice of form by size, the luma formula under
// the softened mask (at the image's size, resized, or resized in two steps), the chroma taken from
// the blur everywhere, the strength to radius rule, the luma-scaling and ramp forms, and the
// masked-blend entry with its statuses.
#include <gtest/gtest.h>

#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "cpufilters/mat.h"
#include "refocus/masked_blend.h"
#include "refocus/refocus_internal.h"
#include "tests/refocus/effects_fixtures.h"

using fx::FillBusy;
using fx::FillPlanes;
using fx::Pixels;
using kaztest::PlaneImage;

namespace {

PlaneImage Photo(int32_t w, int32_t h, int32_t format = KAZ_FMT_NV21, int32_t pad = 0) {
  PlaneImage img(format, w, h, pad);
  FillBusy(img, 3);
  return img;
}

PlaneImage Mask(int32_t w, int32_t h, int v) {
  PlaneImage m(KAZ_FMT_GRAY, w, h);
  FillPlanes(m, [&](int, int, int) { return v; });
  return m;
}

// A mask with a soft diagonal so that the softening and the resizes show.
PlaneImage DiagonalMask(int32_t w, int32_t h) {
  PlaneImage m(KAZ_FMT_GRAY, w, h);
  FillPlanes(m, [&](int, int x, int y) { return x * 255 / w > y * 255 / h ? 230 : 20; });
  return m;
}

std::vector<uint8_t> Luma(const PlaneImage& img) {
  std::vector<uint8_t> v;
  for (int y = 0; y < img.rows(0); ++y) v.insert(v.end(), img.row(0, y), img.row(0, y) + img.rowBytes(0));
  return v;
}
std::vector<uint8_t> Chroma(const PlaneImage& img) {
  std::vector<uint8_t> v;
  for (int y = 0; y < img.rows(1); ++y) v.insert(v.end(), img.row(1, y), img.row(1, y) + img.rowBytes(1));
  return v;
}

Mat GrayMat(const PlaneImage& m) {
  Mat v;
  ImageToMat(*m.img(), v);
  return v;
}

// The softened mask brought to w x h as the forms bring it.
Mat ExpectedAlpha(const PlaneImage& mask, int32_t w, int32_t h, bool twoStep) {
  Mat ms(mask.img()->height, mask.img()->width, 0);
  EXPECT_EQ(MatBoxBlur(GrayMat(mask), ms, 2, 0, ms.rows), 0);
  Mat full(h, w, 0);
  if (twoStep) {
    Mat mid(h / 2, w / 2, 0);
    EXPECT_EQ(MatResizeGray(ms, mid, mid.size()), 0);
    EXPECT_EQ(MatResizeGray(mid, full, full.size()), 0);
  } else {
    EXPECT_EQ(MatResizeGray(ms, full, full.size()), 0);
  }
  Mat out(h, w, 0);
  CopyPlaneRows(out.data, full.data, out.step, full.step, w, h);
  return out;
}

}  // namespace

TEST(MaskedBlendNV21, FormChosenBySize) {
  struct Case {
    int32_t w, h;
    int form;  // 16, 8, or 0 for the plain copy
  };
  for (const Case c : {Case{640, 480, 16}, Case{1000, 752, 8}, Case{1000, 750, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    PlaneImage in = Photo(c.w, c.h);
    PlaneImage mask = DiagonalMask(c.w / 4, c.h / 4);
    PlaneImage out(KAZ_FMT_NV21, c.w, c.h, 0, 0xEE), a(KAZ_FMT_NV21, c.w, c.h), b(KAZ_FMT_NV21, c.w, c.h);
    ASSERT_EQ(MaskedBlendNV21(in.img(), out.img(), mask.img(), 3.0f), 0);
    if (c.form == 0) {
      EXPECT_EQ(Pixels(out), Pixels(in));
      continue;
    }
    ASSERT_EQ(MaskedBlendNV21Aligned16(in.img(), a.img(), mask.img(), 3.0f), 0);
    ASSERT_EQ(MaskedBlendNV21Aligned8(in.img(), b.img(), mask.img(), 3.0f), 0);
    EXPECT_NE(Pixels(a), Pixels(b));  // the forms differ, so the comparison tells them apart
    EXPECT_EQ(Pixels(out), Pixels(c.form == 16 ? a : b));
  }
}

TEST(MaskedBlendNV21, LumaFollowsTheSoftenedMaskChromaIgnoresIt) {
  // out = (B (255 - a) + Y a) >> 8: a mask of 255 gives floor(255 Y / 256) (255 -> 254, 1 -> 0),
  // one of 0 gives floor(255 B / 256); the chroma is the same blurred chroma for every mask.
  struct Case {
    int32_t w, h, mw, mh;
    bool aligned16;
    bool twoStep;
  };
  const Case cases[] = {
      {640, 480, 640, 480, true, false},   // used at its size after the softening
      {640, 480, 200, 150, true, false},   // one resize (the 16-aligned form never goes in two)
      {1000, 752, 200, 150, false, true},  // narrower and lower than half: two resizes
      {1000, 752, 600, 300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mask " << c.mw << "x" << c.mh);
    PlaneImage in = Photo(c.w, c.h, KAZ_FMT_NV21, 8);
    // Pin the extremes of the luma once.
    in.row(0, 5)[7] = 255;
    in.row(0, 5)[8] = 1;
    auto run = [&](const PlaneImage& mask) {
      PlaneImage out(KAZ_FMT_NV21, c.w, c.h, 4);
      const int32_t st = c.aligned16
                             ? MaskedBlendNV21Aligned16(in.img(), out.img(), mask.img(), 4.0f)
                             : MaskedBlendNV21Aligned8(in.img(), out.img(), mask.img(), 4.0f);
      EXPECT_EQ(st, 0);
      return out;
    };
    const PlaneImage white = run(Mask(c.mw, c.mh, 255));
    const PlaneImage black = run(Mask(c.mw, c.mh, 0));
    const PlaneImage diagonal = DiagonalMask(c.mw, c.mh);
    const PlaneImage mixed = run(diagonal);
    const Mat a = ExpectedAlpha(diagonal, c.w, c.h, c.twoStep);
    int32_t checked = 0;
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        const int Y = in.row(0, y)[x];
        ASSERT_EQ(white.row(0, y)[x], 255 * Y / 256) << x << "," << y;
        const int b0 = black.row(0, y)[x];
        if (b0 == 0) continue;
        const int B = b0 + 1, al = a.data[static_cast<size_t>(y) * a.step + x];
        ASSERT_EQ(mixed.row(0, y)[x], (B * (255 - al) + Y * al) >> 8) << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, c.w * c.h / 2);
    EXPECT_EQ(white.row(0, 5)[7], 254);
    EXPECT_EQ(white.row(0, 5)[8], 0);
    EXPECT_EQ(Chroma(white), Chroma(black));
    EXPECT_EQ(Chroma(white), Chroma(mixed));
    EXPECT_NE(Chroma(white), Chroma(in));
  }
}

TEST(MaskedBlendNV21, StrengthGivesTheBoxRadii) {
  // r = trunc(4 (strength x 0.25) + 0.1): 4.9 and 5.8 blur like 5 (radii 5 and 2), 5.9 like 6,
  // 4.89 like 4, 0.85 like 0.
  PlaneImage in = Photo(640, 480);
  PlaneImage mask = DiagonalMask(160, 120);
  auto run = [&](float s) {
    PlaneImage out(KAZ_FMT_NV21, 640, 480);
    EXPECT_EQ(MaskedBlendNV21(in.img(), out.img(), mask.img(), s), 0);
    return Pixels(out);
  };
  const std::vector<uint8_t> five = run(5.0f);
  EXPECT_EQ(run(4.9f), five);
  EXPECT_EQ(run(5.8f), five);
  EXPECT_EQ(run(5.9f), run(6.0f));
  EXPECT_NE(run(5.9f), five);
  EXPECT_NE(run(4.89f), five);
  EXPECT_EQ(run(4.89f), run(4.0f));
  EXPECT_EQ(run(0.85f), run(0.0f));
  PlaneImage out(KAZ_FMT_NV21, 640, 480);
  EXPECT_EQ(MaskedBlendNV21(in.img(), out.img(), mask.img(), -1.0f), 3);
}

TEST(MaskedBlendNV21, RefusalsLeaveOutAlone) {
  PlaneImage in = Photo(64, 64);
  PlaneImage out(KAZ_FMT_NV21, 64, 64, 0, 0x5A);
  const std::vector<uint8_t> before = Pixels(out);
  PlaneImage mask = Mask(64, 64, 128);
  // The quarter luma (16 x 16) is too low for its box blur: 4.
  EXPECT_EQ(MaskedBlendNV21Aligned8(in.img(), out.img(), mask.img(), 2.0f), 4);
  // The 16 x 16 quarter image is below the resize's 17-pixel width: 3.
  EXPECT_EQ(MaskedBlendNV21Aligned16(in.img(), out.img(), mask.img(), 2.0f), 3);
  PlaneImage nv12(KAZ_FMT_NV12, 64, 64);
  EXPECT_EQ(MaskedBlendNV21Aligned8(in.img(), nv12.img(), mask.img(), 2.0f), 3);
  PlaneImage other(KAZ_FMT_NV21, 64, 56);
  EXPECT_EQ(MaskedBlendNV21Aligned8(in.img(), other.img(), mask.img(), 2.0f), 3);
  PlaneImage rgba(KAZ_FMT_RGBA, 64, 64);
  EXPECT_EQ(MaskedBlendNV21Aligned8(in.img(), out.img(), rgba.img(), 2.0f), 3);
  EXPECT_EQ(Pixels(out), before);
}

TEST(MaskLumaNV21, ScalesTheLumaKeepsTheChroma) {
  PlaneImage in = Photo(96, 64, KAZ_FMT_NV12);
  PlaneImage out(KAZ_FMT_NV12, 96, 64, 0, 0xEE);
  ASSERT_EQ(MaskLumaNV21(in.img(), out.img(), Mask(48, 32, 255).img()), 0);
  EXPECT_EQ(Pixels(out), Pixels(in));
  // A mask of 128 at the image's size: floor(Y x 128 / 255).
  ASSERT_EQ(MaskLumaNV21(in.img(), out.img(), Mask(96, 64, 128).img()), 0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) ASSERT_EQ(out.row(0, y)[x], in.row(0, y)[x] * 128 / 255);
  EXPECT_EQ(Chroma(out), Chroma(in));
}

TEST(MaskedRampBlendNV21, RampBetweenImageAndScaledBlur) {
  PlaneImage in = Photo(320, 240);
  auto run = [&](int v, int32_t mw, int32_t mh) {
    PlaneImage out(KAZ_FMT_NV21, 320, 240);
    EXPECT_EQ(MaskedRampBlendNV21(in.img(), out.img(), Mask(mw, mh, v).img()), 0);
    return out;
  };
  // Below 88 (127 counts as 0 after the threshold at 128) the luma is the image's.
  for (int v : {0, 87, 127}) EXPECT_EQ(Luma(run(v, 320, 240)), Luma(in)) << v;
  // 255 gives the scaled blur B; 200 the ramp (B t + (167 - t) Y) / 167 with t = 112.
  const PlaneImage blur = run(255, 160, 120);
  const PlaneImage ramp = run(200, 320, 240);
  EXPECT_NE(Luma(blur), Luma(in));
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x)
      ASSERT_EQ(ramp.row(0, y)[x], (blur.row(0, y)[x] * 112 + 55 * in.row(0, y)[x]) / 167);
  // The chroma is the scaled chroma whatever the mask.
  EXPECT_EQ(Chroma(run(0, 320, 240)), Chroma(blur));
  EXPECT_NE(Chroma(blur), Chroma(in));
}

TEST(KAZ_BackCamera_MaskedBlend, BlendsUnderTheInvertedMask) {
  PlaneImage in = Photo(640, 480, KAZ_FMT_NV21, 16);
  PlaneImage mask = DiagonalMask(160, 120);
  // strength 100 -> 5.0 under 255 - mask, through NV21 work copies.
  PlaneImage inverted(KAZ_FMT_GRAY, 160, 120);
  FillPlanes(inverted, [&](int, int x, int y) { return 255 - mask.row(0, y)[x]; });
  PlaneImage want(KAZ_FMT_NV21, 640, 480);
  ASSERT_EQ(MaskedBlendNV21(in.img(), want.img(), inverted.img(), 5.0f), 0);
  PlaneImage out(KAZ_FMT_NV21, 640, 480, 8, 0xEE);
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(out.img(), in.img(), mask.img(), 7, 9, 100, 1), 0);
  EXPECT_EQ(Pixels(out), Pixels(want));
  EXPECT_TRUE(fx::GapsAre(out, 0xEE));
  // An all-0 mask keeps the photo: floor(255 Y / 256).
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(out.img(), in.img(), Mask(160, 120, 0).img(), 0, 0, 40, 1), 0);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(out.row(0, y)[x], 255 * in.row(0, y)[x] / 256);
  // NV12 is blended as NV12.
  PlaneImage in12 = Photo(640, 480, KAZ_FMT_NV12);
  PlaneImage want12(KAZ_FMT_NV12, 640, 480), out12(KAZ_FMT_NV12, 640, 480);
  ASSERT_EQ(MaskedBlendNV21(in12.img(), want12.img(), inverted.img(), 5.0f), 0);
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(out12.img(), in12.img(), mask.img(), 0, 0, 100, 1), 0);
  EXPECT_EQ(Pixels(out12), Pixels(want12));
}

TEST(KAZ_BackCamera_MaskedBlend, StatusesAndCopies) {
  PlaneImage in = Photo(640, 480);
  PlaneImage mask = Mask(160, 120, 30);
  PlaneImage out(KAZ_FMT_NV21, 640, 480, 0, 0x11);
  // enable 0 or strength 0: a copy.
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(out.img(), in.img(), mask.img(), 0, 0, 50, 0), 0);
  EXPECT_EQ(Pixels(out), Pixels(in));
  PlaneImage out2(KAZ_FMT_NV21, 640, 480, 0, 0x11);
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(out2.img(), in.img(), mask.img(), 0, 0, 0, 1), 0);
  EXPECT_EQ(Pixels(out2), Pixels(in));

  PlaneImage fresh(KAZ_FMT_NV21, 640, 480, 0, 0x22);
  const std::vector<uint8_t> untouched = Pixels(fresh);
  PlaneImage yv12(KAZ_FMT_YV12, 640, 480), nv12(KAZ_FMT_NV12, 640, 480);
  PlaneImage rgba(KAZ_FMT_RGBA, 160, 120), small(KAZ_FMT_NV21, 320, 240, 0, 0x22);
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(nullptr, in.img(), mask.img(), 0, 0, 50, 1), 3);
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(fresh.img(), in.img(), nullptr, 0, 0, 50, 1), 3);
  // YV12 is copied when nothing is to be blended, and refused for the blend, which needs
  // interleaved chroma.
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(yv12.img(), yv12.img(), mask.img(), 0, 0, 50, 1), 4);
  PlaneImage yv12In(KAZ_FMT_YV12, 640, 480);
  FillBusy(yv12In, 5);
  ASSERT_EQ(KAZ_BackCamera_MaskedBlend(yv12.img(), yv12In.img(), mask.img(), 0, 0, 50, 0), 0);
  EXPECT_EQ(Pixels(yv12), Pixels(yv12In));
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(nv12.img(), in.img(), mask.img(), 0, 0, 50, 1), 4);
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(fresh.img(), in.img(), rgba.img(), 0, 0, 50, 1), 4);
  // A smaller output is found out by the last copy: 3, out untouched.
  EXPECT_EQ(KAZ_BackCamera_MaskedBlend(small.img(), in.img(), mask.img(), 0, 0, 50, 1), 3);
  EXPECT_EQ(Pixels(fresh), untouched);
  for (uint8_t v : Pixels(small)) ASSERT_EQ(v, 0x22);
}

TEST(KAZ_BackCamera_MaskedBlend, FailedAllocationsReportOutOfMemory) {
  // Every image the entry and the 16-aligned form create (the inverted mask, two work images, the
  // quarter image) fails in turn: 5 each time, out untouched; past the last one the call succeeds.
  PlaneImage in = Photo(320, 240);
  PlaneImage mask = DiagonalMask(80, 60);
  int32_t failures = 0;
  for (int32_t nth = 1; nth < 20; ++nth) {
    PlaneImage out(KAZ_FMT_NV21, 320, 240, 0, 0x6B);
    const std::vector<uint8_t> before = Pixels(out);
    kazAllocFailNth(nth);
    const int32_t st = KAZ_BackCamera_MaskedBlend(out.img(), in.img(), mask.img(), 0, 0, 60, 1);
    kazAllocFailNth(0);
    if (st == 0) break;
    EXPECT_EQ(st, 5) << "allocation " << nth;
    EXPECT_EQ(Pixels(out), before) << "allocation " << nth;
    ++failures;
  }
  EXPECT_GE(failures, 4);
}
