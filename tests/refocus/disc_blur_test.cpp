// disc_blur_test.cpp: the disc half-width table, the FRECPE estimate the vector paths use, the
// disc-blur kernels against their pixel-by-pixel references (around the eight-pixel groups, with
// mixed radii, small pads and weightless discs), their hand-worked values per path, and the stage
// functions on their pools, on the caller's pools and without a pool.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "base/simd.h"
#include "platform/system.h"
#include "refocus/band_pool.h"
#include "refocus/disc_blur.h"
#include "refocus/disc_blur_internal.h"
#include "refocus/refocus_internal.h"
#include "refocus/stage_batch.h"
#include "tests/refocus/plane_fixtures.h"
#include "tests/util/test_data.h"

namespace {

using fixtures::At32;
using fixtures::At8;
using fixtures::SamePlane;

const int32_t (*Table())[kDiscTableWidth] {
  InitDiscTable(DiscHalfWidthTable);
  return DiscHalfWidthTable;
}

// ---- The table ----

TEST(InitDiscTable, TellingEntries) {
  const auto* t = Table();
  struct Entry {
    int r, k, v;
  } entries[] = {{26, 26, 26}, {26, 0, 0},  {26, 52, 0}, {5, 23, 4}, {5, 29, 4},
                 {5, 21, 0},   {5, 31, 0},  {5, 26, 5},  {0, 26, 0}, {26, 25, 26},
                 {26, 14, 23}, {10, 20, 8}, {10, 16, 0}};
  for (const Entry& e : entries) EXPECT_EQ(t[e.r][e.k], e.v) << "T[" << e.r << "][" << e.k << "]";
  // Rows dy = -r..r of the first radii (floor(sqrt(5) + 0.5) = 2, floor(sqrt(8) + 0.5) = 3).
  const std::vector<std::vector<int>> rows = {{0, 1, 0}, {0, 2, 2, 2, 0}, {0, 2, 3, 3, 3, 2, 0}};
  for (int r = 1; r <= 3; ++r)
    for (int dy = -r; dy <= r; ++dy) EXPECT_EQ(t[r][26 + dy], rows[r - 1][dy + r]) << r << " " << dy;
  for (int r = 0; r <= 26; ++r) {
    EXPECT_EQ(t[r][26], r);
    for (int k = 0; k < kDiscTableWidth; ++k) {
      const int dy = k - 26;
      if (dy >= r || dy <= -r) {
        EXPECT_EQ(t[r][k], 0) << r << " " << k;
      }
      EXPECT_EQ(t[r][k], t[r][52 - k]);
    }
  }
}

TEST(InitDiscTable, RefillsEveryEntry) {
  int32_t table[27][kDiscTableWidth];
  memset(table, 0x7f, sizeof table);
  InitDiscTable(table);
  EXPECT_EQ(memcmp(table, Table(), sizeof table), 0);
  table[0][0] = 9;
  table[26][26] = -1;
  InitDiscTable(table);
  EXPECT_EQ(memcmp(table, Table(), sizeof table), 0);
  InitDiscTable(nullptr);  // ignored
}

// Runs refill the table while other runs' kernels read it (the band tasks below do the same):
// the refill must not write a correct table.
TEST(InitDiscTable, RefillWhileKernelsRead) {
  Mat map(4, 16, 0), out(6, 18, 0), s, k;
  fixtures::Fill(map, 9);
  fixtures::MakeZeroed32(s, 6, 18);
  fixtures::MakeZeroed32(k, 6, 18);
  const auto* t = Table();
  std::thread refill([] {
    for (int i = 0; i < 200; ++i) InitDiscTable(DiscHalfWidthTable);
  });
  for (int i = 0; i < 200; ++i) DiskBlurShineRows(map, out, s, k, 0, 4, 1, t);
  refill.join();
  EXPECT_EQ(t[26][26], 26);
}

// ---- FRECPE, the vector paths' reciprocal ----

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Both builds must hold these: AArch64 runs the instruction, the portable build its emulation.
TEST(FrecpeEstimate, MatchesTheArmInstruction) {
  struct Case {
    float k;
    uint32_t bits;
  } cases[] = {{1.0f, 0x3f7f8000u},  // 0.998046875
               {2.0f, 0x3eff8000u},  // 0.4990234375
               {3.0f, 0x3eaa8000u},  // 0.3330078125
               {255.0f, 0x3b808000u},
               {65025.0f, 0x37810000u},
               {0.0f, 0x7f800000u}};  // +inf: S x inf with S = 0 is the NaN the kernels meet
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(kaz_frecpe_f32(c.k)), c.bits) << c.k;
    EXPECT_EQ(Bits(vgetq_lane_f32(kaz_vrecpeq_f32(vdupq_n_f32(c.k)), 2)), c.bits) << c.k;
  }
  // Integral sums as the kernels convert them, small and large, folded into one checksum that the
  // portable and the AArch64 build both assert.
  std::mt19937 rng(20240611);
  uint32_t h = 2166136261u;
  auto fold = [&](float32x4_t v) {
    uint32_t lanes[4];
    vst1q_u32(lanes, vreinterpretq_u32_f32(kaz_vrecpeq_f32(v)));
    for (uint32_t l : lanes) h = (h ^ l) * 16777619u;
  };
  for (uint32_t k = 0; k < 70000; k += 4) {
    const uint32_t lanes[4] = {k, k + 1, k + 2, k + 3};
    fold(vcvtq_f32_u32(vld1q_u32(lanes)));
  }
  for (int i = 0; i < 50000; ++i) {
    uint32_t k[4];
    for (uint32_t& v : k) v = rng() >> (rng() % 32);
    fold(vcvtq_f32_u32(vld1q_u32(k)));
  }
  EXPECT_EQ(h, 0x05ec3185u) << std::hex << h;
}

// ---- A random case of every kernel ----

// Planes of one disc-blur case: w x h images, integrals padded by pad, radius maps that mix
// groups of one radius with groups of mixed radii, weights with zero patches (weightless discs).
struct DiscCase {
  int32_t w, h, pad;
  Mat map, sharp, curved, weight, highlight;
  Mat s, k;                 // luma integrals of curved x weight
  Mat sharpU, sharpV, su, sv, kuv;
  Mat constS, constK;       // disc sums of radius constR at every pixel
  int32_t constR = 3;
  std::vector<uint8_t> curve;
  int32_t gain;

  DiscCase(int32_t w_, int32_t h_, int32_t pad_, uint32_t seed, int32_t maxRadius)
      : w(w_), h(h_), pad(pad_), curve(4096) {
    std::mt19937 rng(seed);
    map.create(h, w, 0);
    std::uniform_int_distribution<int> rd(0, maxRadius);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; x += 8) {
        const bool uniform = rng() % 3 != 0;
        const int r = rd(rng);
        for (int32_t i = x; i < x + 8 && i < w; ++i)
          At8(map, y, i) = static_cast<uint8_t>(uniform ? r : rd(rng));
      }
    }
    for (Mat* m : {&sharp, &curved, &weight, &sharpU, &sharpV}) {
      m->create(h, w, 0);
      fixtures::FillRandom(*m, rng);
    }
    // Zero patches: a third of the 4 x 4 blocks carry no weight.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((((y / 4) * 7 + (x / 4) * 3 + static_cast<int32_t>(seed)) % 3) == 0)
          At8(weight, y, x) = 0;
    gain = static_cast<int32_t>(rng() % 8);
    for (auto& c : curve) c = static_cast<uint8_t>(rng());
    // Last, so that cases differing only in pad share every other plane.
    highlight.create(h + 2 * pad, w + 2 * pad, 0);
    fixtures::FillRandom(highlight, rng, 0, 40);
    for (Mat* m : {&s, &k, &su, &sv, &kuv}) fixtures::MakeZeroed32(*m, h + 2 * pad, w + 2 * pad);
    BuildWeightedRowIntegrals3(curved, s, k, weight, 0, h, pad);
    BuildWeightedRowIntegrals2(sharpU, sharpV, su, sv, kuv, weight, 0, h, pad);
    fixtures::MakeZeroed32(constS, h, w);
    fixtures::MakeZeroed32(constK, h, w);
    const disc::Integral is = disc::ViewAs(s, s), ik = disc::ViewAs(k, k);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        At32(constS, y, x) = static_cast<int32_t>(disc::DiscSum(is, x + pad, y + pad, constR, Table()));
        At32(constK, y, x) = static_cast<int32_t>(disc::DiscSum(ik, x + pad, y + pad, constR, Table()));
      }
  }
};

struct Outputs {
  Mat shine, luma, lumaConst, u, v;
  Outputs(const DiscCase& c, uint8_t fill) {
    shine.create(c.h + 2 * c.pad, c.w + 2 * c.pad, 0);
    for (Mat* m : {&luma, &lumaConst, &u, &v}) m->create(c.h, c.w, 0);
    for (Mat* m : {&shine, &luma, &lumaConst, &u, &v}) fixtures::Fill(*m, fill);
  }
};

// The shine spread runs on the luma integrals with the map as its radius map.
void RunKernels(const DiscCase& c, Outputs& o, int32_t y0, int32_t y1) {
  const auto* t = Table();
  DiskBlurShineRows(c.map, o.shine, c.s, c.k, y0, y1, c.pad, t);
  DiscBlurRows(c.map, o.luma, y0, y1, c.pad, c.gain, c.sharp, c.weight, c.s, c.k, c.highlight, t,
               c.curve.data());
  DiscBlurConstRows(c.constS, c.constK, c.constR, c.map, o.lumaConst, y0, y1, c.pad, c.gain,
                    c.sharp, c.weight, c.s, c.k, c.highlight, t, c.curve.data());
  DiscBlurChromaRows(c.map, o.u, o.v, y0, y1, c.pad, c.sharpU, c.sharpV, c.weight, c.su, c.sv,
                     c.kuv, t);
}

void RunReferences(const DiscCase& c, Outputs& o, int32_t y0, int32_t y1) {
  const auto* t = Table();
  ref::DiskBlurShineRows(c.map, o.shine, c.s, c.k, y0, y1, c.pad, t);
  ref::DiscBlurRows(c.map, o.luma, y0, y1, c.pad, c.gain, c.sharp, c.weight, c.s, c.k,
                    c.highlight, t, c.curve.data());
  ref::DiscBlurConstRows(c.constS, c.constK, c.constR, c.map, o.lumaConst, y0, y1, c.pad, c.gain,
                         c.sharp, c.weight, c.s, c.k, c.highlight, t, c.curve.data());
  ref::DiscBlurChromaRows(c.map, o.u, o.v, y0, y1, c.pad, c.sharpU, c.sharpV, c.weight, c.su,
                          c.sv, c.kuv, t);
}

::testing::AssertionResult SameOutputs(const Outputs& a, const Outputs& b) {
  const char* names[] = {"shine", "luma", "lumaConst", "u", "v"};
  const Mat* pa[] = {&a.shine, &a.luma, &a.lumaConst, &a.u, &a.v};
  const Mat* pb[] = {&b.shine, &b.luma, &b.lumaConst, &b.u, &b.v};
  for (int i = 0; i < 5; ++i) {
    ::testing::AssertionResult r = SamePlane(*pa[i], *pb[i]);
    if (!r) return r << " in " << names[i];
  }
  return ::testing::AssertionSuccess();
}

TEST(DiscBlurKernels, MatchReferenceAroundTheGroups) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t w : {1, 7, 8, 9, 16, 23, 45}) {
    for (int32_t pad : {1, 4, 12}) {
      for (int32_t maxRadius : {2, 11, 40}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " pad " << pad << " maxRadius " << maxRadius);
        DiscCase c(w, 9, pad, seed + w * 131 + pad * 7 + maxRadius, maxRadius);
        Outputs simd(c, 0x5A), reference(c, 0x5A);
        RunKernels(c, simd, 1, 8);
        RunReferences(c, reference, 1, 8);
        ASSERT_TRUE(SameOutputs(simd, reference));
        // Rows outside the band keep their bytes.
        EXPECT_EQ(At8(simd.luma, 0, 0), 0x5A);
        EXPECT_EQ(At8(simd.u, 8, w - 1), 0x5A);
        EXPECT_EQ(At8(simd.shine, pad + 8, pad), 0x5A);
      }
    }
  }
}

// A group takes the vector path when its eight radii agree, whatever its map bytes: groups whose
// bytes differ but whose radii agree under one kernel's rule (m >> 1 for the chroma, (m + 2) >> 2
// for the highlight spread, up to the map's top values) and groups with one byte off in each
// position, against the references, which decide the path pixel by pixel.
TEST(DiscBlurKernels, GroupsJoinOnEqualRadiiNotOnEqualBytes) {
  std::vector<std::vector<uint8_t>> groups = {
      {4, 5, 4, 5, 4, 5, 4, 5},          {2, 3, 3, 2, 2, 3, 3, 2},
      {6, 7, 8, 9, 6, 7, 8, 9},          {254, 255, 254, 255, 255, 254, 255, 254},
      {252, 253, 254, 255, 252, 253, 254, 255}, {0, 1, 0, 1, 1, 0, 1, 0},
      {10, 10, 10, 10, 10, 10, 10, 10},  {60, 61, 60, 61, 62, 63, 62, 63}};
  for (int i = 0; i < 8; ++i)
    for (int delta : {1, 2, -1}) {
      std::vector<uint8_t> g(8, 10);
      g[i] = static_cast<uint8_t>(10 + delta);
      groups.push_back(g);
    }
  DiscCase c(48, 9, 12, 4242, 26);
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x)
      At8(c.map, y, x) = groups[(y * 6 + x / 8) % groups.size()][x % 8];
  Outputs simd(c, 0x5A), reference(c, 0x5A);
  RunKernels(c, simd, 0, c.h);
  RunReferences(c, reference, 0, c.h);
  EXPECT_TRUE(SameOutputs(simd, reference));
}

// One fixed case per kernel, the same bytes on every build (the cross build runs the real
// instructions, the portable build their emulation).
TEST(DiscBlurKernels, GoldenChecksums) {
  DiscCase c(45, 13, 12, 777, 13);
  Outputs o(c, 0);
  RunKernels(c, o, 0, c.h);
  EXPECT_EQ(fixtures::Checksum(o.shine), 0x4cd02a29u) << std::hex << fixtures::Checksum(o.shine);
  EXPECT_EQ(fixtures::Checksum(o.luma), 0x5485fa71u) << std::hex << fixtures::Checksum(o.luma);
  EXPECT_EQ(fixtures::Checksum(o.lumaConst), 0x5485fa71u) << std::hex << fixtures::Checksum(o.lumaConst);
  EXPECT_EQ(fixtures::Checksum(o.v, fixtures::Checksum(o.u)), 0x1ea8088fu)
      << std::hex << fixtures::Checksum(o.v, fixtures::Checksum(o.u));
}

// ---- Hand-worked values ----

// Integrals whose radius-0 look-ups give the values s[x], k[x] of a one-row image (pad 1).
struct RadiusZeroSums {
  Mat s, k;
  RadiusZeroSums(const std::vector<uint32_t>& sv, const std::vector<uint32_t>& kv) {
    const int32_t w = static_cast<int32_t>(sv.size());
    fixtures::MakeZeroed32(s, 3, w + 2);
    fixtures::MakeZeroed32(k, 3, w + 2);
    uint32_t ts = 0, tk = 0;
    for (int32_t x = 0; x < w; ++x) {
      ts += sv[x];
      tk += kv[x];
      At32(s, 1, x + 1) = static_cast<int32_t>(ts);
      At32(k, 1, x + 1) = static_cast<int32_t>(tk);
    }
    At32(s, 1, w + 1) = static_cast<int32_t>(ts);
    At32(k, 1, w + 1) = static_cast<int32_t>(tk);
  }
};

// Columns 0..7 form a vector group (all radius 0), 8..11 the tail: the same sums give different
// bytes by path.
TEST(DiskBlurShineRows, VectorPathTruncatesTo16BitsThenSaturates) {
  struct Case {
    uint32_t s, k;
    int vector, scalar;
  } cases[] = {
      {301, 1, 255, 255},    // 301 x 0.998 = 300.4: 300 fits 16 bits, saturates to 255
      {65800, 1, 135, 255},  // 65671 keeps its low 16 bits (135); the scalar path clamps first
      {510, 2, 254, 255},    // the estimate is a little low: 254.5
      {100, 3, 33, 33},
      {0, 0, 0, 0},          // no counted pixel: 0 on every path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << " / " << c.k);
    RadiusZeroSums sums(std::vector<uint32_t>(12, c.s), std::vector<uint32_t>(12, c.k));
    Mat map(1, 12, 0), out(3, 14, 0);
    fixtures::Fill(map, 1);  // (1 + 2) >> 2 = 0
    fixtures::Fill(out, 7);
    DiskBlurShineRows(map, out, sums.s, sums.k, 0, 1, 1, Table());
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(At8(out, 1, x + 1), x < 8 ? c.vector : c.scalar) << x;
    EXPECT_EQ(At8(out, 1, 0), 7);
    EXPECT_EQ(At8(out, 0, 1), 7);
  }
}

// Map value m gives radius (m + 2) >> 2 for the shine spread and m >> 1 for the chroma: 1 is
// radius 0 for both, 2 radius 1 for the spread, 3 radius 1 for the chroma. A row of width 5 (all
// tail) with values 0, 10, 40, 100, 0 and weight 1: at column 2 radius 0 gives 40, radius 1
// (10 + 40 + 100) / 3 = 50, radius 2 150 / 5 = 30.
TEST(DiscBlurKernels, RadiusFromMapValue) {
  Mat vals(1, 5, 0), wt(1, 5, 0), sharp(1, 5, 0);
  fixtures::Fill(vals, 0);
  At8(vals, 0, 1) = 10;
  At8(vals, 0, 2) = 40;
  At8(vals, 0, 3) = 100;
  fixtures::Fill(wt, 1);
  fixtures::Fill(sharp, 200);
  Mat s, k, s2, k2;
  for (Mat* m : {&s, &k, &s2, &k2}) fixtures::MakeZeroed32(*m, 5, 9);
  BuildWeightedRowIntegrals3(vals, s, k, wt, 0, 1, 2);
  BuildWeightedRowIntegrals2(vals, vals, s2, k2, k, wt, 0, 1, 2);
  struct Case {
    uint8_t m;
    int shine, chroma;
  } cases[] = {{0, 40, 200}, {1, 40, 200}, {2, 50, 50}, {3, 50, 50},
               {4, 50, 30},  {5, 50, 30},  {6, 30, 30}};
  for (const Case& c : cases) {
    Mat map(1, 5, 0), out(5, 9, 0), u(1, 5, 0), v(1, 5, 0);
    fixtures::Fill(map, c.m);
    DiskBlurShineRows(map, out, s, k, 0, 1, 2, Table());
    DiscBlurChromaRows(map, u, v, 0, 1, 2, sharp, sharp, wt, s2, k2, k, Table());
    EXPECT_EQ(At8(out, 2, 4), c.shine) << int(c.m);
    EXPECT_EQ(At8(u, 0, 2), c.chroma) << int(c.m);
    EXPECT_EQ(At8(v, 0, 2), c.chroma) << int(c.m);
  }
}

TEST(DiscBlurKernels, RadiusZeroCopiesTheSharpPlanes) {
  DiscCase c(21, 6, 3, 99, 0);  // all radii 0
  Outputs o(c, 0x33);
  RunKernels(c, o, 0, c.h);
  EXPECT_TRUE(SamePlane(o.luma, c.sharp));
  EXPECT_TRUE(SamePlane(o.lumaConst, c.sharp));
  EXPECT_TRUE(SamePlane(o.u, c.sharpU));
  EXPECT_TRUE(SamePlane(o.v, c.sharpV));
  // The spread averages each pixel alone: 0 without weight, else S / K = the pixel's value
  // (exact on the tail, columns 16..20; the estimate may round it down in the groups).
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) {
      const int got = At8(o.shine, y + 3, x + 3), value = At8(c.curved, y, x);
      if (At8(c.weight, y, x) == 0) {
        EXPECT_EQ(got, 0) << x << " " << y;
      } else if (x >= 16) {
        EXPECT_EQ(got, value) << x << " " << y;
      } else {
        EXPECT_TRUE(got == value || got == value - 1) << x << " " << y << ": " << got;
      }
    }
}

TEST(DiscBlurKernels, EmptyBandWritesNothing) {
  DiscCase c(17, 5, 2, 5, 3);
  Outputs o(c, 0x44), untouched(c, 0x44);
  RunKernels(c, o, 3, 3);
  RunKernels(c, o, 4, 2);
  RunKernels(c, o, 5, 9);  // past the last row
  EXPECT_TRUE(SameOutputs(o, untouched));
}

// Output curve j -> j / 16, so out = trunc(trunc(v / 256 x 255 x 16) / 16).
std::vector<uint8_t> LinearCurve() {
  std::vector<uint8_t> c(4096);
  for (int j = 0; j < 4096; ++j) c[j] = static_cast<uint8_t>(j >> 4);
  return c;
}

// Values 10, 50, 30 in columns 2..4 with weights 2, 0, 2; radius 1 at column 3 sums columns 2..4.
// In a row of width 7 (all tail) the pixel's sharp 200 joins with weight 1: (20 + 60 + 200) / 5 =
// 56 -> 55. In a row of width 8 (one vector group) it does not: 80 x FRECPE(4) = 19.96 -> 19.
TEST(DiscBlurRows, TailAddsTheSharpPixelWhereItsWeightIsZero) {
  const std::vector<uint8_t> curve = LinearCurve();
  for (int32_t w : {7, 8}) {
    Mat vals(1, w, 0), wt(1, w, 0), sharp(1, w, 0), map(1, w, 0), hl(5, w + 4, 0), out(1, w, 0);
    fixtures::Fill(vals, 0);
    fixtures::Fill(wt, 0);
    fixtures::Fill(sharp, 200);
    fixtures::Fill(map, 1);
    fixtures::Fill(hl, 0);
    At8(vals, 0, 2) = 10;
    At8(vals, 0, 3) = 50;
    At8(vals, 0, 4) = 30;
    At8(wt, 0, 2) = 2;
    At8(wt, 0, 4) = 2;
    Mat s, k;
    fixtures::MakeZeroed32(s, 5, w + 4);
    fixtures::MakeZeroed32(k, 5, w + 4);
    BuildWeightedRowIntegrals3(vals, s, k, wt, 0, 1, 2);
    DiscBlurRows(map, out, 0, 1, 2, 0, sharp, wt, s, k, hl, Table(), curve.data());
    EXPECT_EQ(At8(out, 0, 3), w == 7 ? 55 : 19) << w;
    // Columns 0..1 and 5..: discs without weight keep the sharp pixel on both paths.
    EXPECT_EQ(At8(out, 0, 0), 200);
    EXPECT_EQ(At8(out, 0, w - 1), 200);
  }
}

// A disc without any weight (K = 0) keeps the sharp pixel on the vector path, on a group with
// mixed radii and in the tail (the luma's NaN would give curve[0] on the first, curve[4078] on the
// second and curve[16 x sharp] on the third; the chroma's 0 on the first two).
TEST(DiscBlurKernels, WeightlessDiscKeepsTheSharpPixel) {
  const std::vector<uint8_t> curve = LinearCurve();
  const int32_t w = 20, h = 3, pad = 3;
  Mat map(h, w, 0), sharp(h, w, 0), sharpV(h, w, 0), wt(h, w, 0), hl(h + 6, w + 6, 0);
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      At8(map, y, x) = (x >= 8 && x < 16) ? static_cast<uint8_t>(2 + (x & 1) * 2) : 2;
      At8(sharp, y, x) = static_cast<uint8_t>(100 + x);
      At8(sharpV, y, x) = static_cast<uint8_t>(30 + x);
    }
  fixtures::Fill(wt, 0);
  fixtures::Fill(hl, 9);
  Mat s, k, sv;
  for (Mat* m : {&s, &k, &sv}) fixtures::MakeZeroed32(*m, h + 2 * pad, w + 2 * pad);
  for (int pass = 0; pass < 2; ++pass) {
    Mat out(h, w, 0), u(h, w, 0), v(h, w, 0);
    if (pass == 0) {
      DiscBlurRows(map, out, 0, h, pad, 3, sharp, wt, s, k, hl, Table(), curve.data());
      DiscBlurChromaRows(map, u, v, 0, h, pad, sharp, sharpV, wt, s, sv, k, Table());
    } else {
      ref::DiscBlurRows(map, out, 0, h, pad, 3, sharp, wt, s, k, hl, Table(), curve.data());
      ref::DiscBlurChromaRows(map, u, v, 0, h, pad, sharp, sharpV, wt, s, sv, k, Table());
    }
    EXPECT_TRUE(SamePlane(out, sharp)) << pass;
    EXPECT_TRUE(SamePlane(u, sharp)) << pass;
    EXPECT_TRUE(SamePlane(v, sharpV)) << pass;
  }
}

// Radii beyond the table use its last row, and look-ups beyond a small pad read the integral as
// if it were padded widely: a pad of 1 gives the bytes of a pad of 27 for any radius.
TEST(DiscBlurKernels, LargeRadiiAndSmallPadsStayInsideThePlanes) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    DiscCase narrow(19, 7, 1, seed, 60), wide(19, 7, 27, seed, 60);
    // The same image planes, only the padding differs (the highlight term is left out).
    narrow.gain = wide.gain = 0;
    Outputs a(narrow, 0), b(wide, 0);
    RunKernels(narrow, a, 0, 7);
    RunKernels(wide, b, 0, 7);
    EXPECT_TRUE(SamePlane(a.luma, b.luma)) << seed;
    EXPECT_TRUE(SamePlane(a.u, b.u)) << seed;
    EXPECT_TRUE(SamePlane(a.v, b.v)) << seed;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 19; ++x)
        ASSERT_EQ(At8(a.shine, y + 1, x + 1), At8(b.shine, y + 27, x + 27)) << x << " " << y;
    // A map value above 26 blurs like 26.
    Mat capped(7, 19, 0), out26(7, 19, 0), outBig(7, 19, 0);
    fixtures::Fill(capped, 26);
    DiscBlurRows(capped, out26, 0, 7, 27, 0, wide.sharp, wide.weight, wide.s, wide.k,
                 wide.highlight, Table(), wide.curve.data());
    fixtures::Fill(capped, 200);
    DiscBlurRows(capped, outBig, 0, 7, 27, 0, wide.sharp, wide.weight, wide.s, wide.k,
                 wide.highlight, Table(), wide.curve.data());
    EXPECT_TRUE(SamePlane(out26, outBig));
  }
}

// An int32 plane copied into a buffer of exactly its size (a Mat's own buffer has slack).
struct ExactPlane32 {
  std::vector<int32_t> buffer;
  Mat m;
  explicit ExactPlane32(const Mat& src)
      : buffer(static_cast<size_t>(src.rows) * src.cols),
        m(src.rows, src.cols, 4, buffer.data()) {
    for (int32_t y = 0; y < src.rows; ++y)
      memcpy(buffer.data() + static_cast<size_t>(y) * src.cols,
             src.data + static_cast<ptrdiff_t>(y) * src.step, static_cast<size_t>(src.cols) * 4);
  }
};

// Integrals of the exact plane size (no Mat slack), so that an access outside them faults under
// AddressSanitizer.
TEST(DiscBlurKernels, ExactSizedIntegralsWithPadZero) {
  DiscCase c(13, 4, 0, 11, 30);
  const ExactPlane32 exactS(c.s), exactK(c.k);
  const Mat &s = exactS.m, &k = exactK.m;
  Mat out(4, 13, 0), reference(4, 13, 0);
  DiskBlurShineRows(c.map, out, s, k, 0, 4, 0, Table());
  ref::DiskBlurShineRows(c.map, reference, s, k, 0, 4, 0, Table());
  EXPECT_TRUE(SamePlane(out, reference));
  DiscBlurRows(c.map, out, 0, 4, 0, c.gain, c.sharp, c.weight, s, k, c.highlight, Table(),
               c.curve.data());
  ref::DiscBlurRows(c.map, reference, 0, 4, 0, c.gain, c.sharp, c.weight, s, k, c.highlight,
                    Table(), c.curve.data());
  EXPECT_TRUE(SamePlane(out, reference));
}

// Neighbouring chroma groups of one radius are summed together only where every group's disc
// lies inside the integrals. With a pad below the radius (a direct caller may pass one) a run that
// starts inside can end past the right edge, or a run can start left of the left edge: the bytes
// stay those of the pixel-by-pixel form. The rows away from the top and bottom are the ones where
// only the column test decides; the integrals are exactly sized, so that a read past them faults
// under AddressSanitizer.
TEST(DiscBlurChromaRows, RunsOfOneRadiusAcrossTheIntegralEdges) {
  // A row: `before` groups of mixed radii, `run` groups of radius r, `after` mixed groups, then
  // `tail` pixels.
  struct Layout {
    int32_t before, run, after, tail;
  } layouts[] = {
      {1, 3, 0, 0},  // starts inside, the third group's disc ends past the right edge
      {2, 2, 0, 0},  // the same with two groups
      {1, 2, 0, 2},  // two groups before a tail of two (past the edge while pad + 2 < r)
      {1, 5, 0, 0},  // three groups inside, then two that end past the right edge
      {0, 3, 2, 0},  // starts left of the left edge
      {0, 2, 2, 0},
      {0, 3, 0, 0},  // the whole row: past both edges
  };
  const int32_t h = 12;
  for (int32_t pad = 1; pad <= 3; ++pad)
    for (int32_t r = 4; r <= 6; ++r)
      for (const Layout& l : layouts) {
        const int32_t groups = l.before + l.run + l.after, w = 8 * groups + l.tail;
        SCOPED_TRACE(testing::Message() << "pad " << pad << " radius " << r << " groups "
                                        << l.before << "+" << l.run << "+" << l.after
                                        << " tail " << l.tail);
        DiscCase c(w, h, pad, static_cast<uint32_t>(100 * pad + 10 * r + groups), r);
        // Map bytes 2r and 2r + 1 both give radius r; the mixed groups alternate r and r - 1.
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const int32_t g = x / 8;
            const bool inRun = g >= l.before && g < l.before + l.run;
            At8(c.map, y, x) = static_cast<uint8_t>(inRun ? 2 * r + (x & 1) : 2 * r - 2 * (x & 1));
          }
        const ExactPlane32 su(c.su), sv(c.sv), k(c.kuv);
        Mat u(h, w, 0), v(h, w, 0), refU(h, w, 0), refV(h, w, 0);
        for (Mat* m : {&u, &v, &refU, &refV}) fixtures::Fill(*m, 0x5A);
        DiscBlurChromaRows(c.map, u, v, 0, h, pad, c.sharpU, c.sharpV, c.weight, su.m, sv.m, k.m,
                           Table());
        ref::DiscBlurChromaRows(c.map, refU, refV, 0, h, pad, c.sharpU, c.sharpV, c.weight, su.m,
                                sv.m, k.m, Table());
        EXPECT_TRUE(SamePlane(u, refU));
        EXPECT_TRUE(SamePlane(v, refV));
      }
}

// Where the map equals R the sums come from the given planes; they hold the true disc sums here,
// so the result is DiscBlurRows', until one of them is changed.
TEST(DiscBlurConstRows, ReadsTheGivenSumsWhereTheRadiusMatches) {
  DiscCase c(24, 6, 4, 31, 5);
  fixtures::Fill(c.map, static_cast<uint8_t>(c.constR));
  At8(c.map, 2, 13) = 1;  // breaks the second group of row 2 into single pixels
  Mat plain(6, 24, 0), constant(6, 24, 0);
  DiscBlurRows(c.map, plain, 0, 6, 4, c.gain, c.sharp, c.weight, c.s, c.k, c.highlight, Table(),
               c.curve.data());
  DiscBlurConstRows(c.constS, c.constK, c.constR, c.map, constant, 0, 6, 4, c.gain, c.sharp,
                    c.weight, c.s, c.k, c.highlight, Table(), c.curve.data());
  EXPECT_TRUE(SamePlane(plain, constant));
  // S_R = 0 with K_R = 1 gives curve[highlight x gain] at those pixels, in a group and alone.
  for (int32_t x : {3, 10}) {
    At32(c.constS, 2, x) = 0;
    At32(c.constK, 2, x) = 1;
  }
  c.gain = 0;
  DiscBlurConstRows(c.constS, c.constK, c.constR, c.map, constant, 0, 6, 4, c.gain, c.sharp,
                    c.weight, c.s, c.k, c.highlight, Table(), c.curve.data());
  EXPECT_EQ(At8(constant, 2, 3), c.curve[0]);
  EXPECT_EQ(At8(constant, 2, 10), c.curve[0]);
}

// ---- Stage functions ----

TEST(DiscStages, BandsAreThirdsOfTheRows) {
  struct Case {
    int32_t h, y1, y2;
  } cases[] = {{5, 1, 2}, {100, 33, 66}, {2, 0, 0}, {0, 0, 0}, {9, 3, 6}};
  for (const Case& c : cases) {
    const band_pool::Edges e = band_pool::Thirds(c.h);
    EXPECT_EQ(e.y[0], 0);
    EXPECT_EQ(e.y[1], c.y1) << c.h;
    EXPECT_EQ(e.y[2], c.y2) << c.h;
    EXPECT_EQ(e.y[3], c.h);
  }
}

// The stage functions on their own pools, with the pool refused (the bands then run on the
// calling thread), and DiscBlurChromaBands: the bytes of one call over the whole plane.
TEST(DiscStages, MatchTheWholePlaneWithAndWithoutAPool) {
  DiscCase c(37, 17, 5, 41, 9);
  Outputs whole(c, 0);
  RunKernels(c, whole, 0, c.h);
  for (bool refusePool : {false, true}) {
    SCOPED_TRACE(refusePool);
    Outputs staged(c, 0);
    if (refusePool) kazPlatformFailNthThreadStart(1);
    kazBokeh_DiskBlurShine(c.map, staged.shine, c.s, c.k, c.pad, Table());
    if (refusePool) kazPlatformFailNthThreadStart(1);
    kazBokeh_DiscBlur(c.map, staged.luma, c.pad, c.gain, c.sharp, c.weight, c.s, c.k,
                      c.highlight, Table(), c.curve.data());
    if (refusePool) kazPlatformFailNthThreadStart(1);
    kazBokeh_DiscBlurCONST(c.constS, c.constK, c.constR, c.map, staged.lumaConst, c.pad, c.gain,
                           c.sharp, c.weight, c.s, c.k, c.highlight, Table(), c.curve.data());
    kazPlatformFailNthThreadStart(0);
    DiscBlurChromaBands(c.map, staged.u, staged.v, c.pad, c.sharpU, c.sharpV, c.weight, c.su,
                        c.sv, c.kuv, Table());
    EXPECT_TRUE(SameOutputs(staged, whole));
  }
}

// The large-image pipeline runs the row kernels as band tasks on its pool, one band per worker:
// the bytes do not depend on the number of bands.
TEST(DiscStages, SameBytesOnOneTwoAndThreeTasks) {
  DiscCase c(29, 23, 4, 57, 7);
  Outputs whole(c, 0);
  RunKernels(c, whole, 0, c.h);
  for (int32_t threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    kazBaseVer_1_1_91_kazThreadPool pool(threads, KAZ_WAIT_CONDITION, "BokehBack", 0);
    Outputs banded(c, 0);
    const int32_t status = RunBandStage(&pool, c.h, [&](int32_t r0, int32_t r1) {
      RunKernels(c, banded, r0, r1);
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(SameOutputs(banded, whole));
  }
}

// The pipeline's disc stages hand out chunks of rows to whichever task is free: every row is
// run exactly once, in chunks of the given size (the last one shorter), the statuses are ORed,
// and the bytes are the whole plane's for any number of tasks, or without a pool.
TEST(DiscStages, RowChunksCoverEveryRowOnceOnAnyNumberOfTasks) {
  DiscCase c(29, 23, 4, 57, 7);
  Outputs whole(c, 0);
  RunKernels(c, whole, 0, c.h);
  for (int32_t threads : {0, 1, 2, 3}) {
    for (int32_t chunk : {1, 4, 7, 100}) {
      SCOPED_TRACE(testing::Message() << threads << " tasks, chunks of " << chunk);
      std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
      if (threads > 0)
        pool.reset(
            new kazBaseVer_1_1_91_kazThreadPool(threads, KAZ_WAIT_CONDITION, "BokehBack", 0));
      Outputs chunked(c, 0);
      std::vector<std::atomic<int32_t>> runs(c.h);
      const int32_t status = RunRowChunks(pool.get(), c.h, chunk, [&](int32_t r0, int32_t r1) {
        EXPECT_EQ(r0 % chunk, 0);
        EXPECT_EQ(r1, std::min(r0 + chunk, c.h));
        for (int32_t y = r0; y < r1; ++y) runs[y]++;
        RunKernels(c, chunked, r0, r1);
        return r0 == 0 ? 2 : r1 == c.h ? 8 : 0;
      });
      EXPECT_EQ(status, c.h <= chunk ? 2 : 10);
      for (int32_t y = 0; y < c.h; ++y) EXPECT_EQ(runs[y].load(), 1) << "row " << y;
      EXPECT_TRUE(SameOutputs(chunked, whole));
    }
  }
  EXPECT_EQ(RunRowChunks(nullptr, 0, 4, [](int32_t, int32_t) { return 1; }), 0);
}

}  // namespace
