// joint_bilateral_variants.cpp: the joint bilateral forms beside the pooled filter: the row kernel
// on a 4-thread group, the offset-list filter (scalar kernel, tables limited to 65535) and the
// single-guide float filter.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "cpufilters/border.h"
#include "cpufilters/joint_bilateral.h"
#include "cpufilters/joint_bilateral_rows.h"
#include "cpufilters/task_group.h"

namespace {

// Smooths an 8-bit plane by averaging the neighbours of each pixel, weighted by their distance and
// by how much the guide planes differ there. The two whole-image filters pad their planes, take
// views that start at pixel (0, 0) so that window offsets can reach into the border, build the
// weight tables, filter into a plane of their own and copy that to dst. The row kernel and the
// offset-list filter go through four row bands and RunTaskGroup, while the float filter handles
// its rows in one direct call. The offset-list filter reads back its own output to the left and
// above, so its rows and columns must run in ascending order within a band.
inline uint8_t* RowOf(const Mat& m, int64_t y) { return m.data + y * m.step; }

// A view of a padded plane whose data is image pixel (0, 0).
Mat OriginView(const Mat& padded, int32_t top, int32_t left, int32_t rows, int32_t cols) {
  Mat v(padded);
  // left is added as bytes, so this holds for one byte per pixel. The step stays that of the
  // padded plane: with top 2, left 16 and step 64 the view starts at byte 144, and negative rows
  // and columns fall in the border.
  v.data = padded.data + static_cast<ptrdiff_t>(top) * padded.step + left;
  v.rows = rows;
  v.cols = cols;
  return v;
}

// Consecutive bands of q rows from row0 (the last takes the rest), every end kept in the range.
void SplitBands(int32_t row0, int32_t row1, int32_t q, int32_t* starts, int32_t* ends) {
  // Clamping makes bands empty rather than out of range: rows 0 to 5 with q 2 give 0-2, 2-4, 4-5
  // and 5-5. With q 0 the first three are empty and the last does all the work.
  for (int32_t k = 0; k < 4; ++k) {
    const int64_t s = int64_t{row0} + int64_t{k} * q;
    starts[k] = static_cast<int32_t>(std::min<int64_t>(s, row1));
    ends[k] = k == 3 ? row1 : static_cast<int32_t>(std::min<int64_t>(s + q, row1));
  }
}

// Window pixels inside the disc of radius max(rx, ry), row by row.
template <class Add>
void ForDisc(int32_t rx, int32_t ry, const Add& add) {
  // The larger radius sets the disc and the loops clip it to the window. With rx 2 and ry 1, the
  // middle row gives 5 pixels and the rows beside it 3 each, 11 of the 15 in the window. The
  // centre is in for any radii from 0 up.
  const double radius = std::max(rx, ry);
  for (int32_t a = -ry; a <= ry; ++a) {
    for (int32_t b = -rx; b <= rx; ++b) {
      const double r = sqrt(static_cast<double>(int64_t{a} * a + int64_t{b} * b));
      if (r <= radius) add(a, b, r);
    }
  }
}

}  // namespace

// ---- Row kernel on a 4-thread group ----

int32_t JointBilateralRowsTask(void* band) {
  auto* b = static_cast<JointBilateralBand*>(band);
  JointBilateralRows(JointBilateralRowRange(b->row0, b->row1), b->out, b->w, *b->paddedSrc,
                     b->paddedG0, b->paddedG1, b->paddedG2, b->rx, b->ry, b->spatial, b->colour,
                     b->threshold);
  return 0;
}

int32_t JointBilateralRowsGroup(int32_t row0, int32_t row1, Mat out, int32_t w, Mat& paddedSrc,
                                Mat paddedG0, Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry,
                                const int16_t* spatial, const uint16_t* colour, int32_t threshold) {
  if (row1 <= row0) return 0;
  int32_t starts[4], ends[4];
  // Rounding q to an even number keeps band starts an even distance from row0, unless they are
  // clamped to row1: 10 rows give q 2 and bands of 2, 2, 2 and 4 rows.
  SplitBands(row0, row1, static_cast<int32_t>(((int64_t{row1} - row0) / 4 + 1) & ~int64_t{1}),
             starts, ends);
  JointBilateralBand bands[4];
  void* args[4];
  for (int32_t k = 0; k < 4; ++k) {
    // The bands and args are locals and hold the address of paddedSrc, so the tasks must have
    // ended before this function returns.
    bands[k] = {starts[k], ends[k], out, w,       &paddedSrc, paddedG0, paddedG1,
                paddedG2,  rx,      ry,  spatial, colour,     threshold};
    args[k] = &bands[k];
  }
  return RunTaskGroup("kazBokeh_JointBilater", 4, JointBilateralRowsTask, args, 4);
}

// ---- Offset-list filter ----

void JointBilateralOffsetRows(uint64_t rows, Mat out, int32_t w, Mat& src, Mat g0, Mat g1, Mat g2,
                              int32_t count, const int32_t* offsets, const uint16_t* weights,
                              const uint16_t* colour, int32_t threshold1, int32_t threshold2) {
  // The range arrives packed in one value, the first row in the low 32 bits and the end row,
  // exclusive, in the high 32.
  const int32_t row0 = static_cast<int32_t>(static_cast<uint32_t>(rows));
  const int32_t row1 = static_cast<int32_t>(static_cast<uint32_t>(rows >> 32));
  const int32_t height = out.rows;
  auto S = [&](int32_t y, int32_t x) -> int32_t { return RowOf(src, y)[x]; };
  // Full blocks of 8 and the columns after them compare with the thresholds differently.
  auto passes = [&](int32_t y, int32_t x, bool block) {
    const int32_t s = S(y, x);
    // The gradients span up to four pixels and are clamped to the image edges, so the padded
    // border plays no part in this test.
    const int32_t gx = abs(S(y, std::min(x + 2, w - 1)) - S(y, std::max(x - 2, 0)));
    const int32_t gy = abs(S(std::min(y + 2, height - 1), x) - S(std::max(y - 2, 0), x));
    // Ties go opposite ways: a pixel equal to threshold1 with a steep gradient fails in a full
    // block but passes in the columns after it. A gradient equal to threshold2 also counts as
    // steep only in a block.
    if (block) return s > threshold1 || !(gx >= threshold2 || gy >= threshold2);
    return s >= threshold1 || !(gx > threshold2 || gy > threshold2);
  };
  auto filter = [&](int32_t y, int32_t x) -> uint8_t {
    const uint8_t* ps = RowOf(src, y) + x;
    const uint8_t* p0 = RowOf(g0, y) + x;
    const uint8_t* p1 = RowOf(g1, y) + x;
    const uint8_t* p2 = RowOf(g2, y) + x;
    uint32_t sumW = 0, sumWS = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t o = offsets[k];
      // Three differences of at most 255 add up to at most 765, which stays inside the 768-entry
      // colour table.
      const int32_t d = abs(p0[o] - p0[0]) + abs(p1[o] - p1[0]) + abs(p2[o] - p2[0]);
      // A spatial weight of 32768 stands for 1.0, so the shift by 15 gives the colour weight back
      // unchanged at the centre. The product of two 16-bit values still fits in 32 unsigned bits.
      const uint32_t wgt = (static_cast<uint32_t>(colour[d]) * weights[k]) >> 15;
      sumW += wgt;
      sumWS += wgt * ps[o];
    }
    if (sumW == 0) return 0;
    // Adding half the divisor rounds to nearest: 1050 over 300 becomes 1200 / 300 = 4, while 1000
    // over 300 gives 3.
    const uint32_t m = (sumWS + sumW / 2) / sumW;
    return static_cast<uint8_t>(m > 255 ? 255 : m);
  };
  for (int32_t y = std::max(row0, 0); y < std::min(row1, height); ++y) {
    // The first row of a band compares with itself instead of the row above, which belongs to
    // another band that may still be running. Its output bytes are not written yet, so the test
    // sees the zeros the caller put there.
    const int32_t ya = y == row0 ? y : y - 1;
    uint8_t* o = RowOf(out, y);
    const uint8_t* above = RowOf(out, ya);
    const uint8_t* s = RowOf(src, y);
    // A pixel may be copied only if its left and upper neighbours came out within 7 of their
    // source values; this keeps copied pixels from standing next to strongly changed ones. At
    // column 0 the left neighbour is the pixel itself, still unwritten.
    auto settled = [&](int32_t x) {
      const int32_t xl = x > 0 ? x - 1 : x;
      return abs(o[xl] - s[xl]) < 8 && abs(above[x] - S(ya, x)) < 8;
    };
    const int32_t blockEnd = w / 8 * 8;
    for (int32_t x0 = 0; x0 < blockEnd; x0 += 8) {
      bool all = true;
      for (int32_t k = 0; k < 8 && all; ++k) all = passes(y, x0 + k, true);
      // One settled test, at the first column, decides for the whole block. The upper neighbours
      // of the other seven columns are not looked at here, unlike in the loop below.
      if (all && settled(x0)) {
        memcpy(o + x0, s + x0, 8);
        continue;
      }
      for (int32_t x = x0; x < x0 + 8; ++x)
        o[x] = settled(x) && passes(y, x, true) ? s[x] : filter(y, x);
    }
    for (int32_t x = blockEnd; x < w; ++x)
      o[x] = settled(x) && passes(y, x, false) ? s[x] : filter(y, x);
  }
}

int32_t JointBilateralOffsetTask(void* band) {
  auto* b = static_cast<JointBilateralOffsetBand*>(band);
  JointBilateralOffsetRows(JointBilateralRowRange(b->row0, b->row1), b->out, b->w, *b->src, b->g0,
                           b->g1, b->g2, b->count, b->offsets, b->weights, b->colour, b->threshold1,
                           b->threshold2);
  return 0;
}

int32_t JointBilateralOffsetGroup(int32_t row0, int32_t row1, Mat out, int32_t w, Mat& src, Mat g0,
                                  Mat g1, Mat g2, int32_t count, const int32_t* offsets,
                                  const uint16_t* weights, const uint16_t* colour,
                                  int32_t threshold1, int32_t threshold2) {
  if (row1 <= row0) return 0;
  int32_t starts[4], ends[4];
  // Unlike the row kernel's group, q is not rounded to even: 7 rows give bands of 1, 1, 1 and 4.
  // Moving a band start can change pixels, because the comparison with the row above restarts
  // there.
  SplitBands(row0, row1, static_cast<int32_t>((int64_t{row1} - row0) / 4), starts, ends);
  JointBilateralOffsetBand bands[4];
  void* args[4];
  for (int32_t k = 0; k < 4; ++k) {
    bands[k] = {starts[k], ends[k], out,     w,       &src,   g0,         g1,
                g2,        count,   offsets, weights, colour, threshold1, threshold2};
    args[k] = &bands[k];
  }
  return RunTaskGroup("kazBokeh_JointBila", 4, JointBilateralOffsetTask, args, 4);
}

int32_t JointBilateralFilterOffsets(Mat& src, Mat guide0, Mat guide1, Mat guide2, Mat& dst,
                                    int32_t dx, int32_t dy, int32_t borderType, int32_t threshold1,
                                    int32_t threshold2, double sigmaColor, double sigmaSpace) {
  JointBilateralGeometry g;
  if (JointBilateralSetUp(src, guide0, guide1, guide2, dst, dx, dy, borderType, &sigmaColor,
                          &sigmaSpace, &g) != 0) {
    return 3;
  }
  const int32_t w = src.cols, height = src.rows;

  Mat padded[4];
  const Mat* planes[4] = {&src, &guide0, &guide1, &guide2};
  for (int32_t p = 0; p < 4; ++p) {
    const int32_t st =
        CopyMakeBorder(*planes[p], padded[p], g.ry, g.ry, g.left, g.right, borderType, nullptr);
    if (st != 0) return st;
  }
  Mat out(height, (w + 15) / 16 * 16, dst.typeCode);
  if (out.data == nullptr) return 5;
  // The clearing is needed, since the settled test reads output bytes before they are written, at
  // column 0 and in the first row of each band.
  memset(out.data, 0, static_cast<size_t>(out.rows) * out.step);

  uint16_t colour[768];
  JointBilateralColourTable(sigmaColor, 65535.0f, colour);
  const double cs = -0.5 / (sigmaSpace * sigmaSpace);
  // The full window is an upper bound for the disc, so ForDisc cannot write past either list.
  const size_t most = static_cast<size_t>(2 * int64_t{g.ry} + 1) * (2 * int64_t{g.rx} + 1);
  int32_t* offsets = static_cast<int32_t*>(malloc(most * sizeof(int32_t)));
  uint16_t* weights = static_cast<uint16_t*>(malloc(most * sizeof(uint16_t)));
  if (offsets == nullptr || weights == nullptr) {
    free(offsets);
    free(weights);
    return 5;
  }
  int32_t count = 0;
  const int32_t step = padded[0].step;  // the four padded planes share one shape
  ForDisc(g.rx, g.ry, [&](int32_t a, int32_t b, double r) {
    offsets[count] = a * step + b;
    // The centre gets exactly 32768. With sigmaSpace 1, a pixel at distance 1 gets 0.6065 x 32768,
    // cut to 19874.
    float v = static_cast<float>(exp(cs * r * r)) * 32768.0f;
    weights[count++] = static_cast<uint16_t>(static_cast<uint32_t>(std::min(v, 65535.0f)));
  });
  Mat views[4];
  for (int32_t p = 0; p < 4; ++p) views[p] = OriginView(padded[p], g.ry, g.left, height, w);
  const int32_t st =
      JointBilateralOffsetGroup(0, height, out, w, views[0], views[1], views[2], views[3], count,
                                offsets, weights, colour, threshold1, threshold2);
  // When the group reports a failure, the partly filtered plane is dropped and not copied to dst.
  if (st == 0) {
    CopyPlaneRows(dst.data, out.data, dst.step, out.step, std::min(dst.step, out.step), dst.rows);
  }
  free(offsets);
  free(weights);
  return st;
}

// ---- Single-guide float filter ----

void JointBilateralFloatRows(uint64_t rows, Mat out, Mat& src, Mat& guide, int32_t w, int32_t count,
                             const int32_t* srcOffsets, const int32_t* guideOffsets,
                             const float* spatial, const float* colour) {
  const int32_t row0 = static_cast<int32_t>(static_cast<uint32_t>(rows));
  const int32_t row1 = static_cast<int32_t>(static_cast<uint32_t>(rows >> 32));
  for (int32_t y = std::max(row0, 0); y < std::min(row1, out.rows); ++y) {
    uint8_t* o = RowOf(out, y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* ps = RowOf(src, y) + x;
      const uint8_t* pg = RowOf(guide, y) + x;
      float sumW = 0.0f, sumWS = 0.0f;
      for (int32_t k = 0; k < count; ++k) {
        const float wgt = spatial[k] * colour[abs(pg[guideOffsets[k]] - pg[0])];
        sumW += wgt;
        sumWS += wgt * static_cast<float>(ps[srcOffsets[k]]);
      }
      // The negated comparison also catches a NaN sum, which a test for sumW <= 0 would let
      // through to the cast.
      if (!(sumW > 0.0f)) {
        o[x] = 0;
        continue;
      }
      const float m = roundf(sumWS / sumW);
      o[x] = static_cast<uint8_t>(m < 0.0f ? 0.0f : (m > 255.0f ? 255.0f : m));
    }
  }
}

int32_t JointBilateralFilterFloat(Mat& src, Mat& guide, Mat& dst, int32_t dx, int32_t dy,
                                  int32_t borderType, double sigmaColor, double sigmaSpace) {
  // This comes before the other checks, so status 3 here means the zero-window copy was called,
  // while the 3 below returns without it.
  if (dx == 0 || dy == 0) {
    JointBilateralZeroWindowCopy(src, dst);
    return 3;
  }
  if (JointBilateralCheck(src, guide, guide, guide, dst, borderType) != 0 || dx < 0 || dy < 0)
    return 3;
  // The negated form replaces NaN as well as zero and negative sigmas.
  if (!(sigmaColor > 0)) sigmaColor = 1.0;
  if (!(sigmaSpace > 0)) sigmaSpace = 1.0;
  // Halving makes sizes 4 and 5 both give radius 2, and size 1 gives radius 0.
  const int32_t rx = dx >> 1, ry = dy >> 1, w = src.cols, height = src.rows;
  Mat ps, pg;
  // With both radii 0 nothing is padded: the plain copy (status 3) serves as the padded plane.
  const int32_t done = rx == 0 && ry == 0 ? 3 : 0;
  int32_t st = CopyMakeBorder(src, ps, ry, ry, rx, rx, borderType, nullptr);
  if (st != done) return st;
  st = CopyMakeBorder(guide, pg, ry, ry, rx, rx, borderType, nullptr);
  if (st != done) return st;
  Mat out(height, w, dst.typeCode);
  if (out.data == nullptr) return 5;

  const double cc = -0.5 / (sigmaColor * sigmaColor);
  const double cs = -0.5 / (sigmaSpace * sigmaSpace);
  float colour[256];
  // One 8-bit guide differs by at most 255, so 256 entries cover every index.
  for (int32_t i = 0; i < 256; ++i) colour[i] = static_cast<float>(exp(cc * (i * i)));
  const size_t most = static_cast<size_t>(2 * int64_t{ry} + 1) * (2 * int64_t{rx} + 1);
  int32_t* srcOffsets = static_cast<int32_t*>(malloc(most * sizeof(int32_t)));
  int32_t* guideOffsets = static_cast<int32_t*>(malloc(most * sizeof(int32_t)));
  float* spatial = static_cast<float*>(malloc(most * sizeof(float)));
  if (srcOffsets == nullptr || guideOffsets == nullptr || spatial == nullptr) {
    free(srcOffsets);
    free(guideOffsets);
    free(spatial);
    return 5;
  }
  int32_t count = 0;
  ForDisc(rx, ry, [&](int32_t a, int32_t b, double r) {
    // Each plane gets its own offset list because the two padded planes may have different steps;
    // index k must mean the same neighbour in both lists and in spatial.
    srcOffsets[count] = a * ps.step + b;
    guideOffsets[count] = a * pg.step + b;
    spatial[count++] = static_cast<float>(exp(cs * r * r));
  });
  Mat vs = OriginView(ps, ry, rx, height, w), vg = OriginView(pg, ry, rx, height, w);
  JointBilateralFloatRows(JointBilateralRowRange(0, height), out, vs, vg, w, count, srcOffsets,
                          guideOffsets, spatial, colour);
  CopyPlaneRows(dst.data, out.data, dst.step, out.step, std::min(dst.step, out.step), dst.rows);
  free(srcOffsets);
  free(guideOffsets);
  free(spatial);
  return 0;
}
