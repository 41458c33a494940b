// resize_v1_fixed_test.cpp: the exact-ratio resamplers of grey, chroma and two-plane images: the
// 5x upscale and its two row drivers, the 4x upscale and the 1/4 downscale, their row rules, strips,
// refusals, and the vector blocks against their scalar forms.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::V1Image;
namespace m = kaztest::v1model;

namespace {

// One plane of one byte per pixel. The constructor takes the image size, then row bytes and row
// count of plane 0 and of plane 1, then the pad bytes per row and the fill; zeros leave plane 1
// out.
V1Image Grey(int w, int h, int pad = 0, uint8_t fill = 0) { return V1Image(w, h, w, h, 0, 0, pad, fill); }
// Plane 1 has the same row bytes as plane 0 because w / 2 pairs of two bytes take w bytes, and
// half the rows. An odd h rounds its row count down, which the refusal cases use.
V1Image Nv(int w, int h, int pad = 0, uint8_t fill = 0) { return V1Image(w, h, w, h, w, h / 2, pad, fill); }

// ---- 5x ----

// Rows that the driver hands to whole blocks for the range [row0, row1).
struct BlockRows {
  // A half-open range. A start at or past end means that no whole block fits, and Has then answers
  // false for any row.
  int start, end;
  bool Has(int y) const { return start < end && y >= start && y < end; }
};
BlockRows FirstDriverBlocks(int row0, int row1) {
  // Blocks of five rows start at 2 + 5k, so row0 is rounded up to the next such row. For [9, 23)
  // this gives 2 + 5 * ((7 + 4) / 5) = 12.
  const int start = 2 + 5 * ((std::max(row0 - 2, 0) + 4) / 5);
  // The end is the largest 2 + 5k not above row1: 23 gives 22, 45 gives 42, and 5 gives 2, which
  // leaves no block at all.
  const int end = row1 < 6 ? 2 : 2 + 5 * ((row1 - 6 + 4) / 5);
  return {start, end};
}
// This driver's blocks start at multiples of 5: row0 is rounded up and row1 down, so [3, 14) has
// the single block [5, 10) and a full height has no rows outside blocks.
BlockRows AlignedDriverBlocks(int row0, int row1) { return {5 * ((row0 + 4) / 5), 5 * (row1 / 5)}; }

// The end of the 40-column vector blocks of a row.
int VectorEnd(int dstW) {
  // Blocks begin at column 2 because columns 0 and 1 are copies of the left edge. Another block is
  // taken while at least 80 columns remain from start, so 85 columns end at 42, 125 at 82 and 200
  // at 122.
  int start = 2;
  if (dstW >= 82)
    while (start < dstW - 79) start += 40;
  return start;
}

// The rows are absolute destination rows, and blocks must be computed from the same range as the
// call under test, since block membership depends on where that call began and ended.
void Expect5x(const V1Image& src, const V1Image& dst, int row0, int row1, const BlockRows& blocks) {
  const int W = src.rowBytes(0), H = src.rows(0), dw = dst.rowBytes(0), vend = VectorEnd(dw);
  auto s = [&](int x, int y) { return int(src.row(0, y)[x]); };
  for (int y = row0; y < row1; ++y)
    for (int j = 0; j < dw; ++j) {
      // Rounding depends on the path a pixel takes: the flag is set only inside a whole block of
      // rows and inside the vector columns. Columns 0 and 1, the columns from vend on and the
      // leftover rows are compared with the other form of the model.
      const bool eightBit = blocks.Has(y) && j >= 2 && j < vend;
      ASSERT_EQ(dst.row(0, y)[j], m::Up5(s, W, H, j, y, eightBit))
          << "column " << j << " row " << y << (eightBit ? " (vector block)" : "");
    }
}

// Calls the second driver straight on the plane. The arguments are not symmetric: the source is
// passed from its first row with height before stride and width, the destination from row row0 on
// with width before stride.
int Upscale5xAligned(const V1Image& src, V1Image& dst, int row0, int row1) {
  const KAZ_IMAGE& s = *src.img();
  KAZ_IMAGE& d = *dst.img();
  // The destination pointer is advanced to row0 here, while the source pointer is not. The 64-bit
  // product keeps row times stride from overflowing an int.
  return kazUpscale5xGrayPlaneRowsAligned(s.data[0], s.height, s.stride[0], s.width,
                                          d.data[0] + int64_t(row0) * d.stride[0], d.width,
                                          d.stride[0], row0, row1);
}

// ---- 4x and 1/4 ----

// Plane p of dst against the 4x model, samples of ch bytes, rows [row0, row1).
void Expect4x(const V1Image& src, const V1Image& dst, int p, int ch, int row0, int row1) {
  // W and H are those of plane p, so row0 and row1 count rows of that plane: the pair plane of a
  // 24-row image is checked over rows 0 to 11.
  const int W = src.rowBytes(p) / ch, H = src.rows(p);
  for (int c = 0; c < ch; ++c) {
    // The model sees one channel at a time, as a grey plane of W samples, so a blend of the two
    // bytes of a pair would show as a mismatch.
    auto s = [&](int x, int y) { return int(src.row(p, y)[ch * x + c]); };
    for (int y = row0; y < row1; ++y)
      for (int j = 0; j < 4 * W; ++j)
        ASSERT_EQ(dst.row(p, y)[ch * j + c], m::Up4(s, W, H, j, y))
            << "plane " << p << " sample " << j << " channel " << c << " row " << y;
  }
}

// Plane p of dst against the 1/4 model with columns 4x + first, 4x + first + 1.
void ExpectQuarter(const V1Image& src, const V1Image& dst, int p, int ch, int first, int row0,
                   int row1) {
  // The divisions round down, so columns left over after the last group of four are not expected
  // anywhere: 35 grey columns give 8 outputs and the last three are ignored.
  const int H = src.rows(p), n = src.rowBytes(p) / ch / 4;
  for (int y = row0; y < row1; ++y) {
    const uint8_t* t = src.row(p, 4 * y + 1);
    // The clamp acts only when the plane ends right after row 4y + 1. With 6 rows and y = 1 both t
    // and b are row 5, so that row counts twice.
    const uint8_t* b = src.row(p, std::min(4 * y + 2, H - 1));
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < ch; ++c) {
        // l and r are the same channel of two adjacent samples. With ch = 2, first = 1, x = 1 and
        // c = 1, l is 5 * 2 + 1 = 11 and r is 13.
        const int l = (4 * x + first) * ch + c, r = l + ch;
        ASSERT_EQ(dst.row(p, y)[x * ch + c], (t[l] + t[r] + b[l] + b[r]) >> 2)
            << "plane " << p << " sample " << x << " channel " << c << " row " << y;
      }
  }
}

}  // namespace

TEST(kazUpscale5xGrayRows, OnePixelGivesTwentyFiveCopies) {
  V1Image src = Grey(1, 1), dst = Grey(5, 5);
  // With one source pixel all neighbours clamp to it, and the two weights add up to 256, so
  // rounding cannot move the value: (173 * 256 + 128) >> 8 is 173.
  src.row(0, 0)[0] = 173;
  ASSERT_EQ(kazUpscale5xGrayRows(src.img(), dst.img(), 0, 5), 0);
  for (int y = 0; y < 5; ++y) EXPECT_TRUE(dst.RowAll(0, y, 173)) << y;
}

TEST(kazUpscale5xGrayRows, MatchesTheModelWithBothDrivers) {
  // Widths below and above 82 destination columns (one and two 40-column vector blocks).
  for (int w : {1, 3, 16, 17, 18, 25, 40}) {
    // The heights vary the number of blocks. One source row gives 5 rows, which is no block for
    // the first driver and one for the aligned driver; two source rows give the first driver the
    // block [2, 7).
    for (int h : {1, 2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      V1Image src = Grey(w, h, 2);
      src.RandomBytes(kaztest::Seed() + 31 * w + h);
      // The three images have different padding, so a driver that used one image's stride for
      // another would write to the wrong place. The 0xEE fill marks bytes that were not written.
      V1Image first = Grey(5 * w, 5 * h, 3, 0xEE), aligned = Grey(5 * w, 5 * h, 1, 0xEE);
      ASSERT_EQ(kazUpscale5xGrayRows(src.img(), first.img(), 0, 5 * h), 0);
      // The drivers place their blocks differently, so their outputs may differ in rounding; each
      // is compared with its own block range and not with the other.
      Expect5x(src, first, 0, 5 * h, FirstDriverBlocks(0, 5 * h));
      ASSERT_EQ(Upscale5xAligned(src, aligned, 0, 5 * h), 0);
      Expect5x(src, aligned, 0, 5 * h, AlignedDriverBlocks(0, 5 * h));
    }
  }
}

TEST(kazUpscale5xGrayRows, WorkedRowsAndColumns) {
  V1Image src = Grey(20, 4);
  src.RandomBytes(kaztest::Seed());
  V1Image dst = Grey(100, 20);
  ASSERT_EQ(kazUpscale5xGrayRows(src.img(), dst.img(), 0, 20), 0);
  // Weights of the right or lower neighbour in 256ths, close to 0, 1/5, 2/5, 3/5 and 4/5; the
  // phase is (index - 2) % 5.
  static const int kW[5] = {0, 51, 102, 153, 204};
  auto h = [&](int row, int j) {  // 16-bit horizontal value of column j
    if (j <= 1) return src.row(0, row)[0] * 256;
    // Column 9 has q = 1 and phase 2, so it is 154 parts of source column 1 and 102 parts of
    // column 2. From column 97 on q is 19 and qn stays at 19, which repeats the last source
    // column.
    const int q = (j - 2) / 5, qn = std::min(q + 1, 19), w = kW[(j - 2) % 5];
    return src.row(0, row)[q] * (256 - w) + src.row(0, row)[qn] * w;
  };
  for (int j = 0; j < 100; ++j) {
    // Rows 0 and 1 and the phase-0 rows 2, 7, 12, 17 are one source row rounded to 8 bits, in the
    // vector blocks as well as outside them.
    EXPECT_EQ(dst.row(0, 0)[j], (h(0, j) + 128) >> 8) << j;
    EXPECT_EQ(dst.row(0, 1)[j], (h(0, j) + 128) >> 8) << j;
    // At phase 0 the lower source row has weight 0, so only source row (y - 2) / 5 counts. The
    // result is then the same whether the horizontal value is rounded before or after the vertical
    // step.
    for (int y : {2, 7, 12, 17}) EXPECT_EQ(dst.row(0, y)[j], (h((y - 2) / 5, j) + 128) >> 8) << j;
  }
  // Columns 0 and 1 are source column 0 interpolated vertically.
  for (int y = 2; y < 20; ++y) {
    // The vertical rule is the horizontal one turned: row 9 blends source rows 1 and 2 with
    // weights 154 and 102, and rows 17 to 19 clamp to source row 3.
    const int q = (y - 2) / 5, qn = std::min(q + 1, 3), w = kW[(y - 2) % 5];
    // In these two columns the horizontal value is exactly 256 times a byte and has no fraction to
    // lose, so one formula holds for block rows and for the rows outside them.
    const int v = (src.row(0, q)[0] * (256 - w) + src.row(0, qn)[0] * w + 128) >> 8;
    EXPECT_EQ(dst.row(0, y)[0], v) << y;
    EXPECT_EQ(dst.row(0, y)[1], v) << y;
  }
}

TEST(kazUpscale5xGrayRows, StripsAtBlockBoundsEqualOneCall) {
  V1Image src = Grey(19, 9, 1);
  src.RandomBytes(kaztest::Seed());
  V1Image whole = Grey(95, 45), strips = Grey(95, 45, 2, 0xEE);
  ASSERT_EQ(kazUpscale5xGrayRows(src.img(), whole.img(), 0, 45), 0);
  // A cut at 2 + 5k leaves the blocks of both strips where the single call has them. A cut at 9
  // would put rows 7 to 11 outside the blocks of either strip, and their rounding could then
  // differ from the single call.
  for (int k : {2, 7, 22, 42}) {  // k - 2 a multiple of 5
    SCOPED_TRACE(k);
    ASSERT_EQ(kazUpscale5xGrayRows(src.img(), strips.img(), 0, k), 0);
    ASSERT_EQ(kazUpscale5xGrayRows(src.img(), strips.img(), k, 45), 0);
    EXPECT_TRUE(strips.SamePixels(whole));
  }
  V1Image alignedWhole = Grey(95, 45), alignedStrips = Grey(95, 45, 0, 0xEE);
  ASSERT_EQ(Upscale5xAligned(src, alignedWhole, 0, 45), 0);
  // The aligned driver needs cuts at multiples of 5 for the same reason; its blocks begin at row 0
  // and not at row 2.
  for (int k : {5, 20, 40}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Upscale5xAligned(src, alignedStrips, 0, k), 0);
    ASSERT_EQ(Upscale5xAligned(src, alignedStrips, k, 45), 0);
    EXPECT_TRUE(alignedStrips.SamePixels(alignedWhole));
  }
  // A strip writes its own rows only.
  V1Image part = Grey(95, 45, 0, 0xEE);
  // Neither 9 nor 23 is a block bound, so rows 9 to 11 and row 22 are done outside the block range
  // 12 to 21. No row on either side may be touched.
  ASSERT_EQ(kazUpscale5xGrayRows(src.img(), part.img(), 9, 23), 0);
  EXPECT_EQ(part.RowsTouched(0, 0xEE), kaztest::Rows(9, 23));
}

TEST(kazUpscale5xGrayRows, PaddedRowsDoNotReachTheLastColumns) {
  // The right neighbour of the last source column is the column itself, not the byte after it.
  // One spare row keeps the pad bytes of the last row inside the buffer.
  V1Image tight = Grey(17, 3), padded(17, 3, 17, 4, 0, 0, 5, 0xFF);
  tight.RandomBytes(kaztest::Seed());
  // Just the 17 pixels are copied, so the pad bytes keep 0xFF and would brighten the last columns
  // if they were used as a neighbour.
  for (int y = 0; y < 3; ++y) memcpy(padded.row(0, y), tight.row(0, y), 17);
  V1Image a = Grey(85, 15), b = Grey(85, 15);
  ASSERT_EQ(kazUpscale5xGrayRows(tight.img(), a.img(), 0, 15), 0);
  ASSERT_EQ(kazUpscale5xGrayRows(padded.img(), b.img(), 0, 15), 0);
  EXPECT_TRUE(a.SamePixels(b));
  // Source column 16 covers destination columns 82 to 84 at phases 0, 1 and 2. With its neighbour
  // clamped to itself, the three columns must be equal whatever the weights are.
  for (int y = 0; y < 15; ++y)
    for (int j = 83; j < 85; ++j) EXPECT_EQ(a.row(0, y)[j], a.row(0, y)[82]) << j << "," << y;
}

TEST(kazUpscale4xGrayRows, WorkedValues) {
  {
    V1Image src = Grey(1, 1), dst = Grey(4, 4);
    src.row(0, 0)[0] = 91;
    ASSERT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 0, 4), 0);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(dst.RowAll(0, y, 91)) << y;
  }
  // a b / c d: the corners are a, b, c, d and row 2 begins with two samples (7a + c + 4) >> 3.
  V1Image src = Grey(2, 2), dst = Grey(8, 8);
  // With these values row 2 begins with (70 + 61 + 4) >> 3 = 16: the exact blend is 16.375, and
  // adding 4 before the shift rounds to the nearest integer.
  const int a = 10, b = 200, c = 61, d = 250;
  src.row(0, 0)[0] = a;
  src.row(0, 0)[1] = b;
  src.row(0, 1)[0] = c;
  src.row(0, 1)[1] = d;
  ASSERT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 0, 8), 0);
  EXPECT_EQ(dst.row(0, 0)[0], a);
  EXPECT_EQ(dst.row(0, 0)[7], b);
  EXPECT_EQ(dst.row(0, 7)[0], c);
  EXPECT_EQ(dst.row(0, 7)[7], d);
  EXPECT_EQ(dst.row(0, 2)[0], (7 * a + c + 4) >> 3);
  EXPECT_EQ(dst.row(0, 2)[1], (7 * a + c + 4) >> 3);
  EXPECT_TRUE(dst.RowEquals(0, 0, dst) && memcmp(dst.row(0, 0), dst.row(0, 1), 8) == 0);
  // The first two and last two rows lie outside the centres of the outer source rows and have
  // nothing to blend with, so each pair repeats one row; the loop below checks the same for
  // columns.
  EXPECT_EQ(memcmp(dst.row(0, 6), dst.row(0, 7), 8), 0);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(dst.row(0, y)[0], dst.row(0, y)[1]) << y;
    EXPECT_EQ(dst.row(0, y)[6], dst.row(0, y)[7]) << y;
  }
}

TEST(kazUpscale4xGrayRows, MatchesTheModel) {
  // Widths around the 8-interval vector step, including a last step moved back.
  for (int w : {1, 2, 3, 8, 9, 10, 17, 33}) {
    // A row of w samples has w - 1 intervals to fill: 9 samples make exactly one step of 8, and 10
    // leave one interval over. With h = 1 there are no interior rows, only the two top and two
    // bottom ones.
    for (int h : {1, 2, 5}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      V1Image src = Grey(w, h, 3), dst = Grey(4 * w, 4 * h, 1, 0xEE);
      src.RandomBytes(kaztest::Seed() + 7 * w + h);
      ASSERT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 0, 4 * h), 0);
      Expect4x(src, dst, 0, 1, 0, 4 * h);
    }
  }
}

TEST(kazUpscale4xUVRows, MatchesTheModel) {
  for (int pairs : {1, 4, 8, 9, 10, 21}) {
    SCOPED_TRACE(pairs);
    // The width of a pair image counts bytes, so one pair is width 2 and becomes width 8.
    V1Image src(2 * pairs, 4, 2 * pairs, 4, 0, 0, 3), dst(8 * pairs, 16, 8 * pairs, 16, 0, 0, 2, 0xEE);
    src.RandomBytes(kaztest::Seed() + pairs);
    ASSERT_EQ(kazUpscale4xUVRows(src.img(), dst.img(), 0, 16), 0);
    Expect4x(src, dst, 0, 2, 0, 16);
  }
}

TEST(kazUpscale4xNVRows, MatchesTheModelWholeAndInStrips) {
  for (int w : {2, 18, 34}) {
    SCOPED_TRACE(w);
    V1Image src = Nv(w, 6, 2);
    src.RandomBytes(kaztest::Seed() + w);
    V1Image whole = Nv(4 * w, 24, 1, 0xEE), strips = Nv(4 * w, 24, 3, 0xEE);
    ASSERT_EQ(kazUpscale4xNVRows(src.img(), whole.img(), 0, 24), 0);
    Expect4x(src, whole, 0, 1, 0, 24);
    Expect4x(src, whole, 1, 2, 0, 12);
    // The strips are deliberately out of order, with 12 to 20 left for a later call, so a strip
    // must not depend on rows written by another. The range for k = 24 is empty.
    for (int k : {0, 4, 8, 20, 24}) {
      ASSERT_EQ(kazUpscale4xNVRows(src.img(), strips.img(), k, std::min(k + 4, 24)), 0);
    }
    ASSERT_EQ(kazUpscale4xNVRows(src.img(), strips.img(), 12, 20), 0);
    EXPECT_TRUE(strips.SamePixels(whole));
  }
}

TEST(kazUpscale4xGrayRows, RowRangeRule) {
  V1Image src = Grey(5, 6);
  src.RandomBytes(kaztest::Seed());
  // (5, 13) lowers to (4, 12): blocks 1 and 2, destination rows 6 .. 13.
  V1Image dst = Grey(20, 24, 0, 0xEE);
  // Block b fills rows 4b + 2 to 4b + 5 between source rows b and b + 1, which is why the written
  // rows lie two below the lowered range. Adjacent strips lower their common bound alike and so
  // still meet.
  ASSERT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 5, 13), 0);
  EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(6, 14));
  Expect4x(src, dst, 0, 1, 6, 14);
  // An empty lowered range still writes rows 0 and 1 of the first strip and the last two rows of
  // the last one.
  V1Image edges = Grey(20, 24, 0, 0xEE);
  // 1 and 3 both lower to 0. The range holds no block, but it begins at the top and so still owns
  // rows 0 and 1; likewise (24, 24) owns rows 22 and 23.
  ASSERT_EQ(kazUpscale4xGrayRows(src.img(), edges.img(), 1, 3), 0);
  ASSERT_EQ(kazUpscale4xGrayRows(src.img(), edges.img(), 24, 24), 0);
  EXPECT_EQ(edges.RowsTouched(0, 0xEE), (std::vector<int>{0, 1, 22, 23}));
  Expect4x(src, edges, 0, 1, 0, 2);
  Expect4x(src, edges, 0, 1, 22, 24);
}

TEST(kazUpscale4xNVRows, Refusals) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh;
  };
  // The odd cases keep the exact 4x ratio, so the odd side alone must cause the refusal. 4 x 2
  // would need 16 x 8, and 4 x 4 would need 16 x 16.
  const Case cases[] = {{"odd source width", 3, 2, 12, 8},
                        {"odd source height", 2, 3, 8, 12},
                        {"destination not four times the source", 4, 2, 12, 8},
                        {"destination one row short", 4, 4, 16, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V1Image src = Nv(c.sw, c.sh), dst = Nv(c.dw, c.dh, 0, 0xEE);
    // Return value 3 stands for rejected arguments here, and the rejection has to come before the
    // first write to either plane.
    EXPECT_EQ(kazUpscale4xNVRows(src.img(), dst.img(), 0, c.dh), 3);
    EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
    EXPECT_TRUE(dst.RowsTouched(1, 0xEE).empty());
  }
  V1Image src = Grey(4, 4), dst = Grey(16, 16, 0, 0xEE), wrong = Grey(15, 16, 0, 0xEE);
  EXPECT_EQ(kazUpscale4xGrayRows(src.img(), wrong.img(), 0, 16), 3);
  // Row ranges outside the destination, on either side, are refused and not cut to fit.
  EXPECT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), -4, 16), 3);
  EXPECT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 0, 17), 3);
  EXPECT_EQ(kazUpscale4xGrayRows(nullptr, dst.img(), 0, 16), 3);
  EXPECT_EQ(kazUpscale4xUVRows(src.img(), wrong.img(), 0, 16), 3);
  V1Image oddUV(3, 4, 3, 4);
  EXPECT_EQ(kazUpscale4xUVRows(oddUV.img(), dst.img(), 0, 16), 3);
  // The 5x entry needs 20 x 20 for this source, so a correct 4x destination is refused.
  EXPECT_EQ(kazUpscale5xGrayRows(src.img(), dst.img(), 0, 16), 3);
  EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(wrong.RowsTouched(0, 0xEE).empty());
}

TEST(kazDownscale4GrayRows, WorkedValues) {
  V1Image src = Grey(8, 8), dst = Grey(2, 2);
  src.RandomBytes(kaztest::Seed());
  ASSERT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), 0, 2), 0);
  // The output comes from the middle 2 x 2 of the 4 x 4 block; the outer twelve pixels have no
  // influence.
  EXPECT_EQ(dst.row(0, 0)[0],
            (src.row(0, 1)[1] + src.row(0, 1)[2] + src.row(0, 2)[1] + src.row(0, 2)[2]) >> 2);
  src.row(0, 1)[1] = src.row(0, 1)[2] = src.row(0, 2)[1] = 1;
  src.row(0, 2)[2] = 2;
  ASSERT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), 0, 1), 0);
  EXPECT_EQ(dst.row(0, 0)[0], 1);  // 5 >> 2: truncated
}

TEST(kazDownscale4GrayRows, MatchesTheModel) {
  // Vector steps need 32 source columns; widths that are not multiples of 4 leave columns unread.
  for (int w : {4, 7, 31, 32, 35, 64, 67, 140}) {
    SCOPED_TRACE(w);
    // 13 source rows make 3 destination rows, so the last source row goes unused, just as the
    // columns beyond the last multiple of 4 do.
    V1Image src = Grey(w, 13, 3), dst = Grey(w / 4, 3, 1, 0xEE);
    src.RandomBytes(kaztest::Seed() + w);
    ASSERT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), 0, 3), 0);
    ExpectQuarter(src, dst, 0, 1, 1, 0, 3);
  }
}

TEST(kazDownscale4NVRows, MatchesTheModelAndRoundsRanges) {
  for (int w : {16, 40, 136}) {
    SCOPED_TRACE(w);
    V1Image src = Nv(w, 40, 2), dst = Nv(w / 4, 10, 1, 0xEE);
    src.RandomBytes(kaztest::Seed() + w);
    ASSERT_EQ(kazDownscale4NVRows(src.img(), dst.img(), 0, 10), 0);
    ExpectQuarter(src, dst, 0, 1, 1, 0, 10);
    // A row of w bytes holds w / 2 pairs and yields w / 8 of them: 40 bytes give 5 pairs in 10
    // bytes. The pair plane has 20 rows here and yields 5.
    ExpectQuarter(src, dst, 1, 2, 1, 0, 5);
  }
  V1Image src = Nv(32, 40), dst = Nv(8, 10, 0, 0xEE);
  src.RandomBytes(kaztest::Seed());
  // Both bounds are lowered, 1 to 0 and 5 to 4, which keeps the planes in step: four rows of plane
  // 0 go with two of plane 1.
  ASSERT_EQ(kazDownscale4NVRows(src.img(), dst.img(), 1, 5), 0);
  EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(0, 4));
  EXPECT_EQ(dst.RowsTouched(1, 0xEE), kaztest::Rows(0, 2));
}

TEST(kazDownscale4UVRows, MatchesTheModelAndRoundsRanges) {
  for (int pairs : {4, 16, 19, 40}) {
    SCOPED_TRACE(pairs);
    // Dividing the pairs before doubling keeps whole pairs in the destination: 19 pairs give 4
    // pairs, or 8 bytes.
    V1Image src(2 * pairs, 24, 2 * pairs, 24, 0, 0, 3), dst(2 * (pairs / 4), 6, 2 * (pairs / 4), 6, 0, 0, 1, 0xEE);
    src.RandomBytes(kaztest::Seed() + pairs);
    ASSERT_EQ(kazDownscale4UVRows(src.img(), dst.img(), 0, 6), 0);
    ExpectQuarter(src, dst, 0, 2, 1, 0, 6);
  }
  V1Image src(32, 24, 32, 24), dst(8, 6, 8, 6, 0, 0, 0, 0xEE);
  src.RandomBytes(kaztest::Seed());
  ASSERT_EQ(kazDownscale4UVRows(src.img(), dst.img(), 1, 5), 0);
  EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(0, 4));
}

TEST(kazDownscale4GrayRows, Refusals) {
  V1Image src = Grey(16, 16);
  V1Image narrow = Grey(3, 4, 0, 0xEE);
  EXPECT_EQ(kazDownscale4GrayRows(src.img(), narrow.img(), 0, 4), 3);
  EXPECT_TRUE(narrow.RowsTouched(0, 0xEE).empty());
  V1Image dst = Grey(4, 4, 0, 0xEE);
  EXPECT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), 0, 5), 3);
  EXPECT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), -1, 4), 3);
  EXPECT_EQ(kazDownscale4GrayRows(src.img(), nullptr, 0, 4), 3);
  // An empty range succeeds and, as the check on dst below shows, writes nothing; the 4x entry
  // differs in that it may still write its edge rows.
  EXPECT_EQ(kazDownscale4GrayRows(src.img(), dst.img(), 2, 2), 0);
  V1Image nvSrc = Nv(32, 32), nvOdd = Nv(8, 8, 0, 0xEE), nvWrong = Nv(6, 8, 0, 0xEE);
  // The height is changed after construction, so the planes keep 8 rows while the entry is told 7,
  // an odd number.
  nvOdd.img()->height = 7;
  EXPECT_EQ(kazDownscale4NVRows(nvSrc.img(), nvOdd.img(), 0, 7), 3);
  EXPECT_EQ(kazDownscale4NVRows(nvSrc.img(), nvWrong.img(), 0, 8), 3);
  V1Image uvOdd(10, 8, 10, 8);
  EXPECT_EQ(kazDownscale4UVRows(uvOdd.img(), dst.img(), 0, 2), 3);
  EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(nvOdd.RowsTouched(0, 0xEE).empty());
  EXPECT_TRUE(nvWrong.RowsTouched(0, 0xEE).empty());
}

TEST(kazUpscale5xVectorColumns, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  // The widths lie on both sides of each step: by VectorEnd, 81 columns have no block and 82 end
  // at 42, 121 end at 42 and 122 at 82, 161 end at 82 and 162 at 122.
  for (int dstW : {80, 81, 82, 121, 122, 123, 161, 162, 250}) {
    SCOPED_TRACE(dstW);
    // The source columns needed, rounded up, and two more, so that the right neighbour of the last
    // column is still inside the buffers.
    const int W = (dstW + 4) / 5 + 2;
    std::vector<uint8_t> u(W), v(W);
    for (int i = 0; i < W; ++i) {
      u[i] = uint8_t(rng());
      v[i] = uint8_t(rng());
    }
    const uint8_t wy[5] = {0, 51, 102, 153, 204};
    std::vector<uint8_t> a(5 * dstW, 1), b(5 * dstW, 2);
    // The stride equals dstW, so the five rows lie one after another without gaps, each with its
    // own vertical weight from wy.
    const int ea = kazUpscale5xVectorColumns(u.data(), v.data(), a.data(), dstW, wy, 5, dstW);
    const int eb = ref::kazUpscale5xVectorColumns(u.data(), v.data(), b.data(), dstW, wy, 5, dstW);
    ASSERT_EQ(ea, eb);
    // The buffers start with different fills, so comparison is limited to columns 2 to ea - 1,
    // which both forms must have written; a column skipped by one form shows as a mismatch.
    for (int r = 0; r < 5; ++r)
      for (int j = 2; j < ea; ++j) ASSERT_EQ(a[r * dstW + j], b[r * dstW + j]) << j << "," << r;
  }
}

TEST(kazUpscale4xInteriorRows, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  for (int ch = 1; ch <= 4; ++ch) {
    for (int w : {1, 2, 8, 9, 10, 16, 17, 18, 25, 40}) {
      SCOPED_TRACE(testing::Message() << "ch " << ch << " width " << w);
      std::vector<uint8_t> u(w * ch), v(w * ch);
      for (auto& x : u) x = uint8_t(rng());
      for (auto& x : v) x = uint8_t(rng());
      const int stride = 4 * w * ch + 3;
      // Here both forms start from the same fill, since the edge samples and the three gap bytes
      // of a row are not theirs to write. Comparing whole buffers then also reveals a stray write.
      std::vector<uint8_t> a(4 * stride, 1), b(4 * stride, 1), c(stride, 1), d(stride, 1);
      kazUpscale4xInteriorRows(ch, u.data(), v.data(), a.data(), stride, w);
      ref::kazUpscale4xInteriorRows(ch, u.data(), v.data(), b.data(), stride, w);
      EXPECT_EQ(a, b);
      kazUpscale4xInteriorRow(ch, u.data(), c.data(), w);
      ref::kazUpscale4xInteriorRow(ch, u.data(), d.data(), w);
      EXPECT_EQ(c, d);
    }
  }
}

TEST(kazDownscale4Row, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  // Pairs of channel count and first column: one and two channels average columns 1 and 2 of each
  // four, three and four channels columns 0 and 1.
  const int kinds[4][2] = {{1, 1}, {2, 1}, {3, 0}, {4, 0}};
  for (const auto& k : kinds) {
    for (int n : {1, 3, 4, 5, 7, 8, 9, 16, 17, 33}) {
      SCOPED_TRACE(testing::Message() << "ch " << k[0] << " n " << n);
      std::vector<uint8_t> t(4 * n * k[0]), b(4 * n * k[0]);
      for (auto& x : t) x = uint8_t(rng());
      for (auto& x : b) x = uint8_t(rng());
      // Different fills make any output byte left unwritten by one form show up in the comparison.
      std::vector<uint8_t> o1(n * k[0], 1), o2(n * k[0], 2);
      kazDownscale4Row(k[0], k[1], t.data(), b.data(), o1.data(), n);
      ref::kazDownscale4Row(k[0], k[1], t.data(), b.data(), o2.data(), n);
      EXPECT_EQ(o1, o2);
    }
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's INTER_LINEAR places the 4x phases at the same eighths with 11-bit weights rounded once;
// the horizontal value here is rounded to 8 bits before the vertical blend: within 1.
TEST(kazUpscale4xGrayRows, CloseToOpenCV) {
  V1Image src = Grey(37, 21), dst = Grey(148, 84);
  src.RandomBytes(kaztest::Seed());
  ASSERT_EQ(kazUpscale4xGrayRows(src.img(), dst.img(), 0, 84), 0);
  // The matrix is a view of the source memory with its stride. cv::Mat takes rows before columns,
  // while cv::Size takes the width first.
  cv::Mat in(21, 37, CV_8U, src.img()->data[0], src.img()->stride[0]), out;
  cv::resize(in, out, cv::Size(148, 84), 0, 0, cv::INTER_LINEAR);
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 148; ++x)
      ASSERT_LE(std::abs(int(dst.row(0, y)[x]) - int(out.at<uint8_t>(y, x))), 1) << x << "," << y;
}
#endif
