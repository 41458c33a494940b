// maxfilter_transpose_ref.cpp: scalar forms of the maximum filter, the plane transpose and the
// register-block routines, element by element.
#include <stddef.h>

#include <algorithm>

#include "cpufilters/maxfilter_transpose.h"

namespace {

void Bytes(uint8x8_t v, uint8_t* out) { vst1_u8(out, v); }

void Rows4(uint8x8_t r0, uint8x8_t r1, uint8x8_t r2, uint8x8_t r3, uint8_t rows[4][8]) {
  Bytes(r0, rows[0]);
  Bytes(r1, rows[1]);
  Bytes(r2, rows[2]);
  Bytes(r3, rows[3]);
}

}  // namespace

namespace ref {

int32_t MaxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
  (void)dstWidth;
  if (!src || !dst || width < 2 || height < 2 || dstHeight < height - 1) return -1;
  for (int32_t y = 0; y < height; ++y) {
    // The last row goes to the destination's last row.
    const int32_t outRow = y == height - 1 ? dstHeight - 1 : y;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t m = 0;
      for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, height - 1); ++yy) {
        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, width - 1); ++xx)
          m = std::max(m, src[static_cast<ptrdiff_t>(yy) * srcStride + xx]);
      }
      dst[static_cast<ptrdiff_t>(outRow) * dstStride + x] = m;
    }
  }
  return 0;
}

void TransposePlaneU8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStride, int32_t dstStride) {
  if (!dst || !src) return;
  const int32_t h8 = (height + 7) / 8 * 8, w8 = (width + 7) / 8 * 8;
  for (int32_t y = 0; y < h8; ++y) {
    for (int32_t x = 0; x < w8; ++x)
      dst[static_cast<ptrdiff_t>(x) * dstStride + y] = src[static_cast<ptrdiff_t>(y) * srcStride + x];
  }
}

void Transpose4x4PairsU16(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  uint16_t* rows[4] = {a, b, c, d};
  uint16_t out[4][8];
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 4; ++r) {
      out[k][2 * r] = rows[r][k];
      out[k][2 * r + 1] = rows[r][k + 4];
    }
  }
  for (int k = 0; k < 4; ++k) std::copy(out[k], out[k] + 8, rows[k]);
}

void Transpose4x8U8(uint8_t* p, uint8_t* q) {
  uint8_t in[32], out[32];
  std::copy(p, p + 16, in);
  std::copy(q, q + 16, in + 16);
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 4; ++r) out[4 * c + r] = in[8 * r + c];
  }
  std::copy(out, out + 16, p);
  std::copy(out + 16, out + 32, q);
}

void RowPrefixSums4x8U16(uint8x8_t r0, uint8x8_t r1, uint8x8_t r2, uint8x8_t r3, uint16_t* out0,
                         uint16_t* out1, uint16_t* out2, uint16_t* out3) {
  uint8_t rows[4][8];
  Rows4(r0, r1, r2, r3, rows);
  uint16_t* outs[4] = {out0, out1, out2, out3};
  uint16_t sum[4] = {0, 0, 0, 0};
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 4; ++r) {
      sum[r] = static_cast<uint16_t>(sum[r] + rows[r][c]);
      outs[c / 2][4 * (c & 1) + r] = sum[r];
    }
  }
}

void RowPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t r0,
                         uint8x8_t r1, uint8x8_t r2, uint8x8_t r3) {
  uint8_t rows[4][8];
  Rows4(r0, r1, r2, r3, rows);
  for (int r = 0; r < 4; ++r) {
    uint32_t s = carry[r];
    for (int c = 0; c < 8; ++c) {
      s += rows[r][c];
      table[static_cast<ptrdiff_t>(r) * stride + c] = s;
    }
    carry[r] = s;
  }
}

void RowProductPrefix4x8U32(uint32_t* out0, uint32_t* out1, uint32_t* out2, uint32_t* out3,
                            uint32_t* out4, uint32_t* out5, uint32_t* out6, uint32_t* out7,
                            uint8x8_t a0, uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                            uint8x8_t b1, uint8x8_t b2, uint8x8_t b3) {
  uint8_t a[4][8], b[4][8];
  Rows4(a0, a1, a2, a3, a);
  Rows4(b0, b1, b2, b3, b);
  uint32_t* outs[8] = {out0, out1, out2, out3, out4, out5, out6, out7};
  for (int r = 0; r < 4; ++r) {
    uint32_t s = 0;
    for (int c = 0; c < 8; ++c) {
      s += static_cast<uint32_t>(a[r][c]) * b[r][c];
      outs[c][r] = s;
    }
  }
}

void Transpose8x4U32(uint32_t* p0, uint32_t* p1, uint32_t* p2, uint32_t* p3, uint32_t* p4,
                     uint32_t* p5, uint32_t* p6, uint32_t* p7) {
  uint32_t* rows[8] = {p0, p1, p2, p3, p4, p5, p6, p7};
  uint32_t in[8][4];
  for (int i = 0; i < 8; ++i) std::copy(rows[i], rows[i] + 4, in[i]);
  static const int kColumn[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    for (int half = 0; half < 2; ++half) {
      for (int r = 0; r < 4; ++r) rows[2 * k + half][r] = in[4 * half + r][kColumn[k]];
    }
  }
}

void RowProductPrefixSums4x8U32(uint32_t* table, int32_t stride, uint32_t* carry, uint8x8_t a0,
                                uint8x8_t a1, uint8x8_t a2, uint8x8_t a3, uint8x8_t b0,
                                uint8x8_t b1, uint8x8_t b2, uint8x8_t b3) {
  uint8_t a[4][8], b[4][8];
  Rows4(a0, a1, a2, a3, a);
  Rows4(b0, b1, b2, b3, b);
  static const int kPair[4] = {0, 2, 1, 3};
  for (int r = 0; r < 4; ++r) {
    const int m = kPair[r];
    uint32_t s = carry[r];
    for (int c = 0; c < 8; ++c) {
      s += static_cast<uint32_t>(a[m][c]) * b[m][c];
      table[static_cast<ptrdiff_t>(r) * stride + c] = s;
    }
    carry[r] = s;
  }
}

}  // namespace ref
