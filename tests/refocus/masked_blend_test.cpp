// masked_blend_test.cpp: the masked NV21 blend: the choice of form by size, the luma formula under
// the softened mask (at the image's size, resized, or resized in two steps), the chroma taken from
// the blur everywhere, the strength to radius rule, the luma-scaling and ramp forms, and the
// masked-blend entry with its statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "cpufilters/mat.h"
#include "refocus/masked_blend.h"
#include "refocus/refocus_internal.h"
#include "src/kaz_resize_bilinear.h"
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

// A dense 8-bit plane for the blur model.
struct Grid {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> v;
  Grid(int32_t width, int32_t height) : w(width), h(height), v(static_cast<size_t>(width) * height) {}
  uint8_t& at(int32_t x, int32_t y) { return v[static_cast<size_t>(y) * w + x]; }
  uint8_t at(int32_t x, int32_t y) const { return v[static_cast<size_t>(y) * w + x]; }
};

// Byte k of every step-byte group of plane p (k 0 of step 1: the luma; k 0 or 1 of step 2: one
// chroma channel), rows x cols samples.
Grid Samples(const PlaneImage& img, int p, int32_t cols, int32_t rows, int step, int k) {
  Grid g(cols, rows);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x) g.at(x, y) = img.row(p, y)[step * x + k];
  return g;
}

// The box mean of radius r, edges repeated, as the window mean rounded in 2^-22 steps:
// (S m + 2^21) >> 22 with m = floor(2^22 / (2r + 1)^2).
Grid BoxMeanModel(const Grid& s, int32_t r) {
  const int64_t m = 4194304 / ((2 * r + 1) * (2 * r + 1));
  Grid d(s.w, s.h);
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      int64_t sum = 0;
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx)
          sum += s.at(std::clamp(x + dx, 0, s.w - 1), std::clamp(y + dy, 0, s.h - 1));
      d.at(x, y) = static_cast<uint8_t>((sum * m + 2097152) >> 22);
    }
  return d;
}

int Mean4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// Rounded means of 2 x 2 blocks.
Grid Halve(const Grid& s) {
  Grid d(s.w / 2, s.h / 2);
  for (int32_t y = 0; y < d.h; ++y)
    for (int32_t x = 0; x < d.w; ++x)
      d.at(x, y) = static_cast<uint8_t>(Mean4(s.at(2 * x, 2 * y), s.at(2 * x + 1, 2 * y),
                                              s.at(2 * x, 2 * y + 1), s.at(2 * x + 1, 2 * y + 1)));
  return d;
}

// The bilinear resize of the forms (tested on its own elsewhere) between dense planes.
Grid Resized(const Grid& s, int32_t w, int32_t h) {
  Mat src(s.h, s.w, 0), dst(h, w, 0);
  for (int32_t y = 0; y < s.h; ++y)
    std::copy_n(&s.v[static_cast<size_t>(y) * s.w], s.w, src.data + static_cast<size_t>(y) * src.step);
  EXPECT_EQ(MatResizeGray(src, dst, dst.size()), 0);
  Grid d(w, h);
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(dst.data + static_cast<size_t>(y) * dst.step, w, &d.v[static_cast<size_t>(y) * w]);
  return d;
}

// What the blend lays under the mask, worked out from the photo: the luma reduced to a quarter
// (16-aligned: the bilinear resize of the whole image; 8-aligned: rounded means of the 2 x 2
// means of every 4 x 4 block), box-blurred twice with radius r and enlarged to w x h; chroma
// channel k (the byte k of every pair) reduced to a quarter of its plane (16-aligned: the pairs
// of the quarter image; 8-aligned: 2 x 2 means), blurred once with radius r / 2 and enlarged to
// w / 2 x h / 2.
struct BlurModel {
  Grid luma, chroma[2];
};
BlurModel ExpectedBlur(const PlaneImage& in, bool aligned16, int32_t r) {
  const int32_t w = in.img()->width, h = in.img()->height;
  Grid lq(w / 4, h / 4), cq[2] = {Grid(w / 8, h / 8), Grid(w / 8, h / 8)};
  if (aligned16) {
    PlaneImage q(in.img()->format, w / 4, h / 4);
    KAZ_IMAGE src = *in.img(), dst = *q.img();
    src.format = dst.format = KAZ_FMT_NV21;
    EXPECT_EQ(kazResizeBilinear(&src, &dst, 2), 0);
    lq = Samples(q, 0, w / 4, h / 4, 1, 0);
    for (int k = 0; k < 2; ++k) cq[k] = Samples(q, 1, w / 8, h / 8, 2, k);
  } else {
    lq = Halve(Halve(Samples(in, 0, w, h, 1, 0)));
    for (int k = 0; k < 2; ++k) cq[k] = Halve(Samples(in, 1, w / 2, h / 2, 2, k));
  }
  BlurModel m{Resized(BoxMeanModel(BoxMeanModel(lq, r), r), w, h),
              {Resized(BoxMeanModel(cq[0], r / 2), w / 2, h / 2),
               Resized(BoxMeanModel(cq[1], r / 2), w / 2, h / 2)}};
  return m;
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
  // out = (B (255 - a) + Y a) >> 8 with B the blur worked out from the photo: a mask of 255
  // gives floor(255 Y / 256) (255 -> 254, 1 -> 0), one of 0 gives floor(255 B / 256); the chroma
  // is the blurred chroma for every mask.
  struct Case {
    int32_t w, h, mw, mh;
    bool aligned16;
    bool twoStep;
    float strength;
  };
  const Case cases[] = {
      {640, 480, 640, 480, true, false, 4.0f},   // used at its size after the softening
      {640, 480, 200, 150, true, false, 5.0f},   // one resize (the 16-aligned form never goes in two)
      {1000, 752, 200, 150, false, true, 4.0f},  // narrower and lower than half: two resizes
      {1000, 752, 600, 300, false, false, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mask " << c.mw << "x" << c.mh
                                    << " strength " << c.strength);
    PlaneImage in = Photo(c.w, c.h, KAZ_FMT_NV21, 8);
    // Pin the extremes of the luma once.
    in.row(0, 5)[7] = 255;
    in.row(0, 5)[8] = 1;
    auto run = [&](const PlaneImage& mask) {
      PlaneImage out(KAZ_FMT_NV21, c.w, c.h, 4);
      const int32_t st = c.aligned16
                             ? MaskedBlendNV21Aligned16(in.img(), out.img(), mask.img(), c.strength)
                             : MaskedBlendNV21Aligned8(in.img(), out.img(), mask.img(), c.strength);
      EXPECT_EQ(st, 0);
      return out;
    };
    const BlurModel blur = ExpectedBlur(in, c.aligned16, static_cast<int32_t>(c.strength));
    const PlaneImage white = run(Mask(c.mw, c.mh, 255));
    const PlaneImage black = run(Mask(c.mw, c.mh, 0));
    const PlaneImage diagonal = DiagonalMask(c.mw, c.mh);
    const PlaneImage mixed = run(diagonal);
    const Mat a = ExpectedAlpha(diagonal, c.w, c.h, c.twoStep);
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        const int Y = in.row(0, y)[x], B = blur.luma.at(x, y);
        const int al = a.data[static_cast<size_t>(y) * a.step + x];
        ASSERT_EQ(white.row(0, y)[x], 255 * Y / 256) << x << "," << y;
        ASSERT_EQ(black.row(0, y)[x], 255 * B / 256) << x << "," << y;
        ASSERT_EQ(mixed.row(0, y)[x], (B * (255 - al) + Y * al) >> 8) << x << "," << y;
      }
    }
    EXPECT_EQ(white.row(0, 5)[7], 254);
    EXPECT_EQ(white.row(0, 5)[8], 0);
    for (int32_t y = 0; y < c.h / 2; ++y)
      for (int32_t x = 0; x < c.w / 2; ++x)
        for (int k = 0; k < 2; ++k) {
          const uint8_t want = blur.chroma[k].at(x, y);
          ASSERT_EQ(mixed.row(1, y)[2 * x + k], want) << "pair " << x << "," << y << " byte " << k;
          ASSERT_EQ(white.row(1, y)[2 * x + k], want) << "pair " << x << "," << y << " byte " << k;
          ASSERT_EQ(black.row(1, y)[2 * x + k], want) << "pair " << x << "," << y << " byte " << k;
        }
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
