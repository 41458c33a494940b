// qopt_pack.cpp: the weight layouts and input stagings of the 8-bit convolutions: interleaved
// weight blocks (n4, n8, n16, the 3x3 c4 form, the three-channel forms), packed pixel groups,
// widened and padded int16 rows and images. Every int16 is a byte minus its zero point, so the
// kernels' inner loops carry no zero-point terms and padding adds nothing.
#include <string.h>

#include "impl_qopt/qopt_conv_internal.h"

void qopt_widen_q(const uint8_t* src, int16_t* dst, int32_t count, int32_t zp) {
  const int16x8_t vz = vdupq_n_s16(static_cast<int16_t>(zp));
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t x = vld1q_u8(src + i);
    vst1q_s16(dst + i, vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(x))), vz));
    vst1q_s16(dst + i + 8, vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(x))), vz));
  }
  for (; i + 8 <= count; i += 8)
    vst1q_s16(dst + i, vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(src + i))), vz));
  for (; i < count; ++i) dst[i] = static_cast<int16_t>(src[i] - zp);
}

void qopt_widen_row_q(const uint8_t* src, int16_t* dst, int32_t count, int32_t zp, int32_t left,
                      int32_t right) {
  memset(dst, 0, sizeof(int16_t) * static_cast<size_t>(left));
  qopt_widen_q(src, dst + left, count, zp);
  memset(dst + left + count, 0, sizeof(int16_t) * static_cast<size_t>(right));
}

void pad_widen_image_q(const uint8_t* image, int16_t* padded, int32_t zp, int32_t width,
                       int32_t height, int32_t channels, int32_t pad_left, int32_t pad_right,
                       int32_t pad_top, int32_t pad_bottom) {
  const int64_t row = static_cast<int64_t>(pad_left + width + pad_right) * channels;
  memset(padded, 0, sizeof(int16_t) * static_cast<size_t>(row * pad_top));
  int16_t* dst = padded + row * pad_top;
  for (int32_t y = 0; y < height; ++y, dst += row)
    qopt_widen_row_q(image + static_cast<int64_t>(y) * width * channels, dst, width * channels, zp,
                     pad_left * channels, pad_right * channels);
  memset(dst, 0, sizeof(int16_t) * static_cast<size_t>(row * pad_bottom));
}

void pad_widen_rows_q(const uint8_t* rows, int16_t* out, int32_t zp, int32_t row_count,
                      int32_t row_len, int32_t above, int32_t below) {
  const int64_t len = row_len;
  memset(out, 0, sizeof(int16_t) * static_cast<size_t>(above * len));
  qopt_widen_q(rows, out + above * len, row_count * row_len, zp);
  memset(out + (above + static_cast<int64_t>(row_count)) * len, 0,
         sizeof(int16_t) * static_cast<size_t>(below * len));
}

// Eight rows of 8 bytes at src, src + K, ..., widened and transposed: dst[k * 8 + j] = row j,
// byte k (each out vector holds one k for the 8 rows).
static void TransposeRows8(const uint8_t* src, int64_t K, int16x8_t vz, int16_t* dst) {
  int16x8_t v[8];
  for (int32_t j = 0; j < 8; ++j)
    v[j] = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(src + j * K))), vz);
  const int16x8x2_t t0 = vtrnq_s16(v[0], v[1]), t1 = vtrnq_s16(v[2], v[3]);
  const int16x8x2_t t2 = vtrnq_s16(v[4], v[5]), t3 = vtrnq_s16(v[6], v[7]);
  // Rows 0-3 and 4-7 of columns (0, 4), (2, 6), (1, 5), (3, 7) in 32-bit pairs.
  const int32x4x2_t a0 =
      vtrnq_s32(vreinterpretq_s32_s16(t0.val[0]), vreinterpretq_s32_s16(t1.val[0]));
  const int32x4x2_t a1 =
      vtrnq_s32(vreinterpretq_s32_s16(t0.val[1]), vreinterpretq_s32_s16(t1.val[1]));
  const int32x4x2_t b0 =
      vtrnq_s32(vreinterpretq_s32_s16(t2.val[0]), vreinterpretq_s32_s16(t3.val[0]));
  const int32x4x2_t b1 =
      vtrnq_s32(vreinterpretq_s32_s16(t2.val[1]), vreinterpretq_s32_s16(t3.val[1]));
  auto lo = [](int32x4_t x, int32x4_t y) {
    return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(x), vget_low_s32(y)));
  };
  auto hi = [](int32x4_t x, int32x4_t y) {
    return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(x), vget_high_s32(y)));
  };
  vst1q_s16(dst + 0, lo(a0.val[0], b0.val[0]));
  vst1q_s16(dst + 8, lo(a1.val[0], b1.val[0]));
  vst1q_s16(dst + 16, lo(a0.val[1], b0.val[1]));
  vst1q_s16(dst + 24, lo(a1.val[1], b1.val[1]));
  vst1q_s16(dst + 32, hi(a0.val[0], b0.val[0]));
  vst1q_s16(dst + 40, hi(a1.val[0], b1.val[0]));
  vst1q_s16(dst + 48, hi(a0.val[1], b0.val[1]));
  vst1q_s16(dst + 56, hi(a1.val[1], b1.val[1]));
}

void qopt_pack_rows_q(const uint8_t* src, int16_t* dst, int32_t K, int32_t N, int32_t zp,
                      int32_t lanes, int32_t Kp) {
  const int32_t blocks = (N + lanes - 1) / lanes;
  const int16x8_t vz = vdupq_n_s16(static_cast<int16_t>(zp));
  for (int32_t b = 0; b < blocks; ++b) {
    int16_t* blk = dst + static_cast<int64_t>(b) * Kp * lanes;
    const uint8_t* rows = src + static_cast<int64_t>(b) * lanes * K;
    const int32_t have = N - b * lanes < lanes ? N - b * lanes : lanes;
    int32_t k = 0;
    if (have == 8 && lanes == 8)  // whole blocks of 8, 8 values of each row at a time
      for (; k + 8 <= K; k += 8) TransposeRows8(rows + k, K, vz, blk + static_cast<int64_t>(k) * 8);
    for (; k < Kp; ++k)
      for (int32_t j = 0; j < lanes; ++j)
        blk[static_cast<int64_t>(k) * lanes + j] =
            k < K && j < have ? static_cast<int16_t>(rows[static_cast<int64_t>(j) * K + k] - zp)
                              : 0;
  }
}

void pack_weights_n8_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                       int32_t Cout, int32_t zw) {
  if (Cout < 1) return;
  const int32_t K = KW * KH * Cin;
  qopt_pack_rows_q(w, dst, K, Cout, zw, 8, K);
}

void pack_weights_n4_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                       int32_t Cout, int32_t zw) {
  if (Cout < 1) return;
  const int32_t K = KW * KH * Cin;
  qopt_pack_rows_q(w, dst, K, Cout, zw, 4, K);
}

void pack_weights_n16_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                        int32_t Cout, int32_t zw) {
  if (Cout < 1) return;
  const int32_t K = KW * KH * Cin;
  qopt_pack_rows_q(w, dst, K, Cout, zw, 16, K);
}

void pack_weights_1x1_n8_q(const uint8_t* w, int16_t* dst, int32_t K, int32_t N, int32_t zp) {
  if (N > 0) qopt_pack_rows_q(w, dst, K, N, zp, 8, K);
}

void pack_weights_1x1_n4_q(const uint8_t* w, int16_t* dst, int32_t K, int32_t N, int32_t zp) {
  if (N > 0) qopt_pack_rows_q(w, dst, K, N, zp, 4, K);
}

void pack_rows8_u8(const uint8_t* src, uint8_t* dst, int32_t K, int32_t N) {
  for (int32_t b = 0; b < N / 8; ++b)
    for (int32_t k = 0; k < K; ++k)
      for (int32_t j = 0; j < 8; ++j)
        dst[(static_cast<int64_t>(8 * b) * K) + k * 8 + j] =
            src[static_cast<int64_t>(8 * b + j) * K + k];
}

void pack_weights_3x3_n8_c4_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                              int32_t Cout, int32_t zw) {
  const int32_t groups = Cin / 4;
  for (int32_t b = 0; b * 8 < Cout; ++b)
    for (int32_t ky = 0; ky < KH; ++ky)
      for (int32_t g = 0; g < groups; ++g)
        for (int32_t kx = 0; kx < KW; ++kx)
          for (int32_t c = 0; c < 4; ++c)
            for (int32_t j = 0; j < 8; ++j) {
              const int32_t oc = 8 * b + j;
              const int64_t at =
                  ((((static_cast<int64_t>(b) * KH + ky) * groups + g) * KW + kx) * 4 + c) * 8 + j;
              dst[at] =
                  oc < Cout
                      ? static_cast<int16_t>(
                            w[((static_cast<int64_t>(oc) * KH + ky) * KW + kx) * Cin + 4 * g + c] -
                            zw)
                      : 0;
            }
}

void pack_input_c4_w4_q(const uint8_t* src, int16_t* dst, int32_t CN, int32_t zp, int32_t n,
                        int32_t step) {
  const int32_t quads = (CN + 3) / 4;
  const int32_t groups = (n + 3) / 4;
  const int16x8_t vz = vdupq_n_s16(static_cast<int16_t>(zp));
  for (int32_t g = 0; g < groups; ++g, dst += 16 * quads) {
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t pix = 4 * g + i;
      int16_t* d = dst + 4 * i;
      if (pix >= n) {
        for (int32_t k = 0; k < quads; ++k) vst1_s16(d + 16 * k, vdup_n_s16(0));
        continue;
      }
      const uint8_t* x = src + static_cast<int64_t>(pix) * step * CN;
      int32_t k = 0;
      // Two quads per load; their halves go 16 values apart.
      for (; 4 * k + 8 <= CN; k += 2) {
        const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(x + 4 * k))), vz);
        vst1_s16(d + 16 * k, vget_low_s16(v));
        vst1_s16(d + 16 * (k + 1), vget_high_s16(v));
      }
      for (; k < quads; ++k)
        for (int32_t c = 0; c < 4; ++c) {
          const int32_t ch = 4 * k + c;
          d[16 * k + c] = ch < CN ? static_cast<int16_t>(x[ch] - zp) : 0;
        }
    }
  }
}

void pack_input_c4_w2_q(const uint8_t* src, int16_t* dst, int32_t CN, int32_t zp, int32_t n) {
  const int32_t quads = (CN + 3) / 4;
  for (int32_t pair = 0; 2 * pair < n; ++pair, dst += 8 * quads)
    for (int32_t k = 0; k < quads; ++k)
      for (int32_t i = 0; i < 2; ++i)
        for (int32_t c = 0; c < 4; ++c) {
          const int32_t pix = 2 * pair + i, ch = 4 * k + c;
          dst[8 * k + 4 * i + c] =
              pix < n && ch < CN
                  ? static_cast<int16_t>(src[static_cast<int64_t>(pix) * CN + ch] - zp)
                  : 0;
        }
}

// Three-channel weights of `taps` taps in blocks of N output channels.
static void pack_ch3(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co, int32_t taps,
                     int32_t N) {
  for (int32_t b = 0; b < Co / N; ++b)
    for (int32_t t = 0; t < taps; ++t)
      for (int32_t j = 0; j < N; ++j)
        for (int32_t c = 0; c < 3; ++c)
          packed[b * (3 * N * taps) + t * 3 * N + j * 3 + c] =
              static_cast<int16_t>(w[(static_cast<int64_t>(b * N + j) * taps + t) * 3 + c] - zw);
}

void pack_weights_3x3_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co) {
  pack_ch3(w, packed, zw, Co, 9, 4);
}
void pack_weights_5x5_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co) {
  pack_ch3(w, packed, zw, Co, 25, 4);
}
void pack_weights_1x5_ch3_n8_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co) {
  pack_ch3(w, packed, zw, Co, 5, 8);
}
void pack_weights_1x3_ch3_n8_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co) {
  pack_ch3(w, packed, zw, Co, 3, 8);
}
void pack_weights_1x5_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co) {
  pack_ch3(w, packed, zw, Co, 5, 4);
}
