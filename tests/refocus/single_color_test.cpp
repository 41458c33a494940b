// single_color_test.cpp: the single-colour background: its row kernels against their references
// and worked values, the three ways to the working mask (copy, refinement of a raw segmentation
// mask with its uncertain-pixel rule, resize), formats, strides, statuses and allocation failures.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "refocus/kaz_refocus_effects.h"
#include "refocus/single_color.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/refocus/effects_fixtures.h"
#include "tests/util/test_data.h"

namespace {

using fx::PlaneImage;

int32_t SingleColor(PlaneImage& out, PlaneImage& in, PlaneImage& mask, int32_t faceCount = 0,
                    const int32_t* rolls = nullptr, const KAZ_RECT* rects = nullptr) {
  return KAZ_BackCamera_SingleColorBackground(out.img(), in.img(), mask.img(), 0, faceCount,
                                              rolls, rects);
}

uint8_t Pulled(int c, int m) { return uint8_t(((255 - m) * c + 128 * m + 128) / 255); }
uint8_t Mixed(int c, int m, int n) { return uint8_t((Pulled(c, m) * n + (255 - n) * c) / 255); }

TEST(SingleColorRows, GreyPairsMatchReference) {
  std::mt19937 rng(kaztest::Seed());
  SCOPED_TRACE("seed " + std::to_string(kaztest::Seed()));
  for (int32_t pairs : {1, 7, 8, 9, 16, 17, 33, 130}) {
    std::vector<uint8_t> src(2 * pairs), m(pairs), n(pairs), a(2 * pairs), b(2 * pairs);
    for (auto& v : src) v = uint8_t(rng());
    for (int32_t x = 0; x < pairs; ++x) {
      // Weights 0 and 255 often: the effect names them apart.
      m[x] = x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : uint8_t(rng());
      n[x] = x % 3 == 0 ? 255 : uint8_t(rng());
    }
    for (bool swap : {false, true}) {
      single_color::GreyPairsRow(src.data(), m.data(), n.data(), a.data(), pairs, swap);
      single_color::ref::GreyPairsRow(src.data(), m.data(), n.data(), b.data(), pairs, swap);
      EXPECT_EQ(a, b) << pairs << " " << swap;
      // In place.
      a = src;
      single_color::GreyPairsRow(a.data(), m.data(), n.data(), a.data(), pairs, swap);
      EXPECT_EQ(a, b) << pairs << " " << swap << " in place";
    }
  }
}

TEST(SingleColorRows, WorkedValues) {
  struct Case {
    uint8_t c, m, n, expected;
  };
  const Case cases[] = {
      {200, 128, 255, 164},  // (127 x 200 + 128 x 128 + 128) / 255, kept by n = 255
      {200, 128, 0, 200},    // n = 0 brings the byte back
      {200, 255, 255, 128},  // grey
      {200, 0, 255, 200},
      {200, 128, 128, 181},  // (164 x 128 + 127 x 200) / 255 = 181.9, no rounding term
  };
  for (const Case& c : cases) {
    const uint8_t pair[2] = {c.c, c.c};
    uint8_t out[2];
    single_color::GreyPairsRow(pair, &c.m, &c.n, out, 1, false);
    EXPECT_EQ(out[0], c.expected) << int(c.c) << " " << int(c.m) << " " << int(c.n);
    EXPECT_EQ(out[1], c.expected);
  }

  // RGBA: red under full weight becomes its grey (299 x 255 + 500) / 1000 = 76; alpha is kept.
  const uint8_t red[8] = {255, 0, 0, 17, 10, 200, 30, 99};
  const uint8_t m[2] = {255, 0};
  uint8_t out[8];
  single_color::GreyRgbaRow(red, m, out, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
            (std::vector<uint8_t>{76, 76, 76, 17, 10, 200, 30, 99}));
}

// A zero mask gives every photo back; the output's stride gaps are left alone.
TEST(KAZ_BackCamera_SingleColorBackground, ZeroMaskGivesThePhotoBack) {
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12, KAZ_FMT_YV12, KAZ_FMT_RGBA}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const int32_t w = 96, h = 64;
    const bool rgba = format == KAZ_FMT_RGBA;
    PlaneImage in(format, w, h, 8), out(format, w, h, 4, 0xC3);
    PlaneImage mask(KAZ_FMT_GRAY, rgba ? w : w / 2, rgba ? h : h / 2, 5);
    fx::FillBusy(in, 1);
    fx::FillConstant(mask, 0, 0);
    ASSERT_EQ(SingleColor(out, in, mask), 0);
    EXPECT_EQ(fx::Pixels(out), fx::Pixels(in));
    EXPECT_TRUE(fx::GapsAre(out, 0xC3));
  }
}

// Constant masks of the chroma size: the mask is the weight of the first pass and, as the
// caller's mask, the n of the second.
TEST(KAZ_BackCamera_SingleColorBackground, ConstantMasks) {
  const int32_t w = 96, h = 64;
  for (uint8_t value : {255, 128, 40}) {
    SCOPED_TRACE("mask " + std::to_string(value));
    PlaneImage in(KAZ_FMT_NV21, w, h), out(KAZ_FMT_NV21, w, h), mask(KAZ_FMT_GRAY, w / 2, h / 2);
    fx::FillBusy(in, 2);
    fx::FillConstant(mask, value, 0);
    ASSERT_EQ(SingleColor(out, in, mask), 0);
    for (int y = 0; y < h; ++y) ASSERT_TRUE(out.RowEquals(0, y, in)) << y;
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(out.row(1, y)[x], Mixed(in.row(1, y)[x], value, value)) << x << "," << y;
  }
  // YV12 has no second pass; RGBA pulls every pixel toward its grey.
  PlaneImage yv(KAZ_FMT_YV12, w, h), yvOut(KAZ_FMT_YV12, w, h), half(KAZ_FMT_GRAY, w / 2, h / 2);
  fx::FillBusy(yv, 3);
  fx::FillConstant(half, 100, 0);
  ASSERT_EQ(SingleColor(yvOut, yv, half), 0);
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) ASSERT_EQ(yvOut.row(p, y)[x], Pulled(yv.row(p, y)[x], 100));

  PlaneImage rgba(KAZ_FMT_RGBA, w, h), rgbaOut(KAZ_FMT_RGBA, w, h), full(KAZ_FMT_GRAY, w, h);
  fx::FillBusy(rgba, 4);
  fx::FillConstant(full, 255, 0);
  ASSERT_EQ(SingleColor(rgbaOut, rgba, full), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba.row(0, y) + 4 * x;
      const uint8_t* q = rgbaOut.row(0, y) + 4 * x;
      const int grey = (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
      ASSERT_EQ(q[0], grey);
      ASSERT_EQ(q[1], grey);
      ASSERT_EQ(q[2], grey);
      ASSERT_EQ(q[3], p[3]);
    }
}

// A raw segmentation mask (256 square) is refined against the photo: its uncertain 128 becomes
// background with one face, subject with two, and stays without faces, as a resized mask does.
// At 640 x 480 the refinement only resizes, so the expected bytes follow from the rule alone.
TEST(KAZ_BackCamera_SingleColorBackground, RawMaskIsRefinedWithTheFaces) {
  const int32_t w = 640, h = 480;
  PlaneImage in(KAZ_FMT_NV21, w, h), raw(KAZ_FMT_GRAY, 256, 256), resized(KAZ_FMT_GRAY, 250, 250);
  fx::FillBusy(in, 5);
  fx::FillConstant(raw, 128, 0);
  fx::FillConstant(resized, 128, 0);
  const int32_t rolls[3] = {0, 0, 0};
  const KAZ_RECT rects[3] = {{100, 100, 200, 200}, {300, 100, 400, 200}, {0, 0, 0, 0}};
  struct Case {
    int32_t faces;
    uint8_t weight;
  };
  for (const Case& c : {Case{1, 255}, Case{2, 0}, Case{0, 128}}) {
    SCOPED_TRACE("faces " + std::to_string(c.faces));
    PlaneImage out(KAZ_FMT_NV21, w, h);
    ASSERT_EQ(SingleColor(out, in, raw, c.faces, rolls, rects), 0);
    for (int y = 0; y < h / 2; y += 9)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(out.row(1, y)[x], Mixed(in.row(1, y)[x], c.weight, 128)) << x << "," << y;
  }
  // Three faces of which normalisation drops two (rolls outside 0..359, an empty rectangle)
  // count as one.
  const int32_t badRolls[3] = {0, 400, 0};
  PlaneImage one(KAZ_FMT_NV21, w, h), three(KAZ_FMT_NV21, w, h), other(KAZ_FMT_NV21, w, h);
  ASSERT_EQ(SingleColor(one, in, raw, 1, rolls, rects), 0);
  ASSERT_EQ(SingleColor(three, in, raw, 3, badRolls, rects), 0);
  EXPECT_EQ(fx::Pixels(three), fx::Pixels(one));
  ASSERT_EQ(SingleColor(other, in, resized, 1, rolls, rects), 0);
  PlaneImage noFaces(KAZ_FMT_NV21, w, h);
  ASSERT_EQ(SingleColor(noFaces, in, raw), 0);
  EXPECT_EQ(fx::Pixels(other), fx::Pixels(noFaces));
}

// A subject on the left (0) and background on the right (255): the left keeps its colour, the
// right turns grey, for NV21 and for RGBA (refined through an NV21 copy).
TEST(KAZ_BackCamera_SingleColorBackground, SubjectKeepsColourBackgroundTurnsGrey) {
  const int32_t w = 640, h = 480;
  PlaneImage raw(KAZ_FMT_GRAY, 256, 256);
  fx::FillPlanes(raw, [](int, int x, int) { return x < 128 ? 0 : 255; });
  const int32_t roll = 0;
  const KAZ_RECT face = {100, 100, 200, 200};

  PlaneImage nv(KAZ_FMT_NV21, w, h), nvOut(KAZ_FMT_NV21, w, h);
  fx::FillBusy(nv, 6);
  ASSERT_EQ(SingleColor(nvOut, nv, raw, 1, &roll, &face), 0);
  for (int y = 0; y < h / 2; y += 7) {
    for (int x = 0; x < 280; ++x) ASSERT_EQ(nvOut.row(1, y)[x], nv.row(1, y)[x]) << x << "," << y;
    for (int x = 360; x < w; ++x) ASSERT_EQ(nvOut.row(1, y)[x], 128) << x << "," << y;
  }
  for (int y = 0; y < h; ++y) ASSERT_TRUE(nvOut.RowEquals(0, y, nv));

  PlaneImage rgba(KAZ_FMT_RGBA, w, h), rgbaOut(KAZ_FMT_RGBA, w, h);
  fx::FillBusy(rgba, 7);
  ASSERT_EQ(SingleColor(rgbaOut, rgba, raw, 1, &roll, &face), 0);
  for (int y = 0; y < h; y += 11) {
    for (int x = 0; x < 280; ++x)
      ASSERT_EQ(0, memcmp(rgbaOut.row(0, y) + 4 * x, rgba.row(0, y) + 4 * x, 4)) << x << "," << y;
    for (int x = 360; x < w; ++x) {
      const uint8_t* q = rgbaOut.row(0, y) + 4 * x;
      ASSERT_TRUE(q[0] == q[1] && q[1] == q[2]) << x << "," << y;
    }
  }
}

// A mask of another size is resized to the chroma size: the same as passing it resized.
TEST(KAZ_BackCamera_SingleColorBackground, MaskOfAnotherSizeIsResized) {
  const int32_t w = 96, h = 64;
  PlaneImage in(KAZ_FMT_NV21, w, h), out1(KAZ_FMT_NV21, w, h), out2(KAZ_FMT_NV21, w, h);
  PlaneImage odd(KAZ_FMT_GRAY, 70, 50, 3), half(KAZ_FMT_GRAY, w / 2, h / 2);
  fx::FillBusy(in, 8);
  fx::FillPlanes(odd, [](int, int x, int y) { return (x * 5 + y * 3) & 255; });
  ASSERT_EQ(kazResizeBilinear(odd.img(), half.img(), 2), 0);
  ASSERT_EQ(SingleColor(out1, in, odd), 0);
  ASSERT_EQ(SingleColor(out2, in, half), 0);
  EXPECT_EQ(fx::Pixels(out1), fx::Pixels(out2));
  EXPECT_NE(fx::Pixels(out1), fx::Pixels(in));
}

// Host strides of photo, mask and output, and NV12 into NV21 (pairs exchanged).
TEST(KAZ_BackCamera_SingleColorBackground, StridesAndChromaOrder) {
  const int32_t w = 96, h = 64;
  PlaneImage inP(KAZ_FMT_NV21, w, h), outP(KAZ_FMT_NV21, w, h), maskP(KAZ_FMT_GRAY, w / 2, h / 2);
  PlaneImage inS(KAZ_FMT_NV21, w, h, 10), outS(KAZ_FMT_NV21, w, h, 6, 0x6B);
  PlaneImage maskS(KAZ_FMT_GRAY, w / 2, h / 2, 14);
  for (PlaneImage* p : {&inP, &inS}) fx::FillBusy(*p, 9);
  for (PlaneImage* p : {&maskP, &maskS})
    fx::FillPlanes(*p, [](int, int x, int y) { return (x * 9 + y) & 255; });
  ASSERT_EQ(SingleColor(outP, inP, maskP), 0);
  ASSERT_EQ(SingleColor(outS, inS, maskS), 0);
  EXPECT_EQ(fx::Pixels(outS), fx::Pixels(outP));
  EXPECT_TRUE(fx::GapsAre(outS, 0x6B));

  PlaneImage nv12(KAZ_FMT_NV12, w, h), fromNv12(KAZ_FMT_NV21, w, h);
  fx::FillPlanes(nv12, [&](int p, int x, int y) {
    return p == 0 ? inP.row(0, y)[x] : inP.row(1, y)[x ^ 1];
  });
  ASSERT_EQ(SingleColor(fromNv12, nv12, maskP), 0);
  EXPECT_EQ(fx::Pixels(fromNv12), fx::Pixels(outP));
}

TEST(KAZ_BackCamera_SingleColorBackground, Statuses) {
  struct Case {
    const char* what;
    int32_t inFormat, outFormat, maskFormat;
    int32_t w, h, outW, outH;
    int32_t expected;
  };
  const Case cases[] = {
      {"odd height", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 1000, 751, 1000, 751, 4},
      {"NV21 photo, RGBA output", KAZ_FMT_NV21, KAZ_FMT_RGBA, KAZ_FMT_GRAY, 96, 64, 96, 64, 4},
      {"RGBA photo, NV21 output", KAZ_FMT_RGBA, KAZ_FMT_NV21, KAZ_FMT_GRAY, 96, 64, 96, 64, 4},
      {"YV12 with NV12", KAZ_FMT_YV12, KAZ_FMT_NV12, KAZ_FMT_GRAY, 96, 64, 96, 64, 4},
      {"grey output", KAZ_FMT_GRAY, KAZ_FMT_GRAY, KAZ_FMT_GRAY, 96, 64, 96, 64, 4},
      {"NV21 mask", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_NV21, 96, 64, 96, 64, 4},
      {"sides differ", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 96, 64, 96, 48, 3},
      {"too few rows to soften", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 96, 46, 96, 46, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage in(c.inFormat, c.w, c.h), out(c.outFormat, c.outW, c.outH, 0, 0x44);
    PlaneImage mask(c.maskFormat, c.w / 2, c.h / 2);
    fx::FillBusy(in, 10);
    const std::vector<uint8_t> before = fx::Pixels(out);
    EXPECT_EQ(SingleColor(out, in, mask), c.expected);
    EXPECT_EQ(fx::Pixels(out), before);
  }
  PlaneImage in(KAZ_FMT_NV21, 96, 64), out(KAZ_FMT_NV21, 96, 64), mask(KAZ_FMT_GRAY, 48, 32);
  EXPECT_EQ(KAZ_BackCamera_SingleColorBackground(out.img(), nullptr, mask.img(), 0, 0, nullptr,
                                                 nullptr), 3);
  EXPECT_EQ(KAZ_BackCamera_SingleColorBackground(out.img(), in.img(), mask.img(), 0, 2, nullptr,
                                                 nullptr), 3);
  KAZ_IMAGE noChroma = *in.img();
  noChroma.data[1] = nullptr;
  EXPECT_EQ(KAZ_BackCamera_SingleColorBackground(out.img(), &noChroma, mask.img(), 0, 0, nullptr,
                                                 nullptr), 3);
}

// A working image that cannot be had gives 5; the chroma (RGBA: every byte) is left as it was.
TEST(KAZ_BackCamera_SingleColorBackground, AllocationFailures) {
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_RGBA}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const bool rgba = format == KAZ_FMT_RGBA;
    PlaneImage in(format, 96, 64), out(format, 96, 64, 0, 0x12), raw(KAZ_FMT_GRAY, 256, 256);
    fx::FillBusy(in, 11);
    fx::FillPlanes(raw, [](int, int x, int) { return x < 100 ? 0 : 255; });
    const int32_t roll = 0;
    const KAZ_RECT face = {10, 10, 40, 40};
    const std::vector<uint8_t> before = fx::Pixels(out);
    int32_t status = -1, failures = 0;
    for (int32_t nth = 1; nth < 64 && status != 0; ++nth) {
      kazAllocFailNth(nth);
      status = SingleColor(out, in, raw, 1, &roll, &face);
      kazAllocFailNth(0);
      if (status == 0) break;
      ++failures;
      EXPECT_EQ(status, 5) << "allocation " << nth;
      if (rgba) {
        EXPECT_EQ(fx::Pixels(out), before) << "allocation " << nth;
      } else {
        for (int y = 0; y < 32; ++y) ASSERT_TRUE(out.RowAll(1, y, 0x12)) << nth;
      }
    }
    EXPECT_EQ(status, 0);
    EXPECT_GE(failures, 3);
  }
}

}  // namespace
