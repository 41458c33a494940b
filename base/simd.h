// simd.h: the only way kernels reach NEON intrinsics. On AArch64 it is the real <arm_neon.h>;
// elsewhere SIMDe provides the same names and types. Where SIMDe's result differs from the Arm
// instruction, use the kaz_ helpers below instead of the plain intrinsic: on AArch64 each is the
// plain intrinsic, elsewhere plain C++ over the lanes that gives the Arm result (FPCR as on AArch64
// Linux: round to nearest, FZ=0, DN=0). C++ only.
//
// SIMDe 0.7.4 (x86-64-v2, GCC 12 -O2) against AArch64 under qemu, on the edge values of each lane
// type (MIN, MIN+1, -1, 0, 1, MAX, powers of two; shift counts -128..127 and beyond the low byte;
// floats: +/-0, denormals, 2^-128, 2^126, 2^31, 2^32, FLT_MAX, +/-inf, quiet and signalling NaNs):
//   vqrdmulh(q)_s16/s32, _n_, _lane(q)_, vqrdmulhh/s  fixed: kaz_vqrdmulh* (MIN*MIN gave MIN)
//   vqdmulh(q)_s32, _n_, _lane(q)_                    fixed: kaz_vqdmulh* (MIN*MIN gave MIN)
//   vqdmulh(q)_s16, _n_, _lane_                       checked, same (kaz_ forms for symmetry)
//   vqdmulhs_s32, vqdmulhh_s16                        missing: kaz_vqdmulhs_s32, kaz_vqdmulhh_s16
//   vqdmull_s32 / vqdmull_s16                         fixed: kaz_vqdmull_s32 (MIN*MIN) / same
//   vrshl(q)_s32, vrshl(q)_s64, vrshld_s64            fixed: kaz_vrshl* (a + round bit wrapped)
//   vrshl(q)_s8/s16, vrshl(q)_u*, vshl(q)_*           checked, same
//   vqshl(q)_u8/u16/u32, vqshlq_u64                   fixed: kaz_vqshl(q)_u* (1 << (w-1) saturated,
//                                                     right shifts >= w gave 1, count not low byte)
//   vqshl(q)_s*                                       checked, same
//   vrshr(q)_n, vshr(q)_n, vrsraq/vsraq_n, vqshluq_n  checked, same
//   vqmovn/vqmovun (s16/s32/s64/u*, _high), vmovn     checked, same
//   vqshrn/vqrshrn/vqshrun/vqrshrun/vshrn/vrshrn_n    checked, same
//   vaddhn, vsubhn                                    checked, same
//   vshll_n by the element width (SHLL)               clang refuses it through SIMDe: write
//                                                     vshlq_n(vmovl(x), width) instead
//   vqabs, vqneg, vabs, vneg at MIN (all, scalar)     checked, same
//   vpadd(q) int, vpaddl(q), vpadal(q), vaddv(l) int  checked, same
//   vpadd(q)_f32                                      checked, same but NaN payloads
//   vpmax/vpmin(q)_f32                                fixed: kaz_vpmax(q)_f32, kaz_vpmin(q)_f32
//   vmaxv/vminv(q)_f32                                fixed: kaz_vmaxv(q)_f32, kaz_vminv(q)_f32
//   vaddvq_f32 / vaddv_f32                            fixed: kaz_vaddvq_f32 (added in order, as
//                                                     GCC 12 folds constants) / NaN payloads
//   vabd(q), vabdl, vaba(q) int                       checked, same
//   vabd_f32 / vabdq_f32                              fixed: kaz_vabd_f32 (gave -0) / NaN payloads
//   vmull/vmlal/vmlsl (s8..u32, _high, _n, _lane)     checked, same
//   vrhadd, vhadd, vhsub (all widths)                 checked, same
//   vqadd/vqsub (all widths), vuqadd, vsqadd          checked, same
//   vcvtq_s32_f32                                     checked, same (kaz_ form for symmetry)
//   vcvtq_u32_f32, vcvt_s32/u32_f32, vcvts_*          fixed: kaz_vcvt(q)_*, kaz_fcvtzs_s32/zu_u32
//   vcvtn/a/m/p(q)_s32/u32_f32, vcvtns/as_s32_f32     missing: kaz_vcvt{n,a,m,p}q_*,
//                                                     kaz_fcvtns/as_s32
//   vcvt(q)_f32_s32/u32                               checked, same
//   vcvt_f16_f32, vcvt_f32_f16                        checked, same but NaN payloads
//   vrnd, vrndn, vrndm, vrndp, vrndi (d and q)        checked, same
//   vrnda(q)_f32                                      missing: kaz_vrndaq_f32
//   vmin/vmax(q)_f32                                  fixed: kaz_vmin(q)/vmax(q)_f32,
//                                                     kaz_fmin/fmax_f32
//   vminnm/vmaxnm(q)_f32                              fixed: kaz_vminnm(q)/vmaxnm(q)_f32,
//                                                     kaz_fminnm/fmaxnm_f32
//   vrecpe(q)_f32, vrsqrte(q)_f32, scalar forms       fixed: kaz_vrecpe(q)/vrsqrte(q)_f32,
//                                                     kaz_frecpe/frsqrte_f32
//   vrecpe(q)_u32, vrsqrte(q)_u32                     checked, same
//   vrecps(q)_f32, vrsqrts(q)_f32, scalar forms       fixed: kaz_vrecps(q)/vrsqrts(q)_f32,
//                                                     kaz_frecps/frsqrts_f32
//   vfma(q)_f32, _n_, _laneq_                         fixed: kaz_vfma(q)_f32, kaz_vfmaq_n_f32
//                                                     (SIMDe rounds twice)
//   vfms(q)_f32                                       missing: kaz_vfms(q)_f32
//   vmla/vmls(q)_f32, _n_                             checked, same but NaN payloads (both unfused)
//   vadd/vsub/vmul(q)_f32, _n_, _laneq_               checked, same but NaN payloads
//   vceq/vcge/vcgt/vclt/vcage(q)_f32                  checked, same
//   vbsl(q) (u8, s32, f32)                            checked, same
//   vtbl1-4, vtbx1-4, vqtbl1-4(q), vqtbx1/2/4q        checked, same
//   vclz, vcls, vcnt, vtst                            checked, same
// "NaN payloads": x86 gives its negative default NaN where Arm gives 0x7fc00000 or the propagated
// operand; no kaz_ form, as kernels never read NaN bits through these. "missing": not in SIMDe.
// Also missing, with no kaz_ form (for the lane forms, dup the lane, multiply, then add):
// vmlaq_lane(q)_f32, vmlal_high_lane(q)_s16, vqdmlal/vqdmlsl, vqdmull_n/_lane/_high, vqdmulls_s32,
// vqrshl(q), vqshl(q)_n, vqmovun_high, vraddhn, vrsubhn, vabal, vmull_p8, vmulxq_f32, vcaltq_f32,
// vdivq_f32, vsqrtq_f32, vmaxnmvq/vminnmvq_f32, vcvtq_n_*, vrndx.
// Lane forms: a kaz_ helper on the duplicated lane gives the by-element instruction's result.
#ifndef KAZ_BASE_SIMD_H
#define KAZ_BASE_SIMD_H

#include "base/kaz_arch.h"

#if KAZ_HAVE_NEON
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif

#include <stdint.h>

#if !KAZ_HAVE_NEON
#include <cmath>
#include <cstring>
#include <type_traits>

// Lane-by-lane emulation of the Arm instructions; only the helpers below use it.
namespace kaz_simd_detail {

inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline float Float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kInf = 0x7f800000u;
constexpr uint32_t kQuietBit = 0x00400000u;
constexpr uint32_t kDefaultNaN = 0x7fc00000u;
inline bool IsNaN(uint32_t u) { return (u & ~kSign) > kInf; }
inline bool IsSNaN(uint32_t u) { return IsNaN(u) && (u & kQuietBit) == 0; }
inline bool IsQNaN(uint32_t u) { return IsNaN(u) && (u & kQuietBit) != 0; }
inline bool IsInf(uint32_t u) { return (u & ~kSign) == kInf; }
inline bool IsZero(uint32_t u) { return (u & ~kSign) == 0; }

// FPProcessNaNs: a signalling NaN first (quietened), then a quiet one, first operand first.
inline uint32_t ProcessNaNs(uint32_t a, uint32_t b) {
  if (IsSNaN(a)) return a | kQuietBit;
  if (IsSNaN(b)) return b | kQuietBit;
  return IsNaN(a) ? a : b;
}
inline uint32_t ProcessNaNs3(uint32_t a, uint32_t b, uint32_t c) {
  if (IsSNaN(a)) return a | kQuietBit;
  if (IsSNaN(b)) return b | kQuietBit;
  if (IsSNaN(c)) return c | kQuietBit;
  if (IsNaN(a)) return a;
  return IsNaN(b) ? b : c;
}

// FPMax / FPMin: NaNs propagate, +0 is above -0.
inline uint32_t Max(uint32_t a, uint32_t b) {
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  if (IsZero(a) && IsZero(b)) return a & b;
  return Float(a) > Float(b) ? a : b;
}
inline uint32_t Min(uint32_t a, uint32_t b) {
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  if (IsZero(a) && IsZero(b)) return a | b;
  return Float(a) < Float(b) ? a : b;
}
// FPMaxNum / FPMinNum: a single quiet NaN loses to the other operand.
inline uint32_t MaxNum(uint32_t a, uint32_t b) {
  if (IsQNaN(a) && !IsNaN(b)) return b;
  if (IsQNaN(b) && !IsNaN(a)) return a;
  return Max(a, b);
}
inline uint32_t MinNum(uint32_t a, uint32_t b) {
  if (IsQNaN(a) && !IsNaN(b)) return b;
  if (IsQNaN(b) && !IsNaN(a)) return a;
  return Min(a, b);
}
// FPAdd / FPSub: IEEE results; invalid operations give the default NaN.
inline uint32_t Add(uint32_t a, uint32_t b) {
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  uint32_t r = Bits(Float(a) + Float(b));
  return IsNaN(r) ? kDefaultNaN : r;
}
inline uint32_t Sub(uint32_t a, uint32_t b) {
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  uint32_t r = Bits(Float(a) - Float(b));
  return IsNaN(r) ? kDefaultNaN : r;
}
// FPMulAdd: acc + b * c with one rounding; a quiet NaN accumulator with inf * 0 is invalid.
inline uint32_t MulAdd(uint32_t acc, uint32_t b, uint32_t c) {
  bool inf_times_zero = (IsInf(b) && IsZero(c)) || (IsZero(b) && IsInf(c));
  if (IsQNaN(acc) && inf_times_zero) return kDefaultNaN;
  if (IsNaN(acc) || IsNaN(b) || IsNaN(c)) return ProcessNaNs3(acc, b, c);
  uint32_t r = Bits(std::fma(Float(b), Float(c), Float(acc)));
  return IsNaN(r) ? kDefaultNaN : r;
}
// FPRecipStepFused: 2 - a * b with one rounding; inf * 0 gives 2.
inline uint32_t RecipStep(uint32_t a, uint32_t b) {
  a ^= kSign;
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  if ((IsInf(a) && IsZero(b)) || (IsZero(a) && IsInf(b))) return 0x40000000u;
  if (IsInf(a) || IsInf(b)) return ((a ^ b) & kSign) | kInf;
  return Bits(std::fma(Float(a), Float(b), 2.0f));
}
// FPRSqrtStepFused: (3 - a * b) / 2 with one rounding; inf * 0 gives 1.5. Halving an operand first
// keeps the single rounding; when neither halves exactly, both are below 2^-125 and the result
// is 1.5.
inline uint32_t RSqrtStep(uint32_t a, uint32_t b) {
  a ^= kSign;
  if (IsNaN(a) || IsNaN(b)) return ProcessNaNs(a, b);
  if ((IsInf(a) && IsZero(b)) || (IsZero(a) && IsInf(b))) return 0x3fc00000u;
  if (IsInf(a) || IsInf(b)) return ((a ^ b) & kSign) | kInf;
  float fa = Float(a), fb = Float(b);
  if ((fa * 0.5f) * 2.0f == fa) return Bits(std::fma(fa * 0.5f, fb, 1.5f));
  if ((fb * 0.5f) * 2.0f == fb) return Bits(std::fma(fa, fb * 0.5f, 1.5f));
  return 0x3fc00000u;
}

// RecipEstimate: a in 256..511 (units of 1/512), result in 256..511 (units of 1/256).
constexpr uint32_t RecipEstimate(uint32_t a) {
  a = a * 2 + 1;
  uint32_t b = (1u << 19) / a;
  return (b + 1) / 2;
}
// The low 8 bits of RecipEstimate(256 + i) for i = 0..255, the table FRECPE reads.
struct RecipEstimateTable {
  uint8_t low[256];
  constexpr RecipEstimateTable() : low() {
    for (uint32_t i = 0; i < 256; ++i)
      low[i] = static_cast<uint8_t>(RecipEstimate(256 + i) & 0xff);
  }
};
inline constexpr RecipEstimateTable kRecipEstimateTable{};
// RecipSqrtEstimate: a in 128..511; b is the largest integer with a * b * b < 2^28.
inline uint32_t RecipSqrtEstimate(uint32_t a) {
  if (a < 256) {
    a = a * 2 + 1;
  } else {
    a = (a >> 1) << 1;
    a = (a + 1) * 2;
  }
  uint64_t b = static_cast<uint64_t>(std::sqrt(static_cast<double>(1u << 28) / a));
  while (a * (b + 1) * (b + 1) < (1u << 28)) ++b;
  while (a * b * b >= (1u << 28)) --b;
  if (b < 512) b = 512;
  return static_cast<uint32_t>((b + 1) / 2);
}
// FPRecipEstimate (FRECPE), 8-bit estimate.
inline uint32_t RecipEstimateF32(uint32_t op) {
  uint32_t sign = op & kSign;
  if (IsNaN(op)) return op | kQuietBit;
  if (IsInf(op)) return sign;
  if (IsZero(op)) return sign | kInf;
  int exp = static_cast<int>((op >> 23) & 0xff);
  uint32_t frac = op & 0x7fffff;
  if (exp == 0 && frac < (1u << 21)) return sign | kInf;  // below 2^-128: overflows
  if (exp == 0) {
    if ((frac & (1u << 22)) == 0) {
      exp = -1;
      frac <<= 2;
    } else {
      frac <<= 1;
    }
    frac &= 0x7fffff;
  }
  int result_exp = 253 - exp;
  uint32_t rfrac = static_cast<uint32_t>(kRecipEstimateTable.low[frac >> 15]) << 15;
  if (result_exp == 0) {
    rfrac = (1u << 22) | (rfrac >> 1);
  } else if (result_exp == -1) {
    rfrac = (1u << 21) | (rfrac >> 2);
    result_exp = 0;
  }
  return sign | (static_cast<uint32_t>(result_exp) << 23) | rfrac;
}
// FPRSqrtEstimate (FRSQRTE), 8-bit estimate.
inline uint32_t RSqrtEstimateF32(uint32_t op) {
  if (IsNaN(op)) return op | kQuietBit;
  if (IsZero(op)) return (op & kSign) | kInf;
  if (op & kSign) return kDefaultNaN;
  if (IsInf(op)) return 0;
  int exp = static_cast<int>((op >> 23) & 0xff);
  uint32_t frac = op & 0x7fffff;
  if (exp == 0) {
    while ((frac & (1u << 22)) == 0) {
      frac <<= 1;
      --exp;
    }
    frac = (frac << 1) & 0x7fffff;
  }
  uint32_t scaled = (exp & 1) == 0 ? (256 | (frac >> 15)) : (128 | (frac >> 16));
  int result_exp = (380 - exp) / 2;
  uint32_t est = RecipSqrtEstimate(scaled);
  return (static_cast<uint32_t>(result_exp) << 23) | ((est & 0xff) << 15);
}

// Round to an integral float, ties to even, independent of the current rounding mode.
inline float RoundTiesEven(float x) {
  float t = std::trunc(x);
  float d = std::fabs(x - t);
  if (d > 0.5f || (d == 0.5f && std::fmod(t, 2.0f) != 0.0f)) t += x < 0 ? -1.0f : 1.0f;
  return t;
}
enum class Round { kZero, kNearestEven, kNearestAway, kDown, kUp };
inline float RoundIntegral(float x, Round mode) {
  switch (mode) {
    case Round::kZero: return std::trunc(x);
    case Round::kNearestEven: return RoundTiesEven(x);
    case Round::kNearestAway: return std::round(x);
    case Round::kDown: return std::floor(x);
    case Round::kUp: return std::ceil(x);
  }
  return x;
}
// FPToFixed: NaN gives 0, out-of-range values saturate.
inline int32_t ToS32(float x, Round mode) {
  if (IsNaN(Bits(x))) return 0;
  float r = RoundIntegral(x, mode);
  if (r >= 2147483648.0f) return INT32_MAX;
  if (r < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(r);
}
inline uint32_t ToU32(float x, Round mode) {
  if (IsNaN(Bits(x))) return 0;
  float r = RoundIntegral(x, mode);
  if (r >= 4294967296.0f) return UINT32_MAX;
  if (r < 0.0f) return 0;
  return static_cast<uint32_t>(r);
}

// Saturating (rounding) doubling multiply, high half.
inline int32_t QRDMulHigh32(int32_t a, int32_t b) {
  int64_t r = (static_cast<int64_t>(a) * b + (INT64_C(1) << 30)) >> 31;
  return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}
inline int32_t QDMulHigh32(int32_t a, int32_t b) {
  int64_t r = (static_cast<int64_t>(a) * b) >> 31;
  return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}
inline int16_t QRDMulHigh16(int16_t a, int16_t b) {
  int32_t r = (static_cast<int32_t>(a) * b + (1 << 14)) >> 15;
  return r > INT16_MAX ? INT16_MAX : static_cast<int16_t>(r);
}
inline int16_t QDMulHigh16(int16_t a, int16_t b) {
  int32_t r = (static_cast<int32_t>(a) * b) >> 15;
  return r > INT16_MAX ? INT16_MAX : static_cast<int16_t>(r);
}
// SRSHL: the count is the signed low byte; a right shift adds the rounding bit in full precision,
// computed as (a >> n) + bit n-1 of a so that nothing overflows.
template <class T>
inline T RoundingShiftLeft(T a, int64_t count) {
  using U = typename std::make_unsigned<T>::type;
  const int width = static_cast<int>(sizeof(T) * 8);
  int s = static_cast<int8_t>(static_cast<uint8_t>(count & 0xff));
  if (s >= width) return 0;
  if (s >= 0) return static_cast<T>(static_cast<U>(a) << s);
  int n = -s;
  if (n >= width) return 0;
  return static_cast<T>((a >> n) + ((a >> (n - 1)) & 1));
}
// UQSHL (register): the count is the signed low byte; left shifts saturate, right shifts truncate.
template <class T>
inline T QShiftLeftUnsigned(T a, int64_t count) {
  const int width = static_cast<int>(sizeof(T) * 8);
  int s = static_cast<int8_t>(static_cast<uint8_t>(count & 0xff));
  if (s < 0) return -s >= width ? T(0) : static_cast<T>(a >> -s);
  if (s == 0 || a == 0) return a;
  if (s >= width || (a >> (width - s)) != 0) return static_cast<T>(~T(0));
  return static_cast<T>(a << s);
}

// Applies f to each lane of vectors of lane type T (S for the second operand).
template <class T, class V, class F>
inline V Map1(V a, F f) {
  constexpr int n = static_cast<int>(sizeof(V) / sizeof(T));
  T x[n];
  std::memcpy(x, &a, sizeof a);
  for (int i = 0; i < n; ++i) x[i] = f(x[i]);
  std::memcpy(&a, x, sizeof a);
  return a;
}
template <class T, class S = T, class V, class W, class F>
inline V Map2(V a, W b, F f) {
  constexpr int n = static_cast<int>(sizeof(V) / sizeof(T));
  static_assert(sizeof(W) / sizeof(S) == sizeof(V) / sizeof(T), "lane counts differ");
  T x[n];
  S y[n];
  std::memcpy(x, &a, sizeof a);
  std::memcpy(y, &b, sizeof b);
  for (int i = 0; i < n; ++i) x[i] = f(x[i], y[i]);
  std::memcpy(&a, x, sizeof a);
  return a;
}
template <class T, class V, class F>
inline V Map3(V a, V b, V c, F f) {
  constexpr int n = static_cast<int>(sizeof(V) / sizeof(T));
  T x[n], y[n], z[n];
  std::memcpy(x, &a, sizeof a);
  std::memcpy(y, &b, sizeof b);
  std::memcpy(z, &c, sizeof c);
  for (int i = 0; i < n; ++i) x[i] = f(x[i], y[i], z[i]);
  std::memcpy(&a, x, sizeof a);
  return a;
}
// Float lanes handled as their bit patterns, so signalling NaNs pass through untouched.
template <class V, class F>
inline V MapF1(V a, F f) {
  return Map1<uint32_t>(a, f);
}
template <class V, class F>
inline V MapF2(V a, V b, F f) {
  return Map2<uint32_t>(a, b, f);
}
// Pairwise op over the concatenation b:a (FMAXP, FMINP).
template <class V, class F>
inline V Pairwise(V a, V b, F f) {
  constexpr int n = static_cast<int>(sizeof(V) / 4);
  uint32_t in[2 * n], out[n];
  std::memcpy(in, &a, sizeof a);
  std::memcpy(in + n, &b, sizeof b);
  for (int i = 0; i < n; ++i) out[i] = f(in[2 * i], in[2 * i + 1]);
  std::memcpy(&a, out, sizeof a);
  return a;
}
// Across-vector reduction as Arm's Reduce(): halves first, then combined.
template <class F>
inline float Reduce4(float32x4_t a, F f) {
  uint32_t x[4];
  std::memcpy(x, &a, sizeof a);
  return Float(f(f(x[0], x[1]), f(x[2], x[3])));
}
template <class F>
inline float Reduce2(float32x2_t a, F f) {
  uint32_t x[2];
  std::memcpy(x, &a, sizeof a);
  return Float(f(x[0], x[1]));
}

}  // namespace kaz_simd_detail
#endif  // !KAZ_HAVE_NEON

// ---- Whole-vector x86 forms of the integer steps of the engine's loops ----------------------
// With SSE4.1 (the x86-64-v2 baseline) these give the Arm result in a few instructions where the
// plain emulation above goes lane by lane through memory: SQRDMULH through 32 x 32 -> 64-bit
// products, SRSHL and SSHL by one count per vector (or, when the counts differ, one shift per
// lane and a blend). Without SSE4.1 they fall back to the lane-by-lane forms.
#if !KAZ_HAVE_NEON
namespace kaz_simd_detail {
#if defined(SIMDE_X86_SSE4_1_NATIVE)
inline __m128i M(int32x4_t v) { return simde_int32x4_to_m128i(v); }
inline int32x4_t V(__m128i v) { return simde_int32x4_from_m128i(v); }
// SQRDMULH: the high words of 2 (a * b + 2^30) for the even and the odd lanes; only
// MIN * MIN (whose high word comes out as MIN) saturates, to MAX.
inline int32x4_t QRDMulHigh32x4(int32x4_t va, int32x4_t vb) {
  const __m128i a = M(va), b = M(vb), round = _mm_set1_epi64x(INT64_C(1) << 30);
  const __m128i even = _mm_slli_epi64(_mm_add_epi64(_mm_mul_epi32(a, b), round), 1);
  const __m128i odd = _mm_slli_epi64(
      _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), round), 1);
  const __m128i r = _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xcc);
  const __m128i min = _mm_set1_epi32(INT32_MIN);
  return V(_mm_xor_si128(r, _mm_and_si128(_mm_cmpeq_epi32(a, min), _mm_cmpeq_epi32(b, min))));
}
// SQRDMULH by one scalar: the odd lanes' products need no shift of b, and only b = MIN can
// saturate.
inline int32x4_t QRDMulHighN32x4(int32x4_t va, int32_t n) {
  if (n == INT32_MIN) return QRDMulHigh32x4(va, vdupq_n_s32(n));
  const __m128i a = M(va), b = _mm_set1_epi32(n), round = _mm_set1_epi64x(INT64_C(1) << 30);
  const __m128i even = _mm_slli_epi64(_mm_add_epi64(_mm_mul_epi32(a, b), round), 1);
  const __m128i odd =
      _mm_slli_epi64(_mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), b), round), 1);
  return V(_mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xcc));
}
// SRSHL / SSHL of all lanes by one count s (the signed low byte already taken): counts of 32 and
// more give 0 to the left; to the right SSHL fills with the sign and SRSHL adds bit n - 1, which
// is what the shifts by counts beyond 31 give too.
inline __m128i RoundingShiftBy(__m128i a, int s) {
  if (s >= 0) return _mm_sll_epi32(a, _mm_cvtsi32_si128(s));
  const __m128i t = _mm_sra_epi32(a, _mm_cvtsi32_si128(-s));
  const __m128i bit = _mm_and_si128(_mm_sra_epi32(a, _mm_cvtsi32_si128(-s - 1)), _mm_set1_epi32(1));
  return _mm_add_epi32(t, bit);
}
inline __m128i ShiftBy(__m128i a, int s) {
  if (s >= 0) return _mm_sll_epi32(a, _mm_cvtsi32_si128(s));
  return _mm_sra_epi32(a, _mm_cvtsi32_si128(-s));
}
// Applies shift(a, count of lane i) and keeps lane i of each, one shift when all counts agree.
template <class Shift>
inline int32x4_t ShiftLanes32x4(int32x4_t va, int32x4_t vb, Shift shift) {
  const __m128i a = M(va), s = _mm_srai_epi32(_mm_slli_epi32(M(vb), 24), 24);
  const int s0 = _mm_cvtsi128_si32(s);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_shuffle_epi32(s, 0))) == 0xffff)
    return V(shift(a, s0));
  __m128i r = _mm_blend_epi16(shift(a, s0), shift(a, _mm_extract_epi32(s, 1)), 0x0c);
  r = _mm_blend_epi16(r, shift(a, _mm_extract_epi32(s, 2)), 0x30);
  return V(_mm_blend_epi16(r, shift(a, _mm_extract_epi32(s, 3)), 0xc0));
}
inline int32x4_t RoundingShiftLeft32x4(int32x4_t a, int32x4_t b) {
  return ShiftLanes32x4(a, b, RoundingShiftBy);
}
inline int32x4_t ShiftLeft32x4(int32x4_t a, int32x4_t b) { return ShiftLanes32x4(a, b, ShiftBy); }
#else
inline int32x4_t QRDMulHigh32x4(int32x4_t a, int32x4_t b) {
  return Map2<int32_t>(a, b, QRDMulHigh32);
}
inline int32x4_t QRDMulHighN32x4(int32x4_t a, int32_t n) {
  return QRDMulHigh32x4(a, vdupq_n_s32(n));
}
inline int32x4_t RoundingShiftLeft32x4(int32x4_t a, int32x4_t b) {
  return Map2<int32_t>(a, b, RoundingShiftLeft<int32_t>);
}
inline int32x4_t ShiftLeft32x4(int32x4_t a, int32x4_t b) { return vshlq_s32(a, b); }
#endif
}  // namespace kaz_simd_detail
#endif  // !KAZ_HAVE_NEON

// KAZ_SIMD_PICK(arm, emu): the AArch64 build returns the plain intrinsic, the others the emulation.
#if KAZ_HAVE_NEON
#define KAZ_SIMD_PICK(arm, emu) return arm
#else
#define KAZ_SIMD_PICK(arm, emu) return emu
#endif
#define KAZ_SIMD_D kaz_simd_detail

// ==== Whole-vector forms off Arm for the back-camera blur's kernels (joint bilateral windows):
// SSE2 sequences that give the Arm result for every input, where SIMDe works lane by lane or
// through 64-bit halves. Tested against the Arm results in tests/base/simd_road_test.cpp.

#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE2_NATIVE)
namespace kaz_simd_detail {
// SQDMULH on eight 16-bit lanes: (2ab) >> 16 is (ab) >> 15, the high half of the product shifted
// left once with bit 15 of the low half below it. Only MIN * MIN leaves the range (it gives
// 0x8000 here: a product of opposite signs is above -2^30), and saturates to MAX.
inline int16x8_t QDMulHigh16x8(int16x8_t a, int16x8_t b) {
  const __m128i x = simde_int16x8_to_m128i(a), y = simde_int16x8_to_m128i(b);
  const __m128i r = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(x, y), 1),
                                 _mm_srli_epi16(_mm_mullo_epi16(x, y), 15));
  return simde_int16x8_from_m128i(
      _mm_xor_si128(r, _mm_cmpeq_epi16(r, _mm_set1_epi16(INT16_MIN))));
}
}  // namespace kaz_simd_detail
#endif

// UMLAL of the low halves, then UMLAL2 of the high halves, into one accumulator: lane i gains
// a[i] b[i] + a[i + 4] b[i + 4] (32-bit, wrapping).
inline uint32x4_t kaz_vmlal_halves_u16(uint32x4_t acc, uint16x8_t a, uint16x8_t b) {
#if KAZ_HAVE_NEON
  return vmlal_high_u16(vmlal_u16(acc, vget_low_u16(a), vget_low_u16(b)), a, b);
#elif defined(SIMDE_X86_SSE2_NATIVE)
  // The eight full products from their low and high 16 bits.
  const __m128i x = simde_uint16x8_to_m128i(a), y = simde_uint16x8_to_m128i(b);
  const __m128i lo = _mm_mullo_epi16(x, y), hi = _mm_mulhi_epu16(x, y);
  const __m128i sum = _mm_add_epi32(simde_uint32x4_to_m128i(acc), _mm_unpacklo_epi16(lo, hi));
  return simde_uint32x4_from_m128i(_mm_add_epi32(sum, _mm_unpackhi_epi16(lo, hi)));
#else
  return vmlal_u16(vmlal_u16(acc, vget_low_u16(a), vget_low_u16(b)), vget_high_u16(a),
                   vget_high_u16(b));
#endif
}

// ---- Byte widenings, rounding narrows and interleaves of the composition's upscale kernels.
// SIMDe widens an 8-byte vector in two 4-byte halves, rounds a narrowing shift through a test
// mask and stores ST2 of 8-byte vectors lane by lane; here each is one SSE4.1 step or two.

#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE4_1_NATIVE)
namespace kaz_simd_detail {
// An 8-byte vector in the low half of an SSE register (the high half zero), and back.
inline __m128i Low8(uint8x8_t v) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v)); }
inline uint8x8_t D8(__m128i v) {
  uint8x8_t r;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&r), v);
  return r;
}
inline __m128i Q16(uint16x8_t v) { return simde_uint16x8_to_m128i(v); }
inline uint16x8_t U16(__m128i v) { return simde_uint16x8_from_m128i(v); }
inline __m128i Widen8(uint8x8_t v) { return _mm_cvtepu8_epi16(Low8(v)); }
// The low or the high eight bytes of a 16-byte vector, widened.
inline __m128i WidenLow(uint8x16_t v) { return _mm_cvtepu8_epi16(simde_uint8x16_to_m128i(v)); }
inline __m128i WidenHigh(uint8x16_t v) {
  return _mm_unpackhi_epi8(simde_uint8x16_to_m128i(v), _mm_setzero_si128());
}
}  // namespace kaz_simd_detail
#define KAZ_SIMD_ROAD_X86 1
#else
#define KAZ_SIMD_ROAD_X86 0
#endif

// UXTL: the eight bytes widened to 16 bits.
inline uint16x8_t kaz_vmovl_u8(uint8x8_t a) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(KAZ_SIMD_D::Widen8(a));
#else
  return vmovl_u8(a);
#endif
}
// UXTL of the high eight bytes of a.
inline uint16x8_t kaz_vmovl_high_u8(uint8x16_t a) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(KAZ_SIMD_D::WidenHigh(a));
#else
  return vmovl_u8(vget_high_u8(a));
#endif
}
// UADDL: a + b, widened.
inline uint16x8_t kaz_vaddl_u8(uint8x8_t a, uint8x8_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_add_epi16(KAZ_SIMD_D::Widen8(a), KAZ_SIMD_D::Widen8(b)));
#else
  return vaddl_u8(a, b);
#endif
}
// UADDW: acc + b, b widened (16-bit lanes wrap).
inline uint16x8_t kaz_vaddw_u8(uint16x8_t acc, uint8x8_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_add_epi16(KAZ_SIMD_D::Q16(acc), KAZ_SIMD_D::Widen8(b)));
#else
  return vaddw_u8(acc, b);
#endif
}
// UMULL: a b, widened (at most 65025).
inline uint16x8_t kaz_vmull_u8(uint8x8_t a, uint8x8_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_mullo_epi16(KAZ_SIMD_D::Widen8(a), KAZ_SIMD_D::Widen8(b)));
#else
  return vmull_u8(a, b);
#endif
}
// UMLAL: acc + a b (16-bit lanes wrap).
inline uint16x8_t kaz_vmlal_u8(uint16x8_t acc, uint8x8_t a, uint8x8_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_add_epi16(
      KAZ_SIMD_D::Q16(acc), _mm_mullo_epi16(KAZ_SIMD_D::Widen8(a), KAZ_SIMD_D::Widen8(b))));
#else
  return vmlal_u8(acc, a, b);
#endif
}
// UMULL / UMLAL of the low or the high eight bytes of 16-byte vectors (on Arm as the kernels spell
// them, through vget_low_u8 / vget_high_u8).
inline uint16x8_t kaz_vmull_low_u8(uint8x16_t a, uint8x16_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_mullo_epi16(KAZ_SIMD_D::WidenLow(a), KAZ_SIMD_D::WidenLow(b)));
#else
  return vmull_u8(vget_low_u8(a), vget_low_u8(b));
#endif
}
inline uint16x8_t kaz_vmull_high_u8(uint8x16_t a, uint8x16_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_mullo_epi16(KAZ_SIMD_D::WidenHigh(a), KAZ_SIMD_D::WidenHigh(b)));
#else
  return vmull_u8(vget_high_u8(a), vget_high_u8(b));
#endif
}
inline uint16x8_t kaz_vmlal_low_u8(uint16x8_t acc, uint8x16_t a, uint8x16_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_add_epi16(
      KAZ_SIMD_D::Q16(acc), _mm_mullo_epi16(KAZ_SIMD_D::WidenLow(a), KAZ_SIMD_D::WidenLow(b))));
#else
  return vmlal_u8(acc, vget_low_u8(a), vget_low_u8(b));
#endif
}
inline uint16x8_t kaz_vmlal_high_u8(uint16x8_t acc, uint8x16_t a, uint8x16_t b) {
#if KAZ_SIMD_ROAD_X86
  return KAZ_SIMD_D::U16(_mm_add_epi16(
      KAZ_SIMD_D::Q16(acc), _mm_mullo_epi16(KAZ_SIMD_D::WidenHigh(a), KAZ_SIMD_D::WidenHigh(b))));
#else
  return vmlal_u8(acc, vget_high_u8(a), vget_high_u8(b));
#endif
}
// RSHRN #n (1..8): the low byte of (a + 2^(n-1)) >> n, the sum taken in 17 bits. Off Arm that is
// the rounded average of a >> (n - 1) with 0.
template <int n>
inline uint8x8_t kaz_vrshrn_n_u16(uint16x8_t a) {
  static_assert(n >= 1 && n <= 8, "RSHRN shifts a 16-bit lane by 1 to 8");
#if KAZ_SIMD_ROAD_X86
  const __m128i r = _mm_avg_epu16(_mm_srli_epi16(KAZ_SIMD_D::Q16(a), n - 1), _mm_setzero_si128());
  const __m128i low = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  return KAZ_SIMD_D::D8(_mm_shuffle_epi8(r, low));
#else
  return vrshrn_n_u16(a, n);
#endif
}
// ADDHN twice, combined: the high bytes of a + b, then of c + d (16-bit sums wrap).
inline uint8x16_t kaz_vaddhn_pair_u16(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d) {
#if KAZ_SIMD_ROAD_X86
  const __m128i ab = _mm_srli_epi16(_mm_add_epi16(KAZ_SIMD_D::Q16(a), KAZ_SIMD_D::Q16(b)), 8);
  const __m128i cd = _mm_srli_epi16(_mm_add_epi16(KAZ_SIMD_D::Q16(c), KAZ_SIMD_D::Q16(d)), 8);
  return simde_uint8x16_from_m128i(_mm_packus_epi16(ab, cd));
#else
  return vcombine_u8(vaddhn_u16(a, b), vaddhn_u16(c, d));
#endif
}
// ZIP1 and ZIP2 of two 8-byte vectors, combined: a0 b0 a1 b1 ... a7 b7.
inline uint8x16_t kaz_vzip_combined_u8(uint8x8_t a, uint8x8_t b) {
#if KAZ_SIMD_ROAD_X86
  return simde_uint8x16_from_m128i(_mm_unpacklo_epi8(KAZ_SIMD_D::Low8(a), KAZ_SIMD_D::Low8(b)));
#else
  const uint8x8x2_t z = vzip_u8(a, b);
  return vcombine_u8(z.val[0], z.val[1]);
#endif
}
// ST2 of two 8-byte vectors: v0[0] v1[0] v0[1] v1[1] ... v0[7] v1[7] at p.
inline void kaz_vst2_u8(uint8_t* p, uint8x8x2_t v) {
#if KAZ_SIMD_ROAD_X86
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_unpacklo_epi8(KAZ_SIMD_D::Low8(v.val[0]), KAZ_SIMD_D::Low8(v.val[1])));
#else
  vst2_u8(p, v);
#endif
}
#undef KAZ_SIMD_ROAD_X86

// ==== End of the back-camera section.

// ---- Saturating doubling multiplies: Arm saturates MIN * MIN to MAX.

// SQRDMULH, scalar 32-bit: (2ab + 2^31) >> 32, saturated.
inline int32_t kaz_vqrdmulhs_s32(int32_t a, int32_t b) {
  KAZ_SIMD_PICK(vqrdmulhs_s32(a, b), KAZ_SIMD_D::QRDMulHigh32(a, b));
}
// SQRDMULH, scalar 16-bit: (2ab + 2^15) >> 16, saturated.
inline int16_t kaz_vqrdmulhh_s16(int16_t a, int16_t b) {
  KAZ_SIMD_PICK(vqrdmulhh_s16(a, b), KAZ_SIMD_D::QRDMulHigh16(a, b));
}
// SQDMULH, scalar 32-bit: 2ab >> 32, saturated.
inline int32_t kaz_vqdmulhs_s32(int32_t a, int32_t b) {
  KAZ_SIMD_PICK(vqdmulhs_s32(a, b), KAZ_SIMD_D::QDMulHigh32(a, b));
}
// SQDMULH, scalar 16-bit: 2ab >> 16, saturated.
inline int16_t kaz_vqdmulhh_s16(int16_t a, int16_t b) {
  KAZ_SIMD_PICK(vqdmulhh_s16(a, b), KAZ_SIMD_D::QDMulHigh16(a, b));
}
// SQRDMULH, four 32-bit lanes.
inline int32x4_t kaz_vqrdmulhq_s32(int32x4_t a, int32x4_t b) {
  KAZ_SIMD_PICK(vqrdmulhq_s32(a, b), KAZ_SIMD_D::QRDMulHigh32x4(a, b));
}
// SQRDMULH, two 32-bit lanes.
inline int32x2_t kaz_vqrdmulh_s32(int32x2_t a, int32x2_t b) {
  KAZ_SIMD_PICK(vqrdmulh_s32(a, b), KAZ_SIMD_D::Map2<int32_t>(a, b, KAZ_SIMD_D::QRDMulHigh32));
}
// SQRDMULH, eight 16-bit lanes, (2 a b + 2^15) >> 16 saturated. Off Arm one PMULHRSW, which
// gives (a b + 2^14) >> 15: the same but for MIN * MIN, which comes out as MIN (no other product
// reaches it) and saturates to MAX.
inline int16x8_t kaz_vqrdmulhq_s16(int16x8_t a, int16x8_t b) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSSE3_NATIVE)
  const __m128i r = _mm_mulhrs_epi16(simde_int16x8_to_m128i(a), simde_int16x8_to_m128i(b));
  return simde_int16x8_from_m128i(_mm_xor_si128(r, _mm_cmpeq_epi16(r, _mm_set1_epi16(INT16_MIN))));
#else
  KAZ_SIMD_PICK(vqrdmulhq_s16(a, b), KAZ_SIMD_D::Map2<int16_t>(a, b, KAZ_SIMD_D::QRDMulHigh16));
#endif
}
// SQRDMULH, four 16-bit lanes.
inline int16x4_t kaz_vqrdmulh_s16(int16x4_t a, int16x4_t b) {
  KAZ_SIMD_PICK(vqrdmulh_s16(a, b), KAZ_SIMD_D::Map2<int16_t>(a, b, KAZ_SIMD_D::QRDMulHigh16));
}
// SQDMULH, four 32-bit lanes.
inline int32x4_t kaz_vqdmulhq_s32(int32x4_t a, int32x4_t b) {
  KAZ_SIMD_PICK(vqdmulhq_s32(a, b), KAZ_SIMD_D::Map2<int32_t>(a, b, KAZ_SIMD_D::QDMulHigh32));
}
// SQDMULH, two 32-bit lanes.
inline int32x2_t kaz_vqdmulh_s32(int32x2_t a, int32x2_t b) {
  KAZ_SIMD_PICK(vqdmulh_s32(a, b), KAZ_SIMD_D::Map2<int32_t>(a, b, KAZ_SIMD_D::QDMulHigh32));
}
// SQDMULH, eight 16-bit lanes.
inline int16x8_t kaz_vqdmulhq_s16(int16x8_t a, int16x8_t b) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE2_NATIVE)
  return KAZ_SIMD_D::QDMulHigh16x8(a, b);  // back-camera section above
#endif
  KAZ_SIMD_PICK(vqdmulhq_s16(a, b), KAZ_SIMD_D::Map2<int16_t>(a, b, KAZ_SIMD_D::QDMulHigh16));
}
// SQDMULH, four 16-bit lanes.
inline int16x4_t kaz_vqdmulh_s16(int16x4_t a, int16x4_t b) {
  KAZ_SIMD_PICK(vqdmulh_s16(a, b), KAZ_SIMD_D::Map2<int16_t>(a, b, KAZ_SIMD_D::QDMulHigh16));
}
// SQRDMULH by a scalar.
inline int32x4_t kaz_vqrdmulhq_n_s32(int32x4_t a, int32_t b) {
  KAZ_SIMD_PICK(vqrdmulhq_n_s32(a, b), KAZ_SIMD_D::QRDMulHighN32x4(a, b));
}
inline int32x2_t kaz_vqrdmulh_n_s32(int32x2_t a, int32_t b) {
  KAZ_SIMD_PICK(vqrdmulh_n_s32(a, b), kaz_vqrdmulh_s32(a, vdup_n_s32(b)));
}
inline int16x8_t kaz_vqrdmulhq_n_s16(int16x8_t a, int16_t b) {
  KAZ_SIMD_PICK(vqrdmulhq_n_s16(a, b), kaz_vqrdmulhq_s16(a, vdupq_n_s16(b)));
}
inline int16x4_t kaz_vqrdmulh_n_s16(int16x4_t a, int16_t b) {
  KAZ_SIMD_PICK(vqrdmulh_n_s16(a, b), kaz_vqrdmulh_s16(a, vdup_n_s16(b)));
}
// SQDMULH by a scalar.
inline int32x4_t kaz_vqdmulhq_n_s32(int32x4_t a, int32_t b) {
  KAZ_SIMD_PICK(vqdmulhq_n_s32(a, b), kaz_vqdmulhq_s32(a, vdupq_n_s32(b)));
}
inline int32x2_t kaz_vqdmulh_n_s32(int32x2_t a, int32_t b) {
  KAZ_SIMD_PICK(vqdmulh_n_s32(a, b), kaz_vqdmulh_s32(a, vdup_n_s32(b)));
}
inline int16x8_t kaz_vqdmulhq_n_s16(int16x8_t a, int16_t b) {
  KAZ_SIMD_PICK(vqdmulhq_n_s16(a, b), kaz_vqdmulhq_s16(a, vdupq_n_s16(b)));
}
inline int16x4_t kaz_vqdmulh_n_s16(int16x4_t a, int16_t b) {
  KAZ_SIMD_PICK(vqdmulh_n_s16(a, b), kaz_vqdmulh_s16(a, vdup_n_s16(b)));
}
// SQRDMULH / SQDMULH by element: kaz_vqrdmulhq_laneq_s32<1>(a, v) multiplies every lane by v[1].
template <int L>
inline int32x4_t kaz_vqrdmulhq_lane_s32(int32x4_t a, int32x2_t v) {
  KAZ_SIMD_PICK(vqrdmulhq_lane_s32(a, v, L), kaz_vqrdmulhq_s32(a, vdupq_lane_s32(v, L)));
}
template <int L>
inline int32x4_t kaz_vqrdmulhq_laneq_s32(int32x4_t a, int32x4_t v) {
  KAZ_SIMD_PICK(vqrdmulhq_laneq_s32(a, v, L), kaz_vqrdmulhq_s32(a, vdupq_laneq_s32(v, L)));
}
template <int L>
inline int16x8_t kaz_vqrdmulhq_lane_s16(int16x8_t a, int16x4_t v) {
  KAZ_SIMD_PICK(vqrdmulhq_lane_s16(a, v, L), kaz_vqrdmulhq_s16(a, vdupq_lane_s16(v, L)));
}
template <int L>
inline int16x8_t kaz_vqrdmulhq_laneq_s16(int16x8_t a, int16x8_t v) {
  KAZ_SIMD_PICK(vqrdmulhq_laneq_s16(a, v, L), kaz_vqrdmulhq_s16(a, vdupq_laneq_s16(v, L)));
}
template <int L>
inline int32x4_t kaz_vqdmulhq_lane_s32(int32x4_t a, int32x2_t v) {
  KAZ_SIMD_PICK(vqdmulhq_lane_s32(a, v, L), kaz_vqdmulhq_s32(a, vdupq_lane_s32(v, L)));
}
template <int L>
inline int32x4_t kaz_vqdmulhq_laneq_s32(int32x4_t a, int32x4_t v) {
  KAZ_SIMD_PICK(vqdmulhq_laneq_s32(a, v, L), kaz_vqdmulhq_s32(a, vdupq_laneq_s32(v, L)));
}
template <int L>
inline int16x8_t kaz_vqdmulhq_lane_s16(int16x8_t a, int16x4_t v) {
  KAZ_SIMD_PICK(vqdmulhq_lane_s16(a, v, L), kaz_vqdmulhq_s16(a, vdupq_lane_s16(v, L)));
}
template <int L>
inline int16x8_t kaz_vqdmulhq_laneq_s16(int16x8_t a, int16x8_t v) {
  KAZ_SIMD_PICK(vqdmulhq_laneq_s16(a, v, L), kaz_vqdmulhq_s16(a, vdupq_laneq_s16(v, L)));
}
// SQDMULL, 32-bit lanes: 2ab in 64 bits, MIN * MIN saturated to INT64_MAX.
inline int64x2_t kaz_vqdmull_s32(int32x2_t a, int32x2_t b) {
#if KAZ_HAVE_NEON
  return vqdmull_s32(a, b);
#else
  int32_t x[2], y[2];
  int64_t r[2];
  vst1_s32(x, a);
  vst1_s32(y, b);
  for (int i = 0; i < 2; ++i) {
    int64_t p = static_cast<int64_t>(x[i]) * y[i];
    r[i] = p == (INT64_C(1) << 62) ? INT64_MAX : p * 2;
  }
  return vld1q_s64(r);
#endif
}

// ---- Shifts by a register count (the signed low byte of each lane).

// SRSHL, 32-bit lanes: a right shift rounds in full precision (never wraps).
inline int32x4_t kaz_vrshlq_s32(int32x4_t a, int32x4_t b) {
  KAZ_SIMD_PICK(vrshlq_s32(a, b), KAZ_SIMD_D::RoundingShiftLeft32x4(a, b));
}
inline int32x2_t kaz_vrshl_s32(int32x2_t a, int32x2_t b) {
  KAZ_SIMD_PICK(vrshl_s32(a, b),
                KAZ_SIMD_D::Map2<int32_t>(a, b, KAZ_SIMD_D::RoundingShiftLeft<int32_t>));
}
// SRSHL, 64-bit lanes.
inline int64_t kaz_vrshld_s64(int64_t a, int64_t b) {
  KAZ_SIMD_PICK(vrshld_s64(a, b), KAZ_SIMD_D::RoundingShiftLeft<int64_t>(a, b));
}
inline int64x2_t kaz_vrshlq_s64(int64x2_t a, int64x2_t b) {
  KAZ_SIMD_PICK(vrshlq_s64(a, b),
                KAZ_SIMD_D::Map2<int64_t>(a, b, KAZ_SIMD_D::RoundingShiftLeft<int64_t>));
}
inline int64x1_t kaz_vrshl_s64(int64x1_t a, int64x1_t b) {
  KAZ_SIMD_PICK(vrshl_s64(a, b),
                KAZ_SIMD_D::Map2<int64_t>(a, b, KAZ_SIMD_D::RoundingShiftLeft<int64_t>));
}
// UQSHL: left shifts saturate to the lane maximum, right shifts truncate (0 from the lane width
// on).
inline uint8x16_t kaz_vqshlq_u8(uint8x16_t a, int8x16_t b) {
  KAZ_SIMD_PICK(vqshlq_u8(a, b),
                (KAZ_SIMD_D::Map2<uint8_t, int8_t>(a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint8_t>)));
}
inline uint8x8_t kaz_vqshl_u8(uint8x8_t a, int8x8_t b) {
  KAZ_SIMD_PICK(vqshl_u8(a, b),
                (KAZ_SIMD_D::Map2<uint8_t, int8_t>(a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint8_t>)));
}
inline uint16x8_t kaz_vqshlq_u16(uint16x8_t a, int16x8_t b) {
  KAZ_SIMD_PICK(vqshlq_u16(a, b), (KAZ_SIMD_D::Map2<uint16_t, int16_t>(
                                      a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint16_t>)));
}
inline uint16x4_t kaz_vqshl_u16(uint16x4_t a, int16x4_t b) {
  KAZ_SIMD_PICK(vqshl_u16(a, b), (KAZ_SIMD_D::Map2<uint16_t, int16_t>(
                                     a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint16_t>)));
}
inline uint32x4_t kaz_vqshlq_u32(uint32x4_t a, int32x4_t b) {
  KAZ_SIMD_PICK(vqshlq_u32(a, b), (KAZ_SIMD_D::Map2<uint32_t, int32_t>(
                                      a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint32_t>)));
}
inline uint32x2_t kaz_vqshl_u32(uint32x2_t a, int32x2_t b) {
  KAZ_SIMD_PICK(vqshl_u32(a, b), (KAZ_SIMD_D::Map2<uint32_t, int32_t>(
                                     a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint32_t>)));
}
inline uint64x2_t kaz_vqshlq_u64(uint64x2_t a, int64x2_t b) {
  KAZ_SIMD_PICK(vqshlq_u64(a, b), (KAZ_SIMD_D::Map2<uint64_t, int64_t>(
                                      a, b, KAZ_SIMD_D::QShiftLeftUnsigned<uint64_t>)));
}

// ---- Reciprocal and reciprocal square-root estimates and steps.

// FRECPE: 8-bit estimate of 1/x from the Arm table; +/-0 gives +/-inf, |x| < 2^-128 gives inf,
// |x| >= 2^126 gives a denormal, inf gives 0.
inline float kaz_frecpe_f32(float x) {
  KAZ_SIMD_PICK(vrecpes_f32(x),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::RecipEstimateF32(KAZ_SIMD_D::Bits(x))));
}
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE2_NATIVE)
namespace kaz_simd_detail {
// FRECPE of four lanes u (bit patterns, exponent fields e = u & kInf) that are each a zero (zero
// all ones) or have an exponent field of 1..252: the result is then inf or a normal number.
inline float32x4_t RecipEstimateOfNormals(__m128i u, __m128i e, __m128i zero) {
  // RecipEstimate(256 + i) through a float division: 2^19 / (2 (256 + i) + 1) has an odd divisor
  // of 513..1023, so it is never an integer and lies at least 1/1023 from one, far more than the
  // division's rounding error (2^-14 below 1024); its truncation is the integer quotient.
  const __m128i index = _mm_and_si128(_mm_srli_epi32(u, 15), _mm_set1_epi32(0xff));
  const __m128i divisor = _mm_add_epi32(_mm_add_epi32(index, index), _mm_set1_epi32(513));
  const __m128i quotient =
      _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(524288.0f), _mm_cvtepi32_ps(divisor)));
  const __m128i estimate = _mm_srli_epi32(_mm_add_epi32(quotient, _mm_set1_epi32(1)), 1);
  const __m128i frac = _mm_slli_epi32(_mm_and_si128(estimate, _mm_set1_epi32(0xff)), 15);
  const __m128i sign = _mm_and_si128(u, _mm_set1_epi32(INT32_MIN));
  const __m128i finite = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(253 << 23), e), frac);
  // Zeros give the signed infinity.
  const __m128i r = _mm_or_si128(
      sign, _mm_or_si128(_mm_andnot_si128(zero, finite),
                         _mm_and_si128(zero, _mm_set1_epi32(static_cast<int32_t>(kInf)))));
  return simde_float32x4_from_m128(_mm_castsi128_ps(r));
}
// FRECPE on four lanes at once when each is a zero or has an exponent field of 1..252 (the
// result is then inf or a normal number); any other lane sends the vector lane by lane.
inline float32x4_t RecipEstimateF32x4(float32x4_t a) {
  const __m128i u = _mm_castps_si128(simde_float32x4_to_m128(a));
  const __m128i e = _mm_and_si128(u, _mm_set1_epi32(static_cast<int32_t>(kInf)));
  const __m128i zero = _mm_cmpeq_epi32(_mm_andnot_si128(_mm_set1_epi32(INT32_MIN), u),
                                       _mm_setzero_si128());
  const __m128i normal = _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(0x007fffff)),
                                       _mm_cmplt_epi32(e, _mm_set1_epi32(0x7e000001)));
  if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(zero, normal))) != 0xf)
    return MapF1(a, RecipEstimateF32);
  return RecipEstimateOfNormals(u, e, zero);
}
}  // namespace kaz_simd_detail
#endif
inline float32x4_t kaz_vrecpeq_f32(float32x4_t a) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE2_NATIVE)
  return KAZ_SIMD_D::RecipEstimateF32x4(a);
#else
  KAZ_SIMD_PICK(vrecpeq_f32(a), KAZ_SIMD_D::MapF1(a, KAZ_SIMD_D::RecipEstimateF32));
#endif
}
inline float32x2_t kaz_vrecpe_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vrecpe_f32(a), KAZ_SIMD_D::MapF1(a, KAZ_SIMD_D::RecipEstimateF32));
}
// FRSQRTE: 8-bit estimate of 1/sqrt(x); +/-0 gives +/-inf, a negative number the default NaN,
// inf gives 0.
inline float kaz_frsqrte_f32(float x) {
  KAZ_SIMD_PICK(vrsqrtes_f32(x),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::RSqrtEstimateF32(KAZ_SIMD_D::Bits(x))));
}
inline float32x4_t kaz_vrsqrteq_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vrsqrteq_f32(a), KAZ_SIMD_D::MapF1(a, KAZ_SIMD_D::RSqrtEstimateF32));
}
inline float32x2_t kaz_vrsqrte_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vrsqrte_f32(a), KAZ_SIMD_D::MapF1(a, KAZ_SIMD_D::RSqrtEstimateF32));
}
// FRECPS: 2 - a * b, fused (one rounding); inf * 0 gives 2.
inline float kaz_frecps_f32(float a, float b) {
  KAZ_SIMD_PICK(vrecpss_f32(a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::RecipStep(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
inline float32x4_t kaz_vrecpsq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vrecpsq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::RecipStep));
}
inline float32x2_t kaz_vrecps_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vrecps_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::RecipStep));
}
// FRSQRTS: (3 - a * b) / 2, fused (one rounding); inf * 0 gives 1.5.
inline float kaz_frsqrts_f32(float a, float b) {
  KAZ_SIMD_PICK(vrsqrtss_f32(a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::RSqrtStep(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
inline float32x4_t kaz_vrsqrtsq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vrsqrtsq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::RSqrtStep));
}
inline float32x2_t kaz_vrsqrts_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vrsqrts_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::RSqrtStep));
}

// ---- Fused multiply-add (one rounding; the plain vmla forms stay unfused on both targets).

// FMLA: a + b * c.
inline float32x4_t kaz_vfmaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  KAZ_SIMD_PICK(vfmaq_f32(a, b, c), KAZ_SIMD_D::Map3<uint32_t>(a, b, c, KAZ_SIMD_D::MulAdd));
}
inline float32x2_t kaz_vfma_f32(float32x2_t a, float32x2_t b, float32x2_t c) {
  KAZ_SIMD_PICK(vfma_f32(a, b, c), KAZ_SIMD_D::Map3<uint32_t>(a, b, c, KAZ_SIMD_D::MulAdd));
}
inline float32x4_t kaz_vfmaq_n_f32(float32x4_t a, float32x4_t b, float c) {
  KAZ_SIMD_PICK(vfmaq_n_f32(a, b, c), kaz_vfmaq_f32(a, b, vdupq_n_f32(c)));
}
// FMLS: a - b * c, with b negated first (a NaN in b comes out with its sign flipped).
inline float32x4_t kaz_vfmsq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  KAZ_SIMD_PICK(vfmsq_f32(a, b, c),
                KAZ_SIMD_D::Map3<uint32_t>(a, b, c, [](uint32_t x, uint32_t y, uint32_t z) {
                  return KAZ_SIMD_D::MulAdd(x, y ^ KAZ_SIMD_D::kSign, z);
                }));
}
inline float32x2_t kaz_vfms_f32(float32x2_t a, float32x2_t b, float32x2_t c) {
  KAZ_SIMD_PICK(vfms_f32(a, b, c),
                KAZ_SIMD_D::Map3<uint32_t>(a, b, c, [](uint32_t x, uint32_t y, uint32_t z) {
                  return KAZ_SIMD_D::MulAdd(x, y ^ KAZ_SIMD_D::kSign, z);
                }));
}

// ---- Float to integer: round as named, saturate to the type's range, NaN gives 0.

// FCVTZS, scalar: truncate.
inline int32_t kaz_fcvtzs_s32(float x) {
  KAZ_SIMD_PICK(vcvts_s32_f32(x), KAZ_SIMD_D::ToS32(x, KAZ_SIMD_D::Round::kZero));
}
// FCVTZU, scalar: truncate; negative values give 0.
inline uint32_t kaz_fcvtzu_u32(float x) {
  KAZ_SIMD_PICK(vcvts_u32_f32(x), KAZ_SIMD_D::ToU32(x, KAZ_SIMD_D::Round::kZero));
}
// FCVTNS, scalar: nearest, ties to even.
inline int32_t kaz_fcvtns_s32(float x) {
  KAZ_SIMD_PICK(vcvtns_s32_f32(x), KAZ_SIMD_D::ToS32(x, KAZ_SIMD_D::Round::kNearestEven));
}
// FCVTAS, scalar: nearest, ties away from zero.
inline int32_t kaz_fcvtas_s32(float x) {
  KAZ_SIMD_PICK(vcvtas_s32_f32(x), KAZ_SIMD_D::ToS32(x, KAZ_SIMD_D::Round::kNearestAway));
}
// FCVTZS / FCVTZU, vectors.
inline int32x4_t kaz_vcvtq_s32_f32(float32x4_t a) {
#if KAZ_HAVE_NEON
  return vcvtq_s32_f32(a);
#else
  float x[4];
  int32_t r[4];
  vst1q_f32(x, a);
  for (int i = 0; i < 4; ++i) r[i] = kaz_fcvtzs_s32(x[i]);
  return vld1q_s32(r);
#endif
}
inline int32x2_t kaz_vcvt_s32_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vcvt_s32_f32(a), vget_low_s32(kaz_vcvtq_s32_f32(vcombine_f32(a, a))));
}
inline uint32x4_t kaz_vcvtq_u32_f32(float32x4_t a) {
#if KAZ_HAVE_NEON
  return vcvtq_u32_f32(a);
#elif defined(SIMDE_X86_SSE2_NATIVE)
  // FCVTZU on four lanes: values from 2^31 are converted less 2^31 with the top bit set again,
  // from 2^32 saturate, and negatives and NaN give 0.
  const __m128 x = simde_float32x4_to_m128(a);
  // Lanes in (-1, 2^31) truncate as signed ones, and only those leave the sign bit clear.
  const __m128i t = _mm_cvttps_epi32(x);
  if (_mm_movemask_ps(_mm_castsi128_ps(t)) == 0) return simde_uint32x4_from_m128i(t);
  const __m128 two31 = _mm_set1_ps(2147483648.0f);
  const __m128 high = _mm_cmpge_ps(x, two31);
  __m128i r = _mm_cvttps_epi32(_mm_sub_ps(x, _mm_and_ps(high, two31)));
  r = _mm_xor_si128(r, _mm_and_si128(_mm_castps_si128(high), _mm_set1_epi32(INT32_MIN)));
  r = _mm_or_si128(r, _mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(4294967296.0f))));
  r = _mm_andnot_si128(_mm_castps_si128(_mm_cmpnge_ps(x, _mm_setzero_ps())), r);
  return simde_uint32x4_from_m128i(r);
#else
  float x[4];
  uint32_t r[4];
  vst1q_f32(x, a);
  for (int i = 0; i < 4; ++i) r[i] = kaz_fcvtzu_u32(x[i]);
  return vld1q_u32(r);
#endif
}
inline uint32x2_t kaz_vcvt_u32_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vcvt_u32_f32(a), vget_low_u32(kaz_vcvtq_u32_f32(vcombine_f32(a, a))));
}
#if !KAZ_HAVE_NEON
namespace kaz_simd_detail {
inline int32x4_t ToS32x4(float32x4_t a, Round mode) {
  float x[4];
  int32_t r[4];
  vst1q_f32(x, a);
  for (int i = 0; i < 4; ++i) r[i] = ToS32(x[i], mode);
  return vld1q_s32(r);
}
inline uint32x4_t ToU32x4(float32x4_t a, Round mode) {
  float x[4];
  uint32_t r[4];
  vst1q_f32(x, a);
  for (int i = 0; i < 4; ++i) r[i] = ToU32(x[i], mode);
  return vld1q_u32(r);
}
}  // namespace kaz_simd_detail
#endif
// FCVTNS / FCVTNU: nearest, ties to even.
inline int32x4_t kaz_vcvtnq_s32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtnq_s32_f32(a), KAZ_SIMD_D::ToS32x4(a, KAZ_SIMD_D::Round::kNearestEven));
}
inline uint32x4_t kaz_vcvtnq_u32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtnq_u32_f32(a), KAZ_SIMD_D::ToU32x4(a, KAZ_SIMD_D::Round::kNearestEven));
}
// FCVTAS / FCVTAU: nearest, ties away from zero.
inline int32x4_t kaz_vcvtaq_s32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtaq_s32_f32(a), KAZ_SIMD_D::ToS32x4(a, KAZ_SIMD_D::Round::kNearestAway));
}
inline uint32x4_t kaz_vcvtaq_u32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtaq_u32_f32(a), KAZ_SIMD_D::ToU32x4(a, KAZ_SIMD_D::Round::kNearestAway));
}
// FCVTMS / FCVTMU: toward minus infinity.
inline int32x4_t kaz_vcvtmq_s32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtmq_s32_f32(a), KAZ_SIMD_D::ToS32x4(a, KAZ_SIMD_D::Round::kDown));
}
inline uint32x4_t kaz_vcvtmq_u32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtmq_u32_f32(a), KAZ_SIMD_D::ToU32x4(a, KAZ_SIMD_D::Round::kDown));
}
// FCVTPS / FCVTPU: toward plus infinity.
inline int32x4_t kaz_vcvtpq_s32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtpq_s32_f32(a), KAZ_SIMD_D::ToS32x4(a, KAZ_SIMD_D::Round::kUp));
}
inline uint32x4_t kaz_vcvtpq_u32_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vcvtpq_u32_f32(a), KAZ_SIMD_D::ToU32x4(a, KAZ_SIMD_D::Round::kUp));
}
// FRINTA: round to integral, ties away from zero (a NaN is quietened).
inline float32x4_t kaz_vrndaq_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vrndaq_f32(a), KAZ_SIMD_D::MapF1(a, [](uint32_t x) {
                  return KAZ_SIMD_D::IsNaN(x) ? x | KAZ_SIMD_D::kQuietBit
                                              : KAZ_SIMD_D::Bits(std::round(KAZ_SIMD_D::Float(x)));
                }));
}

// ==== Whole-vector forms off Arm for the disc blurs' kernels (refocus/disc_blur.cpp): the
// conversion of their 32-bit sums to float and the estimate of 1/K, and the steps between their
// 16- and 32-bit lanes, which SIMDe takes through 32-bit pieces of each half (the kernels' UMULL
// of bytes is the back-camera section's). SSE4.1 sequences that give the Arm result for every
// input; without SSE4.1 the plain forms. Tested against the Arm results in
// tests/base/simd_disc_test.cpp.

#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE4_1_NATIVE)
#define KAZ_SIMD_DISC_SSE41 1
#else
#define KAZ_SIMD_DISC_SSE41 0
#endif

// UCVTF: each unsigned lane to the nearest float, ties to even.
inline float32x4_t kaz_vcvtq_f32_u32(uint32x4_t a) {
#if KAZ_SIMD_DISC_SSE41
  // Lanes below 2^31 convert as signed ones. Otherwise the high 16 bits times 2^16 (exact) plus
  // the low 16 bits: one rounding, of the exact value.
  const __m128i x = simde_uint32x4_to_m128i(a);
  if (_mm_movemask_ps(_mm_castsi128_ps(x)) == 0)
    return simde_float32x4_from_m128(_mm_cvtepi32_ps(x));
  const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(x, 16)), _mm_set1_ps(65536.0f));
  const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(x, _mm_set1_epi32(0xffff)));
  return simde_float32x4_from_m128(_mm_add_ps(hi, lo));
#else
  return vcvtq_f32_u32(a);
#endif
}

// FRECPE(UCVTF(a)): the estimate of 1/a of each unsigned lane; 0 gives +inf.
inline float32x4_t kaz_vrecpeq_f32_u32(uint32x4_t a) {
#if KAZ_SIMD_DISC_SSE41
  // A converted lane is 0 or lies in 1..2^32 (exponent field 127..159): no lane needs the
  // estimate's special cases beyond zero.
  const __m128i u = _mm_castps_si128(simde_float32x4_to_m128(kaz_vcvtq_f32_u32(a)));
  const __m128i e = _mm_and_si128(u, _mm_set1_epi32(static_cast<int32_t>(KAZ_SIMD_D::kInf)));
  const __m128i zero = _mm_cmpeq_epi32(simde_uint32x4_to_m128i(a), _mm_setzero_si128());
  return KAZ_SIMD_D::RecipEstimateOfNormals(u, e, zero);
#else
  return kaz_vrecpeq_f32(vcvtq_f32_u32(a));
#endif
}

// UXTL of the low four 16-bit lanes / of the high four: widened to 32 bits.
inline uint32x4_t kaz_vmovl_low_u16(uint16x8_t a) {
#if KAZ_SIMD_DISC_SSE41
  return simde_uint32x4_from_m128i(_mm_cvtepu16_epi32(simde_uint16x8_to_m128i(a)));
#else
  return vmovl_u16(vget_low_u16(a));
#endif
}
inline uint32x4_t kaz_vmovl_high_u16(uint16x8_t a) {
#if KAZ_SIMD_DISC_SSE41
  return simde_uint32x4_from_m128i(
      _mm_unpackhi_epi16(simde_uint16x8_to_m128i(a), _mm_setzero_si128()));
#else
  return vmovl_u16(vget_high_u16(a));
#endif
}

// XTN of a, then of b, into one vector: the low 16 bits of every 32-bit lane, a's first.
inline uint16x8_t kaz_vmovn_pair_u32(uint32x4_t a, uint32x4_t b) {
#if KAZ_SIMD_DISC_SSE41
  const __m128i low = _mm_set1_epi32(0xffff);
  return simde_uint16x8_from_m128i(
      _mm_packus_epi32(_mm_and_si128(simde_uint32x4_to_m128i(a), low),
                       _mm_and_si128(simde_uint32x4_to_m128i(b), low)));
#else
  return vcombine_u16(vmovn_u32(a), vmovn_u32(b));
#endif
}

// ==== End of the disc section.

// ---- Minimum and maximum. FMIN/FMAX: a NaN propagates, -0 < +0. FMINNM/FMAXNM: a quiet NaN
// loses to a number (a signalling one still propagates), -0 < +0.

#if KAZ_HAVE_NEON
#define KAZ_SIMD_SCALAR2(op, a, b) vget_lane_f32(op(vdup_n_f32(a), vdup_n_f32(b)), 0)
#endif
// FMIN, scalar.
inline float kaz_fmin_f32(float a, float b) {
  KAZ_SIMD_PICK(KAZ_SIMD_SCALAR2(vmin_f32, a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::Min(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
// FMAX, scalar.
inline float kaz_fmax_f32(float a, float b) {
  KAZ_SIMD_PICK(KAZ_SIMD_SCALAR2(vmax_f32, a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::Max(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
// FMINNM, scalar.
inline float kaz_fminnm_f32(float a, float b) {
  KAZ_SIMD_PICK(KAZ_SIMD_SCALAR2(vminnm_f32, a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::MinNum(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
// FMAXNM, scalar.
inline float kaz_fmaxnm_f32(float a, float b) {
  KAZ_SIMD_PICK(KAZ_SIMD_SCALAR2(vmaxnm_f32, a, b),
                KAZ_SIMD_D::Float(KAZ_SIMD_D::MaxNum(KAZ_SIMD_D::Bits(a), KAZ_SIMD_D::Bits(b))));
}
// FMIN / FMAX / FMINNM / FMAXNM, vectors.
inline float32x4_t kaz_vminq_f32(float32x4_t a, float32x4_t b) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE2_NATIVE)
  // Without NaNs MINPS both ways round, ORed, is FMIN: they agree except on a pair of zeros of
  // opposite signs, where each gives its second operand and the OR gives -0.
  const __m128 x = simde_float32x4_to_m128(a), y = simde_float32x4_to_m128(b);
  if (_mm_movemask_ps(_mm_cmpunord_ps(x, y)) == 0)
    return simde_float32x4_from_m128(_mm_or_ps(_mm_min_ps(x, y), _mm_min_ps(y, x)));
#endif
  KAZ_SIMD_PICK(vminq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::Min));
}
inline float32x2_t kaz_vmin_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vmin_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::Min));
}
inline float32x4_t kaz_vmaxq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vmaxq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::Max));
}
inline float32x2_t kaz_vmax_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vmax_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::Max));
}
inline float32x4_t kaz_vminnmq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vminnmq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::MinNum));
}
inline float32x2_t kaz_vminnm_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vminnm_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::MinNum));
}
inline float32x4_t kaz_vmaxnmq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vmaxnmq_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::MaxNum));
}
inline float32x2_t kaz_vmaxnm_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vmaxnm_f32(a, b), KAZ_SIMD_D::MapF2(a, b, KAZ_SIMD_D::MaxNum));
}
// FMINP / FMAXP: {op(a0,a1), op(a2,a3), op(b0,b1), op(b2,b3)}, FMIN/FMAX rules.
inline float32x4_t kaz_vpminq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vpminq_f32(a, b), KAZ_SIMD_D::Pairwise(a, b, KAZ_SIMD_D::Min));
}
inline float32x2_t kaz_vpmin_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vpmin_f32(a, b), KAZ_SIMD_D::Pairwise(a, b, KAZ_SIMD_D::Min));
}
inline float32x4_t kaz_vpmaxq_f32(float32x4_t a, float32x4_t b) {
  KAZ_SIMD_PICK(vpmaxq_f32(a, b), KAZ_SIMD_D::Pairwise(a, b, KAZ_SIMD_D::Max));
}
inline float32x2_t kaz_vpmax_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vpmax_f32(a, b), KAZ_SIMD_D::Pairwise(a, b, KAZ_SIMD_D::Max));
}
// FMINV / FMAXV: op(op(a0,a1), op(a2,a3)), FMIN/FMAX rules.
inline float kaz_vminvq_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vminvq_f32(a), KAZ_SIMD_D::Reduce4(a, KAZ_SIMD_D::Min));
}
inline float kaz_vmaxvq_f32(float32x4_t a) {
  KAZ_SIMD_PICK(vmaxvq_f32(a), KAZ_SIMD_D::Reduce4(a, KAZ_SIMD_D::Max));
}
inline float kaz_vminv_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vminv_f32(a), KAZ_SIMD_D::Reduce2(a, KAZ_SIMD_D::Min));
}
inline float kaz_vmaxv_f32(float32x2_t a) {
  KAZ_SIMD_PICK(vmaxv_f32(a), KAZ_SIMD_D::Reduce2(a, KAZ_SIMD_D::Max));
}

// ---- Other float arithmetic.

// FADDP twice: (a0 + a1) + (a2 + a3). Spelt as two vpaddq_f32 on AArch64, since GCC 12 folds a
// vaddvq_f32 of constants left to right.
inline float kaz_vaddvq_f32(float32x4_t a) {
#if KAZ_HAVE_NEON
  float32x4_t t = vpaddq_f32(a, a);
  return vgetq_lane_f32(vpaddq_f32(t, t), 0);
#else
  return KAZ_SIMD_D::Reduce4(a, KAZ_SIMD_D::Add);
#endif
}
// FABD, two lanes: |a - b| (the sign bit is cleared, NaNs included).
inline float32x2_t kaz_vabd_f32(float32x2_t a, float32x2_t b) {
  KAZ_SIMD_PICK(vabd_f32(a, b), KAZ_SIMD_D::MapF2(a, b, [](uint32_t x, uint32_t y) {
                  return KAZ_SIMD_D::Sub(x, y) & ~KAZ_SIMD_D::kSign;
                }));
}

// ---- Integer forms of the engine's loops ------------------------------------------------------
// Same results as the plain intrinsics (which SIMDe gets right), in whole-vector x86 forms.

// SSHL, 32-bit lanes: the signed low byte of each count; left shifts from 32 give 0, right
// shifts from 32 the sign.
inline int32x4_t kaz_vshlq_s32(int32x4_t a, int32x4_t b) {
  KAZ_SIMD_PICK(vshlq_s32(a, b), KAZ_SIMD_D::ShiftLeft32x4(a, b));
}
// SSHL / SRSHL of every lane by one count n (its signed low byte): vshlq_s32 and kaz_vrshlq_s32
// with vdupq_n_s32(n), one shift on x86.
inline int32x4_t kaz_vshlq_dup_s32(int32x4_t a, int32_t n) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE4_1_NATIVE)
  return KAZ_SIMD_D::V(KAZ_SIMD_D::ShiftBy(KAZ_SIMD_D::M(a), static_cast<int8_t>(n & 0xff)));
#else
  return kaz_vshlq_s32(a, vdupq_n_s32(n));
#endif
}
inline int32x4_t kaz_vrshlq_dup_s32(int32x4_t a, int32_t n) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSE4_1_NATIVE)
  return KAZ_SIMD_D::V(
      KAZ_SIMD_D::RoundingShiftBy(KAZ_SIMD_D::M(a), static_cast<int8_t>(n & 0xff)));
#else
  return kaz_vrshlq_s32(a, vdupq_n_s32(n));
#endif
}
// MLA / MLS, 32-bit lanes: a + b * c and a - b * c, wrapping (two's complement).
inline int32x4_t kaz_vmlaq_s32(int32x4_t a, int32x4_t b, int32x4_t c) {
#if KAZ_HAVE_NEON
  return vmlaq_s32(a, b, c);
#elif defined(SIMDE_X86_SSE4_1_NATIVE)
  return KAZ_SIMD_D::V(
      _mm_add_epi32(KAZ_SIMD_D::M(a), _mm_mullo_epi32(KAZ_SIMD_D::M(b), KAZ_SIMD_D::M(c))));
#else
  return vreinterpretq_s32_u32(vmlaq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b),
                                         vreinterpretq_u32_s32(c)));
#endif
}
inline int32x4_t kaz_vmlsq_s32(int32x4_t a, int32x4_t b, int32x4_t c) {
#if KAZ_HAVE_NEON
  return vmlsq_s32(a, b, c);
#elif defined(SIMDE_X86_SSE4_1_NATIVE)
  return KAZ_SIMD_D::V(
      _mm_sub_epi32(KAZ_SIMD_D::M(a), _mm_mullo_epi32(KAZ_SIMD_D::M(b), KAZ_SIMD_D::M(c))));
#else
  return vreinterpretq_s32_u32(vmlsq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b),
                                         vreinterpretq_u32_s32(c)));
#endif
}
// SQXTN + SQXTN2: the lanes of a then of b saturated to 16 bits.
inline int16x8_t kaz_vqmovn_pair_s32(int32x4_t a, int32x4_t b) {
#if KAZ_HAVE_NEON
  return vqmovn_high_s32(vqmovn_s32(a), b);
#elif defined(SIMDE_X86_SSE2_NATIVE)
  return simde_int16x8_from_m128i(_mm_packs_epi32(simde_int32x4_to_m128i(a),
                                                  simde_int32x4_to_m128i(b)));
#else
  return vcombine_s16(vqmovn_s32(a), vqmovn_s32(b));
#endif
}
// SQXTUN + SQXTUN2: the lanes of a then of b saturated to 0..255.
inline uint8x16_t kaz_vqmovun_pair_s16(int16x8_t a, int16x8_t b) {
#if KAZ_HAVE_NEON
  return vqmovun_high_s16(vqmovun_s16(a), b);
#elif defined(SIMDE_X86_SSE2_NATIVE)
  return simde_uint8x16_from_m128i(_mm_packus_epi16(simde_int16x8_to_m128i(a),
                                                    simde_int16x8_to_m128i(b)));
#else
  return vcombine_u8(vqmovun_s16(a), vqmovun_s16(b));
#endif
}
// SQXTUN, 8 lanes.
inline uint8x8_t kaz_vqmovun_s16(int16x8_t a) {
  KAZ_SIMD_PICK(vqmovun_s16(a), vget_low_u8(kaz_vqmovun_pair_s16(a, a)));
}
// Pairwise widening multiply-accumulate: lane i of acc plus a[2i] * b[2i] + a[2i + 1] * b[2i + 1]
// (32-bit wrapping sums). One PMADDWD on x86; SMULL, SMULL2 and ADDP on Arm, so kernels use it
// only off Arm, where a multiply-accumulate by element costs a widening, a multiply and an add.
inline int32x4_t kaz_vmlal_pairs_s16(int32x4_t acc, int16x8_t a, int16x8_t b) {
#if KAZ_HAVE_NEON
  return vaddq_s32(acc,
                   vpaddq_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), vmull_high_s16(a, b)));
#elif defined(SIMDE_X86_SSE2_NATIVE)
  return simde_int32x4_from_m128i(_mm_add_epi32(
      simde_int32x4_to_m128i(acc),
      _mm_madd_epi16(simde_int16x8_to_m128i(a), simde_int16x8_to_m128i(b))));
#else
  return vaddq_s32(acc,
                   vpaddq_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), vmull_high_s16(a, b)));
#endif
}

// LD3 / ST3 of three-way interleaved lanes (val[i] lane j is element 3j + i): off Arm byte
// shuffles of whole vectors (SSSE3 PSHUFB, SSE4.1 word blends), where SIMDe moves lane by lane.
// None reads or writes beyond the 3 x lanes elements.
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSSE3_NATIVE) && defined(SIMDE_X86_SSE4_1_NATIVE)
namespace kaz_simd_detail {
inline __m128i Lo64(uint8x8_t v) { return simde_uint8x16_to_m128i(vcombine_u8(v, v)); }
inline __m128i Pair64(uint8x8_t lo, uint8x8_t hi) {
  return simde_uint8x16_to_m128i(vcombine_u8(lo, hi));
}
}  // namespace kaz_simd_detail
#endif
inline int16x8x3_t kaz_vld3q_s16(const int16_t* p) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSSE3_NATIVE) && defined(SIMDE_X86_SSE4_1_NATIVE)
  // Each result's eight elements sit at eight different word positions of the three loads, so
  // two blends gather them into one vector and one shuffle puts them in order.
  const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v0 = _mm_blend_epi16(_mm_blend_epi16(l0, l1, 0x92), l2, 0x24);
  const __m128i v1 = _mm_blend_epi16(_mm_blend_epi16(l0, l1, 0x24), l2, 0x49);
  const __m128i v2 = _mm_blend_epi16(_mm_blend_epi16(l0, l1, 0x49), l2, 0x92);
  int16x8x3_t r;
  r.val[0] = simde_int16x8_from_m128i(
      _mm_shuffle_epi8(v0, _mm_setr_epi8(0, 1, 6, 7, 12, 13, 2, 3, 8, 9, 14, 15, 4, 5, 10, 11)));
  r.val[1] = simde_int16x8_from_m128i(
      _mm_shuffle_epi8(v1, _mm_setr_epi8(2, 3, 8, 9, 14, 15, 4, 5, 10, 11, 0, 1, 6, 7, 12, 13)));
  r.val[2] = simde_int16x8_from_m128i(
      _mm_shuffle_epi8(v2, _mm_setr_epi8(4, 5, 10, 11, 0, 1, 6, 7, 12, 13, 2, 3, 8, 9, 14, 15)));
  return r;
#else
  return vld3q_s16(p);
#endif
}
inline uint8x8x3_t kaz_vld3_u8(const uint8_t* p) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSSE3_NATIVE) && defined(SIMDE_X86_SSE4_1_NATIVE)
  // Bytes 0-15 and 16-23; val[0] and val[1] come out as the halves of one vector.
  const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i l1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v01 = _mm_or_si128(
      _mm_shuffle_epi8(l0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1)),
      _mm_shuffle_epi8(l1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, 0, 3, 6)));
  const __m128i v2 = _mm_or_si128(
      _mm_shuffle_epi8(l0, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1)),
      _mm_shuffle_epi8(l1, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1,
                                         -1)));
  const uint8x16_t r01 = simde_uint8x16_from_m128i(v01);
  uint8x8x3_t r;
  r.val[0] = vget_low_u8(r01);
  r.val[1] = vget_high_u8(r01);
  r.val[2] = vget_low_u8(simde_uint8x16_from_m128i(v2));
  return r;
#else
  return vld3_u8(p);
#endif
}
inline void kaz_vst3_u8(uint8_t* p, uint8x8x3_t v) {
#if !KAZ_HAVE_NEON && defined(SIMDE_X86_SSSE3_NATIVE) && defined(SIMDE_X86_SSE4_1_NATIVE)
  // a holds val[0] and val[1], b val[2]; bytes 0-15 and 16-23 of the result.
  const __m128i a = KAZ_SIMD_D::Pair64(v.val[0], v.val[1]), b = KAZ_SIMD_D::Lo64(v.val[2]);
  const __m128i r0 = _mm_or_si128(
      _mm_shuffle_epi8(a, _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
      _mm_shuffle_epi8(b, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  const __m128i r1 = _mm_or_si128(
      _mm_shuffle_epi8(a, _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1)),
      _mm_shuffle_epi8(b, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1,
                                        -1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), r1);
#else
  vst3_u8(p, v);
#endif
}

#undef KAZ_SIMD_SCALAR2
#undef KAZ_SIMD_D
#undef KAZ_SIMD_PICK

#endif
