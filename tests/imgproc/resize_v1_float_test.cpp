// resize_v1_float_test.cpp: float images in the one-float, two-plane, pair, three- and four-float
// layouts: the general bilinear resize, the exact 4x upscale and the exact 1/4 downscale against
// per-sample models (same single-precision steps, so equal bit for bit), row rules, refusals,
// missing memory, and the vector rows against their scalar forms.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::SameFloat;
using kaztest::V1Image;
namespace m = kaztest::v1model;

namespace {

// The common signature of the entries: source, destination, first row and end row. It lets a test
// pick an entry from a table by channel count.
typedef int32_t (*Entry)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);

// ch floats per pixel, width in pixels (the fixed-ratio pair records count floats: pass ch 1 and
// twice the pairs).
V1Image Floats(int ch, int w, int h, int padFloats = 0, uint8_t fill = 0) {
  // Padding is counted in floats so that the row bytes grow by multiples of 4 and later rows stay
  // aligned for float access.
  return V1Image(w, h, 4 * ch * w, h, 0, 0, 4 * padFloats, fill);
}
// Two planes: w x h floats and (w / 2) x (h / 2) float pairs, one stride.
V1Image FloatNv(int w, int h, int padFloats = 0, uint8_t fill = 0) {
  // A row of w / 2 pairs holds w floats, so both planes have 4w bytes per row; plane 1 just has
  // half the rows.
  return V1Image(w, h, 4 * w, h, 4 * w, h / 2, 4 * padFloats, fill);
}

// Channel c of plane p (samples of ch floats) as a function of (x, y).
std::function<float(int, int)> Channel(const V1Image& img, int p, int ch, int c) {
  // The image is captured by reference and must outlive the returned function.
  return [&img, p, ch, c](int x, int y) { return img.rowF(p, y)[ch * x + c]; };
}

void ExpectBilinear(const V1Image& src, const V1Image& dst, int p, int ch, int row0, int row1) {
  // Row bytes divided by 4 and by ch give pixels, so the same check serves a pair plane, where the
  // width in pixels is half that of plane 0. The rows are rows of plane p.
  const int sw = src.rowBytes(p) / 4 / ch, sh = src.rows(p), dw = dst.rowBytes(p) / 4 / ch;
  const int dh = dst.rows(p);
  for (int c = 0; c < ch; ++c) {
    const auto s = Channel(src, p, ch, c);
    // The ratio comes from the full plane sizes and not from the row range, so a strip has to
    // produce the same values as a whole call.
    for (int y = row0; y < row1; ++y)
      for (int x = 0; x < dw; ++x)
        ASSERT_TRUE(SameFloat(dst.rowF(p, y)[ch * x + c], m::BilinearF(s, sw, sh, dw, dh, x, y)))
            << "plane " << p << " pixel " << x << " channel " << c << " row " << y << ": "
            << dst.rowF(p, y)[ch * x + c] << " vs " << m::BilinearF(s, sw, sh, dw, dh, x, y);
  }
}

void Expect4x(const V1Image& src, const V1Image& dst, int p, int ch, int row0, int row1) {
  // W counts pixels of ch floats, whatever the image's own width field counts; this lets the pair
  // images below use a width in floats.
  const int W = src.rowBytes(p) / 4 / ch, H = src.rows(p);
  for (int c = 0; c < ch; ++c) {
    const auto s = Channel(src, p, ch, c);
    for (int y = row0; y < row1; ++y)
      for (int j = 0; j < 4 * W; ++j)
        ASSERT_TRUE(SameFloat(dst.rowF(p, y)[ch * j + c], m::Up4F(s, W, H, j, y)))
            << "plane " << p << " pixel " << j << " channel " << c << " row " << y;
  }
}

// (t[l] + t[r]) + (b[l] + b[r]) times 0.25 with l = 4x + first; the pair kernel clamps its lower
// row to the last.
void ExpectQuarter(const V1Image& src, const V1Image& dst, int p, int ch, int first, int row0,
                   int row1, bool clampRow) {
  // Floats per row, then pixels, then groups of four, each division rounding down: 35 one-float
  // pixels give 8 outputs.
  const int H = src.rows(p), n = src.rowBytes(p) / 4 / ch / 4;
  for (int y = row0; y < row1; ++y) {
    const float* t = src.rowF(p, 4 * y + 1);
    // The clamp changes the row only where 4y + 2 is past the last one; otherwise both settings
    // read the same two rows.
    const float* b = src.rowF(p, clampRow ? std::min(4 * y + 2, H - 1) : 4 * y + 2);
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < ch; ++c) {
        const int l = (4 * x + first) * ch + c, r = l + ch;
        // The grouping is part of the expected result: float addition is not associative, so
        // summing the four values in another order could change the last bit.
        ASSERT_TRUE(SameFloat(dst.rowF(p, y)[ch * x + c], ((t[l] + t[r]) + (b[l] + b[r])) * 0.25f))
            << "plane " << p << " pixel " << x << " channel " << c << " row " << y;
      }
  }
}

struct Size {
  int sw, sh, dw, dh;
};
// The sizes shrink both ways, enlarge both ways, keep the size, and mix the two, as 6 x 6 to 66 x
// 2 does. Just the 17 x 9 entry has odd sides.
const Size kSizes[] = {{40, 30, 24, 18}, {12, 10, 38, 26}, {17, 9, 17, 9}, {2, 6, 14, 4},
                       {30, 2, 6, 14},   {64, 8, 10, 16},  {6, 6, 66, 2}};

}  // namespace

TEST(kazResizeF4Rows, MatchesTheModelForEveryLayout) {
  // Indexed by ch - 1. The slot for two floats is null, and the loop skips it, because pairs
  // accept only even sides and are tested separately below.
  const Entry entries[] = {kazResizeF1Rows, nullptr, kazResizeF3Rows, kazResizeF4Rows};
  for (int ch : {1, 3, 4}) {
    for (const Size& s : kSizes) {
      SCOPED_TRACE(testing::Message() << "ch " << ch << " " << s.sw << "x" << s.sh << " -> " << s.dw
                                      << "x" << s.dh);
      V1Image src = Floats(ch, s.sw, s.sh, 1), dst = Floats(ch, s.dw, s.dh, 3, 0xEE);
      src.RandomFloats(kaztest::Seed() + s.sw + ch);
      ASSERT_EQ(entries[ch - 1](src.img(), dst.img(), 0, s.dh), 0);
      ExpectBilinear(src, dst, 0, ch, 0, s.dh);
    }
  }
  for (const Size& s : kSizes) {  // pairs and two planes: all sides even
    if (s.sw % 2 || s.sh % 2 || s.dw % 2 || s.dh % 2) continue;
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    // For this entry the width counts pairs, unlike the fixed-ratio pair entries, where it counts
    // floats.
    V1Image src = Floats(2, s.sw, s.sh, 2), dst = Floats(2, s.dw, s.dh, 1, 0xEE);
    src.RandomFloats(kaztest::Seed() + 3 * s.sw);
    ASSERT_EQ(kazResizeF2Rows(src.img(), dst.img(), 0, s.dh), 0);
    ExpectBilinear(src, dst, 0, 2, 0, s.dh);
    V1Image nsrc = FloatNv(s.sw, s.sh, 1), ndst = FloatNv(s.dw, s.dh, 2, 0xEE);
    nsrc.RandomFloats(kaztest::Seed() + 5 * s.sw);
    ASSERT_EQ(kazResizeFNVRows(nsrc.img(), ndst.img(), 0, s.dh), 0);
    ExpectBilinear(nsrc, ndst, 0, 1, 0, s.dh);
    // Plane 1 has its own ratio, taken from its half-size source and destination, and is checked
    // over its own dh / 2 rows.
    ExpectBilinear(nsrc, ndst, 1, 2, 0, s.dh / 2);
  }
}

TEST(kazResizeF1Rows, WorkedCases) {
  // Equal sizes copy; halving is the mean of each 2 x 2 block.
  V1Image src = Floats(1, 14, 8, 1), same = Floats(1, 14, 8), half = Floats(1, 7, 4);
  src.RandomFloats(kaztest::Seed());
  // At equal sizes each destination centre falls on a source centre, so the neighbour has weight 0
  // and the values pass through unchanged.
  ASSERT_EQ(kazResizeF1Rows(src.img(), same.img(), 0, 8), 0);
  EXPECT_TRUE(same.SamePixels(src));
  ASSERT_EQ(kazResizeF1Rows(src.img(), half.img(), 0, 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) {
      const float* a = src.rowF(0, 2 * y);
      const float* b = src.rowF(0, 2 * y + 1);
      // Pixel 3 maps to (3 + 0.5) * 2 - 0.5 = 6.5, halfway between pixels 6 and 7. The horizontal
      // step comes first and the vertical blend second, in the order that the exact comparison
      // needs.
      const float h0 = a[2 * x] * 0.5f + a[2 * x + 1] * 0.5f, h1 = b[2 * x] * 0.5f + b[2 * x + 1] * 0.5f;
      EXPECT_EQ(half.rowF(0, y)[x], h0 * 0.5f + h1 * 0.5f);
    }
  // Enlarging: the outer columns copy the outer source columns, the outer rows interpolate the
  // outer source rows alone.
  V1Image small = Floats(3, 3, 3), big = Floats(3, 11, 9);
  small.RandomFloats(kaztest::Seed() + 1);
  // Pixel 0 maps to 0.5 * 3 / 11 - 0.5, about -0.36, which is left of the first source centre and
  // therefore takes that pixel alone.
  ASSERT_EQ(kazResizeF3Rows(small.img(), big.img(), 0, 9), 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(big.rowF(0, 0)[c], small.rowF(0, 0)[c]);
    // Float 30 begins pixel 10, the last of 11, and float 6 begins pixel 2, the last of 3.
    EXPECT_EQ(big.rowF(0, 0)[30 + c], small.rowF(0, 0)[6 + c]);
    EXPECT_EQ(big.rowF(0, 8)[c], small.rowF(0, 2)[c]);
  }
}

TEST(kazResizeFNVRows, WholeHeightWritesEveryRow) {
  // A destination 10 rows high: every row of both planes, not only those below a multiple of 4.
  V1Image src = FloatNv(8, 12), dst = FloatNv(6, 10, 0, 0xEE);
  src.RandomFloats(kaztest::Seed());
  ASSERT_EQ(kazResizeFNVRows(src.img(), dst.img(), 0, 10), 0);
  EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(0, 10));
  EXPECT_EQ(dst.RowsTouched(1, 0xEE), kaztest::Rows(0, 5));
  ExpectBilinear(src, dst, 0, 1, 0, 10);
  ExpectBilinear(src, dst, 1, 2, 0, 5);
  // Strips round to even rows and tile.
  V1Image strips = FloatNv(6, 10, 0, 0xEE);
  // The ranges are 0 to 3, 3 to 7 and 7 to 10. A row of plane 1 stands for two rows of plane 0, so
  // odd cuts must be rounded; both neighbours round their common cut alike, which leaves no gap.
  for (int k : {0, 3, 7})
    ASSERT_EQ(kazResizeFNVRows(src.img(), strips.img(), k, k == 0 ? 3 : k == 3 ? 7 : 10), 0);
  EXPECT_TRUE(strips.SamePixels(dst));
  V1Image pairs = Floats(2, 8, 12), pdst = Floats(2, 6, 10, 0, 0xEE);
  pairs.RandomFloats(kaztest::Seed() + 1);
  ASSERT_EQ(kazResizeF2Rows(pairs.img(), pdst.img(), 0, 10), 0);
  EXPECT_EQ(pdst.RowsTouched(0, 0xEE), kaztest::Rows(0, 10));
  ExpectBilinear(pairs, pdst, 0, 2, 0, 10);
}

TEST(kazResizeF3Rows, RowRangesWriteExactlyTheirRows) {
  V1Image src = Floats(3, 9, 11);
  src.RandomFloats(kaztest::Seed());
  V1Image whole = Floats(3, 13, 15);
  ASSERT_EQ(kazResizeF3Rows(src.img(), whole.img(), 0, 15), 0);
  // First row alone, a middle piece, a long piece, last row alone and an empty range. With a
  // single plane there is no pair row to respect, so odd bounds are kept as given.
  for (const auto& r : {std::pair<int, int>{0, 1}, {2, 5}, {5, 14}, {14, 15}, {6, 6}}) {
    SCOPED_TRACE(testing::Message() << r.first << ".." << r.second);
    V1Image dst = Floats(3, 13, 15, 1, 0xEE);
    ASSERT_EQ(kazResizeF3Rows(src.img(), dst.img(), r.first, r.second), 0);
    EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(r.first, r.second));
    // Equality with the full call shows that vertical positions count from the top of the image
    // and not from the start of the range.
    for (int y = r.first; y < r.second; ++y) EXPECT_TRUE(dst.RowEquals(0, y, whole)) << y;
  }
}

TEST(kazResizeFNVRows, RefusalsAndMissingMemory) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh;
    bool nullDstPlane1;
  };
  // The sizes of the third case are valid, so the cleared plane pointer is the sole reason to
  // refuse it.
  const Case cases[] = {{"odd source width", 9, 8, 4, 4, false},
                        {"odd destination height", 8, 8, 4, 5, false},
                        {"destination without plane 1", 8, 8, 4, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V1Image src = FloatNv(c.sw, c.sh), dst = FloatNv(c.dw, c.dh, 0, 0xEE);
    // The pointer is cleared in the image record after the planes were built. Plane 1 is then left
    // out of the untouched check below, while plane 0 must still be unwritten.
    if (c.nullDstPlane1) dst.img()->data[1] = nullptr;
    EXPECT_EQ(kazResizeFNVRows(src.img(), dst.img(), 0, c.dh), 3);
    EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
    if (!c.nullDstPlane1) {
      EXPECT_TRUE(dst.RowsTouched(1, 0xEE).empty());
    }
  }
  V1Image odd = Floats(2, 7, 8), pairDst = Floats(2, 4, 4, 0, 0xEE), dst = Floats(1, 4, 4, 0, 0xEE);
  EXPECT_EQ(kazResizeF2Rows(odd.img(), pairDst.img(), 0, 4), 3);
  EXPECT_TRUE(pairDst.RowsTouched(0, 0xEE).empty());
  V1Image src = Floats(1, 8, 8);
  // A copy of the record, so that moving its pointer and width leaves src itself usable for the
  // calls that follow.
  KAZ_IMAGE misaligned = *src.img();
  misaligned.data[0] += 1;
  // One byte of offset and 7 floats end at byte 29 of a 32-byte row. The read would stay inside
  // the row, which leaves the misaligned address as the fault being tested.
  misaligned.width = 7;
  EXPECT_EQ(kazResizeF1Rows(&misaligned, dst.img(), 0, 4), 3);
  EXPECT_EQ(kazResizeF1Rows(src.img(), dst.img(), 0, 5), 3);
  EXPECT_EQ(kazResizeF4Rows(nullptr, dst.img(), 0, 4), 3);
  // An empty range inside the image is accepted; the check after it confirms that none of these
  // calls wrote to dst.
  EXPECT_EQ(kazResizeF1Rows(src.img(), dst.img(), 3, 3), 0);
  EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
  for (int nth = 1; nth <= 3; ++nth) {  // offsets, weights, row buffers
    SCOPED_TRACE(nth);
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    // Armed right before the call, after the images and the captures exist, so that the count
    // applies to the allocations of the resize. nth runs over its three blocks in turn.
    kazAllocFailNth(nth);
    const int ret = kazResizeF1Rows(src.img(), dst.img(), 0, 4);
    // Disarmed at once, before the output is collected and checked, so that a later allocation
    // cannot fail by accident.
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    // An untouched destination means that all three blocks are obtained before the first row is
    // written.
    EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
    kaztest::ExpectMissingBlockLine(log, out);
  }
}

TEST(kazUpscale4xF1Rows, WorkedValuesAndModel) {
  const Entry entries[] = {kazUpscale4xF1Rows, nullptr, kazUpscale4xF3Rows, kazUpscale4xF4Rows};
  for (int ch : {1, 3, 4}) {
    SCOPED_TRACE(ch);
    V1Image one = Floats(ch, 1, 1), sixteen = Floats(ch, 4, 4);
    // Each channel gets its own value, 0.3, 1.3 and so on, so a channel taken from the wrong
    // offset would be noticed even in a constant image.
    for (int c = 0; c < ch; ++c) one.rowF(0, 0)[c] = 0.3f + float(c);
    ASSERT_EQ(entries[ch - 1](one.img(), sixteen.img(), 0, 4), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < ch; ++c) ASSERT_EQ(sixteen.rowF(0, y)[ch * x + c], one.rowF(0, 0)[c]);
    for (int w : {1, 2, 3, 5, 9}) {
      SCOPED_TRACE(w);
      V1Image src = Floats(ch, w, 4, 1), dst = Floats(ch, 4 * w, 16, 2, 0xEE);
      // Four source rows give interior rows at all four vertical phases, together with the copied
      // rows at the top and the bottom.
      src.RandomFloats(kaztest::Seed() + w + ch);
      ASSERT_EQ(entries[ch - 1](src.img(), dst.img(), 0, 16), 0);
      Expect4x(src, dst, 0, ch, 0, 16);
    }
  }
  // Row 2 of column 0 is 0.875 S[0][0] + 0.125 S[1][0]; pixel 2 of row 0 is
  // S[0][0] + 0.125 (S[0][1] - S[0][0]).
  V1Image src = Floats(1, 3, 3), dst = Floats(1, 12, 12);
  src.RandomFloats(kaztest::Seed());
  ASSERT_EQ(kazUpscale4xF1Rows(src.img(), dst.img(), 0, 12), 0);
  const float s00 = src.rowF(0, 0)[0], s01 = src.rowF(0, 0)[1], s10 = src.rowF(0, 1)[0];
  // The vertical blend is a sum of two products, while the horizontal one below adds a weighted
  // difference to the left value. The two forms can round differently, so a change from one to the
  // other would break the exact match.
  EXPECT_EQ(dst.rowF(0, 2)[0], s00 * 0.875f + s10 * 0.125f);
  EXPECT_EQ(dst.rowF(0, 0)[2], s00 + 0.125f * (s01 - s00));
}

TEST(kazUpscale4xFNVRows, TwoPlanesAndPairs) {
  for (int w : {2, 6, 10}) {
    SCOPED_TRACE(w);
    V1Image src = FloatNv(w, 6, 1), dst = FloatNv(4 * w, 24, 2, 0xEE);
    src.RandomFloats(kaztest::Seed() + w);
    ASSERT_EQ(kazUpscale4xFNVRows(src.img(), dst.img(), 0, 24), 0);
    // The rows follow each plane: 6 source rows give 24 in plane 0, and the 3 rows of pairs give
    // 12 in plane 1.
    Expect4x(src, dst, 0, 1, 0, 24);
    Expect4x(src, dst, 1, 2, 0, 12);
    // w floats hold w / 2 pairs, so the image is built with one channel and checked with two; w =
    // 2 is a single pair, which has no horizontal neighbour.
    V1Image pairs = Floats(1, w, 6), pdst = Floats(1, 4 * w, 24, 1, 0xEE);
    pairs.RandomFloats(kaztest::Seed() + 2 * w);
    ASSERT_EQ(kazUpscale4xF2Rows(pairs.img(), pdst.img(), 0, 24), 0);
    Expect4x(pairs, pdst, 0, 2, 0, 24);
  }
}

TEST(kazUpscale4xF3Rows, SplitsEqualOneCall) {
  V1Image src = Floats(3, 5, 4);
  src.RandomFloats(kaztest::Seed());
  V1Image whole = Floats(3, 20, 16), strips = Floats(3, 20, 16, 0, 0xEE);
  ASSERT_EQ(kazUpscale4xF3Rows(src.img(), whole.img(), 0, 16), 0);
  // The ranges are 0 to 1, 1 to 3, 3 to 10 and 10 to 16. This entry takes any bounds as they are,
  // so cuts inside a group of four rows must still tile.
  for (int k : {0, 1, 3, 10}) ASSERT_EQ(kazUpscale4xF3Rows(src.img(), strips.img(), k, k == 10 ? 16 : k == 0 ? 1 : k == 1 ? 3 : 10), 0);
  EXPECT_TRUE(strips.SamePixels(whole));
  // The two-plane entry lowers its bounds to multiples of 4: strips cut there tile.
  V1Image nsrc = FloatNv(4, 4), nwhole = FloatNv(16, 16), nstrips = FloatNv(16, 16, 0, 0xEE);
  nsrc.RandomFloats(kaztest::Seed() + 1);
  ASSERT_EQ(kazUpscale4xFNVRows(nsrc.img(), nwhole.img(), 0, 16), 0);
  // The bound 6 is lowered to 4, so rows 4 and 5 are left to the next call, whose start of 6 is
  // lowered to 4 as well.
  ASSERT_EQ(kazUpscale4xFNVRows(nsrc.img(), nstrips.img(), 0, 6), 0);
  EXPECT_EQ(nstrips.RowsTouched(0, 0xEE), kaztest::Rows(0, 4));
  ASSERT_EQ(kazUpscale4xFNVRows(nsrc.img(), nstrips.img(), 6, 16), 0);
  EXPECT_TRUE(nstrips.SamePixels(nwhole));
}

TEST(kazUpscale4xFNVRows, Refusals) {
  V1Image odd = FloatNv(3, 4), dst = FloatNv(12, 16, 0, 0xEE);
  odd.img()->width = 3;
  EXPECT_EQ(kazUpscale4xFNVRows(odd.img(), dst.img(), 0, 16), 3);
  // The source needs 16 destination rows. 14 is even and so has a valid pair plane, which leaves
  // the ratio as the reason for the refusal.
  V1Image src = FloatNv(4, 4), wrong = FloatNv(16, 14, 0, 0xEE);
  EXPECT_EQ(kazUpscale4xFNVRows(src.img(), wrong.img(), 0, 14), 3);
  V1Image f1 = Floats(1, 4, 4), f1wrong = Floats(1, 15, 16, 0, 0xEE);
  EXPECT_EQ(kazUpscale4xF1Rows(f1.img(), f1wrong.img(), 0, 16), 3);
  EXPECT_EQ(kazUpscale4xF4Rows(nullptr, f1wrong.img(), 0, 16), 3);
  // Three floats are one and a half pairs.
  V1Image oddPairs = Floats(1, 3, 4);
  EXPECT_EQ(kazUpscale4xF2Rows(oddPairs.img(), f1wrong.img(), 0, 16), 3);
  EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(wrong.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(f1wrong.RowsTouched(0, 0xEE).empty());
}

TEST(kazDownscale4xF1Rows, WorkedValuesAndModel) {
  // A 4 x 4 one-float source gives the mean of (1, 1), (2, 1), (1, 2), (2, 2); three floats take
  // pixels (0, 1), (1, 1), (0, 2), (1, 2).
  V1Image s1 = Floats(1, 4, 4), d1 = Floats(1, 1, 1);
  s1.RandomFloats(kaztest::Seed());
  ASSERT_EQ(kazDownscale4xF1Rows(s1.img(), d1.img(), 0, 1), 0);
  EXPECT_EQ(d1.rowF(0, 0)[0],
            ((s1.rowF(0, 1)[1] + s1.rowF(0, 1)[2]) + (s1.rowF(0, 2)[1] + s1.rowF(0, 2)[2])) * 0.25f);
  V1Image s3 = Floats(3, 4, 4), d3 = Floats(3, 1, 1);
  s3.RandomFloats(kaztest::Seed() + 1);
  ASSERT_EQ(kazDownscale4xF3Rows(s3.img(), d3.img(), 0, 1), 0);
  // Channel 1 of pixels 0 and 1 lies at floats 1 and 4. The pixel pair starts at column 0 here,
  // while the one-float layout above starts at column 1.
  EXPECT_EQ(d3.rowF(0, 0)[1],
            ((s3.rowF(0, 1)[1] + s3.rowF(0, 1)[4]) + (s3.rowF(0, 2)[1] + s3.rowF(0, 2)[4])) * 0.25f);
  const Entry entries[] = {kazDownscale4xF1Rows, nullptr, kazDownscale4xF3Rows, kazDownscale4xF4Rows};
  for (int ch : {1, 3, 4}) {
    for (int w : {4, 7, 8, 15, 16, 17, 35, 64}) {
      SCOPED_TRACE(testing::Message() << "ch " << ch << " width " << w);
      // Widths such as 7, 15 and 35 leave up to three source columns over; they must not add an
      // output or disturb the last one.
      V1Image src = Floats(ch, w, 12, 1), dst = Floats(ch, w / 4, 3, 2, 0xEE);
      src.RandomFloats(kaztest::Seed() + w + ch);
      ASSERT_EQ(entries[ch - 1](src.img(), dst.img(), 0, 3), 0);
      // The starting column belongs to the layout: 1 for single floats, 0 for three and four
      // floats.
      ExpectQuarter(src, dst, 0, ch, ch == 1 ? 1 : 0, 0, 3, false);
    }
  }
}

TEST(kazDownscale4xFNVRows, TwoPlanesAndPairs) {
  for (int w : {8, 16, 40, 72}) {
    SCOPED_TRACE(w);
    // 48 rows keep both planes exact: plane 0 goes from 48 to 12 rows and plane 1 from 24 to 6.
    V1Image src = FloatNv(w, 48, 1), dst = FloatNv(w / 4, 12, 2, 0xEE);
    src.RandomFloats(kaztest::Seed() + w);
    ASSERT_EQ(kazDownscale4xFNVRows(src.img(), dst.img(), 0, 12), 0);
    ExpectQuarter(src, dst, 0, 1, 1, 0, 12, false);
    ExpectQuarter(src, dst, 1, 2, 1, 0, 6, true);  // srcW / 8 x srcH / 8 pairs
    // w / 8 pairs take 2 * (w / 8) floats: a row of 40 floats is 20 pairs and gives 5 pairs, or 10
    // floats.
    V1Image pairs = Floats(1, w, 16), pdst = Floats(1, 2 * (w / 8), 4, 1, 0xEE);
    pairs.RandomFloats(kaztest::Seed() + 3 * w);
    ASSERT_EQ(kazDownscale4xF2Rows(pairs.img(), pdst.img(), 0, 4), 0);
    ExpectQuarter(pairs, pdst, 0, 2, 1, 0, 4, true);
  }
  V1Image src = FloatNv(16, 16), odd = FloatNv(4, 4, 0, 0xEE);
  odd.img()->height = 3;
  EXPECT_EQ(kazDownscale4xFNVRows(src.img(), odd.img(), 0, 3), 3);
  // 16 floats are 8 pairs and need a destination of 2 pairs, or 4 floats; 6 floats would be a pair
  // too many.
  V1Image pairs = Floats(1, 16, 16), wrong = Floats(1, 6, 4, 0, 0xEE);
  EXPECT_EQ(kazDownscale4xF2Rows(pairs.img(), wrong.img(), 0, 4), 3);
  V1Image f1 = Floats(1, 16, 16), f1wrong = Floats(1, 4, 5, 0, 0xEE);
  EXPECT_EQ(kazDownscale4xF1Rows(f1.img(), f1wrong.img(), 0, 5), 3);
  EXPECT_TRUE(odd.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(wrong.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(f1wrong.RowsTouched(0, 0xEE).empty());
}

TEST(kazFloatRows, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  const float inf = std::numeric_limits<float>::infinity();
  for (int ch = 1; ch <= 4; ++ch) {
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 13}) {
      SCOPED_TRACE(testing::Message() << "ch " << ch << " n " << n);
      const int srcW = 20;
      std::vector<float> src(ch * srcW * 4), src2(ch * srcW * 4);
      for (auto& v : src) v = d(rng);
      for (auto& v : src2) v = d(rng);
      // Subtracting equal infinities or multiplying one by 0 gives NaN, so the two forms agree
      // here only if they do the same operations. The two infinities are put on different pixels,
      // 0 and 1.
      src[0] = inf;  // non-finite values go the same way through both forms
      src2[ch] = -inf;
      std::vector<uint16_t> x0(n), x1(n);
      std::vector<float> w(n);
      for (int i = 0; i < n; ++i) {
        // The tables hold float offsets, already multiplied by ch, and not pixel numbers. Drawing
        // x0 and x1 independently means that a row function may not assume that x1 is the next
        // pixel.
        x0[i] = uint16_t(ch * (rng() % srcW));
        x1[i] = uint16_t(ch * (rng() % srcW));
        w[i] = float(rng() % 1000) / 1000.0f;
      }
      // Compares element by element with SameFloat, since operator == on the vectors would report
      // two NaN results as different.
      auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
          if (!SameFloat(a[i], b[i])) return false;
        return true;
      };
      // Throughout this test the two outputs start as 1 and 2, so an element that one form leaves
      // unwritten cannot pass as equal.
      std::vector<float> a(ch * n, 1), b(ch * n, 2);
      kazBilinearRowF(ch, src.data(), a.data(), n, x0.data(), x1.data(), w.data());
      ref::kazBilinearRowF(ch, src.data(), b.data(), n, x0.data(), x1.data(), w.data());
      EXPECT_TRUE(same(a, b)) << "horizontal";
      std::vector<float> e(ch * n, 1), f(ch * n, 2);
      // The blend knows nothing of pixels: it takes a count of floats, so ch * n covers the row
      // for any layout.
      kazBlendRowsF(src.data(), src2.data(), e.data(), ch * n, 0.37f);
      ref::kazBlendRowsF(src.data(), src2.data(), f.data(), ch * n, 0.37f);
      EXPECT_TRUE(same(e, f)) << "blend";
      std::vector<float> u1(4 * n * ch, 1), u2(4 * n * ch, 2);
      // 0.625 is 5/8, one of the vertical weights of the 4x upscale. The output has four pixels
      // for each of the n source pixels.
      kazUpscale4xFRow(ch, src.data(), src2.data(), 0.625f, u1.data(), n);
      ref::kazUpscale4xFRow(ch, src.data(), src2.data(), 0.625f, u2.data(), n);
      EXPECT_TRUE(same(u1, u2)) << "4x";
      // At most 20 / 4 - 1 = 4 outputs. With first = 1 the last of them reads pixels 13 and 14,
      // well inside a row of 20.
      const int quarter = std::min(n, srcW / 4 - 1);
      // Both starting columns are tried with each channel count, including pairings that the image
      // entries above do not use.
      for (int first : {0, 1}) {
        std::vector<float> q1(ch * quarter, 1), q2(ch * quarter, 2);
        kazDownscale4xFRow(ch, first, src.data(), src2.data(), q1.data(), quarter);
        ref::kazDownscale4xFRow(ch, first, src.data(), src2.data(), q2.data(), quarter);
        EXPECT_TRUE(same(q1, q2)) << "1/4 first " << first;
      }
    }
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's float INTER_LINEAR uses the same centre-aligned mapping with float weights but a ratio
// kept in double; the single-precision ratio here moves a sample position by up to about 2e-6 of
// a pixel at these widths, which with neighbours up to 8 apart changes a value by up to 2e-5.
TEST(kazResizeF1Rows, CloseToOpenCV) {
  struct Case {
    int sw, sh, dw, dh;
    Entry entry;
  };
  // The two exact ratios can share this check because bilinear sampling gives the same positions:
  // (x + 0.5) * 4 - 0.5 is 4x + 1.5, the midpoint of columns 1 and 2, and for 4x destination pixel
  // 2 maps to 2.5 / 4 - 0.5 = 0.125.
  const Case cases[] = {{37, 29, 61, 17, kazResizeF1Rows},
                        {20, 12, 80, 48, kazUpscale4xF1Rows},
                        {64, 40, 16, 10, kazDownscale4xF1Rows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    V1Image src = Floats(1, c.sw, c.sh), dst = Floats(1, c.dw, c.dh);
    src.RandomFloats(kaztest::Seed() + c.dw);
    ASSERT_EQ(c.entry(src.img(), dst.img(), 0, c.dh), 0);
    // The matrix is a view of the source, rows before columns; cv::resize allocates out itself.
    cv::Mat in(c.sh, c.sw, CV_32F, src.img()->data[0], src.img()->stride[0]), out;
    cv::resize(in, out, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        ASSERT_NEAR(dst.rowF(0, y)[x], out.at<float>(y, x), 4e-5f) << x << "," << y;
  }
}
#endif
