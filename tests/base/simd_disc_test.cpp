// simd_disc_test.cpp: the whole-vector forms of base/simd.h's disc section, and the in-range
// shortcut of the float-to-unsigned conversion, against the Arm results worked out here from the
// instructions' definitions; natively this checks the SSE4.1 sequences, under qemu the real
// instructions.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/simd.h"

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
float Float(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// UCVTF with round to nearest, ties to even, worked out on the integer: the value's top 24
// significant bits, rounded on the bits below them.
uint32_t ConvertBits(uint32_t v) {
  if (v == 0) return 0;
  int top = 31;
  while ((v >> top) == 0) --top;
  if (top <= 23) return Bits(static_cast<float>(static_cast<int32_t>(v)));  // exact
  const int drop = top - 23;
  uint64_t m = v >> drop;
  const uint64_t rest = v & ((uint64_t{1} << drop) - 1), half = uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (m & 1) != 0)) ++m;
  int exponent = top;
  if (m == (uint64_t{1} << 24)) {
    m >>= 1;
    ++exponent;
  }
  return static_cast<uint32_t>((exponent + 127) << 23) | static_cast<uint32_t>(m & 0x7fffff);
}

// FRECPE of a positive normal float (the only kind a nonzero converted lane is): the top 8
// fraction bits pick a = 256 + i, the estimate is (2^19 / (2a + 1) + 1) / 2 in units of 1/256 and
// the exponent field 253 - e; 0 gives +inf.
uint32_t RecipEstimateBits(uint32_t f) {
  if (f == 0) return 0x7f800000u;
  const uint32_t e = f >> 23, a = 256 + ((f >> 15) & 0xff);
  const uint32_t estimate = ((1u << 19) / (2 * a + 1) + 1) / 2;
  return ((253 - e) << 23) | ((estimate & 0xff) << 15);
}

// Edge values of a 32-bit sum: powers of two and their neighbours, the rounding ties of the
// conversion above 2^24, and random values of every magnitude.
std::vector<uint32_t> Edges32() {
  std::vector<uint32_t> e = {0, 1, 2, 3, 255, 256, 65535, 65536, 0x00ffffffu, 0x01000001u,
                             0x01000003u, 0x7fffff80u, 0x7fffffc0u, 0x7fffffffu, 0x80000000u,
                             0x80000080u, 0x80000180u, 0x800001ffu, 0xffffff7fu, 0xffffff80u,
                             0xffffffffu};
  for (int s = 0; s < 32; ++s) {
    e.push_back(1u << s);
    e.push_back((1u << s) - 1);
    e.push_back((1u << s) + 1);
  }
  std::mt19937 rng(41);
  for (int i = 0; i < 200; ++i) e.push_back(static_cast<uint32_t>(rng()) >> (rng() % 32));
  return e;
}

}  // namespace

// Every edge value in every lane, beside lanes below 2^31 and beside lanes from 2^31 on (the
// form converts a vector without a top bit in one step and any other through its halves).
TEST(SimdDiscForms, UnsignedToFloatRoundsToNearestEven) {
  const std::vector<uint32_t> e = Edges32();
  const uint32_t neighbours[] = {7, 0x7fffffffu, 0x80000000u, 0xfffffffeu};
  int mismatches = 0;
  for (uint32_t v : e) {
    for (uint32_t n : neighbours) {
      for (int lane = 0; lane < 4; ++lane) {
        uint32_t in[4] = {n, n + 1, n ^ 0x5a5a5a5au, n >> 3};
        in[lane] = v;
        uint32_t out[4];
        vst1q_u32(out, vreinterpretq_u32_f32(kaz_vcvtq_f32_u32(vld1q_u32(in))));
        for (int k = 0; k < 4; ++k)
          if (out[k] != ConvertBits(in[k]) && ++mismatches <= 5)
            ADD_FAILURE() << in[k] << " gave " << Float(out[k]) << ", Arm gives "
                          << Float(ConvertBits(in[k]));
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Hand-worked ties: 2^24 + 1 rounds down to even, 2^31 + 384 up, 2^32 - 128 up to 2^32.
  const uint32_t ties[4] = {0x01000001u, 0x80000180u, 0xffffff80u, 0x80000080u};
  float got[4];
  vst1q_f32(got, kaz_vcvtq_f32_u32(vld1q_u32(ties)));
  EXPECT_EQ(got[0], 16777216.0f);
  EXPECT_EQ(got[1], 2147484160.0f);
  EXPECT_EQ(got[2], 4294967296.0f);
  EXPECT_EQ(got[3], 2147483648.0f);
}

// FRECPE of the converted sums: every value up to 70,000 (the kernels' usual weights), the edge
// values (up to 2^32 - 1, whose conversion is 2^32) and zeros among them.
TEST(SimdDiscForms, ReciprocalEstimateOfUnsignedLanes) {
  std::vector<uint32_t> e = Edges32();
  for (uint32_t k = 0; k < 70000; ++k) e.push_back(k);
  int mismatches = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    const uint32_t in[4] = {e[i], e[(i + 1) % e.size()], e[(i * 7) % e.size()], i % 5 ? e[i] : 0};
    uint32_t out[4];
    vst1q_u32(out, vreinterpretq_u32_f32(kaz_vrecpeq_f32_u32(vld1q_u32(in))));
    for (int k = 0; k < 4; ++k) {
      const uint32_t want = RecipEstimateBits(ConvertBits(in[k]));
      if (out[k] != want && ++mismatches <= 5)
        ADD_FAILURE() << in[k] << " gave " << std::hex << out[k] << ", Arm gives " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Hand-worked: 1 -> 0.998046875, 3 -> 0.3330078125, 255, 0 -> +inf.
  const uint32_t in[4] = {1, 3, 255, 0};
  uint32_t out[4];
  vst1q_u32(out, vreinterpretq_u32_f32(kaz_vrecpeq_f32_u32(vld1q_u32(in))));
  EXPECT_EQ(out[0], 0x3f7f8000u);
  EXPECT_EQ(out[1], 0x3eaa8000u);
  EXPECT_EQ(out[2], 0x3b808000u);
  EXPECT_EQ(out[3], 0x7f800000u);
}

// Widening the halves of 16-bit lanes and narrowing two 32-bit vectors into one, with lane
// values whose high bits (bit 15, bits 16..31) an arithmetic or saturating form would misuse.
TEST(SimdDiscForms, WidenHalvesAndNarrowPairs) {
  std::mt19937 rng(7);
  const uint32_t edges[] = {0, 1, 0x7fff, 0x8000, 0xffff, 0x10000, 0x1ffff, 0x7fffffffu,
                            0x80000000u, 0xffff8000u, 0xffffffffu};
  for (int round = 0; round < 200; ++round) {
    uint32_t a[4], b[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = round < 11 ? edges[(round + k) % 11] : static_cast<uint32_t>(rng());
      b[k] = round < 11 ? edges[(round + 3 * k + 5) % 11] : static_cast<uint32_t>(rng());
    }
    uint16_t narrow[8];
    vst1q_u16(narrow, kaz_vmovn_pair_u32(vld1q_u32(a), vld1q_u32(b)));
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(narrow[k], static_cast<uint16_t>(a[k])) << a[k];
      EXPECT_EQ(narrow[k + 4], static_cast<uint16_t>(b[k])) << b[k];
    }
    uint32_t low[4], high[4];
    vst1q_u32(low, kaz_vmovl_low_u16(vld1q_u16(narrow)));
    vst1q_u32(high, kaz_vmovl_high_u16(vld1q_u16(narrow)));
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(low[k], uint32_t{narrow[k]});
      EXPECT_EQ(high[k], uint32_t{narrow[k + 4]});
    }
  }
}

// FCVTZU: vectors whose lanes all lie in (-1, 2^31) take the shortcut, any lane outside (NaN,
// -1 or below, 2^31 and above, infinities) the full form; each lane against FPToFixed (truncate,
// negatives and NaN 0, saturate at 2^32 - 1).
TEST(SimdDiscForms, FloatToUnsignedInAndOutOfTheSignedRange) {
  const uint32_t edges[] = {0x00000000u, 0x80000000u, 0x3f7fffffu, 0xbf7fffffu, 0xbf800000u,
                            0x3f800000u, 0x45800000u, 0x457f0000u, 0x4effffffu, 0x4f000000u,
                            0x4f000001u, 0x4f7fffffu, 0x4f800000u, 0x7f800000u, 0xff800000u,
                            0x7fc00000u, 0x7f800001u, 0xffc00000u, 0x00000001u, 0xcf000000u};
  auto want = [](uint32_t bits) -> uint32_t {
    const float f = Float(bits);
    if (std::isnan(f) || f <= -1.0f) return 0;
    const double t = std::trunc(static_cast<double>(f));
    if (t >= 4294967295.0) return 0xffffffffu;
    return t <= 0.0 ? 0 : static_cast<uint32_t>(t);
  };
  std::mt19937 rng(9);
  int mismatches = 0;
  for (int round = 0; round < 4000; ++round) {
    uint32_t in[4];
    for (int k = 0; k < 4; ++k) {
      // Mostly in-range lanes (the shortcut), with edge lanes mixed in.
      in[k] = rng() % 3 == 0 ? edges[rng() % 20]
                             : Bits(static_cast<float>(rng() % 2147483520u) / (1 + rng() % 7));
    }
    if (round % 4 == 0)
      for (uint32_t& v : in) v = Bits(static_cast<float>(rng() % 4096) * 0.7f);
    uint32_t out[4];
    vst1q_u32(out, kaz_vcvtq_u32_f32(vreinterpretq_f32_u32(vld1q_u32(in))));
    for (int k = 0; k < 4; ++k)
      if (out[k] != want(in[k]) && ++mismatches <= 5)
        ADD_FAILURE() << std::hex << in[k] << " gave " << out[k] << ", Arm gives " << want(in[k]);
  }
  EXPECT_EQ(mismatches, 0);
}
