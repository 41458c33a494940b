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

// ---- Byte widenings, rounding narrows and interleaves of the upscale kernels ------------------

namespace {

// Eight bytes from a table, starting at i and stepping by s (wrapping), as a vector and an array.
struct Bytes8 {
  uint8_t v[8];
  Bytes8(const std::vector<uint8_t>& t, size_t i, size_t s) {
    for (int k = 0; k < 8; ++k) v[k] = t[(i + k * s) % t.size()];
  }
  uint8x8_t d() const { return vld1_u8(v); }
};

std::vector<uint8_t> AllBytes() {
  std::vector<uint8_t> b(256);
  for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// The 16-bit lanes of v.
std::vector<uint16_t> Lanes(uint16x8_t v) {
  std::vector<uint16_t> r(8);
  vst1q_u16(r.data(), v);
  return r;
}

}  // namespace

// UXTL, UADDL, UADDW, UMULL, UMLAL (of 8-byte vectors and of either half of 16-byte ones): every
// byte pair in every lane, accumulators that wrap.
TEST(SimdRoadForms, ByteWideningsEveryPair) {
  const std::vector<uint8_t> all = AllBytes();
  const uint16_t accs[] = {0, 1, 0x00ff, 0x7fff, 0x8000, 0x0201, 0xfffe, 0xffff};
  int mismatches = 0;
  auto check = [&](const char* what, uint16x8_t got, const uint16_t* want) {
    const std::vector<uint16_t> g = Lanes(got);
    for (int k = 0; k < 8; ++k)
      if (g[k] != want[k] && ++mismatches <= 5)
        ADD_FAILURE() << what << " lane " << k << ": " << g[k] << ", Arm gives " << want[k];
  };
  for (size_t i = 0; i < 256; i += 8) {
    const Bytes8 a(all, i, 1);
    for (size_t j = 0; j < 256; ++j) {
      const Bytes8 b(all, j, 37);
      uint16_t acc[8], want[8];
      for (int k = 0; k < 8; ++k) acc[k] = static_cast<uint16_t>(accs[k] + 0x1111 * (j % 3));
      const uint16x8_t vacc = vld1q_u16(acc);
      for (int k = 0; k < 8; ++k) want[k] = a.v[k];
      check("UXTL", kaz_vmovl_u8(a.d()), want);
      for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(a.v[k] + b.v[k]);
      check("UADDL", kaz_vaddl_u8(a.d(), b.d()), want);
      for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(acc[k] + b.v[k]);
      check("UADDW", kaz_vaddw_u8(vacc, b.d()), want);
      for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(a.v[k] * b.v[k]);
      check("UMULL", kaz_vmull_u8(a.d(), b.d()), want);
      for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(acc[k] + a.v[k] * b.v[k]);
      check("UMLAL", kaz_vmlal_u8(vacc, a.d(), b.d()), want);
      // The same lanes as the low or the high half of 16-byte vectors; the other half differs.
      const uint8x8_t junkA = vrev64_u8(b.d()), junkB = vdup_n_u8(static_cast<uint8_t>(j));
      const uint8x16_t lowA = vcombine_u8(a.d(), junkA), lowB = vcombine_u8(b.d(), junkB);
      const uint8x16_t highA = vcombine_u8(junkA, a.d()), highB = vcombine_u8(junkB, b.d());
      check("UMLAL low", kaz_vmlal_low_u8(vacc, lowA, lowB), want);
      check("UMLAL high", kaz_vmlal_high_u8(vacc, highA, highB), want);
      for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(a.v[k] * b.v[k]);
      check("UMULL low", kaz_vmull_low_u8(lowA, lowB), want);
      check("UMULL high", kaz_vmull_high_u8(highA, highB), want);
    }
  }
  // UXTL of the high half: bytes 8..15 of every 16 consecutive bytes.
  for (size_t i = 0; i < 256; i += 16) {
    uint16_t want[8];
    for (int k = 0; k < 8; ++k) want[k] = static_cast<uint16_t>(i + 8 + k);
    check("UXTL2", kaz_vmovl_high_u8(vld1q_u8(all.data() + i)), want);
  }
  EXPECT_EQ(mismatches, 0);
}

namespace {

// RSHRN #n against (a + 2^(n-1)) >> n taken wide, truncated to its low byte, for every a.
template <int n>
int RoundingNarrowMismatches() {
  int mismatches = 0;
  for (uint32_t a0 = 0; a0 < 65536; a0 += 8) {
    uint16_t a[8];
    uint8_t r[8];
    for (int k = 0; k < 8; ++k) a[k] = static_cast<uint16_t>(a0 + k);
    vst1_u8(r, kaz_vrshrn_n_u16<n>(vld1q_u16(a)));
    for (int k = 0; k < 8; ++k) {
      const uint8_t want = static_cast<uint8_t>((uint32_t{a[k]} + (1u << (n - 1))) >> n);
      if (r[k] != want && ++mismatches <= 3)
        ADD_FAILURE() << "RSHRN #" << n << " of " << a[k] << ": " << int{r[k]} << ", Arm gives "
                      << int{want};
    }
  }
  return mismatches;
}

}  // namespace

// Every shift count on every 16-bit value, the sums above 0xffff included.
TEST(SimdRoadForms, RoundingNarrowEveryValue) {
  const int mismatches[] = {RoundingNarrowMismatches<1>(), RoundingNarrowMismatches<2>(),
                            RoundingNarrowMismatches<3>(), RoundingNarrowMismatches<4>(),
                            RoundingNarrowMismatches<5>(), RoundingNarrowMismatches<6>(),
                            RoundingNarrowMismatches<7>(), RoundingNarrowMismatches<8>()};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(mismatches[n - 1], 0) << "shift " << n;
}

// ADDHN of two pairs: the high byte of each wrapped 16-bit sum, a + b first, then c + d.
TEST(SimdRoadForms, AddHighNarrowPair) {
  const std::vector<uint16_t> e = Edges16();
  const size_t n = e.size();
  int mismatches = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      uint16_t a[8], b[8], c[8], d[8];
      for (int k = 0; k < 8; ++k) {
        a[k] = e[(i + k) % n];
        b[k] = e[(j + 3 * k) % n];
        c[k] = e[(j + k) % n];
        d[k] = e[(i + 7 * k) % n];
      }
      uint8_t r[16];
      vst1q_u8(r, kaz_vaddhn_pair_u16(vld1q_u16(a), vld1q_u16(b), vld1q_u16(c), vld1q_u16(d)));
      for (int k = 0; k < 16; ++k) {
        const uint16_t x = k < 8 ? a[k] : c[k - 8], y = k < 8 ? b[k] : d[k - 8];
        const uint8_t want = static_cast<uint8_t>(static_cast<uint16_t>(x + y) >> 8);
        if (r[k] != want && ++mismatches <= 5)
          ADD_FAILURE() << "byte " << k << ": " << x << " + " << y << " gave " << int{r[k]};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ZIP1/ZIP2 combined and ST2: a0 b0 a1 b1 ... a7 b7; the store writes those 16 bytes only.
TEST(SimdRoadForms, InterleaveTwoByteVectors) {
  uint8_t a[8], b[8];
  for (int k = 0; k < 8; ++k) {
    a[k] = static_cast<uint8_t>(0x10 + k);
    b[k] = static_cast<uint8_t>(0xf0 - k);
  }
  uint8_t want[16];
  for (int k = 0; k < 8; ++k) {
    want[2 * k] = a[k];
    want[2 * k + 1] = b[k];
  }
  uint8_t zipped[16];
  vst1q_u8(zipped, kaz_vzip_combined_u8(vld1_u8(a), vld1_u8(b)));
  uint8_t stored[20];
  for (uint8_t& s : stored) s = 0x5a;
  kaz_vst2_u8(stored + 2, uint8x8x2_t{{vld1_u8(a), vld1_u8(b)}});
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(zipped[k], want[k]) << "zip byte " << k;
    EXPECT_EQ(stored[k + 2], want[k]) << "stored byte " << k;
  }
  for (int k : {0, 1, 18, 19}) EXPECT_EQ(stored[k], 0x5a) << "byte " << k << " outside the store";
}

// SQRDMULH by one scalar: every first operand against the edge scalars, MIN * MIN included.
TEST(SimdRoadForms, RoundingDoublingMultiplyHighByScalarS16) {
  int mismatches = 0;
  for (uint16_t n : Edges16()) {
    const int16_t b = static_cast<int16_t>(n);
    for (int32_t a0 = 0; a0 < 65536; a0 += 8) {
      int16_t a[8], r[8];
      for (int k = 0; k < 8; ++k) a[k] = static_cast<int16_t>(a0 + k);
      vst1q_s16(r, kaz_vqrdmulhq_n_s16(vld1q_s16(a), b));
      for (int k = 0; k < 8; ++k) {
        const int64_t v = (2 * int64_t{a[k]} * b + (1 << 15)) >> 16;
        const int16_t want = static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v);
        if (r[k] != want && ++mismatches <= 5)
          ADD_FAILURE() << a[k] << " x " << b << ": " << r[k] << ", Arm gives " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
