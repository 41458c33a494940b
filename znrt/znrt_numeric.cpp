// znrt_numeric.cpp: quantisation, requantisation, half floats, clamping, copying and zero padding.
// Vector blocks go through base/simd.h and compute exactly what the scalar tails compute, except
// where the quantiser's two paths are pinned to differ.
#include "znrt/znrt_numeric.h"

#include <math.h>
#include <string.h>

#include "base/simd.h"

namespace {

inline uint8_t clamp_to_u8(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// min(y, 255) then max(y, 0) as the vector path does; a NaN is taken as 0 first.
inline float clamp_0_255(float y) {
  if (y != y) return 0.0f;
  y = y > 255.0f ? 255.0f : y;
  return y < 0.0f ? 0.0f : y;
}

inline uint8_t requant_one(uint8_t x, int32_t M, int32_t B, int32_t s) {
  uint32_t acc = static_cast<uint32_t>(x) * static_cast<uint32_t>(M) + static_cast<uint32_t>(B);
  return clamp_to_u8(static_cast<int32_t>(acc) >> s);
}

#if KAZ_HAVE_NEON
// The multiply and add wrap, so they run on unsigned lanes; a shift of 0 is left out (a left
// shift by 0 of a negative value is what the portable shift computes there).
struct RequantParams {
  uint32x4_t m, b;
  int32x4_t shift;  // minus s
  bool shifts;
};

inline int32x4_t requant_lanes(uint16x4_t x16, const RequantParams& p) {
  int32x4_t acc = vreinterpretq_s32_u32(vaddq_u32(vmulq_u32(vmovl_u16(x16), p.m), p.b));
  return p.shifts ? vshlq_s32(acc, p.shift) : acc;
}

inline uint8x8_t requant8(uint8x8_t x, const RequantParams& p) {
  uint16x8_t x16 = vmovl_u8(x);
  int32x4_t lo = requant_lanes(vget_low_u16(x16), p);
  int32x4_t hi = requant_lanes(vget_high_u16(x16), p);
  // Signed 16-bit, then unsigned 8-bit saturation: the same clamp to 0..255.
  return vqmovun_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)));
}
#endif

inline uint32x4_t quant_lanes(float32x4_t x, float32x4_t vr, float32x4_t vz) {
  float32x4_t y = vaddq_f32(vmulq_f32(x, vr), vz);       // a multiply, then an add
  y = vbslq_f32(vceqq_f32(y, y), y, vdupq_n_f32(0.0f));  // NaN -> 0 on every target
  y = vminq_f32(y, vdupq_n_f32(255.0f));
  y = vmaxq_f32(y, vdupq_n_f32(0.0f));
  return vcvtq_u32_f32(vaddq_f32(y, vdupq_n_f32(0.5f)));
}

inline float32x4_t dequant_lanes(uint16x4_t q, int32x4_t vz, float32x4_t vs) {
  int32x4_t d = vsubq_s32(vreinterpretq_s32_u32(vmovl_u16(q)), vz);  // wraps like the tail
  return vmulq_f32(vcvtq_f32_s32(d), vs);
}

}  // namespace

void requantize_u8_to_u8(const uint8_t* src, uint8_t* dst, int32_t count, int32_t M, int32_t B,
                         int32_t s) {
  s = s < 0 ? 0 : (s > 31 ? 31 : s);
  int32_t i = 0;
#if KAZ_HAVE_NEON
  // Off Arm the scalar loop serves every element: SIMDe's portable 32-bit multiply overflows
  // signed integers where the instruction wraps.
  const RequantParams p = {vdupq_n_u32(static_cast<uint32_t>(M)),
                           vdupq_n_u32(static_cast<uint32_t>(B)), vdupq_n_s32(-s), s != 0};
  for (; i + 16 <= count; i += 16) {
    uint8x16_t x = vld1q_u8(src + i);
    uint8x8_t lo = requant8(vget_low_u8(x), p);
    uint8x8_t hi = requant8(vget_high_u8(x), p);
    vst1q_u8(dst + i, vcombine_u8(lo, hi));
  }
  for (; i + 8 <= count; i += 8) vst1_u8(dst + i, requant8(vld1_u8(src + i), p));
#endif
  for (; i < count; ++i) dst[i] = requant_one(src[i], M, B, s);
}

void quantize_f32_to_u8(const float* src, int32_t zero_point, uint8_t* dst, uint32_t count,
                        float scale) {
  const float fz = static_cast<float>(zero_point);
  const uint32_t blocks = count / 16 * 16;
  if (blocks > 0) {
    const float r = 1.0f / scale;
    float32x4_t vr = vdupq_n_f32(r), vz = vdupq_n_f32(fz);
    for (uint32_t i = 0; i < blocks; i += 16) {
      uint32x4_t a = quant_lanes(vld1q_f32(src + i), vr, vz);
      uint32x4_t b = quant_lanes(vld1q_f32(src + i + 4), vr, vz);
      uint32x4_t c = quant_lanes(vld1q_f32(src + i + 8), vr, vz);
      uint32x4_t d = quant_lanes(vld1q_f32(src + i + 12), vr, vz);
      uint16x8_t ab = vcombine_u16(vmovn_u32(a), vmovn_u32(b));
      uint16x8_t cd = vcombine_u16(vmovn_u32(c), vmovn_u32(d));
      vst1q_u8(dst + i, vcombine_u8(vmovn_u16(ab), vmovn_u16(cd)));
    }
  }
  for (uint32_t i = blocks; i < count; ++i) {
    float y = clamp_0_255(src[i] / scale + fz);  // a division here, on purpose
    dst[i] = static_cast<uint8_t>(roundf(y));
  }
}

void dequantize_u8_to_f32(const uint8_t* src, int32_t zero_point, float* dst, uint32_t count,
                          float scale) {
  int32x4_t vz = vdupq_n_s32(zero_point);
  float32x4_t vs = vdupq_n_f32(scale);
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    uint8x16_t q = vld1q_u8(src + i);
    uint16x8_t lo = vmovl_u8(vget_low_u8(q)), hi = vmovl_u8(vget_high_u8(q));
    vst1q_f32(dst + i, dequant_lanes(vget_low_u16(lo), vz, vs));
    vst1q_f32(dst + i + 4, dequant_lanes(vget_high_u16(lo), vz, vs));
    vst1q_f32(dst + i + 8, dequant_lanes(vget_low_u16(hi), vz, vs));
    vst1q_f32(dst + i + 12, dequant_lanes(vget_high_u16(hi), vz, vs));
  }
  for (; i < count; ++i) dst[i] = static_cast<float>(wrap_sub(src[i], zero_point)) * scale;
}

uint16_t f32_to_f16_one(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  const uint32_t e = (b >> 23) & 0xFFu;
  const uint32_t sign = (b >> 16) & 0x8000u;
  if (e < 103) return static_cast<uint16_t>(sign);
  if (e <= 112) {
    uint32_t m = ((b >> 12) & 0x7FFu) | 0x800u;
    return static_cast<uint16_t>(sign | ((m >> (114 - e)) + ((m >> (113 - e)) & 1u)));
  }
  if (e <= 142) {
    uint32_t h = ((e - 112) << 10) | sign | ((b >> 13) & 0x3FFu);
    return static_cast<uint16_t>(h + ((b >> 12) & 1u));  // the carry may reach the exponent
  }
  if (e < 255) return static_cast<uint16_t>(sign | 0x7C00u);
  return static_cast<uint16_t>(sign | 0x7C00u | ((b & 0x7FFFFFu) != 0 ? 1u : 0u));
}

float f16_to_f32_one(uint16_t h) {
  if (h == 0xFC00u) return -INFINITY;
  if (h == 0x7C00u) return INFINITY;
  const uint32_t e = (h >> 10) & 0x1Fu;
  const uint32_t m = h & 0x3FFu;
  float v;
  if (e == 31) {
    uint32_t nan = 0x7FC00000u;
    memcpy(&v, &nan, sizeof v);
    return v;
  }
  if (e == 0)
    v = ldexpf(static_cast<float>(m), -24);
  else
    v = ldexpf(static_cast<float>(1024u + m), static_cast<int>(e) - 25);
  return (h & 0x8000u) ? -v : v;
}

void f32_to_f16(uint16_t* dst, const float* src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i] = f32_to_f16_one(src[i]);
}

uint16_t* f32_to_f16(uint16_t* dst, const float* src, int32_t rows, uint32_t cols,
                     int32_t dst_stride, int32_t src_stride) {
  for (int32_t r = 0; r < rows; ++r) {
    f32_to_f16(dst, src, cols);
    dst += dst_stride;
    src += src_stride;
  }
  return dst;
}

void f16_to_f32(float* dst, const uint16_t* src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = f16_to_f32_one(src[i]);
}

void f16_to_f32(float* dst, const uint16_t* src, int32_t rows, int32_t cols, int32_t dst_stride,
                int32_t src_stride) {
  for (int32_t r = 0; r < rows; ++r) {
    f16_to_f32(dst, src, cols);
    dst += dst_stride;
    src += src_stride;
  }
}

void dequantize_u8_to_f16(uint16_t* dst, const uint8_t* src, int32_t zero_point, int32_t count,
                          float scale) {
  if (count <= 0) return;
  if (count > 256) {
    uint16_t table[256];
    for (int32_t k = 0; k < 256; ++k)
      table[k] = f32_to_f16_one(static_cast<float>(wrap_sub(k, zero_point)) * scale);
    for (int32_t j = 0; j < count; ++j) dst[j] = table[src[j]];
    return;
  }
  for (int32_t j = 0; j < count; ++j)
    dst[j] = f32_to_f16_one(static_cast<float>(wrap_sub(src[j], zero_point)) * scale);
}

void clamp_u8(uint8_t* data, uint32_t count, uint8_t lo, uint8_t hi) {
  uint32_t i = 0;
  uint8x16_t vlo = vdupq_n_u8(lo), vhi = vdupq_n_u8(hi);
  for (; i + 16 <= count; i += 16)
    vst1q_u8(data + i, vminq_u8(vmaxq_u8(vld1q_u8(data + i), vlo), vhi));
  for (; i + 8 <= count; i += 8)
    vst1_u8(data + i, vmin_u8(vmax_u8(vld1_u8(data + i), vget_low_u8(vlo)), vget_low_u8(vhi)));
  for (; i < count; ++i) {
    uint8_t v = data[i] < lo ? lo : data[i];
    data[i] = v > hi ? hi : v;
  }
}

void copy_rows_u16(uint16_t* dst, const uint16_t* src, int32_t rows, int32_t cols,
                   int32_t dst_stride, int32_t src_stride) {
  if (cols <= 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    uint16_t* d = dst + static_cast<int64_t>(r) * dst_stride;
    const uint16_t* s = src + static_cast<int64_t>(r) * src_stride;
    bool overlap = d < s + cols && s < d + cols;
    if (!overlap) {
      memcpy(d, s, static_cast<size_t>(cols) * sizeof *d);
    } else {
      for (int32_t i = 0; i < cols; ++i) d[i] = s[i];  // element by element, as written
    }
  }
}

void pad_row(const float* src, float* dst, int32_t width, int32_t channels, int32_t left,
             int32_t right) {
  if (channels <= 0) return;
  size_t l = left > 0 ? static_cast<size_t>(left) * channels : 0;
  size_t m = width > 0 ? static_cast<size_t>(width) * channels : 0;
  size_t r = right > 0 ? static_cast<size_t>(right) * channels : 0;
  memset(dst, 0, l * sizeof(float));
  if (m) memcpy(dst + l, src, m * sizeof(float));
  memset(dst + l + m, 0, r * sizeof(float));
}

void pad_image(const float* src, float* dst, int32_t width, int32_t height, int32_t channels,
               int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (channels <= 0) return;
  const int64_t w = width > 0 ? width : 0;
  const int64_t row = ((left > 0 ? left : 0) + w + (right > 0 ? right : 0)) * channels;
  const int64_t t = top > 0 ? top : 0, b = bottom > 0 ? bottom : 0;
  memset(dst, 0, static_cast<size_t>(t * row) * sizeof(float));
  dst += t * row;
  for (int32_t y = 0; y < height; ++y) {
    pad_row(src + y * w * channels, dst, width, channels, left, right);
    dst += row;
  }
  memset(dst, 0, static_cast<size_t>(b * row) * sizeof(float));
}
