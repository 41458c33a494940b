// gauss_smooth_rows.h: the scalar sample forms of the Gaussian passes (edge columns renormalised
// by the taps inside the row, middle and vertical samples through the float scale), used by the
// reference passes for every sample and by the vector passes for their edges and tails.
#ifndef KAZ_CPUFILTERS_GAUSS_SMOOTH_ROWS_H
#define KAZ_CPUFILTERS_GAUSS_SMOOTH_ROWS_H

#include <stddef.h>
#include <stdint.h>

// The product clamped to 0..255 before it is truncated.
inline uint8_t GaussScaled(uint32_t acc, float scale) {
  float v = static_cast<float>(acc) * scale;
  v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// Taps t = t0 .. t1 over samples s[x - half + t]; acc / wsum (wsum taken modulo 65536), limited to
// 255, 0 for a zero sum.
inline uint8_t GaussEdgeSample(const uint8_t* s, int32_t x, const uint16_t* q, int32_t half,
                               int32_t t0, int32_t t1) {
  uint32_t acc = 0;
  uint16_t wsum = 0;
  for (int32_t t = t0; t <= t1; ++t) {
    acc += static_cast<uint32_t>(q[t]) * s[x - half + t];
    wsum = static_cast<uint16_t>(wsum + q[t]);
  }
  if (wsum == 0) return 0;
  const uint32_t m = acc / wsum;
  return static_cast<uint8_t>(m > 255 ? 255 : m);
}

// Left columns 0 .. half-1 and right columns width-half .. width-1 of one row.
inline void GaussRowEdges(const uint8_t* s, int32_t width, const uint16_t* q, int32_t taps,
                          uint8_t* out) {
  const int32_t half = taps / 2;
  for (int32_t x = 0; x < half && x < width; ++x)
    out[x] = GaussEdgeSample(s, x, q, half, half - x, taps - 1);
  for (int32_t x = width - half < 0 ? 0 : width - half; x < width; ++x)
    out[x] = GaussEdgeSample(s, x, q, half, 0, half + (width - 1 - x));
}

inline uint8_t GaussMiddleSample(const uint8_t* s, int32_t x, const uint16_t* q, int32_t taps,
                                 float scale) {
  const int32_t half = taps / 2;
  uint32_t acc = 0;
  for (int32_t t = 0; t < taps; ++t) acc += static_cast<uint32_t>(q[t]) * s[x - half + t];
  return GaussScaled(acc, scale);
}

// Column x of output row r from the temporary plane m (row stride width, rows -half .. readable).
inline uint8_t GaussVerticalSample(const uint8_t* m, int32_t width, int32_t r, int32_t x,
                                   const uint16_t* q, int32_t taps, float scale) {
  const int32_t half = taps / 2;
  uint32_t acc = 0;
  for (int32_t t = 0; t < taps; ++t)
    acc += static_cast<uint32_t>(q[t]) * m[static_cast<ptrdiff_t>(r - half + t) * width + x];
  return GaussScaled(acc, scale);
}

#endif
