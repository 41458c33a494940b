// joint_bilateral.cpp: the pooled joint bilateral filter: geometry and Q15 tables, the padding
// and row-band batches, and the vector row kernel (8 window columns per step).
#include "cpufilters/joint_bilateral.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/simd.h"
#include "cpufilters/border.h"
#include "cpufilters/joint_bilateral_rows.h"
#include "cpufilters/pool_batch.h"

namespace {

inline int64_t RoundUp16(int64_t v) { return (v + 15) / 16 * 16; }

// e = exp(x) rounded to single precision, times 32768 in single precision, limited, truncated.
uint16_t Q15Weight(double x, float limit) {
  float v = static_cast<float>(exp(x)) * 32768.0f;
  if (v > limit) v = limit;
  return static_cast<uint16_t>(static_cast<uint32_t>(v));
}

// The 8-column vector sum of one pixel's window: colour distance in 16-bit lanes, the looked-up
// colour weight times the spatial weight as a doubling high-half multiply (>> 15, never
// saturating for Q15 inputs below 32768), 32-bit lane sums. Grid columns past the window are 0.
// Serves colour tables with weight at distances of 127 and more.
uint8_t WindowMeanVector(const JointBilateralView& v, int32_t y, int32_t p, int32_t rx, int32_t ry,
                         int32_t gw, const int16_t* spatial, const uint16_t* colour) {
  const uint8x8_t c0 = vdup_n_u8(v.g0[static_cast<ptrdiff_t>(y) * v.s0 + p]);
  const uint8x8_t c1 = vdup_n_u8(v.g1[static_cast<ptrdiff_t>(y) * v.s1 + p]);
  const uint8x8_t c2 = vdup_n_u8(v.g2[static_cast<ptrdiff_t>(y) * v.s2 + p]);
  uint32x4_t sumW = vdupq_n_u32(0), sumWS = vdupq_n_u32(0);
  for (int32_t a = -ry; a <= ry; ++a) {
    const ptrdiff_t yy = y + a;
    const uint8_t* r0 = v.g0 + yy * v.s0 + p - rx;
    const uint8_t* r1 = v.g1 + yy * v.s1 + p - rx;
    const uint8_t* r2 = v.g2 + yy * v.s2 + p - rx;
    const uint8_t* rs = v.s + yy * v.ss + p - rx;
    const int16_t* wr = spatial + static_cast<ptrdiff_t>(a) * gw - rx;
    for (int32_t c = 0; c < gw; c += 8) {
      uint16x8_t d = vabdl_u8(vld1_u8(r0 + c), c0);
      d = vaddq_u16(d, vabdl_u8(vld1_u8(r1 + c), c1));
      d = vaddq_u16(d, vabdl_u8(vld1_u8(r2 + c), c2));
      uint16_t dd[8];
      int16_t tt[8];
      vst1q_u16(dd, d);
      for (int k = 0; k < 8; ++k) tt[k] = static_cast<int16_t>(colour[dd[k]]);
      const uint16x8_t wgt =
          vreinterpretq_u16_s16(kaz_vqdmulhq_s16(vld1q_s16(tt), vld1q_s16(wr + c)));
      const uint16x8_t s = kaz_vmovl_u8(vld1_u8(rs + c));
      sumW = vpadalq_u16(sumW, wgt);
      sumWS = kaz_vmlal_halves_u16(sumWS, wgt, s);
    }
  }
  return JointBilateralMean(vaddvq_u32(sumW), vaddvq_u32(sumWS));
}

// The colour table as byte tables for TBL: the low and high bytes of the weights of distances
// 0 .. 16 k - 1, k = 4 or 8 blocks of 16, when every later distance weighs 0. TBL gives 0 for an
// index past its table, so a sum of absolute differences saturated at 255 looks up the same weight
// as the full distance.
struct ColourBytes {
  uint8x16x4_t lo[2], hi[2];
};

// 64 or 128 table entries when the weights vanish from distance 64 or 128 on, else 0.
int32_t ColourBytesSpan(const uint16_t* colour) {
  int32_t used = 0;  // one past the last non-zero weight
  for (int32_t i = 0; i < 768; ++i)
    if (colour[i] != 0) used = i + 1;
  if (used <= 64) return 64;
  if (used <= 128) return 128;
  return 0;
}

ColourBytes ColourBytesOf(const uint16_t* colour, int32_t span) {
  uint8_t lo[128], hi[128];
  for (int32_t i = 0; i < 128; ++i) {
    const uint16_t c = i < span ? colour[i] : 0;
    lo[i] = static_cast<uint8_t>(c & 0xff);
    hi[i] = static_cast<uint8_t>(c >> 8);
  }
  ColourBytes t;
  for (int32_t h = 0; h < 2; ++h)
    for (int32_t k = 0; k < 4; ++k) {
      t.lo[h].val[k] = vld1q_u8(lo + 64 * h + 16 * k);
      t.hi[h].val[k] = vld1q_u8(hi + 64 * h + 16 * k);
    }
  return t;
}

template <bool Wide>
inline uint8x16_t ColourLookup(const ColourBytes& t, uint8x16_t d, uint8x16_t* hi) {
  uint8x16_t lo = vqtbl4q_u8(t.lo[0], d);
  *hi = vqtbl4q_u8(t.hi[0], d);
  if (Wide) {
    // Distances below 64 wrap past 191 and keep the first block's bytes.
    const uint8x16_t d2 = vsubq_u8(d, vdupq_n_u8(64));
    lo = vqtbx4q_u8(lo, t.lo[1], d2);
    *hi = vqtbx4q_u8(*hi, t.hi[1], d2);
  }
  return lo;
}

// The part of one window row that has spatial weight: columns first .. first + 16 wide16 +
// 8 tail - 1 of the grid row (0 .. gw - 1), a whole number of 8-column steps. The grid's other
// columns weigh 0 and add nothing to either sum, so they are skipped.
struct RowSpan {
  int32_t first;
  int32_t wide16;
  int32_t tail;  // 0 or 1
};

// The spans of the grid rows -ry .. ry (spatial at offset (0, 0)); rows without weight get no
// step. span holds 2 ry + 1 entries.
void RowSpansOf(const int16_t* spatial, int32_t rx, int32_t ry, int32_t gw, RowSpan* span) {
  for (int32_t a = -ry; a <= ry; ++a) {
    const int16_t* row = spatial + static_cast<ptrdiff_t>(a) * gw - rx;
    int32_t lo = gw, hi = -1;
    for (int32_t c = 0; c < gw; ++c)
      if (row[c] != 0) {
        lo = c < lo ? c : lo;
        hi = c;
      }
    RowSpan& r = span[a + ry];
    if (hi < 0) {
      r = RowSpan{0, 0, 0};
      continue;
    }
    const int32_t steps = (hi - lo + 8) / 8;  // 8-column steps from lo
    const int32_t first = lo + 8 * steps <= gw ? lo : gw - 8 * steps;
    r = RowSpan{first, steps / 2, steps % 2};
  }
}

// The sums of one pixel's window with the colour weights looked up 16 lanes at a time: the
// distance of each guide as a saturating byte sum, the weight's two bytes from TBL, then as the
// lane kernel (doubling high-half multiply, 32-bit lane sums; integer sums, so their order does
// not matter). Each row covers only its weighted span; an odd number of 8-column steps ends with
// one over the low halves.
template <bool Wide>
uint8_t WindowMeanTable(const JointBilateralView& v, int32_t y, int32_t p, int32_t rx, int32_t ry,
                        int32_t gw, const int16_t* spatial, const ColourBytes& t,
                        const RowSpan* spans) {
  const uint8x16_t c0 = vdupq_n_u8(v.g0[static_cast<ptrdiff_t>(y) * v.s0 + p]);
  const uint8x16_t c1 = vdupq_n_u8(v.g1[static_cast<ptrdiff_t>(y) * v.s1 + p]);
  const uint8x16_t c2 = vdupq_n_u8(v.g2[static_cast<ptrdiff_t>(y) * v.s2 + p]);
  uint32x4_t sumW = vdupq_n_u32(0), sumWS = vdupq_n_u32(0);
  auto distance = [&](uint8x16_t a0, uint8x16_t a1, uint8x16_t a2) {
    return vqaddq_u8(vqaddq_u8(vabdq_u8(a0, c0), vabdq_u8(a1, c1)), vabdq_u8(a2, c2));
  };
  for (int32_t a = -ry; a <= ry; ++a) {
    const RowSpan& span = spans[a + ry];
    const ptrdiff_t yy = y + a;
    const ptrdiff_t x0 = p - rx + span.first;
    const uint8_t* r0 = v.g0 + yy * v.s0 + x0;
    const uint8_t* r1 = v.g1 + yy * v.s1 + x0;
    const uint8_t* r2 = v.g2 + yy * v.s2 + x0;
    const uint8_t* rs = v.s + yy * v.ss + x0;
    const int16_t* wr = spatial + static_cast<ptrdiff_t>(a) * gw - rx + span.first;
    for (int32_t k = 0; k < span.wide16; ++k, r0 += 16, r1 += 16, r2 += 16, rs += 16, wr += 16) {
      uint8x16_t hi;
      const uint8x16_t lo =
          ColourLookup<Wide>(t, distance(vld1q_u8(r0), vld1q_u8(r1), vld1q_u8(r2)), &hi);
      const int16x8_t colLo = vreinterpretq_s16_u8(vzip1q_u8(lo, hi));
      const int16x8_t colHi = vreinterpretq_s16_u8(vzip2q_u8(lo, hi));
      const uint16x8_t wLo = vreinterpretq_u16_s16(kaz_vqdmulhq_s16(colLo, vld1q_s16(wr)));
      const uint16x8_t wHi = vreinterpretq_u16_s16(kaz_vqdmulhq_s16(colHi, vld1q_s16(wr + 8)));
      const uint8x16_t s = vld1q_u8(rs);
      const uint16x8_t sLo = kaz_vmovl_u8(vget_low_u8(s)), sHi = kaz_vmovl_high_u8(s);
      sumW = vpadalq_u16(vpadalq_u16(sumW, wLo), wHi);
      sumWS = kaz_vmlal_halves_u16(kaz_vmlal_halves_u16(sumWS, wLo, sLo), wHi, sHi);
    }
    if (span.tail != 0) {
      // Eight columns: the upper lanes repeat the lower ones and are not summed.
      const uint8x8_t a0 = vld1_u8(r0), a1 = vld1_u8(r1), a2 = vld1_u8(r2);
      uint8x16_t hi;
      const uint8x16_t lo = ColourLookup<Wide>(
          t, distance(vcombine_u8(a0, a0), vcombine_u8(a1, a1), vcombine_u8(a2, a2)), &hi);
      const int16x8_t col = vreinterpretq_s16_u8(vzip1q_u8(lo, hi));
      const uint16x8_t w = vreinterpretq_u16_s16(kaz_vqdmulhq_s16(col, vld1q_s16(wr)));
      const uint16x8_t s = kaz_vmovl_u8(vld1_u8(rs));
      sumW = vpadalq_u16(sumW, w);
      sumWS = kaz_vmlal_halves_u16(sumWS, w, s);
    }
  }
  return JointBilateralMean(vaddvq_u32(sumW), vaddvq_u32(sumWS));
}

}  // namespace

bool JointBilateralGeometryFor(int32_t w, int32_t dx, int32_t dy, JointBilateralGeometry* g) {
  if (dx < 0 || dy < 0 || w < 0 || dx == INT32_MAX || dy == INT32_MAX) return false;
  const int64_t dxo = dx % 2 == 0 ? int64_t{dx} + 1 : dx;
  const int64_t dyo = dy % 2 == 0 ? int64_t{dy} + 1 : dy;
  const int64_t rx = dxo >> 1, ry = dyo >> 1;
  const int64_t gw = (dxo + 7) / 8 * 8;
  const int64_t left = 16 * (rx / 16) + 16;
  const int64_t cw = RoundUp16(w), cr = RoundUp16(2 * rx);
  const int64_t e = (cw - w) + (cr - 2 * rx) < 16 ? 16 : 0;
  const int64_t wp = cw + cr + e;
  if (wp > INT32_MAX || gw > INT32_MAX) return false;
  g->rx = static_cast<int32_t>(rx);
  g->ry = static_cast<int32_t>(ry);
  g->gw = static_cast<int32_t>(gw);
  g->left = static_cast<int32_t>(left);
  g->paddedWidth = static_cast<int32_t>(wp);
  g->right = static_cast<int32_t>(wp - left - w);
  return true;
}

void JointBilateralColourTable(double sigmaColor, float limit, uint16_t* colour) {
  const double cc = -0.5 / (sigmaColor * sigmaColor);
  for (int32_t i = 0; i < 768; ++i) colour[i] = Q15Weight(cc * (i * i), limit);
}

void JointBilateralSpatialGrid(double sigmaSpace, int32_t rx, int32_t ry, int32_t gw, float limit,
                               int16_t* grid) {
  const double cs = -0.5 / (sigmaSpace * sigmaSpace);
  const double radius = rx > ry ? rx : ry;
  memset(grid, 0, sizeof(int16_t) * static_cast<size_t>(2 * ry + 1) * gw);
  for (int32_t a = -ry; a <= ry; ++a) {
    for (int32_t b = -rx; b <= rx; ++b) {
      const double r = sqrt(static_cast<double>(int64_t{a} * a + int64_t{b} * b));
      if (r <= radius) {
        grid[static_cast<size_t>(a + ry) * gw + (b + rx)] =
            static_cast<int16_t>(Q15Weight(cs * r * r, limit));
      }
    }
  }
}

void JointBilateralRows(uint64_t rows, Mat out, int32_t w, Mat& paddedSrc, Mat paddedG0,
                        Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry, const int16_t* spatial,
                        const uint16_t* colour, int32_t threshold) {
  auto run = [&](const auto& window) {
    JointBilateralRowsWith(rows, out, w, paddedSrc, paddedG0, paddedG1, paddedG2, rx, ry,
                           threshold, window);
  };
  // Row spans of the usual windows live on the stack; a larger window's on the heap.
  constexpr int32_t kLocalSpans = 65;
  RowSpan local[kLocalSpans];
  const size_t spanCount = 2 * static_cast<size_t>(ry) + 1;
  RowSpan* spans = spanCount <= kLocalSpans
                       ? local
                       : static_cast<RowSpan*>(malloc(sizeof(RowSpan) * spanCount));
  const int32_t tableSpan = ColourBytesSpan(colour);
  if (tableSpan == 0 || spans == nullptr) {
    run([&](const JointBilateralView& v, int32_t y, int32_t p, int32_t gw) {
      return WindowMeanVector(v, y, p, rx, ry, gw, spatial, colour);
    });
  } else {
    const ColourBytes t = ColourBytesOf(colour, tableSpan);
    RowSpansOf(spatial, rx, ry, (2 * rx + 1 + 7) / 8 * 8, spans);
    if (tableSpan == 64) {
      run([&](const JointBilateralView& v, int32_t y, int32_t p, int32_t gw) {
        return WindowMeanTable<false>(v, y, p, rx, ry, gw, spatial, t, spans);
      });
    } else {
      run([&](const JointBilateralView& v, int32_t y, int32_t p, int32_t gw) {
        return WindowMeanTable<true>(v, y, p, rx, ry, gw, spatial, t, spans);
      });
    }
  }
  if (spans != local) free(spans);
}

int32_t JointBilateralSetUp(Mat& src, const Mat& g0, const Mat& g1, const Mat& g2, Mat& dst,
                            int32_t dx, int32_t dy, int32_t borderType, double* sigmaColor,
                            double* sigmaSpace, JointBilateralGeometry* g) {
  if (dx == 0 || dy == 0) {
    JointBilateralZeroWindowCopy(src, dst);
    return 3;
  }
  if (JointBilateralCheck(src, g0, g1, g2, dst, borderType) != 0) return 3;
  if (!JointBilateralGeometryFor(src.cols, dx, dy, g)) return 3;
  if (!(*sigmaColor > 0)) *sigmaColor = 1.0;
  if (!(*sigmaSpace > 0)) *sigmaSpace = 1.0;
  return 0;
}

int32_t jointBilateralFilter_8u_neon_rgb(kazBaseVer_1_1_91_kazThreadPool* pool, Mat& src,
                                         Mat guide0, Mat guide1, Mat guide2, Mat& dst, int32_t dx,
                                         int32_t dy, double sigmaColor, double sigmaSpace,
                                         int32_t borderType, int32_t threshold) {
  JointBilateralGeometry g;
  if (JointBilateralSetUp(src, guide0, guide1, guide2, dst, dx, dy, borderType, &sigmaColor,
                          &sigmaSpace, &g) != 0) {
    return 3;
  }
  const int32_t w = src.cols, height = src.rows;

  Mat out(height, static_cast<int32_t>(RoundUp16(w)), dst.typeCode);

  Mat padded[4];
  const Mat* planes[4] = {&src, &guide0, &guide1, &guide2};
  int32_t status = RunPoolBatch(pool, [&](int32_t i, int32_t n) -> int32_t {
    for (int32_t p = i; p < 4; p += n) {
      const int32_t st =
          CopyMakeBorder(*planes[p], padded[p], g.ry, g.ry, g.left, g.right, borderType, nullptr);
      if (st != 0) return st;
    }
    return 0;
  });
  if (status != 0) return status;

  uint16_t colour[768];
  JointBilateralColourTable(sigmaColor, 32767.0f, colour);
  const size_t gridCount = static_cast<size_t>(2 * int64_t{g.ry} + 1) * g.gw;
  int16_t* grid = static_cast<int16_t*>(malloc(gridCount * sizeof(int16_t)));
  if (grid == nullptr || out.data == nullptr) {
    free(grid);
    return 5;
  }
  JointBilateralSpatialGrid(sigmaSpace, g.rx, g.ry, g.gw, 32767.0f, grid);
  const int16_t* centre = grid + static_cast<size_t>(g.ry) * g.gw + g.rx;
  memset(out.data, 0, static_cast<size_t>(out.rows) * out.step);

  status = RunPoolBatch(pool, [&](int32_t i, int32_t n) -> int32_t {
    JointBilateralRows(
        JointBilateralRowRange(BatchBandStart(height, i, n), BatchBandStart(height, i + 1, n)), out,
        w, padded[0], padded[1], padded[2], padded[3], g.rx, g.ry, centre, colour, threshold);
    return 0;
  });
  if (status == 0) {
    // The output plane's rows are out.step bytes; a wider dst keeps the bytes past them.
    CopyPlaneRows(dst.data, out.data, dst.step, out.step, dst.step < out.step ? dst.step : out.step,
                  dst.rows);
  }
  free(grid);
  return status;
}
