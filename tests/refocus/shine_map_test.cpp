// shine_map_test.cpp: the highlight curve by mean brightness, the spread table, the focus weights,
// the highlight value and flag kernel and the highlight integrals against their pixel-by-pixel
// references and hand-worked values per path, the stage functions and their bands, and the
// removal of large highlight blobs.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_thread_pool.h"
#include "platform/system.h"
#include "refocus/band_pool.h"
#include "refocus/refocus_internal.h"
#include "refocus/shine_map.h"
#include "refocus/shine_map_internal.h"
#include "refocus/stage_batch.h"
#include "tests/refocus/plane_fixtures.h"
#include "tests/util/test_data.h"

namespace {

using fixtures::At32;
using fixtures::At8;
using fixtures::SamePlane;

// ---- Spread table ----

TEST(HighlightSpreadTable, TellingValues) {
  const int lastColumn[19] = {90, 85, 79, 74, 69, 64, 59, 55, 50, 45,
                              40, 35, 30, 25, 21, 16, 12, 8,  4};
  for (int a = 0; a < 19; ++a) EXPECT_EQ(HighlightSpreadTable[a][255], lastColumn[a]) << a;
  for (int h = 0; h < 256; ++h) {
    EXPECT_EQ(HighlightSpreadTable[18][h], 1 + (h >= 81) + (h >= 161) + (h >= 241)) << h;
    for (int a = 0; a < 128; ++a) {
      const int v = HighlightSpreadTable[a][h];
      ASSERT_GE(v, 1);
      ASSERT_LE(v, 90);
      if (a >= 19) {
        ASSERT_EQ(v, 1) << a << " " << h;
      }
      if (a > 0) {
        ASSERT_LE(v, HighlightSpreadTable[a - 1][h]);
      }
    }
  }
}

// ---- Highlight curve ----

TEST(BuildShineLut, CurveFollowsTheMeanOfTheEvenRows) {
  struct Case {
    const char* what;
    uint8_t even, odd;
    int32_t cap;
    std::vector<std::pair<int, int>> entries;  // (i, curve[i])
  } cases[] = {
      // t = 5: u = 0..4 give q = 0, 25, 51, 76, 102.
      {"dark", 60, 60, 16, {{249, 0}, {250, 0}, {251, 0}, {252, 4}, {253, 10}, {254, 20}, {255, 32}}},
      {"mean 100", 100, 100, 16, {{251, 0}, {252, 4}, {255, 32}}},
      // t = 20.
      {"bright", 255, 255, 16, {{235, 0}, {236, 0}, {245, 8}, {255, 32}}},
      // t = 10: only the even rows count (the whole plane's mean is 75).
      {"even rows 150", 150, 0, 16, {{245, 0}, {246, 0}, {250, 8}, {252, 14}, {255, 32}}},
      // c = 128: the top square is 2^21 (255); below it 2 x (v / 16384).
      {"cap 128", 60, 60, 128, {{254, 162}, {255, 255}}},
      {"cap above 128", 60, 60, 500, {{254, 162}, {255, 255}}},
  };
  for (const Case& c : cases) {
    Mat plane(6, 10, 0);
    for (int32_t y = 0; y < 6; ++y) memset(plane.data + y * plane.step, y % 2 ? c.odd : c.even, 10);
    uint8_t curve[256];
    memset(curve, 0xAB, sizeof curve);
    ASSERT_EQ(BuildShineLut(plane, 2, c.cap, curve), 0) << c.what;
    for (auto [i, v] : c.entries) EXPECT_EQ(curve[i], v) << c.what << " curve[" << i << "]";
    for (int i = 0; i < 235; ++i) ASSERT_EQ(curve[i], 0) << c.what << " " << i;
  }
}

TEST(BuildShineLut, EmptyAndMissingPlanes) {
  uint8_t curve[256];
  Mat empty(0, 10, 0);  // mean 0: like a dark plane, t = 5
  ASSERT_EQ(BuildShineLut(empty, 2, 16, curve), 0);
  EXPECT_EQ(curve[251], 0);
  EXPECT_EQ(curve[252], 4);
  Mat none;
  EXPECT_EQ(BuildShineLut(none, 2, 16, curve), 3);
  Mat plane(2, 2, 0);
  EXPECT_EQ(BuildShineLut(plane, 2, 16, nullptr), 3);
}

// ---- Focus weights ----

TEST(ShineWeights, FocusSideAndDefocusWeights) {
  EXPECT_EQ(shine::FocusScale(0), 624u);
  EXPECT_EQ(shine::FocusScale(127), 624u);
  EXPECT_EQ(shine::FocusScale(200), 2048u);
  EXPECT_EQ(shine::FocusScale(231), 65536u);
  EXPECT_EQ(shine::FocusScale(255), 65536u);
  struct Case {
    uint8_t depth;
    int32_t focus;
    int a, b;
  } cases[] = {
      {0, 0, 127, 126},    {1, 0, 125, 126},   {62, 0, 2, 65},     {63, 0, 0, 64},
      {126, 0, 0, 1},      {127, 0, 0, 1},     {255, 0, 0, 1},     {10, 20, 107, 117},  // d = -10
      {9, 20, 127, 116},                                                                  // d = -11
      {240, 240, 127, 126}, {241, 240, 0, 126}, {230, 240, 0, 117}, {229, 240, 127, 116},
      {0, 255, 127, 1},
  };
  for (const Case& c : cases) {
    const shine::Weights w = shine::WeightsOf(c.depth, c.focus, shine::FocusScale(c.focus));
    EXPECT_EQ(w.a, c.a) << int(c.depth) << " at " << c.focus;
    EXPECT_EQ(w.b, c.b) << int(c.depth) << " at " << c.focus;
  }
}

// ---- Highlight values and flags ----

struct MapCase {
  int32_t w, h, pad, focus;
  Mat L, D, HV, F;
  std::vector<uint8_t> curve;
  MapCase(int32_t w_, int32_t h_, int32_t pad_, int32_t focus_, uint32_t seed)
      : w(w_), h(h_), pad(pad_), focus(focus_), curve(256) {
    std::mt19937 rng(seed);
    L.create(h, w, 0);
    D.create(h, w, 0);
    fixtures::FillRandom(L, rng);
    fixtures::FillRandom(D, rng);
    for (auto& c : curve) c = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 16 : rng());
    Reset(0x5A);
  }
  void Reset(uint8_t fill) {
    HV.create(h + 2 * pad, w + 2 * pad, 0);
    F.create(h + 2 * pad, w + 2 * pad, 0);
    fixtures::Fill(HV, fill);
    fixtures::Fill(F, fill);
  }
};

TEST(ShineMapRows, MatchesReferenceAroundTheGroups) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t w : {1, 7, 8, 9, 16, 29, 45}) {
    for (int32_t focus : {0, 100, 127, 200, 231, 255}) {
      for (int32_t pad : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " focus " << focus << " pad " << pad);
        MapCase c(w, 6, pad, focus, seed + w * 17 + focus);
        ASSERT_EQ(ShineMapRows(c.L, c.D, focus, pad, c.HV, c.F, c.curve.data(), 1, 5), 0);
        const Mat hv = c.HV, f = c.F;
        MapCase r(w, 6, pad, focus, seed + w * 17 + focus);
        ASSERT_EQ(ref::ShineMapRows(r.L, r.D, focus, pad, r.HV, r.F, r.curve.data(), 1, 5), 0);
        ASSERT_TRUE(SamePlane(hv, r.HV));
        ASSERT_TRUE(SamePlane(f, r.F));
        EXPECT_EQ(At8(c.HV, pad, pad), 0x5A);          // row 0 is outside the band
        EXPECT_EQ(At8(c.F, pad + 5, pad + w - 1), 0x5A);  // so is row 5
      }
    }
  }
}

// A fixed case whose bytes every build must reproduce.
TEST(ShineMapRows, GoldenChecksums) {
  uint32_t h = 2166136261u;
  for (int32_t focus : {0, 200}) {
    MapCase c(45, 11, 4, focus, 4242);
    ASSERT_EQ(ShineMapRows(c.L, c.D, focus, 4, c.HV, c.F, c.curve.data(), 0, 11), 0);
    h = fixtures::Checksum(c.F, fixtures::Checksum(c.HV, h));
  }
  EXPECT_EQ(h, 0x293e449du) << std::hex << h;
}

// Columns 0..7 form a group, 8..11 the tail; all pixels alike.
struct UniformRow {
  Mat L, D, HV, F;
  std::vector<uint8_t> curve;
  UniformRow(uint8_t curveValue, uint8_t depth) : curve(256, curveValue) {
    L.create(1, 12, 0);
    D.create(1, 12, 0);
    fixtures::Fill(L, 77);
    fixtures::Fill(D, depth);
    HV.create(3, 14, 0);
    F.create(3, 14, 0);
    fixtures::Fill(HV, 0xEE);
    fixtures::Fill(F, 0xEE);
  }
  int32_t Run(int32_t focus) { return ShineMapRows(L, D, focus, 1, HV, F, curve.data(), 0, 1); }
  int hv(int32_t x) const { return At8(HV, 1, x + 1); }
  int f(int32_t x) const { return At8(F, 1, x + 1); }
};

TEST(ShineMapRows, HandWorkedValuesByPath) {
  struct Case {
    const char* what;
    uint8_t curveValue, depth;
    int32_t focus;
    int groupHV, tailHV, groupF, tailF;
  } cases[] = {
      // Below 12 nothing enters; 12 at maximum defocus (A = 0, B = 1): ((126 x 12) >> 6) x 85 >>
      // 8 = 7, 126 / 192 x 12 = 7.875 -> 7; spread 3, P = 378. With 0 the spread is 1, P = 126.
      {"value 11", 11, 255, 0, 0, 0, 0, 0},
      {"value 12", 12, 255, 0, 7, 7, 1, 1},
      // In focus (d = 0, A = 127, B = 126): ((1 x 255) >> 6) x 85 >> 8 = 0, 255 / 192 -> 1.
      {"in focus", 255, 0, 0, 0, 1, 0, 0},
      // 255 at D 200, focus 0: A = 0, 127 - B = 126; h' 166 / 167, spread 59 / 59, P = 7434.
      {"bright background", 255, 200, 0, 166, 167, 1, 1},
      // Focus 200, D 225: A = 0, 127 - B = 25, h' 20 on both paths, spread 8, P = 200: the
      // groups flag it (P >= 128), the tail does not (P < 255).
      {"P = 200", 160, 225, 200, 20, 20, 1, 0},
  };
  for (const Case& c : cases) {
    UniformRow row(c.curveValue, c.depth);
    ASSERT_EQ(row.Run(c.focus), 0) << c.what;
    for (int32_t x = 0; x < 12; ++x) {
      EXPECT_EQ(row.hv(x), x < 8 ? c.groupHV : c.tailHV) << c.what << " x " << x;
      EXPECT_EQ(row.f(x), x < 8 ? c.groupF : c.tailF) << c.what << " x " << x;
    }
    EXPECT_EQ(At8(row.HV, 0, 1), 0xEE);  // pad row untouched
    EXPECT_EQ(At8(row.F, 1, 0), 0xEE);   // pad column untouched
  }
}

TEST(ShineMapRows, DarkBandLeavesValuesAndFlagsZero) {
  MapCase c(21, 9, 2, 0, 3);
  fixtures::Fill(c.L, 10);
  uint8_t curve[256];
  ASSERT_EQ(BuildShineLut(c.L, 2, 16, curve), 0);
  ASSERT_EQ(ShineMapRows(c.L, c.D, 0, 2, c.HV, c.F, curve, 3, 6), 0);
  for (int32_t y = 3; y < 6; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      EXPECT_EQ(At8(c.HV, y + 2, x + 2), 0);
      EXPECT_EQ(At8(c.F, y + 2, x + 2), 0);
    }
}

TEST(ShineMapRows, RefusalsWriteNothing) {
  MapCase c(16, 4, 2, 0, 8);
  const uint32_t before = fixtures::Checksum(c.F, fixtures::Checksum(c.HV));
  // The temporary planes cannot be had: out of memory, not success.
  kazAllocFailNth(1);
  EXPECT_EQ(ShineMapRows(c.L, c.D, 0, 2, c.HV, c.F, c.curve.data(), 0, 4), 5);
  kazAllocFailNth(0);
  EXPECT_EQ(ShineMapRows(c.L, c.D, 0, 2, c.HV, c.F, nullptr, 0, 4), 3);
  Mat narrowD(4, 15, 0);
  EXPECT_EQ(ShineMapRows(c.L, narrowD, 0, 2, c.HV, c.F, c.curve.data(), 0, 4), 3);
  Mat smallHV(8, 17, 0);
  EXPECT_EQ(ShineMapRows(c.L, c.D, 0, 2, smallHV, c.F, c.curve.data(), 0, 4), 3);
  EXPECT_EQ(fixtures::Checksum(c.F, fixtures::Checksum(c.HV)), before);
  // A band past the plane is clipped to it.
  EXPECT_EQ(ShineMapRows(c.L, c.D, 0, 2, c.HV, c.F, c.curve.data(), 4, 9), 0);
  EXPECT_EQ(fixtures::Checksum(c.F, fixtures::Checksum(c.HV)), before);
}

// ---- Highlight integrals ----

struct SumCase {
  int32_t w, h, pad;
  Mat D, HV, F, S, K;
  SumCase(int32_t w_, int32_t h_, int32_t pad_, uint32_t seed) : w(w_), h(h_), pad(pad_) {
    std::mt19937 rng(seed);
    D.create(h, w, 0);
    fixtures::FillRandom(D, rng);
    HV.create(h + 2 * pad, w + 2 * pad, 0);
    F.create(h + 2 * pad, w + 2 * pad, 0);
    fixtures::FillRandom(HV, rng);
    fixtures::FillRandom(F, rng, 0, 1);
    Reset();
  }
  void Reset() {
    for (Mat* m : {&S, &K}) {
      m->create(h + 2 * pad, w + 2 * pad, 4);
      for (int32_t y = 0; y < m->rows; ++y)
        for (int32_t x = 0; x < m->cols; ++x) At32(*m, y, x) = -7;
    }
  }
};

TEST(ComputeShinMapRows, MatchesReferenceAndPadsTheTotals) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t w : {1, 7, 8, 9, 24, 31}) {
    for (int32_t pad : {0, 2}) {
      for (bool refine : {false, true}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " pad " << pad << " refine " << refine);
        SumCase c(w, 5, pad, seed + w + pad);
        ComputeShinMapRows(pad, c.D, c.HV, c.F, c.S, c.K, 1, 4, refine);
        Mat s, k;
        fixtures::CopyPlane(c.S, s);
        fixtures::CopyPlane(c.K, k);
        c.Reset();
        ref::ComputeShinMapRows(pad, c.D, c.HV, c.F, c.S, c.K, 1, 4, refine);
        ASSERT_TRUE(SamePlane(s, c.S));
        ASSERT_TRUE(SamePlane(k, c.K));
        for (int32_t y = 1; y < 4; ++y) {
          for (int32_t i = 0; i < pad; ++i) {
            EXPECT_EQ(At32(k, y + pad, w + pad + i), At32(k, y + pad, w + pad - 1));
            EXPECT_EQ(At32(s, y + pad, w + pad + i), At32(s, y + pad, w + pad - 1));
            EXPECT_EQ(At32(k, y + pad, i), -7);  // left pad not written
          }
        }
        EXPECT_EQ(At32(s, pad, pad), -7);  // row 0 outside the band
      }
    }
  }
}

// Depth thresholds 80 (81 counts) and 245 with refined depth (246 counts), in a group (columns
// 0..7) and in the tail (8..11); a flag of 2 counts twice in a group and once in the tail.
TEST(ComputeShinMapRows, ThresholdsAndFlagValues) {
  struct Case {
    uint8_t depth, flag;
    bool refine;
    int groupCount, tailCount;
  } cases[] = {{80, 1, false, 0, 0},  {81, 1, false, 1, 1},  {245, 1, true, 0, 0},
               {246, 1, true, 1, 1},  {200, 1, true, 0, 0},  {81, 0, false, 0, 0},
               {81, 2, false, 2, 1}};
  for (const Case& c : cases) {
    SumCase sc(12, 1, 1, 1);
    fixtures::Fill(sc.D, c.depth);
    fixtures::Fill(sc.F, c.flag);
    fixtures::Fill(sc.HV, 10);
    ComputeShinMapRows(1, sc.D, sc.HV, sc.F, sc.S, sc.K, 0, 1, c.refine);
    const int g = c.groupCount, t = c.tailCount;
    EXPECT_EQ(At32(sc.K, 1, 8), 8 * g) << int(c.depth);
    EXPECT_EQ(At32(sc.K, 1, 12), 8 * g + 4 * t) << int(c.depth);
    EXPECT_EQ(At32(sc.S, 1, 12), 10 * (8 * g + 4 * t)) << int(c.depth);
    EXPECT_EQ(At32(sc.K, 1, 13), 8 * g + 4 * t) << int(c.depth);  // right pad
  }
}

// ---- Stage functions ----

TEST(ShineStages, Bands) {
  struct Case {
    int32_t h, y1, y2;
  } thirdsOfFour[] = {{100, 36, 72}, {5, 4, 5}, {15, 8, 15}, {3, 3, 3}, {24, 8, 16}, {0, 0, 0}};
  for (const Case& c : thirdsOfFour) {
    const band_pool::Edges e = band_pool::ThirdsOfFour(c.h);
    EXPECT_EQ(e.y[1], c.y1) << c.h;
    EXPECT_EQ(e.y[2], c.y2) << c.h;
    EXPECT_EQ(e.y[3], c.h) << c.h;
  }
}

// On their pools and with the pool refused, the stages give the bytes of one call over all rows,
// also for heights whose bands of four would reach past the plane.
TEST(ShineStages, MatchTheWholePlaneWithAndWithoutAPool) {
  for (int32_t h : {15, 5, 26}) {
    for (bool refusePool : {false, true}) {
      SCOPED_TRACE(testing::Message() << "h " << h << " refusePool " << refusePool);
      MapCase whole(29, h, 3, 0, 90 + h), staged(29, h, 3, 0, 90 + h);
      ASSERT_EQ(ShineMapRows(whole.L, whole.D, 0, 3, whole.HV, whole.F, whole.curve.data(), 0, h), 0);
      if (refusePool) kazPlatformFailNthThreadStart(1);
      EXPECT_EQ(kazBokeh_ShineMap(staged.L, staged.D, 0, 3, staged.HV, staged.F,
                                  staged.curve.data()),
                0);
      kazPlatformFailNthThreadStart(0);
      EXPECT_TRUE(SamePlane(staged.HV, whole.HV));
      EXPECT_TRUE(SamePlane(staged.F, whole.F));

      SumCase a(29, h, 3, 5 + h), b(29, h, 3, 5 + h);
      ComputeShinMapRows(3, a.D, a.HV, a.F, a.S, a.K, 0, h, false);
      if (refusePool) kazPlatformFailNthThreadStart(1);
      kazBokeh_ComputeShinMap(3, b.D, b.HV, b.F, b.S, b.K, false);
      kazPlatformFailNthThreadStart(0);
      EXPECT_TRUE(SamePlane(a.S, b.S));
      EXPECT_TRUE(SamePlane(a.K, b.K));
    }
  }
  // A band's refusal reaches the caller.
  MapCase c(16, 6, 2, 0, 1);
  EXPECT_EQ(kazBokeh_ShineMap(c.L, c.D, 0, 2, c.HV, c.F, nullptr), 3);
}

// The large-image pipeline's band tasks: the bytes do not depend on the number of bands.
TEST(ShineStages, SameBytesOnOneTwoAndThreeTasks) {
  MapCase whole(37, 19, 2, 200, 12);
  ASSERT_EQ(ShineMapRows(whole.L, whole.D, 200, 2, whole.HV, whole.F, whole.curve.data(), 0, 19), 0);
  SumCase sums(37, 19, 2, 13);
  ComputeShinMapRows(2, sums.D, sums.HV, sums.F, sums.S, sums.K, 0, 19, true);
  for (int32_t threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    kazBaseVer_1_1_91_kazThreadPool pool(threads, KAZ_WAIT_CONDITION, "BokehBack", 0);
    MapCase c(37, 19, 2, 200, 12);
    EXPECT_EQ(RunBandStage(&pool, 19, [&](int32_t r0, int32_t r1) {
                return ShineMapRows(c.L, c.D, 200, 2, c.HV, c.F, c.curve.data(), r0, r1);
              }),
              0);
    EXPECT_TRUE(SamePlane(c.HV, whole.HV));
    EXPECT_TRUE(SamePlane(c.F, whole.F));
    SumCase s(37, 19, 2, 13);
    RunBandStage(&pool, 19, [&](int32_t r0, int32_t r1) {
      ComputeShinMapRows(2, s.D, s.HV, s.F, s.S, s.K, r0, r1, true);
      return 0;
    });
    EXPECT_TRUE(SamePlane(s.S, sums.S));
    EXPECT_TRUE(SamePlane(s.K, sums.K));
  }
}

// ---- Large blob removal ----

void Block(Mat& m, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t v) {
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) At8(m, y, x) = v;
}

// r = 2: boxes up to trunc(2 x pi x 2 x 3) = trunc(37.699) = 37 stay.
TEST(RemoveLargeHighlightBlobs, KeepsBoxesUpToTheLimit) {
  Mat plane(60, 240, 0);
  fixtures::Fill(plane, 0);
  struct Blob {
    int32_t x, y, w, h;
    uint8_t v;
    bool kept;
  } blobs[] = {
      {2, 2, 2, 38, 17, true},     // (2 - 1) x (38 - 1) = 37
      {10, 2, 3, 20, 200, false},  // 2 x 19 = 38
      {20, 2, 7, 7, 1, true},      // 36
      {30, 2, 8, 7, 90, false},    // 42
      {20, 50, 200, 1, 255, true}, // a line: 0
      {50, 10, 1, 1, 3, true},     // one pixel: 0
  };
  for (const Blob& b : blobs) Block(plane, b.x, b.y, b.w, b.h, b.v);
  // Two 6 x 6 squares touching at a corner make one region: 11 x 11 box, removed.
  Block(plane, 60, 2, 6, 6, 5);
  Block(plane, 66, 8, 6, 6, 5);
  ASSERT_EQ(RemoveLargeHighlightBlobs(plane, 2), 0);
  for (const Blob& b : blobs)
    EXPECT_EQ(At8(plane, b.y, b.x), b.kept ? b.v : 0) << b.x << "," << b.y;
  EXPECT_EQ(At8(plane, 2, 60), 0);
  EXPECT_EQ(At8(plane, 13, 71), 0);
}

TEST(RemoveLargeHighlightBlobs, EmptyPlanesAndRadiusZero) {
  Mat plane(20, 30, 0);
  fixtures::Fill(plane, 0);
  ASSERT_EQ(RemoveLargeHighlightBlobs(plane, 3), 0);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(At8(plane, y, x), 0);
  // Limit 0: single pixels and straight lines stay, a 2 x 2 square goes.
  Block(plane, 1, 1, 1, 1, 9);
  Block(plane, 5, 1, 10, 1, 9);
  Block(plane, 5, 10, 2, 2, 9);
  ASSERT_EQ(RemoveLargeHighlightBlobs(plane, 0), 0);
  EXPECT_EQ(At8(plane, 1, 1), 9);
  EXPECT_EQ(At8(plane, 1, 14), 9);
  EXPECT_EQ(At8(plane, 10, 5), 0);
  EXPECT_EQ(At8(plane, 11, 6), 0);
  Mat none;
  EXPECT_EQ(RemoveLargeHighlightBlobs(none, 2), 3);
}

}  // namespace
