// shine_map_ref.cpp: the highlight value, flag and integral kernels one pixel at a time, in the
// kernels' arithmetic order. A pixel in a group of eight (x + 8 <= W) gets the groups'
// 16-bit arithmetic, a pixel among the row's last W mod 8 the scalar rounding; the two differ on
// purpose, and the map's bytes follow each.
#include <stdint.h>

#include "refocus/refocus_internal.h"
#include "refocus/shine_map.h"
#include "refocus/shine_map_internal.h"

namespace ref {

namespace {

bool InGroup(int32_t x, int32_t w) { return x - x % 8 + 8 <= w; }

}  // namespace

int32_t ShineMapRows(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                     const uint8_t* curve, int32_t y0, int32_t y1) {
  if (!shine::MapGeometry(L, D, pad, HV, F, curve, &y0, &y1)) return kRefocusInvalid;
  const int32_t w = L.cols;
  const uint32_t k = shine::FocusScale(focus);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t c = curve[shine::Row8(L, y)[x]];
      const uint8_t h = c >= shine::kMinHighlight ? c : 0;
      const shine::Weights wt = shine::WeightsOf(shine::Row8(D, y)[x], focus, k);
      const int32_t defocus = 127 - wt.b;
      const bool group = InGroup(x, w);
      const uint8_t scaled = group ? static_cast<uint8_t>((((defocus * h) >> 6) * 85) >> 8)
                                   : shine::ScaleScalar(wt.b, h);
      const int32_t p = HighlightSpreadTable[wt.a][scaled] * defocus;
      shine::Row8(HV, y + pad)[x + pad] = scaled;
      shine::Row8(F, y + pad)[x + pad] =
          group ? static_cast<uint8_t>((p < 255 ? p : 255) >> 7) : shine::FlagScalar(p);
    }
  }
  return kRefocusOk;
}

void ComputeShinMapRows(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S, Mat& K,
                        int32_t y0, int32_t y1, bool refineDepth) {
  int32_t w;
  if (!shine::SumGeometry(pad, D, HV, F, S, K, &w, &y0, &y1)) return;
  const int32_t thr = shine::CountThreshold(refineDepth);
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t count = 0, sum = 0;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t f = shine::Row8(F, y + pad)[x + pad];
      if (shine::Row8(D, y)[x] > thr) {
        // Groups add the flag's value, the tail counts a set flag once.
        const uint32_t m = InGroup(x, w) ? f : (f != 0 ? 1u : 0u);
        count += m;
        sum += m * shine::Row8(HV, y + pad)[x + pad];
      }
      shine::Row32(K, y + pad)[x + pad] = static_cast<int32_t>(count);
      shine::Row32(S, y + pad)[x + pad] = static_cast<int32_t>(sum);
    }
    for (int32_t i = 0; i < pad; ++i) {
      shine::Row32(K, y + pad)[w + pad + i] = static_cast<int32_t>(count);
      shine::Row32(S, y + pad)[w + pad + i] = static_cast<int32_t>(sum);
    }
  }
}

}  // namespace ref
