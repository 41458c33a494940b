// conv_pack_test.cpp: the weight layouts and input stagings of the 8-bit convolutions, each
// against the index formula of its layout (apart from any arithmetic), the routines that no
// kernel calls included.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_conv_internal.h"
#include "tests/util/test_data.h"

namespace {

constexpr int kZp = 131;

// Weights (Cout, KH, KW, Cin) in layout 2.
int W(const std::vector<uint8_t>& w, int KH, int KW, int Cin, int oc, int ky, int kx, int ic) {
  return w[((oc * KH + ky) * KW + kx) * Cin + ic];
}

TEST(pack_weights_n8_q, BlocksOfEightWithAPartialLastBlock) {
  const int KH = 2, KW = 3, Cin = 4, Cout = 11;
  const auto w = kaztest::RandomBytes(Cout * KH * KW * Cin, kaztest::Seed());
  std::vector<int16_t> dst(2 * 8 * KH * KW * Cin, 777);
  pack_weights_n8_q(w.data(), dst.data(), KW, KH, Cin, Cout, kZp);
  for (int b = 0; b < 2; ++b)
    for (int ky = 0; ky < KH; ++ky)
      for (int kx = 0; kx < KW; ++kx)
        for (int ic = 0; ic < Cin; ++ic)
          for (int j = 0; j < 8; ++j) {
            const int p = ky * KW + kx, oc = 8 * b + j;
            const int at = ((b * KH * KW + p) * Cin + ic) * 8 + j;
            ASSERT_EQ(dst[at], oc < Cout ? W(w, KH, KW, Cin, oc, ky, kx, ic) - kZp : 0) << at;
          }
}

TEST(pack_weights_n4_q, BlocksOfFourAndSixteen) {
  const int KH = 3, KW = 1, Cin = 8, Cout = 16;
  const auto w = kaztest::RandomBytes(Cout * KH * KW * Cin, kaztest::Seed() + 1);
  for (int lanes : {4, 16}) {
    std::vector<int16_t> dst(Cout * KH * KW * Cin);
    (lanes == 4 ? pack_weights_n4_q : pack_weights_n16_q)(w.data(), dst.data(), KW, KH, Cin, Cout,
                                                          kZp);
    for (int oc = 0; oc < Cout; ++oc)
      for (int p = 0; p < KH * KW; ++p)
        for (int ic = 0; ic < Cin; ++ic) {
          const int b = oc / lanes, j = oc % lanes;
          ASSERT_EQ(dst[((b * KH * KW + p) * Cin + ic) * lanes + j],
                    w[(oc * KH * KW + p) * Cin + ic] - kZp);
        }
  }
}

TEST(pack_weights_3x3_n8_c4_q, ChannelQuadsOfEachTapTogether) {
  const int KH = 3, KW = 3, Cin = 8, Cout = 16;
  const auto w = kaztest::RandomBytes(Cout * KH * KW * Cin, kaztest::Seed() + 2);
  std::vector<int16_t> dst(Cout * KH * KW * Cin);
  pack_weights_3x3_n8_c4_q(w.data(), dst.data(), KW, KH, Cin, Cout, kZp);
  for (int oc = 0; oc < Cout; ++oc)
    for (int ky = 0; ky < KH; ++ky)
      for (int kx = 0; kx < KW; ++kx)
        for (int ic = 0; ic < Cin; ++ic) {
          const int b = oc / 8, j = oc % 8, g = ic / 4, c = ic % 4;
          ASSERT_EQ(dst[((((b * KH + ky) * (Cin / 4) + g) * KW + kx) * 4 + c) * 8 + j],
                    W(w, KH, KW, Cin, oc, ky, kx, ic) - kZp);
        }
}

TEST(pack_weights_1x1, InterleavedRowsAndBytes) {
  const int K = 12, N = 16;
  const auto w = kaztest::RandomBytes(K * N, kaztest::Seed() + 3);
  std::vector<int16_t> d8(K * N), d4(K * N);
  std::vector<uint8_t> bytes(K * N);
  pack_weights_1x1_n8_q(w.data(), d8.data(), K, N, kZp);
  pack_weights_1x1_n4_q(w.data(), d4.data(), K, N, kZp);
  pack_rows8_u8(w.data(), bytes.data(), K, N);
  for (int n = 0; n < N; ++n)
    for (int k = 0; k < K; ++k) {
      ASSERT_EQ(d8[(n / 8) * 8 * K + k * 8 + n % 8], w[n * K + k] - kZp);
      ASSERT_EQ(d4[(n / 4) * 4 * K + k * 4 + n % 4], w[n * K + k] - kZp);
      ASSERT_EQ(bytes[(n / 8) * 8 * K + k * 8 + n % 8], w[n * K + k]);
    }
}

// 6 channels (a partial quad) and 5 pixels (a partial group), every other pixel.
TEST(pack_input_c4_w4_q, QuadsOfFourPixelsWithZerosBeyond) {
  const int CN = 6, n = 5, step = 2;
  const auto x = kaztest::RandomBytes(CN * n * step, kaztest::Seed() + 4);
  const int quads = 2;
  std::vector<int16_t> dst(2 * 16 * quads, 777);
  pack_input_c4_w4_q(x.data(), dst.data(), CN, kZp, n, step);
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < quads; ++k)
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) {
          const int pix = 4 * g + i, ch = 4 * k + c;
          const int want = pix < n && ch < CN ? x[pix * step * CN + ch] - kZp : 0;
          ASSERT_EQ(dst[g * 16 * quads + 16 * k + 4 * i + c], want) << g << " " << k << " " << i;
        }
}

TEST(pack_input_c4_w2_q, PairsOfPixels) {
  const int CN = 8, n = 3;
  const auto x = kaztest::RandomBytes(CN * n, kaztest::Seed() + 5);
  std::vector<int16_t> dst(2 * 2 * CN, 777);
  pack_input_c4_w2_q(x.data(), dst.data(), CN, kZp, n);
  for (int pair = 0; pair < 2; ++pair)
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c) {
          const int pix = 2 * pair + i;
          const int want = pix < n ? x[pix * CN + 4 * k + c] - kZp : 0;
          ASSERT_EQ(dst[pair * 2 * CN + 8 * k + 4 * i + c], want);
        }
}

TEST(pack_weights_ch3, TapsThenOutputChannelsThenInputChannels) {
  struct Form {
    void (*pack)(const uint8_t*, int16_t*, int32_t, int32_t);
    int taps, N;
  } forms[] = {{pack_weights_3x3_ch3_n4_q, 9, 4},
               {pack_weights_5x5_ch3_n4_q, 25, 4},
               {pack_weights_1x5_ch3_n8_q, 5, 8},
               {pack_weights_1x3_ch3_n8_q, 3, 8},
               {pack_weights_1x5_ch3_n4_q, 5, 4}};
  const int Co = 16;
  for (const Form& f : forms) {
    const auto w = kaztest::RandomBytes(Co * f.taps * 3, kaztest::Seed() + 6);
    std::vector<int16_t> dst(Co * f.taps * 3);
    f.pack(w.data(), dst.data(), kZp, Co);
    for (int o = 0; o < Co; ++o)
      for (int t = 0; t < f.taps; ++t)
        for (int c = 0; c < 3; ++c) {
          const int b = o / f.N, j = o % f.N;
          ASSERT_EQ(dst[b * (3 * f.N * f.taps) + t * 3 * f.N + j * 3 + c],
                    w[(o * f.taps + t) * 3 + c] - kZp)
              << f.taps << " taps, N " << f.N;
        }
  }
}

TEST(pad_widen_image_q, ZeroBorderAroundWidenedRows) {
  const int Wd = 5, Hd = 3, C = 3, l = 2, r = 1, t = 1, b = 2;
  const auto x = kaztest::RandomBytes(Wd * Hd * C, kaztest::Seed() + 7);
  const int pw = l + Wd + r, ph = t + Hd + b;
  std::vector<int16_t> dst(ph * pw * C, 777);
  pad_widen_image_q(x.data(), dst.data(), kZp, Wd, Hd, C, l, r, t, b);
  for (int y = 0; y < ph; ++y)
    for (int xx = 0; xx < pw; ++xx)
      for (int c = 0; c < C; ++c) {
        const int iy = y - t, ix = xx - l;
        const bool inside = iy >= 0 && iy < Hd && ix >= 0 && ix < Wd;
        ASSERT_EQ(dst[(y * pw + xx) * C + c], inside ? x[(iy * Wd + ix) * C + c] - kZp : 0);
      }
  std::vector<int16_t> rows(6 * 10, 777);
  pad_widen_rows_q(x.data(), rows.data(), kZp, 3, 10, 1, 2);  // 3 rows of 10, 1 above, 2 below
  for (int i = 0; i < 60; ++i) ASSERT_EQ(rows[i], i >= 10 && i < 40 ? x[i - 10] - kZp : 0) << i;
}

}  // namespace
