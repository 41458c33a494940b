// simd_engine_test.cpp: the integer forms of base/simd.h that the engine's loops use (shifts by
// register, wrapping multiply-accumulates, saturating narrows in pairs, the pairwise widening
// multiply-accumulate, the three-way interleaved loads and store) against the Arm results written
// out from the pseudocode here. The same expectations hold natively (whole-vector x86 forms) and
// under qemu (the real instructions).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

// Two pages, the second one inaccessible: Tail(n) is the address n bytes before it, so a form
// that reads or writes past n bytes faults.
class GuardPage {
 public:
  GuardPage() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_NONE) != 0) Release();
  }
  ~GuardPage() { Release(); }
  bool ok() const { return base_ != nullptr; }
  uint8_t* Tail(size_t n) const { return base_ + size_ - n; }

 private:
  void Release() {
    if (base_ != nullptr) munmap(base_, 2 * size_);
    base_ = nullptr;
  }
  size_t size_;
  uint8_t* base_;
};

TEST(SimdEngineInterleave, ThreeWayLoadsAndStore) {
  // LD3: lane j of val[i] is element 3j + i; ST3 writes element 3j + i from lane j of val[i].
  // The 24 elements end at an inaccessible page, and the store leaves the bytes around it alone.
  GuardPage page;
  ASSERT_TRUE(page.ok());
  std::mt19937 rng(11);
  for (int t = 0; t < 200; ++t) {
    auto* h = reinterpret_cast<int16_t*>(page.Tail(48));
    for (int k = 0; k < 24; ++k)
      h[k] = t == 0 ? static_cast<int16_t>(k - 12) : static_cast<int16_t>(rng());
    const int16x8x3_t w = kaz_vld3q_s16(h);
    int16_t got[3][8];
    for (int i = 0; i < 3; ++i) vst1q_s16(got[i], w.val[i]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 8; ++j) ASSERT_EQ(got[i][j], h[3 * j + i]) << t << " val " << i;

    uint8_t* b = page.Tail(24);
    for (int k = 0; k < 24; ++k) b[k] = t == 0 ? static_cast<uint8_t>(10 * k) : uint8_t(rng());
    const uint8x8x3_t v = kaz_vld3_u8(b);
    uint8_t lanes[3][8];
    for (int i = 0; i < 3; ++i) vst1_u8(lanes[i], v.val[i]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 8; ++j) ASSERT_EQ(lanes[i][j], b[3 * j + i]) << t << " val " << i;

    uint8_t out[40];
    std::memset(out, 0xa5, sizeof out);
    uint8x8x3_t s;
    for (int i = 0; i < 3; ++i) {
      uint8_t src[8];
      for (int j = 0; j < 8; ++j) src[j] = static_cast<uint8_t>(rng());
      s.val[i] = vld1_u8(src);
      std::memcpy(lanes[i], src, 8);
    }
    kaz_vst3_u8(out + 8, s);
    for (int k = 0; k < 40; ++k)
      ASSERT_EQ(out[k], k >= 8 && k < 32 ? lanes[(k - 8) % 3][(k - 8) / 3] : 0xa5) << t << " " << k;
    kaz_vst3_u8(page.Tail(24), s);
    for (int k = 0; k < 24; ++k) ASSERT_EQ(page.Tail(24)[k], lanes[k % 3][k / 3]) << k;
  }
}

}  // namespace
