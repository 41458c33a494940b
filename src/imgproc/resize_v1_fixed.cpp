// resize_v1_fixed.cpp: the exact-ratio resamplers of grey, chroma and two-plane images: the 5x
// upscale with its two row drivers, the 4x upscale (whose kernel the packed 4x entries share), and
// the 1/4 downscale. No working memory; every call writes only its own destination rows.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// Weight of the right (lower) sample at phase 0..4 of the 5x upscale: trunc(p / 5 * 256).
const uint8_t kUpscale5xWeights[5] = {0, 51, 102, 153, 204};

// ---- 5x ----

// One sample rounded once: hU = U[x](256 - wx) + U[xn] wx, hV likewise, blended vertically.
inline uint8_t Single5x(const uint8_t* upper, const uint8_t* lower, int32_t x, int32_t xn,
                        int32_t wx, int32_t wy) {
  // No rounding happens before the last line. The weights multiply out to 65536, so the sum stays
  // below 2^24 and fits int32_t. With samples 10 and 20 in both rows, wx = 51 gives 3070 twice,
  // and any wy then yields (3070 * 256 + 32768) >> 16 = 12.
  const int32_t hu = upper[x] * (256 - wx) + upper[xn] * wx;
  const int32_t hv = lower[x] * (256 - wx) + lower[xn] * wx;
  return static_cast<uint8_t>((hu * (256 - wy) + hv * wy + 32768) >> 16);
}

// Columns [from, dstW) of one row in the single-rounding form.
void SingleColumns5x(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t wy,
                     int32_t from, int32_t dstW, int32_t rowLen) {
  // The start column must be at least 2, since j - 2 is used to index the source and the weights.
  for (int32_t j = from; j < dstW; ++j) {
    // Source sample q sits at destination column 5q + 2. Column 9 has k = 7, so it lies between
    // samples 1 and 2 at phase 2 with weight 102. The last three columns of a row have q = rowLen
    // - 1, and the limit on the neighbour makes them repeat the last sample.
    const int32_t k = j - 2, q = k / 5;
    dst[j] = Single5x(upper, lower, q, std::min(q + 1, rowLen - 1), kUpscale5xWeights[k % 5], wy);
  }
}

// n rows of one block sharing the source rows (upper, lower): columns 0 and 1 from column 0, the
// vector blocks with 8-bit intermediates, the rest rounded once.
void BlockColumns5x(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t dstStride,
                    const uint8_t* wy, int32_t n, int32_t dstW, int32_t rowLen) {
  // The vector routine handles all n rows at once and returns the column where it stopped, from
  // which the scalar loop completes each row.
  const int32_t from = kazUpscale5xVectorColumns(upper, lower, dst, dstStride, wy, n, dstW);
  for (int32_t r = 0; r < n; ++r) {
    uint8_t* row = dst + static_cast<int64_t>(r) * dstStride;
    // Columns 0 and 1 lie left of the first source sample's position, so they need only the
    // vertical blend of column 0. Samples 100 and 200 with weight 51 give (20500 + 10200 + 128) >>
    // 8 = 120.
    const uint8_t v = static_cast<uint8_t>((upper[0] * (256 - wy[r]) + lower[0] * wy[r] + 128) >> 8);
    row[0] = v;
    if (dstW > 1) row[1] = v;
    SingleColumns5x(upper, lower, row, wy[r], from, dstW, rowLen);
  }
}

// Source rows and weight of destination row y in either driver's edge rows.
void EdgeRow5x(const uint8_t* src, int32_t srcH, int32_t srcStride, int32_t rowLen, uint8_t* dst,
               int32_t dstW, int32_t y) {
  // Rows 0 and 1 lie above the position of the first source row, so they repeat it: the same row
  // is passed twice with weight 0.
  if (y <= 1) {
    kazUpscale5xEdgeRow(src, src, dst, 0, dstW, rowLen);
    return;
  }
  // Same mapping as for columns: row 9 lies between source rows 1 and 2 with weight 102. Below the
  // last source row, the limit on the lower row makes both inputs equal.
  const int32_t q = (y - 2) / 5;
  const uint8_t* upper = kazv1::Row(src, srcStride, q);
  const uint8_t* lower = kazv1::Row(src, srcStride, std::min(q + 1, srcH - 1));
  kazUpscale5xEdgeRow(upper, lower, dst, kUpscale5xWeights[(y - 2) % 5], dstW, rowLen);
}

// Every row of [row0, row1) outside the blocks [rStart, rEnd) through the edge-row routine.
void EdgeRows5x(const uint8_t* src, int32_t srcH, int32_t srcStride, int32_t rowLen, uint8_t* dst,
                int32_t dstW, int32_t dstStride, int32_t row0, int32_t row1, int32_t rStart,
                int32_t rEnd) {
  for (int32_t y = row0; y < row1; ++y) {
    // If no block was run, rStart is not below rEnd; no row is skipped then and the whole range
    // goes through the edge routine.
    if (rStart < rEnd && y >= rStart && y < rEnd) continue;
    // dst points at row0, not at the top of the plane, so the offset is relative.
    EdgeRow5x(src, srcH, srcStride, rowLen,
              dst + static_cast<int64_t>(y - row0) * dstStride, dstW, y);
  }
}

// Rounds up correctly only for v >= 0. The drivers see to that with std::max and with the row1 < 6
// case: 0 gives 0, 1 and 5 give 1, 6 gives 2.
inline int32_t CeilDiv5(int32_t v) { return (v + 4) / 5; }

// ---- 4x ----

// The two pixels at column pointer dstColumn of destination row y >= 2, blended vertically from
// the source column at srcColumn.
void EdgePair4x(int32_t ch, const uint8_t* srcColumn, uint8_t* dstColumn, int32_t y,
                int32_t srcStride, int32_t dstStride) {
  // Four rows lie between two source rows, with weights 7:1, 5:3, 3:5 and 1:7. Row 7 has sy = 1
  // and r = 1, so it takes 5 parts of source row 1 and 3 parts of row 2.
  const int32_t sy = (y - 2) >> 2, r = (y - 2) & 3;
  const uint8_t* u = kazv1::Row(srcColumn, srcStride, sy);
  // The lower row is not limited to the image, so the caller must keep y out of the last two
  // destination rows.
  const uint8_t* v = u + srcStride;
  uint8_t* d = kazv1::Row(dstColumn, dstStride, y);
  for (int32_t c = 0; c < ch; ++c) {
    // Both pixels get the same value because they lie outside the outermost source sample, where
    // there is no horizontal neighbour to blend with.
    d[c] = d[ch + c] = static_cast<uint8_t>((u[c] * (7 - 2 * r) + v[c] * (1 + 2 * r) + 4) >> 3);
  }
}

// A row from one source row alone: the outer pairs copy the outer samples, the interior is the
// horizontal value.
void HorizontalRow4x(int32_t ch, const uint8_t* s, uint8_t* d, int32_t srcW) {
  // Byte offsets of the last source pixel and of the last two destination pixels. For srcW = 4 and
  // ch = 3 they are 9 and 42, in a destination row of 48 bytes.
  const int64_t last = static_cast<int64_t>(srcW - 1) * ch, end = static_cast<int64_t>(4 * srcW - 2) * ch;
  memcpy(d, s, ch);
  memcpy(d + ch, s, ch);
  kazUpscale4xInteriorRow(ch, s, d, srcW);
  memcpy(d + end, s + last, ch);
  memcpy(d + end + ch, s + last, ch);
}

// ---- 1/4 ----

// Destination rows [row0, row1) from source rows 4y + 1 and 4y + 2 (limited to the last row),
// samples 4x + 1 and 4x + 2 of ch bytes.
void Downscale4Plane(int32_t ch, uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                     int32_t srcStride, int32_t dstStride, int32_t row0, int32_t row1) {
  for (int32_t y = row0; y < row1; ++y) {
    // The two middle rows of each group of four are used: destination row 2 reads source rows 9
    // and 10. The row number is widened before the multiplication.
    const uint8_t* top = kazv1::Row(src, srcStride, 4 * static_cast<int64_t>(y) + 1);
    const uint8_t* bottom = kazv1::Row(src, srcStride, std::min<int64_t>(4 * int64_t{y} + 2, srcH - 1));
    // Here dst is the top of the plane and y an absolute row, unlike in the 5x drivers. Up to
    // three source columns beyond the last full group of four are dropped by srcW / 4.
    kazDownscale4Row(ch, 1, top, bottom, kazv1::Row(dst, dstStride, y), srcW / 4);
  }
}

// ---- checks ----

// Source and destination planes of rowBytes(width) bytes per row and an exact ratio.
bool FixedRatioOk(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t bytesPerSample,
                  int32_t ratioW, int32_t ratioH, bool down) {
  const int64_t sw = src->width, sh = src->height;
  // Going down, the division truncates, so a source width of 643 matches a destination of 160.
  // Going up, the size must be the exact multiple; the products are formed in 64 bits so a large
  // source cannot wrap into a match.
  const int64_t dw = down ? sw / ratioW : sw * ratioW, dh = down ? sh / ratioH : sh * ratioH;
  if (dst->width != dw || dst->height != dh) return false;
  // Only plane 0 is examined here; the two-plane entries call kazv1::TwoPlanesOk first.
  return kazv1::PlaneOk(src, 0, sw * bytesPerSample) && kazv1::PlaneOk(dst, 0, dw * bytesPerSample);
}

}  // namespace

int32_t kazUpscale5xEdgeRow(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t wy,
                            int32_t dstW, int32_t rowLen) {
  // Blends one whole row with the scalar single-rounding form. The same row inside a block may
  // pass through the vector routine's 8-bit intermediates, so the two routes need not give
  // identical bytes.
  const uint8_t v = static_cast<uint8_t>((upper[0] * (256 - wy) + lower[0] * wy + 128) >> 8);
  dst[0] = v;
  if (dstW > 1) dst[1] = v;
  SingleColumns5x(upper, lower, dst, wy, 2, dstW, rowLen);
  return 0;
}

int32_t kazUpscale5xBlockRows(const uint8_t* src, uint8_t* dst, int32_t dstW, int32_t srcH,
                              int32_t srcStride, int32_t rowLen, int32_t dstStride, int32_t rStart,
                              int32_t rEnd) {
  // rStart must be of the form 5k + 2 and the range a multiple of five rows, because each step
  // writes five rows starting at phase 0. Rows 7 to 11, for example, lie between source rows 1 and
  // 2. dst points at rStart.
  for (int32_t y = rStart; y < rEnd; y += 5) {
    const int32_t q = (y - 2) / 5;
    const uint8_t* upper = kazv1::Row(src, srcStride, q);
    const uint8_t* lower = kazv1::Row(src, srcStride, std::min(q + 1, srcH - 1));
    BlockColumns5x(upper, lower, dst + static_cast<int64_t>(y - rStart) * dstStride, dstStride,
                   kUpscale5xWeights, 5, dstW, rowLen);
  }
  return 0;
}

int32_t kazUpscale5xBlockRowsAligned(const uint8_t* src, uint8_t* dst, int32_t dstW, int32_t srcH,
                                     int32_t srcStride, int32_t rowLen, int32_t dstStride,
                                     int32_t rStart, int32_t rEnd) {
  for (int32_t y = rStart; y < rEnd; y += 5) {
    // Blocks start at multiples of 5 here and therefore straddle source row m. For y = 10, rows 10
    // and 11 blend source rows 1 and 2 with weights 153 and 204; rows 12 to 14 blend rows 2 and 3
    // with 0, 51 and 102.
    const int32_t m = y / 5;
    // In the first block both inputs become row 0, so destination rows 0 and 1 repeat it whatever
    // their weights.
    const uint8_t* before = kazv1::Row(src, srcStride, std::max(m - 1, 0));
    const uint8_t* at = kazv1::Row(src, srcStride, m);
    const uint8_t* after = kazv1::Row(src, srcStride, std::min(m + 1, srcH - 1));
    uint8_t* d = dst + static_cast<int64_t>(y - rStart) * dstStride;
    // Rows y and y + 1 lie in the interval before source row m, rows y + 2 .. y + 4 after it.
    BlockColumns5x(before, at, d, dstStride, kUpscale5xWeights + 3, 2, dstW, rowLen);
    BlockColumns5x(at, after, d + 2 * static_cast<int64_t>(dstStride), dstStride, kUpscale5xWeights,
                   3, dstW, rowLen);
  }
  return 0;
}

int32_t kazUpscale5xGrayPlaneRows(const uint8_t* src, int32_t srcH, int32_t srcStride,
                                  int32_t rowLen, uint8_t* dst, int32_t dstW, int32_t dstStride,
                                  int32_t row0, int32_t row1) {
  // First block start at or after row0: 0 gives 2 and 8 gives 12, which leaves rows 8 to 11 to the
  // edge routine.
  const int32_t rStart = 2 + 5 * CeilDiv5(std::max(row0 - 2, 0));
  // Last block end at or before row1: 20 gives 17 and 22 gives 22. Below 6 it is set to 2, which
  // keeps negative values away from CeilDiv5 and leaves no block.
  const int32_t rEnd = row1 < 6 ? 2 : 2 + 5 * CeilDiv5(row1 - 6);
  // A short range may hold no full block: rows 3 to 9 give 7 for both bounds.
  if (rStart < rEnd) {
    kazUpscale5xBlockRows(src, dst + static_cast<int64_t>(rStart - row0) * dstStride, dstW, srcH,
                          srcStride, rowLen, dstStride, rStart, rEnd);
  }
  EdgeRows5x(src, srcH, srcStride, rowLen, dst, dstW, dstStride, row0, row1, rStart, rEnd);
  return 0;
}

int32_t kazUpscale5xGrayPlaneRowsAligned(const uint8_t* src, int32_t srcH, int32_t srcStride,
                                         int32_t rowLen, uint8_t* dst, int32_t dstW,
                                         int32_t dstStride, int32_t row0, int32_t row1) {
  // Rounds the start up and the end down to multiples of 5: the range 3 to 19 has blocks from 5 to
  // 15, and rows 3, 4 and 15 to 18 go to the edge routine.
  const int32_t rStart = 5 * CeilDiv5(std::max(row0, 0));
  const int32_t rEnd = 5 * (row1 / 5);
  if (rStart < rEnd) {
    kazUpscale5xBlockRowsAligned(src, dst + static_cast<int64_t>(rStart - row0) * dstStride, dstW,
                                 srcH, srcStride, rowLen, dstStride, rStart, rEnd);
  }
  EdgeRows5x(src, srcH, srcStride, rowLen, dst, dstW, dstStride, row0, row1, rStart, rEnd);
  return 0;
}

int32_t kazUpscale5xGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!FixedRatioOk(src, dst, 1, 5, 5, false)) return 3;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  // Leaves before a pointer to row0 is formed for a range that has no rows.
  if (row0 >= row1) return 0;
  // The right neighbour is limited to the last column of the row, not of the stride.
  return kazUpscale5xGrayPlaneRows(src->data[0], src->height, src->stride[0], src->width,
                                   kazv1::Row(dst->data[0], dst->stride[0], row0), dst->width,
                                   dst->stride[0], row0, row1);
}

void kazUpscale4xPlaneRowsCh(int32_t ch, const uint8_t* src, uint8_t* dst, int32_t srcW,
                             int32_t srcStride, int32_t dstStride, int32_t r0, int32_t r1,
                             int32_t first, int32_t last) {
  // r0 and r1 must be multiples of 4, while src and dst point at the top of their planes. A call
  // writes rows r0 + 2 to r1 + 1; first adds rows 0 and 1, and last stops at r1 - 1. Calls with
  // adjoining ranges thus meet without overlap, provided the flags are set only at the true ends
  // of the plane.
  if (first) {
    HorizontalRow4x(ch, src, dst, srcW);
    memcpy(dst + dstStride, dst, static_cast<size_t>(4) * srcW * ch);
  }
  const int32_t right = (4 * srcW - 2) * ch, lastCol = (srcW - 1) * ch;
  // Step m fills the rows between source rows m and m + 1. The range 8 to 16 writes rows 10 to 17.
  // With last set, the step that would read below the plane is left out, so it writes 10 to 13 and
  // the code below adds 14 and 15.
  for (int32_t m = r0 / 4; m < r1 / 4 - (last ? 1 : 0); ++m) {
    const uint8_t* upper = kazv1::Row(src, srcStride, m);
    for (int32_t y = 4 * m + 2; y < 4 * m + 6; ++y) {
      // The outer two pixels on each side are done here and the interior of all four rows in one
      // call after the loop.
      EdgePair4x(ch, src, dst, y, srcStride, dstStride);
      EdgePair4x(ch, src + lastCol, dst + right, y, srcStride, dstStride);
    }
    kazUpscale4xInteriorRows(ch, upper, upper + srcStride, kazv1::Row(dst, dstStride, 4 * m + 2),
                             dstStride, srcW);
  }
  if (last) {
    uint8_t* d = kazv1::Row(dst, dstStride, r1 - 2);
    // The two bottom rows have no source row beneath them, so they are the horizontal values of
    // the last source row, computed once and copied.
    HorizontalRow4x(ch, kazv1::Row(src, srcStride, r1 / 4 - 1), d, srcW);
    memcpy(d + dstStride, d, static_cast<size_t>(4) * srcW * ch);
  }
}

void kazUpscale4xGrayPlaneRows(const uint8_t* src, uint8_t* dst, int32_t srcW, int32_t srcStride,
                               int32_t dstStride, int32_t r0, int32_t r1, int32_t first,
                               int32_t last) {
  kazUpscale4xPlaneRowsCh(1, src, dst, srcW, srcStride, dstStride, r0, r1, first, last);
}

void kazUpscale4xUVPlaneRows(const uint8_t* src, uint8_t* dst, int32_t srcW, int32_t srcStride,
                             int32_t dstStride, int32_t r0, int32_t r1, int32_t first,
                             int32_t last) {
  // srcW counts two-byte pairs here, not bytes, so each pair is resampled as one pixel of two
  // channels.
  kazUpscale4xPlaneRowsCh(2, src, dst, srcW, srcStride, dstStride, r0, r1, first, last);
}

void kazUpscale4xEdgePairC3(const uint8_t* srcColumn, uint8_t* dstColumn, int32_t y,
                            int32_t srcStride, int32_t dstStride) {
  EdgePair4x(3, srcColumn, dstColumn, y, srcStride, dstStride);
}

void kazUpscale4xEdgePairC4(const uint8_t* srcColumn, uint8_t* dstColumn, int32_t y,
                            int32_t srcStride, int32_t dstStride) {
  EdgePair4x(4, srcColumn, dstColumn, y, srcStride, dstStride);
}

int32_t kazUpscale4xGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!FixedRatioOk(src, dst, 1, 4, 4, false)) return 3;
  if (!kazv1::BoundsOk(row0, row1, dst->height)) return 3;
  // Rounding both bounds down gives neighbouring strips the same cut. The destination height is
  // four times the source height, so a range that ends there loses nothing and sets last.
  const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
  kazUpscale4xGrayPlaneRows(src->data[0], dst->data[0], src->width, src->stride[0], dst->stride[0],
                            r0, r1, r0 == 0, r1 == dst->height);
  return 0;
}

int32_t kazUpscale4xNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  if (!FixedRatioOk(src, dst, 1, 4, 4, false)) return 3;
  if (!kazv1::BoundsOk(row0, row1, dst->height)) return 3;
  const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
  kazUpscale4xGrayPlaneRows(src->data[0], dst->data[0], src->width, src->stride[0], dst->stride[0],
                            r0, r1, r0 == 0, r1 == dst->height);
  // The chroma plane has half the rows, so the bounds are halved. They may then be even but not
  // multiples of 4; the shared kernel divides by 4 again, so a luma bound of 12 becomes 6 and cuts
  // at chroma source row 1 for both strips that meet there.
  kazUpscale4xUVPlaneRows(src->data[1], dst->data[1], src->width / 2, src->stride[0],
                          dst->stride[0], r0 / 2, r1 / 2, r0 / 2 == 0, r1 / 2 == dst->height / 2);
  return 0;
}

int32_t kazUpscale4xUVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !kazv1::Even(src->width) || !dst->data[0] ||
      !kazv1::Even(src->height) || !kazv1::Even(dst->width) || !kazv1::Even(dst->height)) {
    return 3;
  }
  if (!FixedRatioOk(src, dst, 1, 4, 4, false)) return 3;
  if (!kazv1::BoundsOk(row0, row1, dst->height)) return 3;
  const int32_t r0 = row0 & ~3, r1 = row1 & ~3;
  // The width is in bytes and is halved into pairs, but the row bounds are not halved: this image
  // is a single chroma plane with its own height.
  kazUpscale4xUVPlaneRows(src->data[0], dst->data[0], src->width / 2, src->stride[0],
                          dst->stride[0], r0, r1, r0 == 0, r1 == dst->height);
  return 0;
}

void kazDownscale4GrayPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                                int32_t srcStride, int32_t dstStride, int32_t row0, int32_t row1) {
  Downscale4Plane(1, dst, src, srcW, srcH, srcStride, dstStride, row0, row1);
}

void kazDownscale4UVPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                              int32_t srcStride, int32_t dstStride, int32_t row0, int32_t row1) {
  Downscale4Plane(2, dst, src, srcW, srcH, srcStride, dstStride, row0, row1);
}

int32_t kazDownscale4GrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !dst->data[0]) return 3;
  if (!FixedRatioOk(src, dst, 1, 4, 4, true)) return 3;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  kazDownscale4GrayPlaneRows(dst->data[0], src->data[0], src->width, src->height, src->stride[0],
                             dst->stride[0], row0, row1);
  return 0;
}

int32_t kazDownscale4NVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!kazv1::TwoPlanesOk(src, dst)) return 3;
  if (!FixedRatioOk(src, dst, 1, 4, 4, true)) return 3;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  // Two luma rows go with each chroma row, so the bounds are rounded down to even. The range 2 to
  // 7 writes luma rows 2 to 5 and chroma rows 1 and 2.
  kazDownscale4GrayPlaneRows(dst->data[0], src->data[0], src->width, src->height, src->stride[0],
                             dst->stride[0], row0 & ~1, row1 & ~1);
  kazDownscale4UVPlaneRows(dst->data[1], src->data[1], src->width / 2, src->height / 2,
                           src->stride[0], dst->stride[0], row0 >> 1, row1 >> 1);
  return 0;
}

int32_t kazDownscale4UVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1) {
  if (!src || !dst || !src->data[0] || !kazv1::Even(src->height) || !kazv1::Even(src->width) ||
      !dst->data[0] || !kazv1::Even(dst->width) || !kazv1::Even(dst->height)) {
    return 3;
  }
  // Widths count bytes: the destination holds a quarter of the source's pairs.
  const int64_t pairs = src->width / 2;
  // FixedRatioOk would ask for a quarter of the bytes, which may split a pair. A source of 20
  // bytes holds 10 pairs and gives 2, so the destination must be 4 bytes wide, not 5.
  if (dst->width != 2 * (pairs / 4) || dst->height != src->height / 4) return 3;
  if (!kazv1::PlaneOk(src, 0, src->width) || !kazv1::PlaneOk(dst, 0, dst->width)) return 3;
  if (!kazv1::RangeOk(row0, row1, dst->height)) return 3;
  // The height is passed whole because the plane stands alone. The destination height has been
  // checked to be even, so rounding the bounds down drops no row from a range that ends there.
  kazDownscale4UVPlaneRows(dst->data[0], src->data[0], src->width / 2, src->height,
                           src->stride[0], dst->stride[0], row0 & ~1, row1 & ~1);
  return 0;
}
