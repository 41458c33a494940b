// copt_pack.cpp: weight arrangements of the float NHWC convolutions. Every source is the weight
// tensor in layout 2, filter o at o * (kh * kw * K), tap (ky, kx) at (ky * kw + kx) * K.
#include "impl_copt/copt_kernels.h"

namespace {

// Three-channel filters of S x S taps in blocks of four output channels:
// packed[b*12*S*S + t*12 + j*3 + c] = weights[4b + j][t][c], t = ky * S + kx.
void pack_ch3_rows4(const float* weights, float* packed, int32_t taps, int32_t out_channels) {
  for (int32_t b = 0; b < out_channels / 4; ++b)
    for (int32_t t = 0; t < taps; ++t)
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t c = 0; c < 3; ++c)
          packed[(static_cast<int64_t>(b) * taps + t) * 12 + j * 3 + c] =
              weights[(static_cast<int64_t>(4 * b + j) * taps + t) * 3 + c];
}

}  // namespace

void pack_3x3_ch3_rows4(const float* weights, float* packed, int32_t out_channels) {
  pack_ch3_rows4(weights, packed, 9, out_channels);
}

void pack_5x5_ch3_rows4(const float* weights, float* packed, int32_t out_channels) {
  pack_ch3_rows4(weights, packed, 25, out_channels);
}

// Tap-major blocks of eight output channels: ((b*T + t)*K + k)*8 + j = weights[8b + j][t][k].
void pack_rows8(const float* weights, float* packed, int32_t kernel_w, int32_t kernel_h, int32_t k,
                int32_t out_channels) {
  const int64_t taps = static_cast<int64_t>(kernel_w) * kernel_h;
  for (int32_t b = 0; b < out_channels / 8; ++b)
    for (int64_t t = 0; t < taps; ++t)
      for (int32_t c = 0; c < k; ++c)
        for (int32_t j = 0; j < 8; ++j)
          packed[((b * taps + t) * k + c) * 8 + j] = weights[((8 * b + j) * taps + t) * k + c];
}

// Channel-group blocks of eight output channels, inside block b (at b*8*kh*kw*K):
// ((ky*(K/4) + g)*kw + kx)*32 + i*8 + j = weights[8b + j][ky][kx][4g + i]. Channels from the
// last multiple of 4 on are not packed.
void pack_rows8_c4(const float* weights, float* packed, int32_t kernel_w, int32_t kernel_h,
                   int32_t k, int32_t out_channels) {
  const int32_t groups = k / 4;
  const int64_t filter = static_cast<int64_t>(kernel_h) * kernel_w * k;
  for (int32_t b = 0; b < out_channels / 8; ++b) {
    float* blk = packed + b * 8 * filter;
    for (int32_t ky = 0; ky < kernel_h; ++ky)
      for (int32_t g = 0; g < groups; ++g)
        for (int32_t kx = 0; kx < kernel_w; ++kx)
          for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 8; ++j)
              blk[((static_cast<int64_t>(ky) * groups + g) * kernel_w + kx) * 32 + i * 8 + j] =
                  weights[(8 * b + j) * filter + (static_cast<int64_t>(ky) * kernel_w + kx) * k +
                          4 * g + i];
  }
}

// Blocks of four rows: dst[r*len + k*4 + j] = src[(r + j)*len + k], r a multiple of 4.
void pack_rows4(const float* src, float* dst, int32_t row_length, int32_t row_count) {
  for (int32_t r = 0; r + 4 <= row_count; r += 4)
    for (int32_t k = 0; k < row_length; ++k)
      for (int32_t j = 0; j < 4; ++j)
        dst[static_cast<int64_t>(r) * row_length + k * 4 + j] =
            src[static_cast<int64_t>(r + j) * row_length + k];
}
