// row_integrals_test.cpp: the weighted row integrals against the pixel-by-pixel sums, around the
// 8-pixel groups, over bands, with their padded layout; and the eight-pixel building blocks.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "refocus/refocus_internal.h"
#include "tests/util/test_data.h"

namespace {

// The bounds are inclusive and must fit a byte. Pixels are drawn in row order, so the generator's
// state alone fixes the contents, and rows are reached through step rather than cols.
void Fill(Mat& m, std::mt19937& rng, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[static_cast<ptrdiff_t>(y) * m.step + x] = d(rng);
}

// For planes of 32-bit elements: step counts bytes, so the row offset is added before the cast and
// x then counts whole integers. The tests use it to plant a sentinel that shows which cells a call
// wrote.
void Set32(Mat& m, int32_t v) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x)
      reinterpret_cast<int32_t*>(m.data + static_cast<ptrdiff_t>(y) * m.step)[x] = v;
}

int32_t At32(const Mat& m, int32_t y, int32_t x) {
  return reinterpret_cast<const int32_t*>(m.data + static_cast<ptrdiff_t>(y) * m.step)[x];
}

// Expected row y + pad of the integral of v x wt (v null: of wt alone), sentinel elsewhere.
std::vector<int32_t> ExpectedRow(const Mat* v, const Mat& wt, int32_t y, int32_t w, int32_t pad,
                                 int32_t sentinel) {
  // The left pad keeps the sentinel because nothing below writes it. With pad 1, sentinel -7,
  // weights 2, 3, 4 and v null, the row becomes -7, 2, 5, 9, 9.
  std::vector<int32_t> row(static_cast<size_t>(w + 2 * pad), sentinel);
  // Unsigned, so that a sum past 32 bits would wrap instead of being undefined.
  uint32_t s = 0;
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t wv = wt.data[static_cast<ptrdiff_t>(y) * wt.step + x];
    s += v ? v->data[static_cast<ptrdiff_t>(y) * v->step + x] * wv : wv;
    row[static_cast<size_t>(pad + x)] = static_cast<int32_t>(s);
  }
  // The right pad repeats the row's total.
  for (int32_t i = 0; i < pad; ++i) row[static_cast<size_t>(w + pad + i)] = static_cast<int32_t>(s);
  return row;
}

// Row r of the integral belongs to plane row r - pad. Only plane rows y0 up to but not including
// y1 may differ from the sentinel, so the pad rows above and below are checked as well. A failed
// ASSERT here leaves this helper but not the calling test.
void ExpectIntegral(const Mat& integral, const Mat* v, const Mat& wt, int32_t w, int32_t h,
                    int32_t pad, int32_t sentinel, int32_t y0, int32_t y1) {
  for (int32_t r = 0; r < h + 2 * pad; ++r) {
    const int32_t y = r - pad;
    const bool written = y >= y0 && y < y1;
    // ExpectedRow may only be asked for rows inside the plane; in the pad rows y is negative or at
    // least h, and it would read outside v and wt.
    const std::vector<int32_t> exp = written ? ExpectedRow(v, wt, y, w, pad, sentinel)
                                             : std::vector<int32_t>(w + 2 * pad, sentinel);
    for (int32_t x = 0; x < w + 2 * pad; ++x)
      ASSERT_EQ(At32(integral, r, x), exp[static_cast<size_t>(x)]) << "row " << r << " col " << x;
  }
}

TEST(BuildWeightedRowIntegrals3, MatchesPixelSums) {
  std::mt19937 rng(kaztest::Seed());
  // Widths below, at and just above a group of eight: 7 is all tail, 16 has no tail, 29 is three
  // groups and 5 pixels.
  for (int32_t w : {1, 7, 8, 9, 16, 29, 131}) {
    for (int32_t pad : {0, 3}) {
      SCOPED_TRACE("width " + std::to_string(w) + ", pad " + std::to_string(pad));
      const int32_t h = 5;
      Mat v(h, w, 0), wt(h, w, 0), s(h + 2 * pad, w + 2 * pad, 4), k(h + 2 * pad, w + 2 * pad, 4);
      Fill(v, rng);
      Fill(wt, rng);
      // Sums here are never negative and stay far below 2^31, so -7 cannot be mistaken for one.
      Set32(s, -7);
      Set32(k, -7);
      // Two bands build the same rows as one call.
      BuildWeightedRowIntegrals3(v, s, k, wt, 0, 2, pad);
      // The second band starts at the row where the first ended. The checks come after both calls,
      // so they also show that it leaves rows 0 and 1 intact.
      BuildWeightedRowIntegrals3(v, s, k, wt, 2, h, pad);
      ExpectIntegral(s, &v, wt, w, h, pad, -7, 0, h);
      ExpectIntegral(k, nullptr, wt, w, h, pad, -7, 0, h);
    }
  }
}

TEST(BuildWeightedRowIntegrals2, MatchesPixelSums) {
  std::mt19937 rng(kaztest::Seed() + 1);
  for (int32_t w : {3, 8, 15, 40}) {
    SCOPED_TRACE("width " + std::to_string(w));
    const int32_t h = 4, pad = 2;
    Mat a(h, w, 0), b(h, w, 0), wt(h, w, 0);
    Mat s0(h + 2 * pad, w + 2 * pad, 4), s1(h + 2 * pad, w + 2 * pad, 4),
        k(h + 2 * pad, w + 2 * pad, 4);
    Fill(a, rng);
    Fill(b, rng);
    Fill(wt, rng);
    for (Mat* m : {&s0, &s1, &k}) Set32(*m, 11);
    // Only rows 1 and 2 of the four are in the band; rows 0 and 3 must still hold 11.
    BuildWeightedRowIntegrals2(a, b, s0, s1, k, wt, 1, 3, pad);
    ExpectIntegral(s0, &a, wt, w, h, pad, 11, 1, 3);
    ExpectIntegral(s1, &b, wt, w, h, pad, 11, 1, 3);
    ExpectIntegral(k, nullptr, wt, w, h, pad, 11, 1, 3);
    // The outputs are not reset, so rows 0 and 3 must now change from 11 to sums while the left
    // pad still holds 11.
    BuildWeightedRowIntegrals2Plane(a, b, s0, s1, k, wt, pad);
    ExpectIntegral(s1, &b, wt, w, h, pad, 11, 0, h);
  }
}

TEST(BuildWeightedRowIntegrals3, EdgeValues) {
  const int32_t w = 37, h = 3, pad = 4;
  Mat v(h, w, 0), wt(h, w, 0), s(h + 2 * pad, w + 2 * pad, 4), k(h + 2 * pad, w + 2 * pad, 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      v.data[y * v.step + x] = 255;
      // Row 1 gets zero weights between two rows of full weight, so a total carried over from row
      // 0 would show.
      wt.data[y * wt.step + x] = y == 1 ? 0 : 255;
    }
  Set32(s, 0);
  Set32(k, 0);
  BuildWeightedRowIntegrals3Plane(v, s, k, wt, pad);
  // These columns are the right pad, which holds the row totals: 65025 x 37 = 2405925 for the
  // products and 255 x 37 = 9435 for the weights.
  for (int32_t x = w + pad; x < w + 2 * pad; ++x) {
    EXPECT_EQ(At32(s, pad, x), 65025 * w);
    EXPECT_EQ(At32(k, pad, x), 255 * w);
    EXPECT_EQ(At32(s, pad + 1, x), 0);  // all-zero weights: all-zero sums, pad included
    EXPECT_EQ(At32(k, pad + 1, x), 0);
  }
  // An empty band writes nothing.
  Set32(s, 5);
  // Both an empty range (2, 2) and a reversed one (2, 1) count as empty.
  BuildWeightedRowIntegrals3(v, s, k, wt, 2, 2, pad);
  BuildWeightedRowIntegrals3(v, s, k, wt, 2, 1, pad);
  for (int32_t r = 0; r < h + 2 * pad; ++r) EXPECT_EQ(At32(s, r, pad), 5);
}

TEST(PrefixBlocks, MatchRunningSums) {
  std::mt19937 rng(kaztest::Seed() + 2);
  std::uniform_int_distribution<int> d(0, 255);
  uint8_t a[8], b[8], w[8], t[8];
  for (int i = 0; i < 8; ++i) a[i] = d(rng), b[i] = d(rng), w[i] = d(rng), t[i] = d(rng);
  int32_t out[8], outW[8], outA[8], outB[8];

  // A nonzero start shows that the incoming total is added to every output; the call then leaves
  // the last sum in it for the next block.
  int32_t total = 1000;
  PrefixSum8(a, &total, out);
  uint32_t s = 1000;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<int32_t>(s += a[i]));
  EXPECT_EQ(total, out[7]);

  total = -5;  // running totals wrap at 32 bits
  PrefixSumProduct8(a, b, &total, out);
  // The same bits as -5, so the reference wraps through zero: a first product of 20 gives 15.
  s = static_cast<uint32_t>(-5);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<int32_t>(s += a[i] * b[i]));

  // Three different starts, so that mixed-up totals would show.
  int32_t tw = 1, ta = 2, tb = 3;
  WeightedPrefix8x2(a, b, w, &tw, &ta, &tb, outW, outA, outB);
  uint32_t sw = 1, sa = 2, sb = 3;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(outW[i], static_cast<int32_t>(sw += w[i]));
    EXPECT_EQ(outA[i], static_cast<int32_t>(sa += a[i] * w[i]));
    EXPECT_EQ(outB[i], static_cast<int32_t>(sb += b[i] * w[i]));
  }
  EXPECT_EQ(tb, outB[7]);

  int32_t tc = 0, ts = 0;
  MaskedWeightedPrefix8(a, t, w, 128, &tc, &ts, outW, outA);
  uint32_t sc = 0, ss = 0;
  for (int i = 0; i < 8; ++i) {
    // The comparison is strict: a test value of 128 adds nothing, 129 adds its weight.
    const uint32_t m = t[i] > 128 ? w[i] : 0;
    EXPECT_EQ(outW[i], static_cast<int32_t>(sc += m));
    EXPECT_EQ(outA[i], static_cast<int32_t>(ss += a[i] * m));
  }
  // Both still hold the totals of the two-plane call and must start again from zero.
  tw = 0, ta = 0;
  WeightedPrefix8(a, w, &tw, &ta, outW, outA);
  EXPECT_EQ(tw, outW[7]);
  EXPECT_EQ(ta, outA[7]);
}

// The depth test at every threshold edge, with depths on both sides of each and flags of 0, 1
// and more; the running totals start anywhere.
TEST(PrefixBlocks, MaskedSumsAtThresholdEdges) {
  const uint8_t values[8] = {255, 7, 0, 128, 200, 255, 1, 99};
  const uint8_t tests[2][8] = {{0, 1, 79, 80, 81, 244, 245, 246},
                               {254, 255, 255, 0, 128, 127, 2, 253}};
  // A flag is a multiplier, not a switch: value 200 with flag 255 adds 255 to the count and 51000
  // to the sum.
  const uint8_t flags[8] = {1, 1, 0, 1, 255, 1, 2, 1};
  // Thresholds outside the byte range must work as plain integers: -300 and -1 let every depth
  // pass, 255 and above none. Cut to a byte, 256 would act as 0.
  for (const int32_t threshold : {-300, -1, 0, 1, 80, 127, 128, 245, 254, 255, 256, 1000}) {
    for (const auto& test : tests) {
      int32_t tc = 17, ts = -3, outC[8], outS[8];
      MaskedWeightedPrefix8(values, test, flags, threshold, &tc, &ts, outC, outS);
      uint32_t c = 17, sum = static_cast<uint32_t>(-3);
      for (int i = 0; i < 8; ++i) {
        // At threshold 80 the first test row passes only 81, 244, 245 and 246. Their flags 255, 1,
        // 2, 1 take the count from 17 to 276, and the sum goes from -3 to 51353.
        const uint32_t m = test[i] > threshold ? flags[i] : 0;
        c += m;
        sum += values[i] * m;
        EXPECT_EQ(outC[i], static_cast<int32_t>(c)) << threshold << " " << i;
        EXPECT_EQ(outS[i], static_cast<int32_t>(sum)) << threshold << " " << i;
      }
      EXPECT_EQ(tc, outC[7]);
      EXPECT_EQ(ts, outS[7]);
    }
  }
}

// The row form: groups of eight up to the last whole one, the totals carried from group to group
// and left after the last; the pixels short of a group untouched.
TEST(PrefixBlocks, MaskedGroupsOfARow) {
  std::mt19937 rng(kaztest::Seed() + 3);
  std::uniform_int_distribution<int> d(0, 255), flag(0, 2);
  for (const int32_t n : {0, 7, 8, 9, 16, 23, 40}) {
    for (const int32_t threshold : {-1, 80, 245, 255}) {
      // One element more than n keeps the arrays non-empty at n = 0 and gives a cell past the row
      // that must stay untouched.
      std::vector<uint8_t> values(n + 1), test(n + 1), flags(n + 1);
      for (int32_t i = 0; i <= n; ++i) values[i] = d(rng), test[i] = d(rng), flags[i] = flag(rng);
      std::vector<int32_t> outC(n + 1, -7), outS(n + 1, -7);
      int32_t tc = 5, ts = 1 << 30;
      const int32_t taken = MaskedWeightedPrefixGroups(values.data(), test.data(), flags.data(),
                                                       threshold, n, &tc, &ts, outC.data(),
                                                       outS.data());
      SCOPED_TRACE(testing::Message() << "n " << n << " threshold " << threshold);
      // Fatal on failure, because taken bounds the indices used below. For n = 23 it is 16.
      ASSERT_EQ(taken, n / 8 * 8);
      uint32_t c = 5, sum = 1u << 30;
      for (int32_t i = 0; i < taken; ++i) {
        const uint32_t m = test[i] > threshold ? flags[i] : 0;
        c += m;
        sum += values[i] * m;
        EXPECT_EQ(outC[i], static_cast<int32_t>(c)) << i;
        EXPECT_EQ(outS[i], static_cast<int32_t>(sum)) << i;
      }
      for (int32_t i = taken; i <= n; ++i) EXPECT_EQ(outC[i] & outS[i], -7) << i;
      // When no whole group fits, as for n = 0 and 7, the totals must come back as they went in, 5
      // and 2^30.
      EXPECT_EQ(tc, static_cast<int32_t>(c));
      EXPECT_EQ(ts, static_cast<int32_t>(sum));
    }
  }
}

}  // namespace
