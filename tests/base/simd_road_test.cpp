// simd_road_test.cpp: the whole-vector forms of base/simd.h's back-camera section against the Arm
// results worked out here from the instructions' definitions; natively this checks the SSE2
// sequences, under qemu the real instructions.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "base/simd.h"

namespace {

// SQDMULH, one 16-bit lane: (2ab) >> 16, saturated.
int16_t DoublingMulHigh16(int16_t a, int16_t b) {
  const int64_t v = (2 * int64_t{a} * b) >> 16;
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v);
}

std::vector<uint16_t> Edges16() {
  std::vector<uint16_t> e = {0, 1, 2, 3, 0x7ffe, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff};
  for (int s = 2; s < 16; ++s) {
    e.push_back(static_cast<uint16_t>(1u << s));
    e.push_back(static_cast<uint16_t>((1u << s) - 1));
    e.push_back(static_cast<uint16_t>((1u << s) + 1));
  }
  std::mt19937 rng(16);
  for (int i = 0; i < 40; ++i) e.push_back(static_cast<uint16_t>(rng()));
  return e;
}

}  // namespace

// Every first operand against the edge values and some random ones, in every lane position.
TEST(SimdRoadForms, DoublingMultiplyHighS16) {
  const std::vector<uint16_t> bs = Edges16();
  int mismatches = 0;
  for (int32_t a0 = 0; a0 < 65536; a0 += 8) {
    int16_t a[8];
    for (int k = 0; k < 8; ++k) a[k] = static_cast<int16_t>(a0 + k);
    for (size_t j = 0; j < bs.size(); ++j) {
      int16_t b[8], r[8];
      for (int k = 0; k < 8; ++k) b[k] = static_cast<int16_t>(bs[(j + k) % bs.size()]);
      vst1q_s16(r, kaz_vqdmulhq_s16(vld1q_s16(a), vld1q_s16(b)));
      for (int k = 0; k < 8; ++k) {
        const int16_t want = DoublingMulHigh16(a[k], b[k]);
        if (r[k] != want && ++mismatches <= 5)
          ADD_FAILURE() << a[k] << " x " << b[k] << ": " << r[k] << ", Arm gives " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The one saturating pair, in a lane of its own.
  const int16x8_t m = vdupq_n_s16(INT16_MIN);
  EXPECT_EQ(vgetq_lane_s16(kaz_vqdmulhq_s16(m, m), 3), INT16_MAX);
}

// acc + a.lo b.lo + a.hi b.hi per lane, wrapping, over edge products and accumulators near 2^32.
TEST(SimdRoadForms, MultiplyAccumulateBothHalvesU16) {
  const std::vector<uint16_t> e = Edges16();
  const uint32_t accs[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xfffe0001u, 0xffffffffu};
  const size_t n = e.size();
  int mismatches = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      uint16_t a[8], b[8];
      for (int k = 0; k < 8; ++k) {
        a[k] = e[(i + k) % n];
        b[k] = e[(j + 5 * k) % n];
      }
      for (uint32_t acc : accs) {
        uint32_t c[4] = {acc, acc + 1, acc ^ 0x5555u, ~acc};
        uint32_t r[4];
        vst1q_u32(r, kaz_vmlal_halves_u16(vld1q_u32(c), vld1q_u16(a), vld1q_u16(b)));
        for (int k = 0; k < 4; ++k) {
          const uint32_t want = c[k] + uint32_t{a[k]} * b[k] + uint32_t{a[k + 4]} * b[k + 4];
          if (r[k] != want && ++mismatches <= 5)
            ADD_FAILURE() << "lane " << k << ": " << c[k] << " + " << a[k] << " x " << b[k]
                          << " + " << a[k + 4] << " x " << b[k + 4] << " gave " << r[k];
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
