// mat_ops_test.cpp: the plane operations: path choice of MatResizeFast, the bilinear resize
// wrappers, saturating scale, crop, row copies and YUV to B, G, R planes (vector against scalar).
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/mat.h"
#include "cpufilters/resample2x.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/cpufilters/cpufilters_fixture.h"

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

// A one-channel view over a caller buffer with a row stride of its own.
Mat StridedView(std::vector<uint8_t>& buf, int32_t rows, int32_t cols, int32_t stride,
                uint8_t fill) {
  // The returned view points into buf, so the caller must keep buf alive and must not resize it
  // while the view is in use. The assign comes first because it may move the storage. It also
  // fills the bytes between cols and stride, which lets a test detect writes past the end of a
  // row.
  buf.assign(static_cast<size_t>(stride) * rows, fill);
  KAZ_IMAGE img = {};
  img.format = 9;
  img.width = cols;
  img.height = rows;
  img.data[0] = buf.data();
  img.stride[0] = stride;
  Mat m;
  ImageToMat(img, m);
  return m;
}

// Reference result for the wrapper tests: it calls the image library directly, with no path
// choice. The pixels land in dst's own buffer even though dst is a const reference, because the
// image record only carries the pointer.
int32_t Bilinear(const Mat& src, const Mat& dst) {
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  return kazResizeBilinear(&s, &d, 2);
}

}  // namespace

TEST(MatResizeFast, ChoosesThePathBySizes) {
  Mat src(80, 100, 0);
  FillRandom(src, 11);
  enum Path { kUp2, kUp4, kDown2, kDown4, kCopy, kBilinear };
  struct Case {
    int32_t w, h;
    Path path;
  };
  // The source is 100 wide and 80 high. Both axes must scale by the same exact factor to leave the
  // general path: 200x80 doubles only the width, and 150x120 scales both by 1.5, so both end up
  // bilinear.
  const Case cases[] = {{200, 160, kUp2}, {400, 320, kUp4},     {50, 40, kDown2},
                        {25, 20, kDown4}, {100, 80, kCopy},     {200, 80, kBilinear},
                        {150, 120, kBilinear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Mat takes rows before columns, so the height goes first.
    Mat dst(c.h, c.w, 0), want(c.h, c.w, 0);
    // A pixel the call fails to write keeps 0x5A and shows up as a mismatch against want.
    memset(dst.data, 0x5A, static_cast<size_t>(dst.step) * dst.rows);
    switch (c.path) {
      case kUp2: UpScale2BilinearWhole(want.data, src.data, 100, 80, src.step, want.step); break;
      // Four times up is defined as two doublings through a temporary plane: 100x80 to 200x160 to
      // 400x320. The reduction by four below is compared with one direct call instead.
      case kUp4: {
        Mat temp(160, 200, 0);
        UpScale2BilinearWhole(temp.data, src.data, 100, 80, src.step, temp.step);
        UpScale2BilinearWhole(want.data, temp.data, 200, 160, temp.step, want.step);
        break;
      }
      case kDown2: DownScale2Average(want.data, src.data, 100, 80, src.step, want.step); break;
      case kDown4: DownScale4Average(want.data, src.data, 100, 80, src.step, want.step); break;
      case kCopy: src.copyDataTo(want); break;
      case kBilinear: ASSERT_EQ(Bilinear(src, want), 0); break;
    }
    EXPECT_EQ(MatResizeFast(src, dst, dst.size()), 0);
    EXPECT_EQ(FirstMismatch(dst, want), "");
    if (c.path == kUp2) {
      // The exact path is not the general resize: the two differ at least at the borders.
      Mat general(c.h, c.w, 0);
      ASSERT_EQ(Bilinear(src, general), 0);
      EXPECT_NE(FirstMismatch(dst, general), "");
    }
  }
}

TEST(MatResizeFast, SameSizeCopiesRowsAtEachStride) {
  Mat src(80, 100, 0);
  FillRandom(src, 12);
  std::vector<uint8_t> buf;
  Mat dst = StridedView(buf, 80, 100, 128, 0xEE);
  EXPECT_EQ(MatResizeFast(src, dst, dst.size()), 0);
  EXPECT_EQ(FirstMismatch(src, dst), "");
  // Each row has 28 bytes of padding (128 - 100). Copying the plane as one block or using the
  // source's step for the destination would disturb them.
  for (int32_t y = 0; y < 80; ++y) {
    for (int32_t x = 100; x < 128; ++x) ASSERT_EQ(buf[y * 128 + x], 0xEE) << y << "," << x;
  }
}

TEST(MatResizeFast, TypesMatterOnlyOnTheGeneralPath) {
  // Type 16 holds three bytes per pixel. 20x30 to 40x60 is an exact doubling, so it takes the 2x
  // path; 33 columns is no exact factor and reaches the general resize, which refuses two records
  // of this type.
  Mat src(20, 30, 16), dst2(40, 60, 16), dstGeneral(20, 33, 16);
  FillRandom(src, 13);
  // 2x treats both as one 8-bit channel of cols bytes.
  EXPECT_EQ(MatResizeFast(src, dst2, dst2.size()), 0);
  EXPECT_EQ(MatResizeFast(src, dstGeneral, dstGeneral.size()), 3);
  Mat empty;
  EXPECT_EQ(MatResizeFast(empty, dst2, dst2.size()), 3);
}

TEST(MatResizeGray, RefusesTwoTypedRecordsAndPassesStatuses) {
  Mat a(40, 40, 16), b(30, 30, 16);
  EXPECT_EQ(MatResizeGray(a, b, b.size()), 3);
  // The range 0 to 30 covers the whole destination, so the status comes from the types and not
  // from the band.
  EXPECT_EQ(MatResizeGrayRows(a, b, b.size(), 0, 30), 3);
  EXPECT_EQ(MatResizeGrayTwin(a, b, b.size()), 3);
  EXPECT_EQ(MatResizeGrayTwin2(a, b, b.size()), 3);
  EXPECT_EQ(MatResizeGrayRowsTwin(a, b, b.size(), 0, 30), 3);

  // One grey record is enough; both are then read as one 8-bit channel of cols bytes.
  Mat g(40, 40, 0), want(30, 30, 16);
  FillRandom(g, 14);
  memset(b.data, 0, static_cast<size_t>(b.step) * b.rows);
  EXPECT_EQ(MatResizeGray(g, b, b.size()), 0);
  ASSERT_EQ(Bilinear(g, want), 0);
  // A row of b has room for 90 bytes, but only the first 30, one per column, belong to the result
  // and are compared.
  EXPECT_EQ(FirstMismatch(b.data, b.step, want.data, want.step, 30, 30), "");

  // The image library's size limits come back unchanged.
  Mat narrow(40, 10, 0), out(20, 5, 0);
  EXPECT_EQ(MatResizeGray(narrow, out, out.size()), 3);
}

TEST(MatResizeGrayRows, WritesOnlyItsBand) {
  Mat src(60, 50, 0), whole(45, 70, 0), band(45, 70, 0);
  FillRandom(src, 15);
  ASSERT_EQ(MatResizeGray(src, whole, whole.size()), 0);
  memset(band.data, 0x33, static_cast<size_t>(band.step) * band.rows);
  // The band is half open: rows 10 to 24 are written. They must equal the same rows of the full
  // resize, so the vertical mapping has to use the full height of 45, not the band's 15 rows. This
  // is what allows one resize to be split into bands.
  ASSERT_EQ(MatResizeGrayRows(src, band, band.size(), 10, 25), 0);
  for (int32_t y = 0; y < 45; ++y) {
    for (int32_t x = 0; x < 70; ++x) {
      const uint8_t want = (y >= 10 && y < 25) ? whole.data[y * 70 + x] : 0x33;
      ASSERT_EQ(band.data[y * 70 + x], want) << y << "," << x;
    }
  }
}

TEST(MatResizeOrCopy, CopiesOrResizes) {
  Mat src(40, 40, 0), same(40, 40, 0), other(30, 30, 0), want(30, 30, 0);
  FillRandom(src, 16);
  MatResizeOrCopy(src, same);
  EXPECT_EQ(FirstMismatch(src, same), "");
  MatResizeOrCopy(src, other);
  ASSERT_EQ(Bilinear(src, want), 0);
  EXPECT_EQ(FirstMismatch(other, want), "");
  Mat t1(40, 40, 16), t2(30, 30, 16);
  // The 9 is a marker: sizes differ and both records are type 16, so no resize takes place and the
  // destination must keep its contents.
  memset(t2.data, 9, static_cast<size_t>(t2.step) * t2.rows);
  MatResizeOrCopy(t1, t2);
  EXPECT_EQ(t2.data[0], 9);
}

TEST(MatScaleU8, SaturatesAndMatchesTheScalarForm) {
  Mat m(1, 2, 0);
  m.data[0] = 42;
  m.data[1] = 43;
  // Source and destination are the same Mat here. 42 * 6 = 252 still fits, while 43 * 6 = 258 must
  // clamp to 255 and not wrap to 2.
  MatScaleU8(m, m, 6);
  EXPECT_EQ(m.data[0], 252);
  EXPECT_EQ(m.data[1], 255);

  // Widths below, at and above 8 and 16 exercise full vector groups as well as the leftover
  // columns.
  for (int32_t w : {1, 7, 8, 9, 15, 16, 17, 29}) {
    SCOPED_TRACE(w);
    std::vector<uint8_t> sb, vb, rb;
    Mat src = StridedView(sb, 5, w, w + 3, 0);
    FillRandom(src, 100 + w);
    Mat vec = StridedView(vb, 5, w, w + 5, 0xCC);
    Mat ref = StridedView(rb, 5, w, w + 5, 0xCC);
    for (int32_t k : {0, 1, 2, 3, 4, 6, 255}) {
      MatScaleU8(vec, src, k);
      ref::MatScaleU8(ref, src, k);
      // Whole buffers are compared, including the 5 padding bytes per row, so a vector store that
      // runs past w fails even when the visible pixels are right.
      ASSERT_EQ(vb, rb) << "k " << k;
    }
  }

  // Only one-channel 8-bit sources are scaled.
  Mat typed(2, 2, 16), out(2, 2, 16);
  memset(typed.data, 10, 12);
  memset(out.data, 1, 12);
  MatScaleU8(out, typed, 2);
  EXPECT_EQ(out.data[0], 1);
}

TEST(MatScaleU8InPlace, ClampsEverySample) {
  Mat m(2, 3, 0);
  // With factor 6 the last sample gives 600, which must become 255; keeping only the low byte
  // would give 88.
  const uint8_t v[6] = {0, 42, 43, 255, 1, 100};
  memcpy(m.data, v, 6);
  MatScaleU8InPlace(m, 6);
  const uint8_t want[6] = {0, 252, 255, 255, 6, 255};
  EXPECT_EQ(memcmp(m.data, want, 6), 0);
  Mat t(1, 2, 16);
  memset(t.data, 50, 6);
  MatScaleU8InPlace(t, 6);
  EXPECT_EQ(t.data[0], 50);
}

TEST(MatCrop, RoundsTheRectangleAndCopiesIt) {
  Mat src(12, 16, 0);
  // The largest index is 191, so every source pixel has its own value and a shifted copy cannot
  // pass by chance.
  for (int32_t i = 0; i < 12 * 16; ++i) src.data[i] = static_cast<uint8_t>(i);
  Mat dst(3, 3, 0);  // an owner: its old buffer is released, not leaked
  // The rectangle is left, top, right, bottom, with right and bottom exclusive. Each edge is
  // rounded down to an even number and written back to the caller's array: {3, 5, 12, 9} becomes
  // {2, 4, 12, 8}, a crop of 10 by 4.
  int32_t rect[4] = {3, 5, 12, 9};
  ASSERT_EQ(MatCrop(dst, src, rect), 0);
  EXPECT_EQ(rect[0], 2);
  EXPECT_EQ(rect[1], 4);
  EXPECT_EQ(rect[2], 12);
  EXPECT_EQ(rect[3], 8);
  EXPECT_EQ(dst.cols, 10);
  EXPECT_EQ(dst.rows, 4);
  EXPECT_EQ(dst.owns, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dst.data) % 64, 0u);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(dst.data[y * 10 + x], src.data[(4 + y) * 16 + 2 + x]);
  }

  struct Refused {
    int32_t in[4], out[4];
  };
  // The rounded edges are written back even when the call refuses. Rounding goes toward minus
  // infinity, so -3 becomes -4, not -2. The bounds are those of the 16 x 12 source.
  const Refused refused[] = {
      {{4, 4, 5, 9}, {4, 4, 4, 8}},      // empty after rounding
      {{-3, 0, 6, 6}, {-4, 0, 6, 6}},    // left of the plane
      {{0, 0, 18, 6}, {0, 0, 18, 6}},    // right of the plane
      {{0, 6, 6, 15}, {0, 6, 6, 14}},    // below the plane
  };
  for (const Refused& r : refused) {
    int32_t rc[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
    EXPECT_EQ(MatCrop(dst, src, rc), 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rc[i], r.out[i]);
  }
  EXPECT_EQ(dst.cols, 10);  // a refusal leaves dst as it was
}

TEST(MatCrop, CropsIntoItselfAndKeepsPixelBytes) {
  Mat m(8, 8, 16);
  for (int32_t i = 0; i < 8 * 24; ++i) m.data[i] = static_cast<uint8_t>(i);
  // The crop gives m a new buffer, so the old pixels must be saved here for the comparison.
  std::vector<uint8_t> before(m.data, m.data + 8 * 24);
  int32_t rect[4] = {2, 2, 6, 4};
  ASSERT_EQ(MatCrop(m, m, rect), 0);
  EXPECT_EQ(m.cols, 4);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.step, 12);
  EXPECT_EQ(m.owns, 1);
  for (int32_t y = 0; y < 2; ++y) {
    // Row 2 + y starts at 24 bytes per source row, and the left edge of 2 pixels adds 2 * 3 = 6
    // bytes.
    for (int32_t i = 0; i < 12; ++i) ASSERT_EQ(m.data[y * 12 + i], before[(2 + y) * 24 + 6 + i]);
  }
}

TEST(CopyPlaneRows, CopiesInRowOrder) {
  // A destination one row after its source replicates the first row downward.
  std::vector<uint8_t> p(6 * 8);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i);
  // Each step reads the row that the previous step has just written, so the values 0 to 7 travel
  // down to row 5. Copying bottom up would only shift the rows.
  CopyPlaneRows(p.data() + 8, p.data(), 8, 8, 8, 5);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(p[y * 8 + x], x);
  }
  std::vector<uint8_t> src(3 * 10, 7), dst(3 * 6, 0);
  CopyPlaneRows(dst.data(), src.data(), 6, 10, 4, 3);
  // Four bytes are copied per row: index 3 is the last one written and index 4 is the first byte
  // of the gap.
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(dst[y * 6 + 3], 7);
    EXPECT_EQ(dst[y * 6 + 4], 0);
  }
  CopyPlaneRows(dst.data(), src.data(), 6, 10, 4, 0);
  CopyPlaneRows(dst.data(), src.data(), 6, 10, 4, -2);
}

TEST(YuvToBgrPlanes, WorkedValues) {
  struct Case {
    uint8_t y, u, v, b, g, r;
  };
  // Chroma 128 is neutral, so the first case stays grey. U = 0 takes 228 from blue (255 to 27),
  // which drives blue below zero and clamps it to 0 when y is 10. V = 255 pushes red over 255 in
  // the third case.
  const Case cases[] = {{100, 128, 128, 100, 100, 100}, {0, 255, 0, 226, 49, 0},
                        {255, 0, 255, 27, 208, 255},    {10, 0, 128, 0, 54, 10}};
  for (const Case& c : cases) {
    // Width 9: one vector step and one scalar column see the same pixel.
    Mat y(1, 9, 0), u(1, 9, 0), v(1, 9, 0), b(1, 9, 0), g(1, 9, 0), r(1, 9, 0);
    memset(y.data, c.y, 9);
    memset(u.data, c.u, 9);
    memset(v.data, c.v, 9);
    YuvToBgrPlanes(y, u, v, b, g, r, 0, 1);
    for (int x = 0; x < 9; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(b.data[x], c.b);
      EXPECT_EQ(g.data[x], c.g);
      EXPECT_EQ(r.data[x], c.r);
    }
  }
}

TEST(YuvToBgrPlanes, VectorMatchesScalarOnItsRows) {
  for (int32_t w : {1, 7, 8, 9, 16, 29, 64}) {
    SCOPED_TRACE(w);
    // Buffers 0 to 2 hold the inputs, 3 to 5 the vector output and 6 to 8 the scalar output.
    std::vector<uint8_t> buf[9];
    Mat in[3], vec[3], ref[3];
    for (int k = 0; k < 3; ++k) {
      // The three inputs get strides w + 1, w + 2 and w + 3, so using one plane's step for another
      // reads wrong pixels.
      in[k] = StridedView(buf[k], 6, w, w + k + 1, 0);
      FillRandom(in[k], 200 + 10 * w + k);
      vec[k] = StridedView(buf[3 + k], 6, w, w + 4, 0x77);
      ref[k] = StridedView(buf[6 + k], 6, w, w + 4, 0x77);
    }
    // Only rows 1 to 4 of the 6 are converted; the other rows and the padding must keep 0x77.
    YuvToBgrPlanes(in[0], in[1], in[2], vec[0], vec[1], vec[2], 1, 5);
    ref::YuvToBgrPlanes(in[0], in[1], in[2], ref[0], ref[1], ref[2], 1, 5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(buf[3 + k], buf[6 + k]) << "plane " << k;
      EXPECT_EQ(buf[3 + k][0], 0x77);  // row 0 is outside the range
    }
  }
}

TEST(I420ToBgrPlanes, ConvertsBlocksAndChecksRecords) {
  // 5 x 4: the last column is not written (pairs only).
  const int32_t W = 5, H = 4;
  // Chroma planes round the odd width up: 5 columns need 3 samples per row, and 4 rows need 2.
  std::vector<uint8_t> yp(W * H, 100), up(3 * 2, 255), vp(3 * 2, 0);
  // A zero luma keeps blue at 226 in the first pixel, while its neighbours with luma 100 reach the
  // clamp.
  yp[0] = 0;
  KAZ_IMAGE src = {};
  src.format = 8;
  src.width = W;
  src.height = H;
  src.data[0] = yp.data();
  src.data[1] = up.data();
  src.data[2] = vp.data();
  src.stride[0] = W;
  src.stride[1] = 3;
  src.stride[2] = 3;
  std::vector<uint8_t> planes[3];
  KAZ_IMAGE dst[3];
  for (int k = 0; k < 3; ++k) {
    // No converted pixel checked below has the value 1, so it marks samples that were left alone.
    planes[k].assign(W * H, 1);
    dst[k] = KAZ_IMAGE{};
    dst[k].format = 9;
    dst[k].width = W;
    dst[k].height = H;
    dst[k].data[0] = planes[k].data();
    dst[k].stride[0] = W;
  }
  ASSERT_EQ(I420ToBgrPlanes(&src, &dst[0], &dst[1], &dst[2]), 0);
  EXPECT_EQ(planes[0][0], 226);
  EXPECT_EQ(planes[1][0], 49);
  EXPECT_EQ(planes[2][0], 0);
  EXPECT_EQ(planes[0][1], 255);  // 100 + 226 clamped
  EXPECT_EQ(planes[0][4], 1);    // odd width: last column untouched

  KAZ_IMAGE bad = src;
  bad.format = 17;
  EXPECT_EQ(I420ToBgrPlanes(&bad, &dst[0], &dst[1], &dst[2]), 3);
  EXPECT_EQ(I420ToBgrPlanes(&src, nullptr, &dst[1], &dst[2]), 3);
  KAZ_IMAGE big = dst[0];
  big.width = W + 2;  // would read past the source
  EXPECT_EQ(I420ToBgrPlanes(&src, &big, &dst[1], &dst[2]), 3);
  KAZ_IMAGE tiny = src;
  tiny.height = 1;
  EXPECT_EQ(I420ToBgrPlanes(&tiny, &dst[0], &dst[1], &dst[2]), 3);

  // The Mat form builds the same image.
  Mat y(4, 4, 0), u(2, 2, 0), v(2, 2, 0), b(4, 4, 0), g(4, 4, 0), r(4, 4, 0);
  memset(y.data, 0, 16);
  memset(u.data, 255, 4);
  memset(v.data, 0, 4);
  ASSERT_EQ(I420MatsToBgrPlanes(y, u, v, b, g, r), 0);
  // With even sizes the last column and row are converted too, so the final pixel holds the full
  // result.
  EXPECT_EQ(b.data[15], 226);
  EXPECT_EQ(g.data[15], 49);
  EXPECT_EQ(r.data[15], 0);
}

TEST(MatAbsDiff, PerByteDifferenceOfEqualShapes) {
  Mat a(2, 3, 0), b(2, 3, 0), out;
  const uint8_t va[6] = {0, 10, 200, 255, 5, 6};
  const uint8_t vb[6] = {10, 0, 100, 0, 5, 7};
  memcpy(a.data, va, 6);
  memcpy(b.data, vb, 6);
  MatAbsDiff(out, a, b);
  ASSERT_NE(out.data, nullptr);
  EXPECT_EQ(out.owns, 1);
  // The first two samples differ by 10 in opposite directions and both give 10; a plain byte
  // subtraction would turn 0 - 10 into 246.
  const uint8_t want[6] = {10, 10, 100, 255, 0, 1};
  EXPECT_EQ(memcmp(out.data, want, 6), 0);
  // Into one of its inputs.
  MatAbsDiff(a, a, b);
  EXPECT_EQ(memcmp(a.data, want, 6), 0);
  // Shapes differ: nothing happens.
  Mat c(2, 4, 0), keep(1, 1, 0);
  // The 1 x 1 shape matches neither input, so a reallocation before the shape check would show in
  // cols.
  keep.data[0] = 42;
  MatAbsDiff(keep, a, c);
  EXPECT_EQ(keep.data[0], 42);
  EXPECT_EQ(keep.cols, 1);
}
