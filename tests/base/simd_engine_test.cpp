// simd_engine_test.cpp: the integer forms of base/simd.h that the engine's loops use (shifts by
// register, wrapping multiply-accumulates, saturating narrows in pairs, the pairwise widening
// multiply-accumulate) against the Arm results written out from the pseudocode here. The same
// expectations hold natively (whole-vector x86 forms) and under qemu (the real instructions).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/simd.h"

namespace {

// SSHL / SRSHL on 32-bit lanes: the count is the signed low byte; SRSHL adds 2^(n-1) in full
// precision before a right shift by n.
int32_t ArmShift(int32_t a, int32_t count, bool rounding) {
  const int s = static_cast<int8_t>(count & 0xff);
  if (s >= 32) return 0;
  if (s >= 0) return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
  const int n = -s;
  if (n >= 64) return rounding ? 0 : (a < 0 ? -1 : 0);
  const __int128 r = rounding ? (static_cast<__int128>(1) << (n - 1)) : 0;
  return static_cast<int32_t>((static_cast<__int128>(a) + r) >> n);
}

int32_t Sat(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

const std::vector<int32_t>& Values() {
  static const std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -1073741825, -65537, -32769,
                                         -32768,    -256,          -255,        -3,     -1,
                                         0,         1,             2,           127,    255,
                                         256,       32767,         32768,       65535,  1 << 30,
                                         INT32_MAX - 1, INT32_MAX};
  return v;
}

std::vector<int32_t> Counts() {
  std::vector<int32_t> v;
  for (int s = -128; s <= 127; ++s) v.push_back(s);
  for (int32_t s : {0x100 - 8, 0x100 + 40, -0x100 + 3, 0x7f01}) v.push_back(s);
  return v;
}

TEST(SimdEngineShift, OneCountForAllLanes) {
  // Every count with the same count in all four lanes (the one-shift path) and with one lane's
  // count moved by one (the lane-by-lane path), and the forms by one scalar count, for every
  // value.
  int bad = 0;
  for (int32_t c : Counts())
    for (size_t i = 0; i < Values().size(); ++i) {
      int32_t a[4];
      for (int k = 0; k < 4; ++k) a[k] = Values()[(i + 5 * k) % Values().size()];
      for (int spread = 0; spread < 2; ++spread) {
        const int32_t b[4] = {c, c, c + spread, c};
        int32_t r[4], s[4], rd[4], sd[4];
        vst1q_s32(r, kaz_vrshlq_s32(vld1q_s32(a), vld1q_s32(b)));
        vst1q_s32(s, kaz_vshlq_s32(vld1q_s32(a), vld1q_s32(b)));
        vst1q_s32(rd, kaz_vrshlq_dup_s32(vld1q_s32(a), c));
        vst1q_s32(sd, kaz_vshlq_dup_s32(vld1q_s32(a), c));
        for (int k = 0; k < 4; ++k) {
          if (r[k] != ArmShift(a[k], b[k], true) && ++bad <= 8)
            ADD_FAILURE() << "vrshlq_s32(" << a[k] << ", " << b[k] << ") = " << r[k];
          if (s[k] != ArmShift(a[k], b[k], false) && ++bad <= 8)
            ADD_FAILURE() << "vshlq_s32(" << a[k] << ", " << b[k] << ") = " << s[k];
          if (rd[k] != ArmShift(a[k], c, true) && ++bad <= 8)
            ADD_FAILURE() << "vrshlq_dup_s32(" << a[k] << ", " << c << ") = " << rd[k];
          if (sd[k] != ArmShift(a[k], c, false) && ++bad <= 8)
            ADD_FAILURE() << "vshlq_dup_s32(" << a[k] << ", " << c << ") = " << sd[k];
        }
      }
    }
  EXPECT_EQ(bad, 0);
}

TEST(SimdEngineShift, PlainShiftMixedCounts) {
  // Left and right, beyond the lane width and through the low byte, in one vector.
  const int32_t a[4] = {-5, INT32_MIN, 0x12345678, -1};
  const int32_t b[4] = {-1, -40, 4, 0x1f8 /* -8 */};
  int32_t r[4];
  vst1q_s32(r, kaz_vshlq_s32(vld1q_s32(a), vld1q_s32(b)));
  EXPECT_EQ(r[0], -3);  // floor(-5 / 2)
  EXPECT_EQ(r[1], -1);  // the sign from 32 on
  EXPECT_EQ(r[2], 0x23456780);
  EXPECT_EQ(r[3], -1);
  const int32_t c[4] = {32, 31, -32, -31};
  vst1q_s32(r, kaz_vshlq_s32(vdupq_n_s32(3), vld1q_s32(c)));
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], INT32_MIN);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 0);
}

TEST(SimdEngineArith, WrappingMultiplyAccumulate) {
  int bad = 0;
  for (int32_t x : Values())
    for (int32_t y : Values()) {
      const int32_t acc[4] = {x, y, INT32_MAX, INT32_MIN};
      int32_t r[4], s[4];
      vst1q_s32(r, kaz_vmlaq_s32(vld1q_s32(acc), vdupq_n_s32(x), vdupq_n_s32(y)));
      vst1q_s32(s, kaz_vmlsq_s32(vld1q_s32(acc), vdupq_n_s32(x), vdupq_n_s32(y)));
      const uint32_t p = static_cast<uint32_t>(x) * static_cast<uint32_t>(y);
      for (int k = 0; k < 4; ++k) {
        bad += r[k] != static_cast<int32_t>(static_cast<uint32_t>(acc[k]) + p);
        bad += s[k] != static_cast<int32_t>(static_cast<uint32_t>(acc[k]) - p);
      }
    }
  EXPECT_EQ(bad, 0);
}

TEST(SimdEngineArith, NarrowPairsSaturate) {
  const std::vector<int32_t>& v = Values();
  for (size_t i = 0; i + 8 <= v.size(); ++i) {
    int32_t a[8];
    for (int k = 0; k < 8; ++k) a[k] = v[i + k];
    int16_t n[8];
    vst1q_s16(n, kaz_vqmovn_pair_s32(vld1q_s32(a), vld1q_s32(a + 4)));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(n[k], Sat(a[k], INT16_MIN, INT16_MAX)) << a[k];
    int16_t h[16];
    for (int k = 0; k < 16; ++k)
      h[k] = static_cast<int16_t>(Sat(v[(i + k) % v.size()], INT16_MIN, INT16_MAX));
    uint8_t u[16], w[8];
    vst1q_u8(u, kaz_vqmovun_pair_s16(vld1q_s16(h), vld1q_s16(h + 8)));
    vst1_u8(w, kaz_vqmovun_s16(vld1q_s16(h + 8)));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(u[k], Sat(h[k], 0, 255)) << h[k];
    for (int k = 0; k < 8; ++k) EXPECT_EQ(w[k], Sat(h[8 + k], 0, 255)) << h[8 + k];
  }
}

TEST(SimdEngineArith, PairwiseWideningMultiplyAccumulate) {
  // Lane i: acc + a[2i] * b[2i] + a[2i + 1] * b[2i + 1], wrapping; (-2^15)^2 twice is 2^31.
  std::mt19937 rng(7);
  const int16_t edges[] = {INT16_MIN, INT16_MIN + 1, -255, -1, 0, 1, 255, INT16_MAX};
  for (int t = 0; t < 2000; ++t) {
    int16_t a[8], b[8];
    int32_t acc[4];
    for (int k = 0; k < 8; ++k) {
      a[k] = t < 64 ? edges[(t + k) % 8] : static_cast<int16_t>(rng());
      b[k] = t < 64 ? edges[(t / 8 + 3 * k) % 8] : static_cast<int16_t>(rng());
    }
    for (int k = 0; k < 4; ++k) acc[k] = t % 3 == 0 ? INT32_MAX : static_cast<int32_t>(rng());
    int32_t r[4];
    vst1q_s32(r, kaz_vmlal_pairs_s16(vld1q_s32(acc), vld1q_s16(a), vld1q_s16(b)));
    for (int k = 0; k < 4; ++k) {
      const uint32_t want = static_cast<uint32_t>(acc[k]) +
                            static_cast<uint32_t>(a[2 * k] * b[2 * k]) +
                            static_cast<uint32_t>(a[2 * k + 1] * b[2 * k + 1]);
      ASSERT_EQ(static_cast<uint32_t>(r[k]), want) << t << " lane " << k;
    }
  }
  int32_t r[4];
  vst1q_s32(r,
            kaz_vmlal_pairs_s16(vdupq_n_s32(0), vdupq_n_s16(INT16_MIN), vdupq_n_s16(INT16_MIN)));
  EXPECT_EQ(r[0], INT32_MIN);
}

}  // namespace
