// guidedfilter_resample.cpp: the guided filters' bilinear tables, the multi-plane bilinear
// resizers of 8-bit and signed 16-bit planes, and the in-place mirror pads of reduced planes.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"

namespace {

// Indices are kept in 16 bits; the last first tap of a source is srcW - 2.
constexpr int32_t kMaxSide = 65536;

// One direction of the table: pairs at w[2i], w[2i + 1], first taps at idx[i].
void BuildAxis(int32_t src, int32_t dst, uint16_t* w, uint16_t* idx) {
  for (int32_t x = 0; x < dst; ++x) {
    const kazGfTap t = kazGfBilinearTap(src, dst, x);
    int32_t w0 = static_cast<int32_t>((1.0f - t.f) * 256.0f);
    if (t.kind == kazGfTap::kFirstAlone) w0 = 256;
    if (t.kind == kazGfTap::kLastAlone) w0 = src == 1 ? 256 : 0;
    w[2 * x] = static_cast<uint16_t>(w0);
    w[2 * x + 1] = static_cast<uint16_t>(256 - w0);
    idx[x] = static_cast<uint16_t>(t.first);
  }
}

bool SidesOk(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  return srcW >= 1 && srcH >= 1 && dstW >= 1 && dstH >= 1 && srcW <= kMaxSide &&
         srcH <= kMaxSide && dstW <= kMaxSide && dstH <= kMaxSide;
}

// The second tap of a pair; a one-sample source reads its only sample twice (weight 0).
inline int32_t Next(int32_t i, int32_t src) { return std::min(i + 1, src - 1); }

// Horizontal pass over every source row into tmp (srcH rows of dstW), then the vertical pass.
template <typename T, typename Acc>
void ResizePlane(const T* src, int64_t srcStride, T* dst, int64_t dstStride, int32_t srcW,
                 int32_t srcH, int32_t dstW, int32_t dstH, const uint16_t* table, T* tmp) {
  const int32_t M = std::max(dstW, dstH);
  const uint16_t* hw = table;
  const uint16_t* vw = table + 2 * M;
  const uint16_t* hi = table + 4 * M;
  const uint16_t* vi = table + 5 * M;
  for (int32_t y = 0; y < srcH; ++y) {
    const T* s = src + y * srcStride;
    T* t = tmp + static_cast<int64_t>(y) * dstW;
    for (int32_t x = 0; x < dstW; ++x) {
      const int32_t i = hi[x];
      const Acc v = static_cast<Acc>(hw[2 * x]) * s[i] + static_cast<Acc>(hw[2 * x + 1]) * s[Next(i, srcW)];
      t[x] = static_cast<T>((v + 128) >> 8);
    }
  }
  for (int32_t y = 0; y < dstH; ++y) {
    const int32_t j = vi[y];
    const T* a = tmp + static_cast<int64_t>(j) * dstW;
    const T* b = tmp + static_cast<int64_t>(Next(j, srcH)) * dstW;
    const Acc g0 = vw[2 * y], g1 = vw[2 * y + 1];
    T* d = dst + y * dstStride;
    for (int32_t x = 0; x < dstW; ++x) d[x] = static_cast<T>((g0 * a[x] + g1 * b[x] + 128) >> 8);
  }
}

// Copies rows of equal size; one block when the rows are laid out alike and close together.
// The block ends at the last row's last sample, so nothing past the image is read or written.
template <typename T>
void CopyPlane(const T* src, int64_t srcStride, T* dst, int64_t dstStride, int32_t w, int32_t h,
               bool oneBlock) {
  if (oneBlock) {
    memcpy(dst, src, static_cast<size_t>((h - 1) * dstStride + w) * sizeof(T));
    return;
  }
  for (int32_t y = 0; y < h; ++y)
    memcpy(dst + y * dstStride, src + y * srcStride, static_cast<size_t>(w) * sizeof(T));
}

template <typename T>
int32_t MirrorPad(T* interior, int32_t w, int32_t h, int32_t stride, int32_t pad) {
  if (!interior || w < 1 || h < 1 || pad < 0) return 3;
  for (int32_t y = 0; y < h; ++y) {
    T* row = interior + static_cast<int64_t>(y) * stride;
    for (int32_t k = 0; k < pad; ++k) {
      row[-1 - k] = row[kazgf::FoldMirror(1 + k, w)];
      row[w + k] = row[kazgf::FoldMirror(int64_t{w} + k, w)];
    }
  }
  // Rows over the full padded width, so the corners are mirrored too.
  const int64_t full = int64_t{w} + 2 * pad;
  for (int32_t j = 1; j <= pad; ++j) {
    memcpy(interior - j * int64_t{stride} - pad,
           interior + kazgf::FoldMirror(j, h) * int64_t{stride} - pad,
           static_cast<size_t>(full) * sizeof(T));
    memcpy(interior + (h - 1 + j) * int64_t{stride} - pad,
           interior + kazgf::FoldMirror(int64_t{h} - 1 + j, h) * int64_t{stride} - pad,
           static_cast<size_t>(full) * sizeof(T));
  }
  return 0;
}

}  // namespace

void kazBuildBilinearTable(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH,
                           uint16_t* table) {
  const int32_t M = std::max(dstW, dstH);
  BuildAxis(srcW, dstW, table, table + 4 * M);
  BuildAxis(srcH, dstH, table + 2 * M, table + 5 * M);
}

int32_t kazResizePlanes8(const uint8_t* const* sources, int32_t n, uint8_t* const* destinations,
                         int32_t srcW, int32_t srcH, const int32_t* sourceStrides, int32_t dstW,
                         int32_t dstH, int32_t dstStride) {
  if (n < 1) return 0;
  if (!sources || !destinations || !sourceStrides) return 3;
  if (!SidesOk(srcW, srcH, dstW, dstH)) return 3;
  if (srcW == dstW && srcH == dstH) {
    for (int32_t p = 0; p < n; ++p) {
      const bool block = sourceStrides[p] == dstStride && dstStride <= dstW + 128;
      CopyPlane(sources[p], sourceStrides[p], destinations[p], dstStride, dstW, dstH, block);
    }
    return 0;
  }
  const int32_t M = std::max(dstW, dstH);
  const int64_t bytes = int64_t{dstW} * srcH + 16 * int64_t{M};
  uint8_t* block = bytes <= INT32_MAX ? static_cast<uint8_t*>(iacMalloc(int32_t(bytes))) : nullptr;
  if (!block) return 5;
  uint8_t* tmp = block;
  uint16_t* table = reinterpret_cast<uint16_t*>(block + ((int64_t{dstW} * srcH + 1) & ~int64_t{1}));
  kazBuildBilinearTable(srcW, srcH, dstW, dstH, table);
  for (int32_t p = 0; p < n; ++p)
    ResizePlane<uint8_t, int32_t>(sources[p], sourceStrides[p], destinations[p], dstStride, srcW,
                                  srcH, dstW, dstH, table, tmp);
  iacFree(block);
  return 0;
}

int32_t kazResizePlanes16(const int16_t* const* sources, int32_t n,
                          int16_t* const* destinations, int32_t srcW, int32_t srcH,
                          int32_t srcStride, int32_t dstW, int32_t dstH, int32_t dstStride) {
  if (n < 1) return 0;
  if (!sources || !destinations) return 3;
  if (!SidesOk(srcW, srcH, dstW, dstH)) return 3;
  if (srcW == dstW && srcH == dstH) {
    const bool block = srcStride == dstStride && 2 * int64_t{dstW} + 128 >= 2 * int64_t{srcStride};
    for (int32_t p = 0; p < n; ++p)
      CopyPlane(sources[p], srcStride, destinations[p], dstStride, dstW, dstH, block);
    return 0;
  }
  const int32_t M = std::max(dstW, dstH);
  const int64_t entries = int64_t{dstW} * srcH + 8 * int64_t{M};
  int16_t* block =
      2 * entries <= INT32_MAX ? static_cast<int16_t*>(iacMalloc(int32_t(2 * entries))) : nullptr;
  if (!block) return 5;
  int16_t* tmp = block;
  uint16_t* table = reinterpret_cast<uint16_t*>(block + int64_t{dstW} * srcH);
  kazBuildBilinearTable(srcW, srcH, dstW, dstH, table);
  for (int32_t p = 0; p < n; ++p)
    ResizePlane<int16_t, int32_t>(sources[p], srcStride, destinations[p], dstStride, srcW, srcH,
                                  dstW, dstH, table, tmp);
  iacFree(block);
  return 0;
}

int32_t kazMirrorPad8(uint8_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad) {
  return MirrorPad(interior, w, h, stride, pad);
}

int32_t kazMirrorPad16(int16_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad) {
  return MirrorPad(interior, w, h, stride, pad);
}

int32_t kazMirrorPad32(uint32_t* interior, int32_t w, int32_t h, int32_t stride, int32_t pad) {
  return MirrorPad(interior, w, h, stride, pad);
}
