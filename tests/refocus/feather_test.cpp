// feather_test.cpp: the feather effect: its row kernels against their references and the pinned
// column rule of the mask rescale, the weights that the two blur passes give, the pull toward the
// level, formats, strides, alpha, statuses and allocation failures.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "refocus/feather.h"
#include "refocus/kaz_refocus_effects.h"
#include "src/imgproc/kaz_convert.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/refocus/effects_fixtures.h"
#include "tests/util/test_data.h"

namespace {

using fx::PlaneImage;

uint8_t PullOf(int v, int m, int target) { return uint8_t(((255 - m) * v + m * target + 128) / 255); }

int32_t Feather(PlaneImage& out, PlaneImage& in, PlaneImage& mask, int32_t strength,
                int32_t level) {
  return KAZ_BackCamera_GetFeatherEffect(out.img(), in.img(), mask.img(), strength, 0, level, 0,
                                         nullptr, nullptr);
}

TEST(FeatherRows, MatchReference) {
  std::mt19937 rng(kaztest::Seed());
  SCOPED_TRACE("seed " + std::to_string(kaztest::Seed()));
  for (int32_t w : {2, 7, 8, 9, 15, 16, 17, 24, 31, 33, 64, 258}) {
    SCOPED_TRACE("width " + std::to_string(w));
    std::vector<uint8_t> a(w), m(w), b1(w), b2(w);
    for (int32_t x = 0; x < w; ++x) {
      a[x] = uint8_t(rng());
      m[x] = uint8_t(rng());
    }
    feather::RescaleMaskRow(a.data(), b1.data(), w);
    feather::ref::RescaleMaskRow(a.data(), b2.data(), w);
    EXPECT_EQ(b1, b2);

    b1 = a;
    b2 = a;
    feather::StretchMaskRow(b1.data(), w);
    feather::ref::StretchMaskRow(b2.data(), w);
    EXPECT_EQ(b1, b2);

    for (uint8_t level : {0, 77, 255}) {
      feather::PullRow(a.data(), m.data(), b1.data(), w, level);
      feather::ref::PullRow(a.data(), m.data(), b2.data(), w, level);
      EXPECT_EQ(b1, b2);
    }
    // In place, as the 4:2:0 output may be the photo itself.
    b1 = a;
    feather::PullRow(b1.data(), m.data(), b1.data(), w, 9);
    feather::ref::PullRow(a.data(), m.data(), b2.data(), w, 9);
    EXPECT_EQ(b1, b2);

    for (bool swap : {false, true}) {
      feather::PullPairsRow(a.data(), m.data(), b1.data(), w / 2, swap);
      feather::ref::PullPairsRow(a.data(), m.data(), b2.data(), w / 2, swap);
      EXPECT_TRUE(std::equal(b1.begin(), b1.begin() + 2 * (w / 2), b2.begin())) << swap;
    }
    feather::PullPlanarRow(a.data(), m.data(), b1.data(), w / 2);
    feather::ref::PullPlanarRow(a.data(), m.data(), b2.data(), w / 2);
    EXPECT_TRUE(std::equal(b1.begin(), b1.begin() + w / 2, b2.begin()));
  }
}

// Every (value, weight) pair of the pull, against the exact division.
TEST(FeatherRows, PullIsExactForEveryPair) {
  std::vector<uint8_t> v(256 * 256), m(256 * 256), out(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) {
    v[i] = uint8_t(i & 255);
    m[i] = uint8_t(i >> 8);
  }
  for (uint8_t level : {0, 128, 255}) {
    feather::PullRow(v.data(), m.data(), out.data(), 256 * 256, level);
    for (int i = 0; i < 256 * 256; ++i)
      ASSERT_EQ(out[i], PullOf(v[i], m[i], level)) << "v " << int(v[i]) << " m " << int(m[i]);
  }
}

// 255 / 164 in single precision makes 164 fall short on the eight-lane columns
// (0 .. ((w - 1) & ~7) - 1); the last columns use the integer form.
TEST(FeatherRows, RescaleColumnRule) {
  struct Case {
    uint8_t a, vectorForm, integerForm;
  };
  const Case cases[] = {{0, 0, 0},       {1, 1, 1},       {82, 127, 127},  {163, 253, 253},
                        {164, 254, 255}, {165, 255, 255}, {255, 255, 255}};
  const int32_t w = 24;  // columns 0..15 vector, 16..23 integer
  for (const Case& c : cases) {
    std::vector<uint8_t> a(w, c.a), b(w);
    feather::RescaleMaskRow(a.data(), b.data(), w);
    for (int32_t x = 0; x < w; ++x)
      EXPECT_EQ(b[x], x < 16 ? c.vectorForm : c.integerForm) << "a " << int(c.a) << " x " << x;
  }
  // A width of 8 leaves no vector column at all.
  std::vector<uint8_t> a(8, 164), b(8);
  feather::RescaleMaskRow(a.data(), b.data(), 8);
  EXPECT_EQ(b, std::vector<uint8_t>(8, 255));
}

TEST(FeatherRows, WorkedValues) {
  struct Case {
    uint8_t v, m, target, expected;
  };
  const Case cases[] = {
      {200, 128, 255, 228},  // (127 x 200 + 128 x 255 + 128) / 255
      {200, 255, 77, 77},    // full weight: the level itself
      {200, 0, 77, 200},     // no weight: the photo
      {17, 255, 128, 128},   // chroma under full weight: neutral
      {0, 1, 255, 1},
  };
  for (const Case& c : cases) {
    uint8_t out = 0;
    feather::PullRow(&c.v, &c.m, &out, 1, c.target);
    EXPECT_EQ(out, c.expected) << int(c.v) << " " << int(c.m) << " " << int(c.target);
  }
  // Both bytes of a pair take the weight of the pair's first (even) column.
  const uint8_t pair[2] = {40, 220}, m[2] = {255, 0};
  uint8_t out[2];
  feather::PullPairsRow(pair, m, out, 1, false);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 128);
}

// A zero mask gives every photo back unchanged, whatever the strength, and leaves the output's
// stride gaps alone.
TEST(KAZ_BackCamera_GetFeatherEffect, ZeroMaskGivesThePhotoBack) {
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12, KAZ_FMT_YV12}) {
    for (int32_t strength : {0, 3, 20}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", strength " + std::to_string(strength));
      PlaneImage in(format, 64, 48, 8), out(format, 64, 48, 6, 0xA5), mask(KAZ_FMT_GRAY, 64, 48, 3);
      fx::FillBusy(in, 1);
      fx::FillConstant(mask, 0, 0);
      ASSERT_EQ(Feather(out, in, mask, strength, 200), 0);
      EXPECT_EQ(fx::Pixels(out), fx::Pixels(in));
      EXPECT_TRUE(fx::GapsAre(out, 0xA5));
    }
  }
}

// RGBA goes through NV21 and back: with a zero mask the result is that round trip, with the
// alpha of the photo's first pixel.
TEST(KAZ_BackCamera_GetFeatherEffect, RgbaRoundTrip) {
  PlaneImage in(KAZ_FMT_RGBA, 64, 48, 4), out(KAZ_FMT_RGBA, 64, 48), mask(KAZ_FMT_GRAY, 64, 48);
  PlaneImage nv(KAZ_FMT_NV21, 64, 48), expected(KAZ_FMT_RGBA, 64, 48);
  fx::FillBusy(in, 2);
  in.row(0, 0)[3] = 77;
  fx::FillConstant(mask, 0, 0);
  ASSERT_EQ(kazRGBAToNV21(in.img(), nv.img()), 0);
  ASSERT_EQ(kazNV21ToRGBA(nv.img(), expected.img(), 77), 0);
  ASSERT_EQ(Feather(out, in, mask, 5, 0), 0);
  EXPECT_EQ(fx::Pixels(out), fx::Pixels(expected));
}

// Constant masks: the weight m after both passes, and the pull of a constant photo toward the
// level by it.
TEST(KAZ_BackCamera_GetFeatherEffect, WeightsOfConstantMasks) {
  struct Case {
    uint8_t mask;
    int32_t strength;
    uint8_t weight;      // columns of the eight-lane rescale
    uint8_t lastColumns; // the last 1..8 columns of each row
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {200, 0, 255, 255},  // 310 saturates
      {100, 0, 155, 155},  // 25500 / 164
      {100, 5, 255, 255},  // 155 stretched: 308 saturates
      {50, 5, 153, 153},   // 77, then (77 x 255) >> 7
      {164, 0, 254, 255},  // the single-precision rescale falls short
  };
  const int32_t w = 64, h = 48;  // columns 0..55 take the eight-lane rescale
  const uint8_t level = 30, y0 = 200, u0 = 90, v0 = 170;
  for (const Case& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + ", strength " + std::to_string(c.strength));
    PlaneImage in(KAZ_FMT_NV21, w, h), out(KAZ_FMT_NV21, w, h), mask(KAZ_FMT_GRAY, w, h);
    fx::FillPlanes(in, [&](int p, int x, int) { return p == 0 ? y0 : (x & 1) ? u0 : v0; });
    fx::FillConstant(mask, c.mask, 0);
    ASSERT_EQ(Feather(out, in, mask, c.strength, level), 0);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; ++x) {
        const uint8_t m = x < 56 ? c.weight : c.lastColumns;
        ASSERT_EQ(out.row(0, y)[x], PullOf(y0, m, level)) << x << "," << y;
      }
    for (int y = 0; y < h / 2; y += 5)
      for (int x = 0; x < w; ++x) {
        const uint8_t m = x < 56 ? c.weight : c.lastColumns;
        ASSERT_EQ(out.row(1, y)[x], PullOf((x & 1) ? u0 : v0, m, 128)) << x << "," << y;
      }
  }
}

// A mask of another size is resized bilinearly: the same as resizing it first.
TEST(KAZ_BackCamera_GetFeatherEffect, MaskOfAnotherSizeIsResized) {
  PlaneImage in(KAZ_FMT_NV21, 64, 48), out1(KAZ_FMT_NV21, 64, 48), out2(KAZ_FMT_NV21, 64, 48);
  PlaneImage small(KAZ_FMT_GRAY, 40, 30, 5), resized(KAZ_FMT_GRAY, 64, 48);
  fx::FillBusy(in, 3);
  fx::FillPlanes(small, [](int, int x, int y) { return x < 20 ? 0 : (y * 8) & 255; });
  ASSERT_EQ(kazResizeBilinear(small.img(), resized.img(), 2), 0);
  ASSERT_EQ(Feather(out1, in, small, 4, 10), 0);
  ASSERT_EQ(Feather(out2, in, resized, 4, 10), 0);
  EXPECT_EQ(fx::Pixels(out1), fx::Pixels(out2));
  EXPECT_NE(fx::Pixels(out1), fx::Pixels(in));
}

// Host strides: photo, mask and output rows are each read and written at their own stride.
TEST(KAZ_BackCamera_GetFeatherEffect, StridesOfEveryRecord) {
  PlaneImage inP(KAZ_FMT_NV21, 64, 48), outP(KAZ_FMT_NV21, 64, 48), maskP(KAZ_FMT_GRAY, 64, 48);
  PlaneImage inS(KAZ_FMT_NV21, 64, 48, 16), outS(KAZ_FMT_NV21, 64, 48, 32, 0x5A);
  PlaneImage maskS(KAZ_FMT_GRAY, 64, 48, 24);
  for (PlaneImage* p : {&inP, &inS}) fx::FillBusy(*p, 4);
  for (PlaneImage* p : {&maskP, &maskS})
    fx::FillPlanes(*p, [](int, int x, int y) { return (x + y) * 3 & 255; });
  ASSERT_EQ(Feather(outP, inP, maskP, 6, 40), 0);
  ASSERT_EQ(Feather(outS, inS, maskS, 6, 40), 0);
  EXPECT_EQ(fx::Pixels(outS), fx::Pixels(outP));
  EXPECT_TRUE(fx::GapsAre(outS, 0x5A));
}

// Formats: an RGBA photo works on its NV21 conversion; an NV12 photo into an NV21 output keeps
// its colours (the pairs are exchanged); a 4:2:0 photo has no alpha, so an RGBA output is opaque.
TEST(KAZ_BackCamera_GetFeatherEffect, FormatPairs) {
  const int32_t w = 64, h = 48;
  PlaneImage mask(KAZ_FMT_GRAY, w, h);
  fx::FillPlanes(mask, [](int, int x, int y) { return (x * 4 + y) & 255; });

  PlaneImage rgba(KAZ_FMT_RGBA, w, h), nv21(KAZ_FMT_NV21, w, h);
  fx::FillBusy(rgba, 5);
  ASSERT_EQ(kazRGBAToNV21(rgba.img(), nv21.img()), 0);
  PlaneImage fromRgba(KAZ_FMT_NV21, w, h), fromNv21(KAZ_FMT_NV21, w, h);
  ASSERT_EQ(Feather(fromRgba, rgba, mask, 3, 60), 0);
  ASSERT_EQ(Feather(fromNv21, nv21, mask, 3, 60), 0);
  EXPECT_EQ(fx::Pixels(fromRgba), fx::Pixels(fromNv21));

  PlaneImage nv12(KAZ_FMT_NV12, w, h), fromNv12(KAZ_FMT_NV21, w, h);
  fx::FillPlanes(nv12, [&](int p, int x, int y) {
    return p == 0 ? nv21.row(0, y)[x] : nv21.row(1, y)[x ^ 1];
  });
  ASSERT_EQ(Feather(fromNv12, nv12, mask, 3, 60), 0);
  EXPECT_EQ(fx::Pixels(fromNv12), fx::Pixels(fromNv21));

  PlaneImage opaque(KAZ_FMT_RGBA, w, h), expected(KAZ_FMT_RGBA, w, h);
  ASSERT_EQ(Feather(opaque, nv21, mask, 3, 60), 0);
  ASSERT_EQ(kazNV21ToRGBA(fromNv21.img(), expected.img(), 255), 0);
  EXPECT_EQ(fx::Pixels(opaque), fx::Pixels(expected));
}

TEST(KAZ_BackCamera_GetFeatherEffect, Statuses) {
  struct Case {
    const char* what;
    int32_t inFormat, outFormat, maskFormat;
    int32_t w, h, outW, outH;
    int32_t strength;
    int32_t expected;
  };
  const Case cases[] = {
      {"odd photo", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 1001, 750, 1001, 750, 0, 4},
      {"odd height", KAZ_FMT_RGBA, KAZ_FMT_RGBA, KAZ_FMT_GRAY, 64, 47, 64, 47, 0, 4},
      {"YV12 with NV21", KAZ_FMT_YV12, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 48, 64, 48, 0, 4},
      {"NV21 with YV12", KAZ_FMT_NV21, KAZ_FMT_YV12, KAZ_FMT_GRAY, 64, 48, 64, 48, 0, 4},
      {"grey output", KAZ_FMT_NV21, KAZ_FMT_GRAY, KAZ_FMT_GRAY, 64, 48, 64, 48, 0, 4},
      {"BGR photo", KAZ_FMT_BGR24, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 48, 64, 48, 0, 4},
      {"NV21 mask", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_NV21, 64, 48, 64, 48, 0, 4},
      {"sides differ", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 48, 64, 32, 0, 3},
      {"negative strength", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 48, 64, 48, -1, 3},
      {"fewer than 24 rows", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 22, 64, 22, 0, 4},
      {"narrower than 2s + 1", KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_GRAY, 64, 48, 64, 48, 32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage in(c.inFormat, c.w, c.h), out(c.outFormat, c.outW, c.outH, 0, 0x33);
    PlaneImage mask(c.maskFormat, c.w, c.h);
    fx::FillBusy(in, 6);
    const std::vector<uint8_t> before = fx::Pixels(out);
    EXPECT_EQ(Feather(out, in, mask, c.strength, 0), c.expected);
    EXPECT_EQ(fx::Pixels(out), before);
  }

  PlaneImage in(KAZ_FMT_NV21, 64, 48), out(KAZ_FMT_NV21, 64, 48), mask(KAZ_FMT_GRAY, 64, 48);
  EXPECT_EQ(KAZ_BackCamera_GetFeatherEffect(nullptr, in.img(), mask.img(), 0, 0, 0, 0, nullptr,
                                            nullptr), 3);
  EXPECT_EQ(KAZ_BackCamera_GetFeatherEffect(out.img(), in.img(), nullptr, 0, 0, 0, 0, nullptr,
                                            nullptr), 3);
  // One face without its arrays.
  EXPECT_EQ(KAZ_BackCamera_GetFeatherEffect(out.img(), in.img(), mask.img(), 0, 0, 0, 1, nullptr,
                                            nullptr), 3);
  // A stride shorter than the row.
  KAZ_IMAGE shortRows = *in.img();
  shortRows.stride[1] = 32;
  EXPECT_EQ(KAZ_BackCamera_GetFeatherEffect(out.img(), &shortRows, mask.img(), 0, 0, 0, 0,
                                            nullptr, nullptr), 3);
  // Faces play no part: one face gives the same picture.
  const int32_t roll = 0;
  const KAZ_RECT face = {10, 10, 30, 30};
  PlaneImage withFace(KAZ_FMT_NV21, 64, 48), without(KAZ_FMT_NV21, 64, 48);
  fx::FillBusy(in, 7);
  fx::FillPlanes(mask, [](int, int x, int) { return x * 4 & 255; });
  ASSERT_EQ(KAZ_BackCamera_GetFeatherEffect(withFace.img(), in.img(), mask.img(), 2, 0, 9, 1,
                                            &roll, &face), 0);
  ASSERT_EQ(Feather(without, in, mask, 2, 9), 0);
  EXPECT_EQ(fx::Pixels(withFace), fx::Pixels(without));
}

// Each working image that cannot be had gives 5 and leaves the output as it was.
TEST(KAZ_BackCamera_GetFeatherEffect, AllocationFailures) {
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_RGBA}) {
    PlaneImage in(format, 64, 48), out(format, 64, 48, 0, 0x21), mask(KAZ_FMT_GRAY, 32, 24);
    fx::FillBusy(in, 8);
    fx::FillPlanes(mask, [](int, int x, int) { return x * 8 & 255; });
    const std::vector<uint8_t> before = fx::Pixels(out);
    const int32_t roll = 0;
    const KAZ_RECT face = {1, 1, 9, 9};
    int32_t status = -1, failures = 0;
    for (int32_t nth = 1; nth < 64 && status != 0; ++nth) {
      kazAllocFailNth(nth);
      status = KAZ_BackCamera_GetFeatherEffect(out.img(), in.img(), mask.img(), 2, 0, 0, 1, &roll,
                                               &face);
      kazAllocFailNth(0);
      if (status != 0) {
        ++failures;
        EXPECT_EQ(status, 5) << "allocation " << nth;
        EXPECT_EQ(fx::Pixels(out), before) << "allocation " << nth;
      }
    }
    EXPECT_EQ(status, 0);
    EXPECT_GE(failures, format == KAZ_FMT_RGBA ? 3 : 1) << format;
  }
}

}  // namespace
