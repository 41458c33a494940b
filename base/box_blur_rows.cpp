// box_blur_rows.cpp: the grey box blur's row routine and its steps over the window buffer: NEON
// steps of sixteen columns for the prefix sums and eight for the outputs, each followed by a
// scalar tail that gives the same values.
//
// Buffer entry j (0 <= j <= W + 2r) holds the sum, over the window's 2r + 1 source rows, of the
// row's prefix sum P(j) of the replicated row E(i) = row[clamp(i - r, 0, W - 1)]. All sums wrap
// modulo 2^32; the difference of two entries is exact while one window's total fits 32 bits.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "base/simd.h"

namespace {

// Prefix sums of the eight 16-bit lanes, by three shifted adds.
inline int16x8_t Scan8(int16x8_t d) {
  const int16x8_t zero = vdupq_n_s16(0);
  d = vaddq_s16(d, vextq_s16(zero, d, 7));
  d = vaddq_s16(d, vextq_s16(zero, d, 6));
  return vaddq_s16(d, vextq_s16(zero, d, 4));
}

// Sign-extends the four 16-bit values that a zip with zero put in the high halves (an arithmetic
// shift), adds the carry and adds the results to four entries; answers what was added, whose last
// lane is the carry of the next group.
inline uint32x4_t AddFour(uint32_t* out, int16x8_t zipped, uint32x4_t carry) {
  uint32x4_t v =
      vaddq_u32(carry, vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_s16(zipped), 16)));
  vst1q_u32(out, vaddq_u32(vld1q_u32(out), v));
  return v;
}

// out[i] += carry + d(0) + ... + d(i) for i < W, with d(i) = add[i] - sub[i] (sub[i] = 0 without
// kSub); answers the sum after the last pixel. Sixteen pixels per step: in-register prefix sums
// in 16 bits (at most 16 * 255 in magnitude), widened and offset by the running 32-bit carry.
// Widening goes through zips, which cost one instruction on NEON and map well onto SSE.
template <bool kSub>
uint32_t AddPrefix(uint32_t* out, const uint8_t* add, const uint8_t* sub, int32_t w,
                   uint32_t carry) {
  const uint8x16_t zero8 = vdupq_n_u8(0);
  const int16x8_t zero16 = vdupq_n_s16(0);
  uint32x4_t c = vdupq_n_u32(carry);
  int32_t i = 0;
  for (; i + 16 <= w; i += 16) {
    const uint8x16_t a = vld1q_u8(add + i);
    int16x8_t lo = vreinterpretq_s16_u8(vzip1q_u8(a, zero8));
    int16x8_t hi = vreinterpretq_s16_u8(vzip2q_u8(a, zero8));
    if (kSub) {
      const uint8x16_t b = vld1q_u8(sub + i);
      lo = vsubq_s16(lo, vreinterpretq_s16_u8(vzip1q_u8(b, zero8)));
      hi = vsubq_s16(hi, vreinterpretq_s16_u8(vzip2q_u8(b, zero8)));
    }
    lo = Scan8(lo);
    hi = vaddq_s16(Scan8(hi), vdupq_laneq_s16(lo, 7));
    AddFour(out + i, vzip1q_s16(zero16, lo), c);
    AddFour(out + i + 4, vzip2q_s16(zero16, lo), c);
    AddFour(out + i + 8, vzip1q_s16(zero16, hi), c);
    c = vdupq_laneq_u32(AddFour(out + i + 12, vzip2q_s16(zero16, hi), c), 3);
  }
  uint32_t run = vgetq_lane_u32(c, 0);
  for (; i < w; ++i) {
    run += static_cast<uint32_t>(add[i]) - (kSub ? static_cast<uint32_t>(sub[i]) : 0u);
    out[i] += run;
  }
  return run;
}

// Adds P_add(j) - P_sub(j) to every entry (P_sub = 0 without kSub).
template <bool kSub>
void Accumulate(uint32_t* buf, const uint8_t* add, const uint8_t* sub, int32_t w, int32_t r) {
  const uint32_t first =
      static_cast<uint32_t>(add[0]) - (kSub ? static_cast<uint32_t>(sub[0]) : 0u);
  const uint32_t last =
      static_cast<uint32_t>(add[w - 1]) - (kSub ? static_cast<uint32_t>(sub[w - 1]) : 0u);
  for (int32_t j = 1; j <= r; ++j) buf[j] += static_cast<uint32_t>(j) * first;
  const uint32_t total =
      AddPrefix<kSub>(buf + r + 1, add, sub, w, static_cast<uint32_t>(r) * first);
  uint32_t* right = buf + r + w;
  for (int32_t k = 1; k <= r; ++k) right[k] += total + static_cast<uint32_t>(k) * last;
}

// (S * m + 0x200000) >> 22 for four entries, S = far - near.
inline uint32x4_t Mean4(const uint32_t* near, const uint32_t* far, uint32x4_t half, uint32_t m) {
  return vshrq_n_u32(vmlaq_n_u32(half, vsubq_u32(vld1q_u32(far), vld1q_u32(near)), m), 22);
}

// dst[x] = (S * m + 0x200000) >> 22 with S = buf[x + 2r + 1] - buf[x], all in uint32. Sixteen
// outputs per step, then eight, then one by one. S * m + 0x200000 stays below 256 << 22 whenever
// m > 0 (m is 0 once (2r + 1)^2 exceeds 0x400000), so keeping the low byte by unzipping is exact.
void OutputRow(const uint32_t* buf, uint8_t* dst, int32_t w, int32_t r, uint32_t m) {
  const uint32_t* far = buf + 2 * r + 1;
  const uint32x4_t half = vdupq_n_u32(0x200000u);
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    uint16x8_t lo = vuzp1q_u16(vreinterpretq_u16_u32(Mean4(buf + x, far + x, half, m)),
                               vreinterpretq_u16_u32(Mean4(buf + x + 4, far + x + 4, half, m)));
    uint16x8_t hi = vuzp1q_u16(vreinterpretq_u16_u32(Mean4(buf + x + 8, far + x + 8, half, m)),
                               vreinterpretq_u16_u32(Mean4(buf + x + 12, far + x + 12, half, m)));
    vst1q_u8(dst + x, vuzp1q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)));
  }
  for (; x + 8 <= w; x += 8) {
    uint16x8_t v = vuzp1q_u16(vreinterpretq_u16_u32(Mean4(buf + x, far + x, half, m)),
                              vreinterpretq_u16_u32(Mean4(buf + x + 4, far + x + 4, half, m)));
    vst1_u8(dst + x, vmovn_u16(v));
  }
  for (; x < w; ++x) dst[x] = static_cast<uint8_t>(((far[x] - buf[x]) * m + 0x200000u) >> 22);
}

const uint8_t* Row(const uint8_t* plane, int64_t stride, int64_t y) { return plane + y * stride; }

}  // namespace

int64_t kazBoxBlurBufferEntries(int32_t width, int32_t radius) {
  return static_cast<int64_t>(width) + 2 * static_cast<int64_t>(radius) + 101;
}

void kazBoxBlurAddRow(uint32_t* buf, const uint8_t* row, int32_t width, int32_t radius) {
  Accumulate<false>(buf, row, nullptr, width, radius);
}

void kazBoxBlurSlide(uint32_t* buf, const uint8_t* addRow, const uint8_t* subRow, int32_t width,
                     int32_t radius) {
  Accumulate<true>(buf, addRow, subRow, width, radius);
}

void kazBoxBlurInit(uint32_t* buf, const uint8_t* src, int32_t width, int32_t height,
                    int32_t srcStride, int32_t row0, int32_t radius) {
  memset(buf, 0, static_cast<size_t>(kazBoxBlurBufferEntries(width, radius)) * sizeof *buf);
  for (int64_t y = static_cast<int64_t>(row0) - radius; y <= static_cast<int64_t>(row0) + radius;
       ++y)
    kazBoxBlurAddRow(buf, Row(src, srcStride, std::clamp<int64_t>(y, 0, height - 1)), width,
                     radius);
}

void kazBoxBlurInitPrev(uint32_t* buf, const uint8_t* row, int32_t width, int32_t rows,
                        int32_t stride, int32_t row0, int32_t radius) {
  memset(buf, 0, static_cast<size_t>(kazBoxBlurBufferEntries(width, radius)) * sizeof *buf);
  const int64_t r = radius, y0 = row0;
  for (int64_t k = std::max<int64_t>(1, r + 1 - y0); k > 0; --k)
    kazBoxBlurAddRow(buf, row, width, radius);
  const int64_t count = y0 + r - std::max<int64_t>(y0 - r, 0);
  for (int64_t k = 0; k < count; ++k)
    kazBoxBlurAddRow(buf, Row(row, stride, std::min<int64_t>(k, rows - 1)), width, radius);
}

int32_t kazBoxBlurRows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                       uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1,
                       int32_t radius) {
  const int64_t bytes = kazBoxBlurBufferEntries(width, radius) * 4;
  if (bytes > INT32_MAX) return 5;
  auto* buf = static_cast<uint32_t*>(iacMalloc(static_cast<int32_t>(bytes)));
  if (buf == nullptr) return 5;
  kazBoxBlurInit(buf, src, width, height, srcStride, row0, radius);
  const uint64_t n =
      (2 * static_cast<uint64_t>(radius) + 1) * (2 * static_cast<uint64_t>(radius) + 1);
  // The scale truncates on purpose, the blur's bytes follow it: 255 stays 255 at r = 50 but gives
  // 253 at r = 100.
  const uint32_t m = static_cast<uint32_t>(0x400000u / n);
  for (int64_t y = row0; y < row1; ++y) {
    if (y > row0)
      kazBoxBlurSlide(buf, Row(src, srcStride, std::min<int64_t>(y + radius, height - 1)),
                      Row(src, srcStride, std::max<int64_t>(y - radius - 1, 0)), width, radius);
    OutputRow(buf, dst + y * dstStride, width, radius, m);
  }
  iacFree(buf);
  return 0;
}
