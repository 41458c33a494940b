// resize_engine_test.cpp: the Q6 phase weights and plan tables (worked ratios, block sizes), the
// passes against the pixel-by-pixel form, against hand formulas for the exact ratios and against
// OpenCV's bilinear resize on ramps (where the two differ by their half-pixel shift only), the
// guard rows of low sources, strips, the interleaved form, the runners' statuses, and the
// engine's small operations (arena, balancing, vertical passes, pair splits, scalar lane forms).
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "cpufilters/resize_engine.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <math.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

struct PlanFree {
  void operator()(ResizePlan* p) const { FreeResizePlan(p); }
};
using PlanPtr = std::unique_ptr<ResizePlan, PlanFree>;

PlanPtr MakePlan(int32_t dstW, int32_t dstH, int32_t srcW, int32_t srcH, int32_t two = 0) {
  return PlanPtr(CreateResizePlan(dstW, dstH, srcW, srcH, two));
}

struct Sizes {
  int32_t srcW, srcH, dstW, dstH;
};

// Up, down, mixed, tiny, equal, one row or column, and wide outputs from low sources.
const Sizes kSizes[] = {
    {640, 480, 480, 360}, {1920, 12, 1280, 8}, {37, 13, 100, 29}, {100, 29, 37, 13},
    {16, 8, 7, 3},        {1, 1, 5, 5},        {5, 3, 1, 1},      {7, 7, 7, 7},
    {64, 5, 200, 3},      {1, 20, 300, 1},     {33, 8, 66, 16},   {9, 2, 18, 4},
    {255, 9, 256, 10},    {300, 17, 1000, 40}, {64, 1, 1000, 2},
    // Integer downscales (every period-th sample, periods 2, 3, 4, 5, 8) and 2x upscales, with
    // widths around the 16-sample vector groups.
    {66, 6, 33, 3},       {99, 9, 33, 3},      {4000, 12, 1000, 3}, {85, 10, 17, 2},
    {136, 16, 17, 2},     {264, 9, 33, 9},     {17, 5, 34, 10},     {33, 3, 66, 6},
    {16, 4, 32, 8},
};

}  // namespace

TEST(TwoTapSincWeightsQ6, LinearInterpolationWithTheLostUnitToTheLargerWeight) {
  struct Case {
    float position;
    int16_t w0, w1;
  };
  const Case cases[] = {{0.0f, 64, 0},     {0.125f, 56, 8},       {0.25f, 48, 16},
                        {1.0f / 3, 43, 21}, {0.5f, 32, 32},       {0.6f, 25, 39},
                        {0.75f, 16, 48},   {7.25f, 48, 16},       {1919.5f, 32, 32},
                        {2.0f / 3, 21, 43}, {4.0f / 3, 43, 21}};
  for (const Case& c : cases) {
    int16_t pair[2] = {-1, -1};
    TwoTapSincWeightsQ6(pair, c.position);
    EXPECT_EQ(pair[0], c.w0) << "position " << c.position;
    EXPECT_EQ(pair[1], c.w1) << "position " << c.position;
  }
}

TEST(CreateResizePlan, PhaseTablesAndBlockSizes) {
  struct Case {
    int32_t dstW, dstH, srcW, srcH;
    int32_t hPhases, vPhases, bx, by, vPeriodRows;
    std::vector<int16_t> hPairs;
  };
  const Case cases[] = {
      {1280, 720, 1920, 1080, 2, 2, 16, 8, 3, {64, 0, 32, 32}},      // 1920 -> 1280
      {480, 360, 640, 480, 3, 3, 16, 4, 4, {64, 0, 43, 21, 21, 43}},  // 640 -> 480
      {7, 5, 7, 5, 1, 1, 3, 16, 1, {64, 0}},                         // equal sizes
      {10, 5, 20, 10, 1, 1, 8, 16, 2, {64, 0}},                      // halving: no averaging
      {10, 8, 5, 4, 2, 2, 4, 8, 1, {64, 0, 32, 32}},                 // doubling
      {100, 16, 33, 16, 100, 1, 2, 16, 1, {}},                       // k x 100 first a multiple of 8 at 2
      {99, 9, 98, 1, 99, 9, 1, 1, 1, {}},                            // odd phases, one period
      {21, 5, 14, 1, 3, 5, 3, 2, 1, {}},                             // odd phases, 7 periods
      {200, 8, 100, 1, 2, 8, 8, 2, 1, {64, 0, 32, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x"
                                    << c.dstH);
    PlanPtr p = MakePlan(c.dstW, c.dstH, c.srcW, c.srcH);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->hPhases, c.hPhases);
    EXPECT_EQ(p->vPhases, c.vPhases);
    EXPECT_EQ(p->bx, c.bx);
    EXPECT_EQ(p->by, c.by);
    EXPECT_EQ(p->vPeriodRows, c.vPeriodRows);
    for (size_t i = 0; i < c.hPairs.size(); ++i) EXPECT_EQ(p->hPairs[i], c.hPairs[i]) << i;
    for (int32_t k = 0; k < p->hPhases; ++k) {
      for (int l = 0; l < 8; ++l) {
        ASSERT_EQ(p->hExpanded[16 * k + l], static_cast<uint16_t>(p->hPairs[2 * k]));
        ASSERT_EQ(p->hExpanded[16 * k + 8 + l], static_cast<uint16_t>(p->hPairs[2 * k + 1]));
      }
    }
    for (int32_t i = 0; i < c.dstW; ++i) {
      ASSERT_EQ(p->hIndex[i], static_cast<uint16_t>(static_cast<float>(c.srcW) *
                                                    static_cast<float>(i) /
                                                    static_cast<float>(c.dstW)))
          << "column " << i;
    }
  }
  PlanPtr big = MakePlan(1280, 720, 1920, 1080);
  EXPECT_EQ(big->hIndex[1279], 1918);
}

TEST(ResizePlan, ExactRatiosGiveTheirHandFormulas) {
  // Equal sizes copy; halving takes every second pixel.
  {
    BytePlane src(7, 5), dst(7, 5);
    FillRandom(src, 1);
    PlanPtr p = MakePlan(7, 5, 7, 5);
    ASSERT_EQ(RunResizePlan(p.get(), dst.row(0), src.row(0), 7, 7), 0);
    EXPECT_EQ(dst.bytes, src.bytes);
  }
  {
    BytePlane src(20, 10), dst(10, 5);
    FillRandom(src, 2);
    PlanPtr p = MakePlan(10, 5, 20, 10);
    ASSERT_EQ(RunResizePlan(p.get(), dst.row(0), src.row(0), 10, 20), 0);
    for (int32_t j = 0; j < 5; ++j) {
      for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(dst.at(j, i), src.at(2 * j, 2 * i));
    }
  }
  // Doubling: odd outputs are the rounded-up mean of their neighbours, the last column and row
  // repeat the last source pixel (the source of 4 rows blends only real rows).
  {
    const int32_t w = 5, h = 4;
    BytePlane src(w, h), dst(2 * w, 2 * h);
    FillRandom(src, 3);
    PlanPtr p = MakePlan(2 * w, 2 * h, w, h);
    ASSERT_EQ(RunResizePlan(p.get(), dst.row(0), src.row(0), 2 * w, w), 0);
    auto hor = [&](int32_t r, int32_t i) {
      const int32_t x = i / 2;
      return i % 2 == 0 ? src.at(r, x) : (src.at(r, x) + src.at(r, std::min(x + 1, w - 1)) + 1) >> 1;
    };
    for (int32_t j = 0; j < 2 * h; ++j) {
      const int32_t y = j / 2;
      for (int32_t i = 0; i < 2 * w; ++i) {
        const int32_t want =
            j % 2 == 0 ? hor(y, i) : (hor(y, i) + hor(std::min(y + 1, h - 1), i) + 1) >> 1;
        ASSERT_EQ(dst.at(j, i), want) << j << "," << i;
      }
    }
  }
  // 1920 -> 1280 and 640 -> 480 along the rows (heights kept).
  {
    BytePlane src(1920, 2), dst(1280, 2);
    FillRandom(src, 4);
    PlanPtr p = MakePlan(1280, 2, 1920, 2);
    ASSERT_EQ(RunResizePlan(p.get(), dst.row(0), src.row(0), 1280, 1920), 0);
    for (int32_t q = 0; q < 640; ++q) {
      ASSERT_EQ(dst.at(1, 2 * q), src.at(1, 3 * q));
      ASSERT_EQ(dst.at(1, 2 * q + 1), (src.at(1, 3 * q + 1) + src.at(1, 3 * q + 2) + 1) >> 1);
    }
  }
  {
    BytePlane src(640, 1), dst(480, 1);
    FillRandom(src, 5);
    PlanPtr p = MakePlan(480, 1, 640, 1);
    ASSERT_EQ(RunResizePlan(p.get(), dst.row(0), src.row(0), 480, 640), 0);
    const int32_t w[3][2] = {{64, 0}, {43, 21}, {21, 43}};
    for (int32_t q = 0; q < 160; ++q) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t x = 4 * q + k;
        const int32_t want = (w[k][0] * src.at(0, x) + w[k][1] * src.at(0, std::min(x + 1, 639)) + 32) >> 6;
        ASSERT_EQ(dst.at(0, 3 * q + k), want) << "output " << 3 * q + k;
      }
    }
  }
}

TEST(ResizePlan, PassesEqualThePixelByPixelForm) {
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x"
                                    << s.dstH);
    PlanPtr p = MakePlan(s.dstW, s.dstH, s.srcW, s.srcH);
    ASSERT_TRUE(p);
    BytePlane src(s.srcW, s.srcH, 3);
    FillRandom(src, kaztest::Seed() + s.srcW + s.dstH);
    // Padded destination rows: the padding must stay as it was.
    BytePlane got(s.dstW, s.dstH, 5, 0xEE), want(s.dstW, s.dstH, 5, 0xEE);
    ASSERT_EQ(RunResizePlan(p.get(), got.row(0), src.row(0), got.stride, src.stride), 0);
    ASSERT_EQ(ref::RunResizePlan(p.get(), want.row(0), src.row(0), want.stride, src.stride), 0);
    EXPECT_EQ(FirstMismatch(got.row(0), got.stride, want.row(0), want.stride, got.stride, s.dstH),
              "");
    // The plan serves any number of planes.
    FillRandom(src, kaztest::Seed() + 99);
    ASSERT_EQ(RunResizePlan(p.get(), got.row(0), src.row(0), got.stride, src.stride), 0);
    ASSERT_EQ(ref::RunResizePlan(p.get(), want.row(0), src.row(0), want.stride, src.stride), 0);
    EXPECT_EQ(got.bytes, want.bytes);
  }
}

TEST(ResizePlan, InterleavedPairsResampleEachByteApart) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x"
                                    << s.dstH);
    PlanPtr p = MakePlan(s.dstW, s.dstH, s.srcW, s.srcH, 1);
    PlanPtr one = MakePlan(s.dstW, s.dstH, s.srcW, s.srcH);
    ASSERT_TRUE(p && one);
    // Pair strides: source 2 pairs wider, destination 3.
    BytePlane src(2 * (s.srcW + 2), s.srcH);
    FillRandom(src, 7 + s.dstW);
    BytePlane got(2 * (s.dstW + 3), s.dstH, 0, 0xEE), want(2 * (s.dstW + 3), s.dstH, 0, 0xEE);
    ASSERT_EQ(RunResizePlanInterleaved(p.get(), got.row(0), src.row(0), s.dstW + 3, s.srcW + 2), 0);
    ASSERT_EQ(ref::RunResizePlanInterleaved(p.get(), want.row(0), src.row(0), s.dstW + 3,
                                            s.srcW + 2),
              0);
    EXPECT_EQ(got.bytes, want.bytes);
    // Each byte of the pair equals the one-channel result of its own plane.
    BytePlane first(s.srcW, s.srcH), second(s.srcW, s.srcH);
    DeinterleavePairs(first.row(0), second.row(0), src.row(0), s.srcW, s.srcH, s.srcW + 2, s.srcW);
    BytePlane a(s.dstW, s.dstH), b(s.dstW, s.dstH), merged(2 * s.dstW, s.dstH);
    ASSERT_EQ(RunResizePlan(one.get(), a.row(0), first.row(0), s.dstW, s.srcW), 0);
    ASSERT_EQ(RunResizePlan(one.get(), b.row(0), second.row(0), s.dstW, s.srcW), 0);
    InterleavePairs(merged.row(0), a.row(0), b.row(0), s.dstW, s.dstH, s.dstW, s.dstW);
    EXPECT_EQ(FirstMismatch(got.row(0), got.stride, merged.row(0), merged.stride, 2 * s.dstW,
                            s.dstH),
              "");
  }
}

TEST(CreateResizePlan, IntermediateBuffersHoldTheirGuardRows) {
  // A wide output from one or two source rows: guard row above, the rows, two guard rows below,
  // each dstW + 64 bytes, must end before the next part of the plan.
  for (int32_t two : {0, 1}) {
    for (int32_t srcH : {1, 2, 8}) {
      SCOPED_TRACE(testing::Message() << "two " << two << " srcH " << srcH);
      PlanPtr p = MakePlan(1000, 3, 64, srcH, two);
      ASSERT_TRUE(p);
      const int64_t pitch = 1000 + 64;
      const uint8_t* last = two ? p->inter1 : p->inter;
      const uint8_t* end = last + (srcH + 2) * pitch;
      EXPECT_LE(end, reinterpret_cast<const uint8_t*>(p->hPairs));
      if (two) {
        EXPECT_LE(p->inter0 + (srcH + 2) * pitch, p->inter1 - pitch);
      }
    }
  }
}

TEST(ResizePlan, StripsInOrderGiveTheWholePlane) {
  const int32_t srcW = 40, srcH = 21, dstW = 50, dstH = 30;
  BytePlane src(srcW, srcH);
  FillRandom(src, 8);
  PlanPtr whole = MakePlan(dstW, dstH, srcW, srcH);
  BytePlane want(dstW, dstH);
  ASSERT_EQ(RunResizePlan(whole.get(), want.row(0), src.row(0), dstW, srcW), 0);
  for (int32_t cut : {8, 13, 20}) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    PlanPtr p = MakePlan(dstW, dstH, srcW, srcH);
    BytePlane got(dstW, dstH, 0, 0xEE);
    ResamplePlane(p.get(), p->hPhases, p->inter, src.row(0), dstW, dstW + 64, cut, srcW, srcW,
                  p->vPhases, got.row(0), dstH, dstW, 0, 0, 0);
    ResamplePlane(p.get(), p->hPhases, p->inter, src.row(0), dstW, dstW + 64, srcH, srcW, srcW,
                  p->vPhases, got.row(0), dstH, dstW, cut, 0, 1);
    EXPECT_EQ(FirstMismatch(got, want), "");
  }
  // Arguments that disagree with the plan do nothing.
  PlanPtr p = MakePlan(dstW, dstH, srcW, srcH);
  BytePlane untouched(dstW, dstH, 0, 0xEE);
  const std::vector<uint8_t> fresh = untouched.bytes;
  ResamplePlane(p.get(), p->hPhases, p->inter, src.row(0), dstW, dstW + 64, srcH, srcW, srcW,
                p->vPhases, untouched.row(0), dstH, dstW, 0, 1, 1);  // slot 1
  ResamplePlane(p.get(), p->hPhases + 1, p->inter, src.row(0), dstW, dstW + 64, srcH, srcW, srcW,
                p->vPhases, untouched.row(0), dstH, dstW, 0, 0, 1);
  ResamplePlane(p.get(), p->hPhases, p->inter, src.row(0), dstW + 1, dstW + 65, srcH, srcW, srcW,
                p->vPhases, untouched.row(0), dstH, dstW + 1, 0, 0, 1);
  ResamplePlane(p.get(), p->hPhases, p->inter, src.row(0), dstW, dstW + 64, srcH - 1, srcW, srcW,
                p->vPhases, untouched.row(0), dstH, dstW, 0, 0, 1);  // last strip short
  EXPECT_EQ(untouched.bytes, fresh);
}

TEST(ResizePlan, RunnerStatusesAndPlanLimits) {
  PlanPtr one = MakePlan(8, 8, 16, 16), two = MakePlan(8, 8, 16, 16, 1);
  std::vector<uint8_t> src(2 * 16 * 16), dst(2 * 8 * 8, 0xEE);
  EXPECT_EQ(RunResizePlan(nullptr, dst.data(), src.data(), 8, 16), 3);
  EXPECT_EQ(RunResizePlan(one.get(), nullptr, src.data(), 8, 16), 3);
  EXPECT_EQ(RunResizePlan(one.get(), dst.data(), nullptr, 8, 16), 3);
  EXPECT_EQ(RunResizePlan(one.get(), dst.data(), src.data(), 8, 15), 3);
  EXPECT_EQ(RunResizePlan(one.get(), dst.data(), src.data(), 7, 16), 3);
  EXPECT_EQ(RunResizePlan(two.get(), dst.data(), src.data(), 8, 16), 3);  // no one-channel buffer
  EXPECT_EQ(RunResizePlanInterleaved(one.get(), dst.data(), src.data(), 8, 16), 3);
  EXPECT_EQ(RunResizePlanInterleaved(two.get(), dst.data(), src.data(), 8, 15), 3);
  EXPECT_EQ(RunResizePlanInterleaved(two.get(), dst.data(), src.data(), 7, 16), 3);
  EXPECT_EQ(RunResizePlanInterleaved(nullptr, dst.data(), src.data(), 8, 16), 3);
  EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xEE));
  EXPECT_EQ(RunResizePlanInterleaved(two.get(), dst.data(), src.data(), 8, 16), 0);
  EXPECT_EQ(FreeResizePlan(nullptr), 3);

  for (const Sizes& s : {Sizes{0, 4, 4, 4}, Sizes{4, -1, 4, 4}, Sizes{4, 4, 65536, 4},
                         Sizes{4, 4, 4, 0}}) {
    EXPECT_EQ(CreateResizePlan(s.dstW, s.dstH, s.srcW, s.srcH, 0), nullptr);
  }
  // The longest length the 16-bit tables hold.
  PlanPtr longest = MakePlan(kResizeMaxLength, 1, kResizeMaxLength - 2, 1);
  ASSERT_TRUE(longest);
  BytePlane row(kResizeMaxLength - 2, 1), got(kResizeMaxLength, 1), want(kResizeMaxLength, 1);
  FillRandom(row, 9);
  ASSERT_EQ(RunResizePlan(longest.get(), got.row(0), row.row(0), got.stride, row.stride), 0);
  ASSERT_EQ(ref::RunResizePlan(longest.get(), want.row(0), row.row(0), want.stride, row.stride), 0);
  EXPECT_EQ(got.bytes, want.bytes);
}

TEST(ResizePlan, VerticalPassesAloneRepeatTheRunnersRows) {
  // 23 -> 300 rows: 300 phases, groups of one period; 4 -> 6 rows: the group of 4 periods is
  // cut to 2 because it would exceed the output height.
  for (const Sizes& s : {Sizes{30, 23, 45, 300}, Sizes{30, 4, 45, 6}}) {
    SCOPED_TRACE(testing::Message() << s.srcH << " -> " << s.dstH << " rows");
    PlanPtr p = MakePlan(s.dstW, s.dstH, s.srcW, s.srcH);
    BytePlane src(s.srcW, s.srcH), want(s.dstW, s.dstH);
    FillRandom(src, 10);
    ASSERT_EQ(RunResizePlan(p.get(), want.row(0), src.row(0), s.dstW, s.srcW), 0);
    // The horizontally resampled rows (a plan that keeps the height), with the two rows past the
    // last one that the vertical pass may read repeating it.
    const int32_t pitch = s.dstW + 64;
    PlanPtr hor = MakePlan(s.dstW, s.srcH, s.srcW, s.srcH);
    BytePlane inter(pitch, s.srcH + 2);
    ASSERT_EQ(RunResizePlan(hor.get(), inter.row(0), src.row(0), pitch, s.srcW), 0);
    for (int32_t r = s.srcH; r < s.srcH + 2; ++r) memcpy(inter.row(r), inter.row(s.srcH - 1), pitch);
    BytePlane got(s.dstW, s.dstH, 0, 0xEE);
    ResampleVerticalBlocks(p.get(), p->vPhases, got.row(0), inter.row(0), s.dstW, s.dstH, s.srcH,
                           s.dstW, pitch);
    EXPECT_EQ(FirstMismatch(got, want), "");
    for (int32_t block : {1, 3}) {
      BytePlane again(s.dstW, s.dstH, 0, 0xEE);
      ResampleRowsVertical(s.dstW, s.dstH, p->vPhases, block, p->vPeriodRows, p->vIndex,
                           p->vExpanded, inter.row(0), pitch, again.row(0), s.dstW);
      EXPECT_EQ(FirstMismatch(again, want), "") << "row block " << block;
    }
  }
}

TEST(PairSplits, DeinterleaveThenInterleaveRestoresTheRows) {
  for (int32_t w : {1, 7, 8, 9, 17}) {
    BytePlane pairs(2 * w, 3, 2), first(w, 3, 1, 0), second(w, 3, 1, 0);
    FillRandom(pairs, 11 + w);
    // Pair strides are given in pairs: 2 * w + 2 bytes is w + 1 pairs.
    DeinterleavePairs(first.row(0), second.row(0), pairs.row(0), w, 3, w + 1, first.stride);
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(first.at(r, x), pairs.at(r, 2 * x));
        ASSERT_EQ(second.at(r, x), pairs.at(r, 2 * x + 1));
      }
    }
    BytePlane back(2 * w, 3, 2, 0);
    InterleavePairs(back.row(0), first.row(0), second.row(0), w, 3, w + 1, first.stride);
    EXPECT_EQ(FirstMismatch(back, pairs), "") << "width " << w;
  }
}

TEST(PlanArena, PadsAlignsAndRunsOut) {
  alignas(64) static uint8_t block[512];
  PlanArena a{block + 1, 200};
  uint8_t* p = static_cast<uint8_t*>(ArenaAlloc(&a, 10, 64));
  EXPECT_EQ(p, block + 64);
  EXPECT_EQ(a.remaining, 200 - 63 - 10);
  EXPECT_EQ(a.cur, block + 74);
  EXPECT_EQ(ArenaAlloc(&a, 200, 16), nullptr);  // the count turns negative
  EXPECT_EQ(a.cur, block + 80 + 200);          // the address advances all the same
  PlanArena b{block, 100};
  EXPECT_EQ(ArenaAlloc(&b, 10, 48), nullptr);  // not a power of two
  EXPECT_EQ(ArenaAlloc(&b, 100, 1), block);    // exactly used up
  EXPECT_EQ(b.remaining, 0);
}

TEST(BalanceTapWeights, MovesTheFirstLargestWeightUntilTheSumFits) {
  int16_t up[3] = {3, 3, 3};
  float wu[3] = {0.3f, 0.4f, 0.3f};
  BalanceTapWeights(up, wu, 3, 10);
  EXPECT_EQ(up[1], 4);
  EXPECT_EQ(up[0] + up[2], 6);
  int16_t down[3] = {4, 4, 4};
  float wd[3] = {0.2f, 0.5f, 0.3f};
  BalanceTapWeights(down, wd, 3, 10);
  EXPECT_EQ(down[0], 4);
  EXPECT_EQ(down[1], 2);  // 0.5 -> 0.4 is still the largest
  EXPECT_EQ(down[2], 4);
  int16_t tie[2] = {31, 31};
  float wt[2] = {0.5f, 0.5f};
  BalanceTapWeights(tie, wt, 2, 64);
  EXPECT_EQ(tie[0], 33);  // equal weights: the first one takes both units
  EXPECT_EQ(tie[1], 31);
}

TEST(ScalarLaneForms, MatchTheVectorOperationsTheyStandFor) {
  const EmuU8x8 a = {{0, 1, 2, 3, 4, 5, 6, 7}}, b = {{10, 11, 12, 13, 14, 15, 16, 17}};
  const EmuU8x8 z1 = EmuZip1U8(a, b), z2 = EmuZip2U8(a, b);
  const uint8_t w1[8] = {0, 10, 1, 11, 2, 12, 3, 13}, w2[8] = {4, 14, 5, 15, 6, 16, 7, 17};
  EXPECT_EQ(memcmp(z1.lane, w1, 8), 0);
  EXPECT_EQ(memcmp(z2.lane, w2, 8), 0);
  EXPECT_EQ(EmuMulU16({{300, 2, 65535, 0}}, {{300, 3, 2, 9}}).lane[0], 90000 - 65536);
  EXPECT_EQ(EmuMulU16({{300, 2, 65535, 0}}, {{300, 3, 2, 9}}).lane[2], 65534);
  const EmuS16x4 s = {{-256, 256, -1, 32767}};
  EXPECT_EQ(EmuShrS16(s, 4).lane[0], -16);
  EXPECT_EQ(EmuShrS16(s, 36).lane[1], 16);  // n mod 32
  EXPECT_EQ(EmuShrS16(s, 20).lane[0], -1);
  EXPECT_EQ(EmuShrS16(s, 20).lane[3], 0);
  const EmuU8x8 n = EmuNarrowSatS16ToU8({{-5, 0, 255, 300}}, {{1, 2, 3, -32768}});
  const uint8_t wn[8] = {0, 0, 255, 255, 1, 2, 3, 0};
  EXPECT_EQ(memcmp(n.lane, wn, 8), 0);
  const EmuS16x4 sum = EmuAddSatS16({{32767, -32768, 5, -5}}, {{1, -1, 6, 5}});
  EXPECT_EQ(sum.lane[0], 32767);
  EXPECT_EQ(sum.lane[1], -32768);
  EXPECT_EQ(sum.lane[2], 11);
  EXPECT_EQ(EmuMaxS16({{-3, 4, 0, 0}}, {{-4, 3, 0, 1}}).lane[0], -3);
  int32_t pair[2];
  const uint8_t plane[6] = {1, 2, 3, 4, 5, 6};
  LoadColumnPair(pair, plane, 1, 3);
  EXPECT_EQ(pair[0], 2);
  EXPECT_EQ(pair[1], 5);
  struct Q6 {
    int16_t w0, w1;
    uint8_t a, b, want;
  };
  for (const Q6& q : {Q6{-2, 0, 48, 0, 0}, Q6{-1, 0, 95, 0, 0}, Q6{64, 0, 255, 0, 255},
                      Q6{64, 0, 254, 0, 254}, Q6{32, 32, 10, 11, 11}, Q6{43, 21, 100, 200, 133}}) {
    const int16_t w[2] = {q.w0, q.w1};
    const uint8_t smp[2] = {q.a, q.b};
    EXPECT_EQ(TwoTapQ6(w, smp), q.want) << q.w0 << "," << q.w1 << " on " << +q.a << "," << +q.b;
  }
}

#if KAZ_HAVE_ORACLES
// On an integer ramp r(x, y) = 2x + y + 3 a bilinear resample is the ramp at the sampled position,
// so two bilinear resizers differ by the ramp's change over their position offset. Ours samples
// corner-aligned, p = i srcW / dstW; OpenCV centre-aligned, p' = (i + 0.5) srcW / dstW - 0.5.
// Bound: each of our two passes rounds (0.5 each) with Q6 weights within 1/64 of the exact ones
// (2/64 and 1/64 of a level on these slopes): 1.05; OpenCV rounds once (0.5) after a vertical
// pass of reduced precision (its 8-bit path drops low bits of the horizontal sums; under 0.1 on
// these ramps). Together below 1.7, so a sample taken one column or row off (1 or 2 levels)
// shows. Outputs whose positions reach the last source row or column, or that OpenCV clamps at 0,
// are left out.
TEST(ResizePlan, AgreesWithOpenCVsBilinearResizeUpToTheHalfPixelShift) {
  struct Case {
    int32_t srcW, srcH, dstW, dstH;
  };
  const Case cases[] = {{96, 56, 72, 42}, {64, 48, 160, 112}, {100, 40, 50, 20},
                        {96, 50, 64, 30}, {60, 45, 256, 144}, {99, 51, 40, 40}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.srcW << "x" << k.srcH << " -> " << k.dstW << "x" << k.dstH);
    cv::Mat src(k.srcH, k.srcW, CV_8U);
    for (int32_t y = 0; y < k.srcH; ++y)
      for (int32_t x = 0; x < k.srcW; ++x) src.at<uint8_t>(y, x) = static_cast<uint8_t>(2 * x + y + 3);
    cv::Mat cvOut;
    cv::resize(src, cvOut, cv::Size(k.dstW, k.dstH), 0, 0, cv::INTER_LINEAR);
    PlanPtr p = MakePlan(k.dstW, k.dstH, k.srcW, k.srcH);
    ASSERT_TRUE(p);
    BytePlane ours(k.dstW, k.dstH);
    ASSERT_EQ(RunResizePlan(p.get(), ours.row(0), src.data, k.dstW, static_cast<int32_t>(src.step)), 0);
    const double rx = static_cast<double>(k.srcW) / k.dstW, ry = static_cast<double>(k.srcH) / k.dstH;
    double worst = 0;
    int64_t compared = 0;
    for (int32_t j = 0; j < k.dstH; ++j) {
      const double py = j * ry, qy = (j + 0.5) * ry - 0.5;
      if (py > k.srcH - 2 || qy < 0 || qy > k.srcH - 2) continue;
      for (int32_t i = 0; i < k.dstW; ++i) {
        const double px = i * rx, qx = (i + 0.5) * rx - 0.5;
        if (px > k.srcW - 2 || qx < 0 || qx > k.srcW - 2) continue;
        const double shift = 2 * (px - qx) + (py - qy);
        worst = std::max(worst, fabs(ours.at(j, i) - cvOut.at<uint8_t>(j, i) - shift));
        ++compared;
      }
    }
    EXPECT_GT(compared, int64_t{k.dstW} * k.dstH / 2);
    EXPECT_LT(worst, 1.7);
  }
}
#endif
