// resize_engine_ref.cpp: the resize plan's result computed output pixel by output pixel from the
// plan's tables, with no transposes, blocks or guard rows.
#include <stddef.h>

#include <algorithm>

#include "cpufilters/resize_engine.h"

namespace {

// Output (j, i) of one channel: samples at (row, col) come from at(row, col).
template <typename At>
uint8_t Pixel(const ResizePlan& p, int32_t j, int32_t i, At at) {
  const int32_t hPeriod = p.srcW / (p.dstW / p.hPhases);
  const int32_t kx = i % p.hPhases, ky = j % p.vPhases;
  const int32_t x = (i / p.hPhases) * hPeriod + p.hIndex[kx];
  const int32_t y = (j / p.vPhases) * p.vPeriodRows + p.vIndex[ky];
  uint8_t h[2];
  for (int32_t dy = 0; dy < 2; ++dy) {
    const int32_t row = std::min(y + dy, p.srcH - 1);
    const uint8_t s[2] = {at(row, std::min(x, p.srcW - 1)), at(row, std::min(x + 1, p.srcW - 1))};
    h[dy] = TwoTapQ6(p.hPairs + 2 * kx, s);
  }
  return TwoTapQ6(p.vPairs + 2 * ky, h);
}

}  // namespace

namespace ref {

int32_t RunResizePlan(const ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                      int32_t dstStride, int32_t srcStride) {
  if (!plan || !dst || !src || !plan->inter) return 3;
  if (plan->srcW > srcStride || plan->dstW > dstStride) return 3;
  auto at = [&](int32_t r, int32_t c) { return src[static_cast<ptrdiff_t>(r) * srcStride + c]; };
  for (int32_t j = 0; j < plan->dstH; ++j) {
    for (int32_t i = 0; i < plan->dstW; ++i)
      dst[static_cast<ptrdiff_t>(j) * dstStride + i] = Pixel(*plan, j, i, at);
  }
  return 0;
}

int32_t RunResizePlanInterleaved(const ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                                 int32_t dstStride, int32_t srcStride) {
  if (!plan || !dst || !src || !plan->inter0 || !plan->inter1) return 3;
  if (plan->srcW > srcStride || plan->dstW > dstStride) return 3;
  for (int32_t ch = 0; ch < 2; ++ch) {
    auto at = [&](int32_t r, int32_t c) {
      return src[2 * (static_cast<ptrdiff_t>(r) * srcStride + c) + ch];
    };
    for (int32_t j = 0; j < plan->dstH; ++j) {
      for (int32_t i = 0; i < plan->dstW; ++i)
        dst[2 * (static_cast<ptrdiff_t>(j) * dstStride + i) + ch] = Pixel(*plan, j, i, at);
    }
  }
  return 0;
}

}  // namespace ref
