// simd_test.cpp: the kaz_ helpers of base/simd.h against the Arm results, which this file computes
// from the Arm pseudocode (or states as hand-worked constants). Every expectation is the Arm
// answer, so the same test checks SIMDe plus our fixes natively and the real instructions under
// qemu.
#include "base/simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Goes through memcpy so the bits arrive unchanged and no aliasing rule is broken. Comparing bits
// instead of floats is what lets the tests tell -0 from +0 and check NaN payloads, which a float
// == cannot do.
uint32_t B(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
// The inverse of B: a test can build a float from any pattern, including denormals and signalling
// NaNs that have no plain literal.
float F(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
// The longest result is "0x" plus 16 digits plus the terminator, 19 bytes, so 24 is enough for any
// 64-bit value.
std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Collects the mismatches of a sweep and reports their count and the first few with their inputs.
class Mismatches {
 public:
  // An input as its bit pattern at its own width.
  struct Raw {
    // Implicit on purpose of use: callers pass plain integers in braces. Converting to the
    // unsigned type of the same width before widening keeps the printed pattern at its own size,
    // so an int16_t of -1 shows as 0xffff and not as sixteen f digits. Floats do not compile here
    // and must go through B first.
    template <class X>
    Raw(X x) : v(static_cast<typename std::make_unsigned<X>::type>(x)) {}
    uint64_t v;
  };
  // Both values are compared as 64 bits, so a caller has to widen them the same way. An int32_t
  // result of -1 sign-extends to all ones and matches an int64_t model value of -1, but if one
  // side is cast to uint32_t the other must be too.
  void Check(const char* what, std::initializer_list<Raw> in, uint64_t got, uint64_t want) {
    if (got == want) return;
    // The count keeps growing after the eighth mismatch while the text stops, so a helper that
    // fails across a large sweep still gives a short message with the true total.
    if (++count_ > 8) return;
    text_ += what;
    // The first input is preceded by the opening bracket and later ones by a comma; with an empty
    // input list nothing is printed, and the closing bracket below is left out as well.
    const char* sep = "(";
    for (Raw x : in) {
      text_ += sep + Hex(x.v);
      sep = ", ";
    }
    text_ += std::string(in.size() ? ")" : "") + ": got " + Hex(got) + ", want " + Hex(want) + "\n";
  }
  // The verdict is given when the object goes out of scope, so it has to be a local of the test
  // body. A sweep then yields at most one failure, and it does not stop at the first bad value.
  ~Mismatches() { EXPECT_EQ(count_, 0) << text_; }

 private:
  // Total mismatches, including those whose text was dropped.
  int count_ = 0;
  // One line for each of the first eight mismatches.
  std::string text_;
};

// ---------------------------------------------------------------------------------------------
// The Arm pseudocode (FPCR: round to nearest, FZ=0, DN=0), written plainly.
namespace arm {

// A NaN has all exponent bits set and a nonzero fraction: 0x7f800001 qualifies, while 0x7f800000
// has a zero fraction and is infinity.
bool IsNaN(uint32_t x) { return (x & 0x7f800000u) == 0x7f800000u && (x & 0x7fffffu) != 0; }
// The top fraction bit, 0x400000, separates the two kinds: clear means signalling, set means
// quiet.
bool IsSNaN(uint32_t x) { return IsNaN(x) && (x & 0x400000u) == 0; }
bool IsQNaN(uint32_t x) { return IsNaN(x) && (x & 0x400000u) != 0; }
// The sign is masked off, so both infinities match; IsZero does the same for both zeros. Callers
// look at Sign separately where it matters.
bool IsInf(uint32_t x) { return (x & 0x7fffffffu) == 0x7f800000u; }
bool IsZero(uint32_t x) { return (x & 0x7fffffffu) == 0; }
uint32_t Sign(uint32_t x) { return x >> 31; }
// Flips the sign bit of any pattern, NaNs included. The fused steps and the multiply-subtract
// checks rely on this: 0x7fc00000 becomes 0xffc00000.
uint32_t Neg(uint32_t x) { return x ^ 0x80000000u; }
// Positive, quiet, with an empty payload. x86 produces 0xffc00000 for an invalid operation, so the
// sign of this constant is part of what the tests check.
constexpr uint32_t kDefaultNaN = 0x7fc00000u;

// Quietens a signalling NaN by setting its top fraction bit and keeps sign and payload: 0xff800001
// becomes 0xffc00001. A NaN that is already quiet comes back unchanged.
uint32_t ProcessNaN(uint32_t x) { return x | 0x400000u; }
// Picks the NaN that a two-operand operation returns. Signalling NaNs come before quiet ones, and
// the first operand before the second within each kind, so (0x7fc00000, 0x7f800001) gives
// 0x7fc00001. At least one operand must be a NaN, because the last return hands back b without
// testing it.
uint32_t ProcessNaNs(uint32_t a, uint32_t b) {
  if (IsSNaN(a)) return ProcessNaN(a);
  if (IsSNaN(b)) return ProcessNaN(b);
  if (IsQNaN(a)) return a;
  return b;
}
// The same ranking for three operands. FPMulAdd passes the addend first, so the addend wins among
// NaNs of equal kind. At least one argument must be a NaN here as well.
uint32_t ProcessNaNs3(uint32_t a, uint32_t b, uint32_t c) {
  if (IsSNaN(a)) return ProcessNaN(a);
  if (IsSNaN(b)) return ProcessNaN(b);
  if (IsSNaN(c)) return ProcessNaN(c);
  if (IsQNaN(a)) return a;
  if (IsQNaN(b)) return b;
  return c;
}

// RecipEstimate and RecipSqrtEstimate, tabulated once by the integer algorithm.
int RecipEstimate(int a) {
  // The input, 256..511, stands for a value in [0.5, 1) in steps of 1/512; doubling and adding one
  // takes the midpoint of that step. For a = 256 this gives 513, then 2^19 / 513 = 1022, and the
  // result is 1023 / 2 = 511.
  a = a * 2 + 1;
  int b = (1 << 19) / a;
  // Drops one bit with rounding, leaving a 9-bit estimate. At the other end, a = 511 gives 2^19 /
  // 1023 = 512 and then 256, so the result stays in 256..511.
  return (b + 1) / 2;
}
// Takes 128..511, which stands for [0.25, 1). The lower half, 128..255, uses every index; the
// upper half gives two neighbouring indices the same estimate, so both halves have 128 distinct
// steps.
int RecipSqrtEstimate(int a) {
  if (a < 256) {
    // Midpoint of the step, as in RecipEstimate: a = 128 becomes 257.
    a = a * 2 + 1;
  } else {
    // Clears the low bit, so 256 and 257 are treated alike. The next line takes the midpoint of
    // this wider step: 256 becomes 514, the search below ends at 722, and the estimate is 723 / 2
    // = 361.
    a = (a >> 1) << 1;
    a = (a + 1) * 2;
  }
  // The loop looks for the largest b with a * b * b below 2^28, which is an integer reciprocal
  // square root. It stops at the first product that reaches 2^28, so the int arithmetic does not
  // come near overflow.
  int b = 512;
  while (a * (b + 1) * (b + 1) < (1 << 28)) b = b + 1;
  // Rounds the found root to 9 bits: for a = 128 the loop ends at b = 1022 and this gives 511.
  return (b + 1) / 2;
}
// Estimates indexed directly by the scaled operand. Entries below 256 in recip and below 128 in
// rsqrt stay zero, as the estimate functions do not form such indices.
struct Tables {
  int recip[512] = {};
  int rsqrt[512] = {};
  Tables() {
    for (int a = 256; a < 512; ++a) recip[a] = RecipEstimate(a);
    for (int a = 128; a < 512; ++a) rsqrt[a] = RecipSqrtEstimate(a);
  }
};
// A function-local static, so the search loops run once, on the first call, and later calls reuse
// the same tables.
const Tables& EstimateTables() {
  static const Tables t;
  return t;
}

// FPRecipEstimate for N = 32, with the 52-bit fraction of the pseudocode.
uint32_t FPRecipEstimate(uint32_t op) {
  // Keeps a shifted fraction to 52 bits; the leading one that normalising moves out at the top is
  // cut off, as it is implicit.
  const uint64_t mask52 = (uint64_t{1} << 52) - 1;
  uint32_t sign = Sign(op);
  // The special operands go first, because the exponent arithmetic below assumes a finite nonzero
  // number. The sign is carried into infinity and zero results.
  if (IsNaN(op)) return ProcessNaN(op);
  if (IsInf(op)) return sign << 31;
  if (IsZero(op)) return sign << 31 | 0x7f800000u;
  // Below 2^-128 the reciprocal is beyond the float range and becomes infinity. The comparison is
  // made in double, where both the operand and 2^-128 are exact normal numbers. It also means that
  // a denormal reaching the code below has one of its top two fraction bits set.
  if (std::fabs(static_cast<double>(F(op))) < std::ldexp(1.0, -128))
    return sign << 31 | 0x7f800000u;
  // Aligns the 23 fraction bits with the 52-bit fraction of the pseudocode: 52 - 23 = 29.
  uint64_t fraction = static_cast<uint64_t>(op & 0x7fffffu) << 29;
  int exp = static_cast<int>((op >> 23) & 0xff);
  // Normalises a denormal. The test above leaves just two cases: 0x00400000 and up need a shift of
  // one and keep exponent 0, while 0x00200000 up to 0x003fffff need a shift of two and take
  // exponent -1.
  if (exp == 0) {
    if (((fraction >> 51) & 1) == 0) {
      exp = -1;
      fraction = (fraction << 2) & mask52;
    } else {
      fraction = (fraction << 1) & mask52;
    }
  }
  // The implicit one followed by the top eight fraction bits, so the index lies in 256..511. For
  // 3.0 the fraction is one half, giving 256 + 128 = 384.
  int scaled = 256 + static_cast<int>(fraction >> 44);
  // For 1.0 the exponent is 127 and this gives 126; with estimate 511 the result is 0x3f7f8000, or
  // 0.998046875. The range is -1 (operand 2^127 and up) to 254 (exponent -1), so the field does
  // not reach the infinity code.
  int result_exp = 253 - exp;
  int estimate = EstimateTables().recip[scaled];
  // Bit 8 of the estimate is its leading one, which the float format implies, so the low eight
  // bits alone go into the fraction.
  fraction = static_cast<uint64_t>(estimate & 0xff) << 44;
  // With a result exponent of 0 or -1 the answer is a denormal, which has no implicit one. The
  // leading one is therefore written into the fraction and the rest moves right: by one place for
  // operands from 2^126, by two from 2^127. For 2^126 that gives 0x400000 | 0x3fc000 = 0x007fc000.
  if (result_exp == 0) {
    fraction = (uint64_t{1} << 51) | (fraction >> 1);
  } else if (result_exp == -1) {
    fraction = (uint64_t{1} << 50) | (fraction >> 2);
    // The field cannot hold -1; the extra shift has already accounted for it.
    result_exp = 0;
  }
  return sign << 31 | static_cast<uint32_t>(result_exp) << 23 |
         static_cast<uint32_t>(fraction >> 29);
}

// FPRSqrtEstimate for N = 32.
uint32_t FPRSqrtEstimate(uint32_t op) {
  const uint64_t mask52 = (uint64_t{1} << 52) - 1;
  // The order of these four tests matters. Zero comes before the sign test, so -0 gives -inf and
  // not a NaN; the sign test comes before infinity, so -inf gives the default NaN and not 0.
  if (IsNaN(op)) return ProcessNaN(op);
  if (IsZero(op)) return Sign(op) << 31 | 0x7f800000u;
  if (Sign(op)) return kDefaultNaN;
  if (IsInf(op)) return 0;
  uint64_t fraction = static_cast<uint64_t>(op & 0x7fffffu) << 29;
  int exp = static_cast<int>((op >> 23) & 0xff);
  if (exp == 0) {
    // Shifts until the leading one is at bit 51, lowering the exponent each time. It ends because
    // zero has already returned. For 0x00000001 it takes 22 steps and leaves exponent -22.
    while (((fraction >> 51) & 1) == 0) {
      fraction = (fraction << 1) & mask52;
      exp = exp - 1;
    }
    // One more shift drops the leading one, which the table index adds back as a constant. The
    // exponent is not lowered for it, since a denormal has the scale of exponent 1 and not 0.
    fraction = (fraction << 1) & mask52;
  }
  // The root halves the exponent, so its parity chooses the half of the table. The bias 127 is
  // odd, so 1.0 and 4.0 have odd stored exponents and use 128..255, while 2.0 has 128 and uses
  // 256..511. Testing the low bit also works for the negative exponents of normalised denormals.
  int scaled;
  if ((exp & 1) == 0)
    scaled = 256 + static_cast<int>(fraction >> 44);  // '1':fraction<51:44>
  else
    scaled = 128 + static_cast<int>(fraction >> 45);  // '01':fraction<51:45>
  // For 1.0, (380 - 127) / 2 = 126; for 2.0, (380 - 128) / 2 = 126, and the table supplies the
  // difference. Exponents run from -22 to 254, so the result lies in 201..63 and is a normal
  // number, with no denormal case as in FPRecipEstimate.
  int result_exp = (380 - exp) / 2;
  int estimate = EstimateTables().rsqrt[scaled];
  return static_cast<uint32_t>(result_exp) << 23 | static_cast<uint32_t>(estimate & 0xff) << 15;
}

// c + a * b rounded once to float: the exact sum is s + err in doubles (a * b is exact in a
// double; TwoSum gives the error), rounded to odd at 53 bits, then to nearest at 24 bits.
double SumRoundedToOdd(double c, float a, float b) {
  // Two 24-bit significands give at most 48 bits, which fit in the 53 of a double, and the
  // exponent fits too, so nothing is rounded here.
  double p = static_cast<double>(a) * static_cast<double>(b);
  // These three lines recover exactly what the addition lost. They depend on plain double
  // arithmetic in the written order; a compiler allowed to reassociate floating point would reduce
  // err to zero.
  double s = p + c;
  double bb = s - p;
  double err = (p - (s - bb)) + (c - bb);
  // An inexact sum must leave a trace in its last bit, or the later conversion to float would
  // round a second time. If the exact sum is 1 + 2^-24 + 2^-60, s becomes 1 + 2^-24, a tie that
  // goes down to 1. With the last bit made odd it lies above the tie and correctly goes up to 1 +
  // 2^-23.
  if (err != 0) {
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    // The exact sum lies between s and its neighbour on the side of err. When s is even that
    // neighbour is odd, so one step gives the odd one of the two; an s that is already odd stays.
    if ((bits & 1) == 0) s = std::nextafter(s, err > 0 ? INFINITY : -INFINITY);
  }
  return s;
}

// FPMulAdd(addend, op1, op2).
uint32_t FPMulAdd(uint32_t addend, uint32_t op1, uint32_t op2) {
  // Classifies the operands once; addend, op1 and op2 are bit patterns, so zeros and infinities of
  // both signs are covered.
  bool inf1 = IsInf(op1), inf2 = IsInf(op2), infA = IsInf(addend);
  bool zero1 = IsZero(op1), zero2 = IsZero(op2), zeroA = IsZero(addend);
  // Must come before the general NaN rule: a quiet NaN addend with inf * 0 gives the default NaN
  // and loses its payload. A signalling addend does not match here and is quietened on the next
  // line instead.
  if (IsQNaN(addend) && ((inf1 && zero2) || (zero1 && inf2))) return kDefaultNaN;
  if (IsNaN(addend) || IsNaN(op1) || IsNaN(op2)) return ProcessNaNs3(addend, op1, op2);
  // The sign of the product holds even when the product is zero or infinite, which the cases below
  // need.
  uint32_t signP = Sign(op1) ^ Sign(op2);
  bool infP = inf1 || inf2, zeroP = zero1 || zero2;
  // The invalid cases without a NaN input: inf * 0, and infinities of opposite sign. Past this
  // point an infinite addend and an infinite product agree in sign, so the next two lines cannot
  // contradict each other.
  if ((inf1 && zero2) || (zero1 && inf2) || (infA && infP && Sign(addend) != signP))
    return kDefaultNaN;
  if ((infA && Sign(addend) == 0) || (infP && signP == 0)) return 0x7f800000u;
  if ((infA && Sign(addend) == 1) || (infP && signP == 1)) return 0xff800000u;
  // -0 plus a product of -0 stays -0. Without this line the zero test further down would turn it
  // into +0.
  if (zeroA && zeroP && Sign(addend) == signP) return addend;
  double r = SumRoundedToOdd(F(addend), F(op1), F(op2));
  // r is zero just when the exact sum is zero, since the smallest product of two floats, 2^-298,
  // is still a normal double. A tiny nonzero sum goes on to the conversion and may become a zero
  // that keeps its sign.
  if (r == 0) return 0;  // exact zero: +0 when rounding to nearest
  // The one rounding to float. The odd last bit set earlier makes it correct for normal and
  // denormal results alike.
  return B(static_cast<float>(r));
}

// FPRecipStepFused and FPRSqrtStepFused.
uint32_t FPRecipStepFused(uint32_t op1, uint32_t op2) {
  // The step is 2 - op1 * op2, computed as 2 + (-op1) * op2. Negating ahead of the NaN test means
  // that a NaN in the first operand comes out with its sign flipped.
  op1 = Neg(op1);
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  bool inf1 = IsInf(op1), inf2 = IsInf(op2), zero1 = IsZero(op1), zero2 = IsZero(op2);
  // Unlike FPMulAdd, inf * 0 is not invalid here: the product counts as zero and the constant
  // remains.
  if ((inf1 && zero2) || (zero1 && inf2)) return B(2.0f);
  // An infinite product outweighs the constant, so the result is infinity with the sign of the
  // negated product: inf and 2 give -inf.
  if (inf1 || inf2) return (Sign(op1) ^ Sign(op2)) << 31 | 0x7f800000u;
  double r = SumRoundedToOdd(2.0, F(op1), F(op2));
  // An exact product of 2, such as 2 * 1, gives +0.
  if (r == 0) return 0;
  return B(static_cast<float>(r));
}
// Computes (3 - op1 * op2) / 2 with one rounding. It has the same structure as FPRecipStepFused,
// with 1.5 as the answer for infinity times zero.
uint32_t FPRSqrtStepFused(uint32_t op1, uint32_t op2) {
  op1 = Neg(op1);
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  bool inf1 = IsInf(op1), inf2 = IsInf(op2), zero1 = IsZero(op1), zero2 = IsZero(op2);
  if ((inf1 && zero2) || (zero1 && inf2)) return B(1.5f);
  if (inf1 || inf2) return (Sign(op1) ^ Sign(op2)) << 31 | 0x7f800000u;
  // The halving has to come before the conversion to float. If op1 * op2 is -2^128, the sum is
  // outside the float range but half of it, 2^127, is not. Halving changes the exponent alone, so
  // the odd last bit survives.
  double r = SumRoundedToOdd(3.0, F(op1), F(op2)) / 2;  // halving a double is exact here
  if (r == 0) return 0;
  return B(static_cast<float>(r));
}

// FPMax / FPMin / FPMaxNum / FPMinNum.
uint32_t FPMax(uint32_t op1, uint32_t op2) {
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  // Equal operands select op2, which makes a difference just for zeros of opposite sign; the next
  // line settles those.
  uint32_t r = F(op1) > F(op2) ? op1 : op2;
  // A zero maximum is negative when both operands have the sign bit set. This holds for zero
  // against a nonzero number too: max(-0, -1) has both signs set and gives -0, max(+0, -1) gives
  // +0.
  if (IsZero(r)) return (Sign(op1) & Sign(op2)) << 31;
  return r;
}
uint32_t FPMin(uint32_t op1, uint32_t op2) {
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  uint32_t r = F(op1) < F(op2) ? op1 : op2;
  // The mirror image: a zero minimum is negative if either sign bit is set. min(+0, -0) gives -0,
  // and min(+0, 1) stays +0.
  if (IsZero(r)) return (Sign(op1) | Sign(op2)) << 31;
  return r;
}
// Returns the number when one operand is a quiet NaN, by replacing that NaN with the value that
// cannot win. Two NaNs, or a signalling one, are left as they are, and FPMax propagates them.
uint32_t FPMaxNum(uint32_t op1, uint32_t op2) {
  if (IsQNaN(op1) && !IsNaN(op2)) op1 = 0xff800000u;  // a lone quiet NaN acts as -inf
  // After a replacement on the line above, op2 is known not to be a NaN, so at most one of the two
  // lines takes effect.
  if (!IsNaN(op1) && IsQNaN(op2)) op2 = 0xff800000u;
  return FPMax(op1, op2);
}
// As FPMaxNum, with +inf as the value that cannot win a minimum.
uint32_t FPMinNum(uint32_t op1, uint32_t op2) {
  if (IsQNaN(op1) && !IsNaN(op2)) op1 = 0x7f800000u;  // a lone quiet NaN acts as +inf
  if (!IsNaN(op1) && IsQNaN(op2)) op2 = 0x7f800000u;
  return FPMin(op1, op2);
}
// NaNs and opposite infinities are decided in integer code, so their result does not depend on
// which NaN the host's addition produces. The remaining cases are an ordinary IEEE
// single-precision sum.
uint32_t FPAdd(uint32_t op1, uint32_t op2) {
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  if (IsInf(op1) && IsInf(op2) && Sign(op1) != Sign(op2)) return kDefaultNaN;
  return B(F(op1) + F(op2));
}
uint32_t FPSub(uint32_t op1, uint32_t op2) {
  if (IsNaN(op1) || IsNaN(op2)) return ProcessNaNs(op1, op2);
  // Infinities of the same sign cancel here, where FPAdd rejects those of opposite sign.
  if (IsInf(op1) && IsInf(op2) && Sign(op1) == Sign(op2)) return kDefaultNaN;
  return B(F(op1) - F(op2));
}

// FPToFixed with fbits = 0 and a 32-bit result.
enum class Rounding { kTieEven, kTieAway, kZero, kPosInf, kNegInf };
// Rounds the value to an integer first and then clamps it to the 32-bit range. The result is
// int64_t so that both INT32_MIN and UINT32_MAX fit; callers cast it down to uint32_t for
// comparison.
int64_t FPToFixed(uint32_t op, bool is_unsigned, Rounding rounding) {
  if (IsNaN(op)) return 0;
  // Infinity is replaced by a huge finite number, so floor and the subtraction below stay well
  // defined (inf - inf would be NaN) and the clamp then saturates it.
  double value = IsInf(op) ? (Sign(op) ? -1e300 : 1e300) : static_cast<double>(F(op));
  // A float and its floor are exact in a double, so error is the exact distance above the floor,
  // in [0, 1). Each mode is then a choice between the floor and the integer above it.
  double int_result = std::floor(value);
  double error = value - int_result;
  bool round_up = false;
  switch (rounding) {
    case Rounding::kTieEven:
      // A tie goes up when the floor is odd: 3.5 has floor 3 and gives 4, 2.5 stays 2. For -2.5
      // the floor is -3, fmod returns -1, which is not zero, and the result is -2.
      round_up = error > 0.5 || (error == 0.5 && std::fmod(int_result, 2.0) != 0);
      break;
    // On a tie a positive value goes up (2.5 to 3) and a negative one stays at its floor (-2.5 to
    // -3), which in both cases is away from zero.
    case Rounding::kTieAway: round_up = error > 0.5 || (error == 0.5 && int_result >= 0); break;
    // Truncation moves up from the floor for negative non-integers alone: -2.9 has floor -3 and
    // gives -2.
    case Rounding::kZero: round_up = error != 0 && int_result < 0; break;
    case Rounding::kPosInf: round_up = error != 0; break;
    case Rounding::kNegInf: round_up = false; break;
  }
  if (round_up) int_result = int_result + 1;
  // All four limits are exact in a double, so comparing against them is exact.
  double lo = is_unsigned ? 0.0 : -2147483648.0;
  double hi = is_unsigned ? 4294967295.0 : 2147483647.0;
  // The clamp follows the rounding, so -0.9 converted to unsigned with truncation is already 0 and
  // needs no saturation, while -1 is clamped.
  if (int_result < lo) return static_cast<int64_t>(lo);
  if (int_result > hi) return static_cast<int64_t>(hi);
  return static_cast<int64_t>(int_result);
}

// SQDMULH / SQRDMULH: SignedSatQ((2 * a * b + round_const) >> esize).
int64_t SatQ(__int128 v, int esize) {
  // The shift is done in 128 bits, which leaves room for a limit of any lane width used here.
  __int128 hi = (static_cast<__int128>(1) << (esize - 1)) - 1;
  __int128 lo = -hi - 1;
  return static_cast<int64_t>(v > hi ? hi : v < lo ? lo : v);
}
// Works in 128 bits because the doubled product can need more than 64: INT32_MIN squared and
// doubled is 2^63, one more than an int64_t holds.
int64_t DoublingMulHigh(int64_t a, int64_t b, int esize, bool rounding) {
  __int128 product = 2 * static_cast<__int128>(a) * b;
  // Half of the unit that remains after the shift, 2^31 for 32-bit lanes. It turns the floor of
  // the shift into rounding to nearest, with ties going up.
  if (rounding) product += static_cast<__int128>(1) << (esize - 1);
  // The right shift floors negative values: a sum of -2 shifted by 32 gives -1. Saturation is
  // reached just for MIN * MIN; the next largest product, MIN * (MIN + 1), still fits.
  return SatQ(product >> esize, esize);
}

// SRSHL: (a + round_const) << shift in full precision, truncated to esize bits.
int64_t RoundingShift(int64_t a, int64_t count, int esize) {
  // Reads the low byte as a signed number, so a count of 0x1f8 is -8 and the upper bits have no
  // effect.
  int shift = static_cast<int8_t>(count & 0xff);
  // Also keeps the shift below 64, where a C++ shift of a 64-bit value would be undefined.
  if (shift >= esize) return 0;  // every bit left of the lane
  if (shift >= 0) {
    // Shifted as unsigned, so that bits moving into or past the sign position are simply dropped.
    uint64_t low = static_cast<uint64_t>(a) << shift;  // the bits that stay in 64 bits
    // Moves the lane to the top of the 64 bits and back, which discards what lies above it and
    // copies its sign bit down. 1 << 31 in a 32-bit lane thus becomes INT32_MIN.
    return static_cast<int64_t>(low << (64 - esize)) >> (64 - esize);  // truncate and sign-extend
  }
  int n = -shift;
  // Answers large counts directly. n can be as high as 128, and past this line it is at most 65,
  // well within what the 128-bit shifts below can take.
  if (n > esize + 1) return 0;  // 0 <= a + 2^(n-1) < 2^n
  // The sum needs more than 64 bits: INT64_MAX + 1 does not fit in an int64_t. With n = 1 it gives
  // 2^63 >> 1 = 2^62.
  __int128 element = (static_cast<__int128>(a) + (static_cast<__int128>(1) << (n - 1))) >> n;
  return static_cast<int64_t>(element);
}

// UQSHL: UnsignedSatQ(a << shift), a negative shift truncating to the right.
uint64_t UnsignedSatShift(uint64_t a, int64_t count, int esize) {
  int shift = static_cast<int8_t>(count & 0xff);
  // For 64-bit lanes, 2^64 has to exist before one is subtracted, hence the 128-bit type.
  unsigned __int128 max = (static_cast<unsigned __int128>(1) << esize) - 1;
  // Right shifts truncate without a rounding constant, unlike RoundingShift. Shifts by the lane
  // width or more are answered here, since C++ does not define shifting a 64-bit value by 64 or
  // more.
  if (shift < 0) return -shift >= esize ? 0 : a >> -shift;
  // Zero stays zero for any left shift, so it must be handled before the next line, which
  // saturates for large counts.
  if (a == 0) return 0;
  if (shift >= esize) return static_cast<uint64_t>(max);
  // The shift is below 64 and a is at most 64 bits wide, so the product is exact in 128 bits and
  // the comparison with max sees real overflow.
  unsigned __int128 element = static_cast<unsigned __int128>(a) << shift;
  return static_cast<uint64_t>(element > max ? max : element);
}

}  // namespace arm

// ---------------------------------------------------------------------------------------------
// Edge values.

const std::vector<int32_t>& Edges32() {
  // Concentrated around the limits, powers of two and zero. The values next to -2^30 sit at the
  // rounding boundary of the doubling multiply: times 1, -2^30 gives 0 and -2^30 - 1 gives -1.
  static const std::vector<int32_t> v = {INT32_MIN,   INT32_MIN + 1,
                                         -1073741825, -1073741824,
                                         -65537,      -32769,
                                         -256,        -3,
                                         -2,          -1,
                                         0,           1,
                                         2,           3,
                                         255,         256,
                                         32767,       32768,
                                         65535,       1073741823,
                                         1073741824,  INT32_MAX - 1,
                                         INT32_MAX};
  return v;
}
const std::vector<int16_t>& Edges16() {
  // The 16-bit counterpart, with the same kind of neighbours around 2^14, the limits and the byte
  // boundaries.
  static const std::vector<int16_t> v = {
      INT16_MIN, INT16_MIN + 1, -16385, -16384, -129,  -128,          -3,       -2, -1, 0, 1, 2,
      3,         127,           128,    16383,  16384, INT16_MAX - 1, INT16_MAX};
  return v;
}
const std::vector<int64_t>& Edges64() {
  // Includes values just beyond the 32-bit range, so a 64-bit shift that lost its upper half would
  // give a different answer.
  static const std::vector<int64_t> v = {
      INT64_MIN, INT64_MIN + 1, -4294967297LL, -2147483649LL, INT32_MIN, -3, -2, -1, 0, 1, 2,
      3,         INT32_MAX,     4294967296LL,  INT64_MAX - 1, INT64_MAX};
  return v;
}
// Shift counts: every low byte, some with bits above it (only the low byte counts on Arm).
std::vector<int64_t> ShiftCounts() {
  std::vector<int64_t> v;
  // All 256 values of the low byte, from -128 to 127, which includes counts far larger than any
  // lane.
  for (int s = -128; s <= 127; ++s) v.push_back(s);
  // The low bytes of these are -8, 8, 3, 1 and 127. A helper that looked at the whole count would
  // see a huge shift instead.
  for (int64_t s : {0x100 - 8, 0x100 + 8, -0x100 + 3, 0x7f01, 0x12345680 - 1}) v.push_back(s);
  return v;
}
std::vector<uint32_t> FloatEdges() {
  // Pairs that straddle a decision in the code above: 0x001fffff and 0x00200000 around 2^-128,
  // 0x4effffff and 0x4f000000 around 2^31, 0x4f7fffff and 0x4f800000 around 2^32. NaNs appear
  // quiet and signalling and with both signs, and zeros, infinities and denormals are included.
  return {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x00000003, 0x001fffff, 0x00200000,
          0x00400000, 0x007fffff, 0x807fffff, 0x00800000, 0x00800001, 0x3e800000, 0x3effffff,
          0x3f000000, 0x3f000001, 0x3f400000, 0x3f7fffff, 0x3f800000, 0x3f800001, 0x3fc00000,
          0x40000000, 0x40200000, 0x40400000, 0x40800000, 0xbf000000, 0xbf800000, 0xbfc00000,
          0xc0200000, 0x3ec00000, 0xbec00000, 0x4b000001, 0xcb000001, 0x4b7fffff, 0x4effffff,
          0x4f000000, 0x4f000001, 0xcf000000, 0xcf000001, 0x4f7fffff, 0x4f800000, 0xcf800000,
          0x501502f9, 0xd01502f9, 0x7e7fffff, 0x7e800000, 0x7ec00000, 0x7f000000, 0x7f7fffff,
          0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0x7fc12345, 0xffc00001, 0x7f800001,
          0x7fa00000, 0xff800001, 0x3a83126f, 0x0d6ce68b, 0x477fe000};
}
// Pseudo-random float bit patterns with exponents near 1, where products and sums interact.
std::vector<uint32_t> MixedFloats(int n) {
  std::vector<uint32_t> v;
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    // The start value is fixed and unsigned arithmetic wraps, so each run sees the same sequence
    // and a failure can be repeated.
    x = x * 1664525u + 1013904223u;
    // The top five bits give 0..31, so the exponent field lies in 112..143 and the patterns are
    // normal numbers, without infinities or NaNs.
    uint32_t e = 112 + (x >> 27);  // exponents 2^-15 .. 2^16
    // Mixes x again so that the fraction does not repeat its low bits directly.
    uint32_t y = x * 2654435761u;
    v.push_back((x & 0x80000000u) | e << 23 | (y & 0x7fffffu));
  }
  return v;
}

// Float vector <-> bits.
float32x4_t Vec4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // The first argument becomes lane 0, the order that vld1q_f32 takes from memory; Lanes reads the
  // lanes back in the same order.
  const float f[4] = {F(a), F(b), F(c), F(d)};
  return vld1q_f32(f);
}
// Reads four consecutive patterns, so p must have that many left. The sweeps pad their inputs to a
// multiple of four for this reason.
float32x4_t Vec4(const uint32_t* p) { return Vec4(p[0], p[1], p[2], p[3]); }
float32x2_t Vec2(uint32_t a, uint32_t b) {
  const float f[2] = {F(a), F(b)};
  return vld1_f32(f);
}
// Writes four patterns to out. The overload for two-lane vectors writes two, so callers can
// collect two halves in one array by passing its third element.
void Lanes(float32x4_t v, uint32_t* out) {
  float f[4];
  vst1q_f32(f, v);
  for (int i = 0; i < 4; ++i) out[i] = B(f[i]);
}
void Lanes(float32x2_t v, uint32_t* out) {
  float f[2];
  vst1_f32(f, v);
  for (int i = 0; i < 2; ++i) out[i] = B(f[i]);
}

// ---------------------------------------------------------------------------------------------
// Saturating doubling multiplies.

TEST(SimdDoublingMultiply, ClassicPoints) {
  // MIN * MIN: 2 * 2^62 = 2^63 does not fit and saturates to MAX.
  EXPECT_EQ(kaz_vqrdmulhs_s32(INT32_MIN, INT32_MIN), INT32_MAX);
  // With and without rounding the saturated answer is the same, in both lane widths and in the
  // vector form.
  EXPECT_EQ(kaz_vqdmulhs_s32(INT32_MIN, INT32_MIN), INT32_MAX);
  EXPECT_EQ(kaz_vqrdmulhh_s16(INT16_MIN, INT16_MIN), INT16_MAX);
  EXPECT_EQ(kaz_vqdmulhh_s16(INT16_MIN, INT16_MIN), INT16_MAX);
  EXPECT_EQ(vgetq_lane_s32(kaz_vqrdmulhq_s32(vdupq_n_s32(INT32_MIN), vdupq_n_s32(INT32_MIN)), 3),
            INT32_MAX);
  // The widening form returns the doubled product itself, so here 2^63 saturates to the 64-bit
  // maximum.
  EXPECT_EQ(vgetq_lane_s64(kaz_vqdmull_s32(vdup_n_s32(INT32_MIN), vdup_n_s32(INT32_MIN)), 1),
            INT64_MAX);
  // Rounding: 2 * 2^30 * 1 + 2^31 = 2^32 -> 1; without rounding 2^31 >> 32 = 0.
  EXPECT_EQ(kaz_vqrdmulhs_s32(1 << 30, 1), 1);
  EXPECT_EQ(kaz_vqdmulhs_s32(1 << 30, 1), 0);
  // 2 * -2^30 * 1 + 2^31 = 0 -> 0; 2 * -(2^30 + 1) + 2^31 = -2 -> floor gives -1.
  EXPECT_EQ(kaz_vqrdmulhs_s32(-(1 << 30), 1), 0);
  EXPECT_EQ(kaz_vqrdmulhs_s32(-(1 << 30) - 1, 1), -1);
  // 2 * -2^31 * (2^31 - 1) = -2^63 + 2^32; shifted by 32 that is -2^31 + 1, and the rounding
  // constant is too small to change it.
  EXPECT_EQ(kaz_vqrdmulhs_s32(INT32_MIN, INT32_MAX), -INT32_MAX);
}

// Lane 0 goes through every ordered pair of edge values. The other lanes hold different pairs at
// the same time, so a helper that mixes up its lanes gives a wrong value in one of them.
TEST(SimdDoublingMultiply, S32AllFormsOverEdgePairs) {
  const std::vector<int32_t>& e = Edges32();
  const int n = static_cast<int>(e.size());
  Mismatches m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      int32_t a[4], b[4];
      for (int k = 0; k < 4; ++k) {
        // The two vectors advance by different strides, which keeps a[k] and b[k] from moving in
        // step.
        a[k] = e[(i + k) % n];
        b[k] = e[(j + 3 * k) % n];
      }
      int32x4_t va = vld1q_s32(a), vb = vld1q_s32(b);
      int32_t r[4], d[4], s[4], t[4], u[4], w[4];
      int64_t l[2];
      vst1q_s32(r, kaz_vqrdmulhq_s32(va, vb));
      vst1q_s32(d, kaz_vqdmulhq_s32(va, vb));
      // The array s holds two results: the rounding form in its first half and the form without
      // rounding in the second, read back below as s[k] and s[2 + k].
      vst1_s32(s, kaz_vqrdmulh_s32(vget_low_s32(va), vget_low_s32(vb)));
      vst1_s32(s + 2, kaz_vqdmulh_s32(vget_low_s32(va), vget_low_s32(vb)));
      // The _n forms multiply each lane by one scalar, so the model uses b[0] throughout; the
      // laneq<2> form below uses b[2] in the same way.
      vst1q_s32(t, kaz_vqrdmulhq_n_s32(va, b[0]));
      vst1q_s32(u, kaz_vqdmulhq_n_s32(va, b[0]));
      vst1q_s32(w, kaz_vqrdmulhq_laneq_s32<2>(va, vb));
      vst1q_s64(l, kaz_vqdmull_s32(vget_low_s32(va), vget_low_s32(vb)));
      for (int k = 0; k < 4; ++k) {
        // r[k] is an int32_t and the model an int64_t; both are sign-extended to 64 bits by the
        // call, so negative results compare equal.
        m.Check("vqrdmulhq_s32", {a[k], b[k]}, r[k], arm::DoublingMulHigh(a[k], b[k], 32, true));
        m.Check("vqdmulhq_s32", {a[k], b[k]}, d[k], arm::DoublingMulHigh(a[k], b[k], 32, false));
        m.Check("vqrdmulhq_n_s32", {a[k], b[0]}, t[k], arm::DoublingMulHigh(a[k], b[0], 32, true));
        m.Check("vqdmulhq_n_s32", {a[k], b[0]}, u[k], arm::DoublingMulHigh(a[k], b[0], 32, false));
        m.Check("vqrdmulhq_laneq_s32<2>", {a[k], b[2]}, w[k],
                arm::DoublingMulHigh(a[k], b[2], 32, true));
      }
      for (int k = 0; k < 2; ++k) {
        m.Check("vqrdmulh_s32", {a[k], b[k]}, s[k], arm::DoublingMulHigh(a[k], b[k], 32, true));
        m.Check("vqdmulh_s32", {a[k], b[k]}, s[2 + k], arm::DoublingMulHigh(a[k], b[k], 32, false));
        // A product of 2^62 arises from MIN * MIN alone and is the one case that doubling would
        // overflow. It is tested before the doubling, because signed overflow is undefined.
        int64_t want = static_cast<int64_t>(a[k]) * b[k] == (INT64_C(1) << 62)
                           ? INT64_MAX
                           : 2 * static_cast<int64_t>(a[k]) * b[k];
        m.Check("vqdmull_s32", {a[k], b[k]}, static_cast<uint64_t>(l[k]),
                static_cast<uint64_t>(want));
      }
      m.Check("vqrdmulhs_s32", {a[0], b[0]}, kaz_vqrdmulhs_s32(a[0], b[0]),
              arm::DoublingMulHigh(a[0], b[0], 32, true));
      m.Check("vqdmulhs_s32", {a[0], b[0]}, kaz_vqdmulhs_s32(a[0], b[0]),
              arm::DoublingMulHigh(a[0], b[0], 32, false));
      m.Check("vqrdmulh_n_s32", {a[1], b[1]},
              vget_lane_s32(kaz_vqrdmulh_n_s32(vget_low_s32(va), b[1]), 1),
              arm::DoublingMulHigh(a[1], b[1], 32, true));
      m.Check("vqdmulh_n_s32", {a[1], b[1]},
              vget_lane_s32(kaz_vqdmulh_n_s32(vget_low_s32(va), b[1]), 1),
              arm::DoublingMulHigh(a[1], b[1], 32, false));
      // The lane forms take the multiplier from a two-lane vector, the laneq forms from a
      // four-lane one. One output lane of each is checked, with a template index different from
      // that lane.
      m.Check("vqrdmulhq_lane_s32<1>", {},
              vgetq_lane_s32(kaz_vqrdmulhq_lane_s32<1>(va, vget_low_s32(vb)), 3),
              arm::DoublingMulHigh(a[3], b[1], 32, true));
      m.Check("vqdmulhq_lane_s32<0>", {},
              vgetq_lane_s32(kaz_vqdmulhq_lane_s32<0>(va, vget_low_s32(vb)), 3),
              arm::DoublingMulHigh(a[3], b[0], 32, false));
      m.Check("vqdmulhq_laneq_s32<3>", {a[1], b[3]},
              vgetq_lane_s32(kaz_vqdmulhq_laneq_s32<3>(va, vb), 1),
              arm::DoublingMulHigh(a[1], b[3], 32, false));
    }
  }
}

// The 16-bit version of the sweep above, with eight lanes. The lane indices 7, 5, 3 and 2 cover
// both halves of the multiplier vector.
TEST(SimdDoublingMultiply, S16AllFormsOverEdgePairs) {
  const std::vector<int16_t>& e = Edges16();
  const int n = static_cast<int>(e.size());
  Mismatches m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      int16_t a[8], b[8];
      for (int k = 0; k < 8; ++k) {
        a[k] = e[(i + k) % n];
        b[k] = e[(j + 3 * k) % n];
      }
      int16x8_t va = vld1q_s16(a), vb = vld1q_s16(b);
      int16_t r[8], d[8], s[8], t[8], u[8], w[8], x[8], y[8];
      vst1q_s16(r, kaz_vqrdmulhq_s16(va, vb));
      vst1q_s16(d, kaz_vqdmulhq_s16(va, vb));
      vst1_s16(s, kaz_vqrdmulh_s16(vget_low_s16(va), vget_low_s16(vb)));
      // As in the 32-bit sweep, the second half of s belongs to the form without rounding.
      vst1_s16(s + 4, kaz_vqdmulh_s16(vget_low_s16(va), vget_low_s16(vb)));
      vst1q_s16(t, kaz_vqrdmulhq_n_s16(va, b[0]));
      vst1q_s16(u, kaz_vqdmulhq_n_s16(va, b[0]));
      vst1q_s16(w, kaz_vqrdmulhq_laneq_s16<7>(va, vb));
      vst1q_s16(x, kaz_vqrdmulhq_lane_s16<3>(va, vget_low_s16(vb)));
      vst1q_s16(y, kaz_vqdmulhq_laneq_s16<5>(va, vb));
      for (int k = 0; k < 8; ++k) {
        // The same model is used with esize 16: the rounding constant becomes 2^15 and the shift
        // 16.
        m.Check("vqrdmulhq_s16", {a[k], b[k]}, r[k], arm::DoublingMulHigh(a[k], b[k], 16, true));
        m.Check("vqdmulhq_s16", {a[k], b[k]}, d[k], arm::DoublingMulHigh(a[k], b[k], 16, false));
        m.Check("vqrdmulhq_n_s16", {a[k], b[0]}, t[k], arm::DoublingMulHigh(a[k], b[0], 16, true));
        m.Check("vqdmulhq_n_s16", {a[k], b[0]}, u[k], arm::DoublingMulHigh(a[k], b[0], 16, false));
        m.Check("vqrdmulhq_laneq_s16<7>", {a[k], b[7]}, w[k],
                arm::DoublingMulHigh(a[k], b[7], 16, true));
        m.Check("vqrdmulhq_lane_s16<3>", {a[k], b[3]}, x[k],
                arm::DoublingMulHigh(a[k], b[3], 16, true));
        m.Check("vqdmulhq_laneq_s16<5>", {a[k], b[5]}, y[k],
                arm::DoublingMulHigh(a[k], b[5], 16, false));
      }
      for (int k = 0; k < 4; ++k) {
        m.Check("vqrdmulh_s16", {a[k], b[k]}, s[k], arm::DoublingMulHigh(a[k], b[k], 16, true));
        m.Check("vqdmulh_s16", {a[k], b[k]}, s[4 + k], arm::DoublingMulHigh(a[k], b[k], 16, false));
      }
      m.Check("vqrdmulhh_s16", {a[0], b[0]}, kaz_vqrdmulhh_s16(a[0], b[0]),
              arm::DoublingMulHigh(a[0], b[0], 16, true));
      m.Check("vqdmulhh_s16", {a[0], b[0]}, kaz_vqdmulhh_s16(a[0], b[0]),
              arm::DoublingMulHigh(a[0], b[0], 16, false));
      m.Check("vqrdmulh_n_s16", {a[2], b[1]},
              vget_lane_s16(kaz_vqrdmulh_n_s16(vget_low_s16(va), b[1]), 2),
              arm::DoublingMulHigh(a[2], b[1], 16, true));
      m.Check("vqdmulh_n_s16", {a[2], b[1]},
              vget_lane_s16(kaz_vqdmulh_n_s16(vget_low_s16(va), b[1]), 2),
              arm::DoublingMulHigh(a[2], b[1], 16, false));
      m.Check("vqdmulhq_lane_s16<2>", {},
              vgetq_lane_s16(kaz_vqdmulhq_lane_s16<2>(va, vget_low_s16(vb)), 6),
              arm::DoublingMulHigh(a[6], b[2], 16, false));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Shifts by register.

TEST(SimdShift, RoundingShiftDoesNotWrap) {
  // (INT32_MAX + 2^7) >> 8 in full precision is 2^23; a 32-bit sum would wrap to negative.
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(INT32_MAX), vdupq_n_s32(-8)), 0), 1 << 23);
  // (2^31 - 1 + 1) >> 1 = 2^30: the sum before the shift is one more than a 32-bit lane can hold.
  EXPECT_EQ(vget_lane_s32(kaz_vrshl_s32(vdup_n_s32(INT32_MAX), vdup_n_s32(-1)), 1), 1 << 30);
  // The same at 64 bits, where the sum 2^63 does not fit into any standard integer type.
  EXPECT_EQ(kaz_vrshld_s64(INT64_MAX, -1), INT64_C(1) << 62);
  // Only the low byte counts: 0x1f8 is -8.
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(INT32_MAX), vdupq_n_s32(0x1f8)), 2), 1 << 23);
  // Rounding of negatives: (-3 + 1) >> 1 = -1, (-2^31 + 2^30) >> 31 = -1; shifts of 32 or more
  // give 0.
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(-3), vdupq_n_s32(-1)), 0), -1);
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(INT32_MIN), vdupq_n_s32(-31)), 0), -1);
  // (-2^31 + 2^31) >> 32 = 0, whereas a plain arithmetic shift would leave -1.
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(INT32_MIN), vdupq_n_s32(-32)), 0), 0);
  EXPECT_EQ(vgetq_lane_s32(kaz_vrshlq_s32(vdupq_n_s32(1), vdupq_n_s32(32)), 0), 0);
}

TEST(SimdShift, RoundingShiftS32AndS64OverAllCounts) {
  const std::vector<int64_t> counts = ShiftCounts();
  Mismatches m;
  for (int32_t a : Edges32()) {
    for (size_t c = 0; c < counts.size(); ++c) {
      // Each value is tested with its neighbour that differs in the lowest bit and with its
      // negation. INT32_MIN has no positive counterpart in 32 bits, so it is kept instead of being
      // negated.
      int32_t av[4] = {a, a ^ 1, a, a == INT32_MIN ? INT32_MIN : -a};
      // Counts are taken from different places in the list, so one vector mixes left and right
      // shifts and a helper that used one count for all lanes would be noticed.
      int32_t bv[4] = {
          static_cast<int32_t>(counts[c]), static_cast<int32_t>(counts[(c + 7) % counts.size()]),
          static_cast<int32_t>(counts[(c + 101) % counts.size()]), static_cast<int32_t>(counts[c])};
      int32_t r[4], d[2];
      vst1q_s32(r, kaz_vrshlq_s32(vld1q_s32(av), vld1q_s32(bv)));
      vst1_s32(d, kaz_vrshl_s32(vld1_s32(av), vld1_s32(bv)));
      // Inputs, result and model are all reduced to 32 bits, so a negative result is compared and
      // printed at lane width.
      for (int k = 0; k < 4; ++k)
        m.Check("vrshlq_s32", {static_cast<uint32_t>(av[k]), static_cast<uint32_t>(bv[k])},
                static_cast<uint32_t>(r[k]),
                static_cast<uint32_t>(arm::RoundingShift(av[k], bv[k], 32)));
      for (int k = 0; k < 2; ++k)
        m.Check("vrshl_s32", {av[k], bv[k]}, static_cast<uint32_t>(d[k]),
                static_cast<uint32_t>(arm::RoundingShift(av[k], bv[k], 32)));
    }
  }
  for (int64_t a : Edges64()) {
    for (size_t c = 0; c < counts.size(); ++c) {
      int64_t av[2] = {a, a ^ 1};
      // The second lane uses a count 13 places further on, again to keep the lanes independent.
      int64_t bv[2] = {counts[c], counts[(c + 13) % counts.size()]};
      int64_t r[2];
      vst1q_s64(r, kaz_vrshlq_s64(vld1q_s64(av), vld1q_s64(bv)));
      for (int k = 0; k < 2; ++k)
        m.Check("vrshlq_s64", {static_cast<uint64_t>(av[k]), static_cast<uint64_t>(bv[k])},
                static_cast<uint64_t>(r[k]),
                static_cast<uint64_t>(arm::RoundingShift(av[k], bv[k], 64)));
      m.Check(
          "vrshl_s64", {},
          static_cast<uint64_t>(vget_lane_s64(kaz_vrshl_s64(vdup_n_s64(a), vdup_n_s64(bv[0])), 0)),
          static_cast<uint64_t>(arm::RoundingShift(a, bv[0], 64)));
      // The scalar form takes the second lane's count, so it is tested with a different pairing
      // than the vst1q results at lane 0.
      m.Check("vrshld_s64", {a, bv[1]}, static_cast<uint64_t>(kaz_vrshld_s64(a, bv[1])),
              static_cast<uint64_t>(arm::RoundingShift(a, bv[1], 64)));
    }
  }
}

TEST(SimdShift, UnsignedSaturatingShift) {
  // 1 << 31 fits; 2 << 31 saturates; right shifts of the lane width or more give 0.
  EXPECT_EQ(vgetq_lane_u32(kaz_vqshlq_u32(vdupq_n_u32(1), vdupq_n_s32(31)), 0), 0x80000000u);
  // 2 * 2^31 = 2^32 is one more than the lane maximum, so the result is all ones.
  EXPECT_EQ(vgetq_lane_u32(kaz_vqshlq_u32(vdupq_n_u32(2), vdupq_n_s32(31)), 0), 0xffffffffu);
  EXPECT_EQ(vgetq_lane_u32(kaz_vqshlq_u32(vdupq_n_u32(0x80000000u), vdupq_n_s32(-32)), 0), 0u);
  EXPECT_EQ(vgetq_lane_u16(kaz_vqshlq_u16(vdupq_n_u16(1), vdupq_n_s16(15)), 0), 0x8000u);
  // Right by the full width of an 8-bit lane: no bit is left, and without rounding the result is
  // 0.
  EXPECT_EQ(vgetq_lane_u8(kaz_vqshlq_u8(vdupq_n_u8(0x80), vdupq_n_s8(-8)), 0), 0u);
  // Only the low byte counts: 255 is -1.
  EXPECT_EQ(vgetq_lane_u32(kaz_vqshlq_u32(vdupq_n_u32(255), vdupq_n_s32(255)), 0), 127u);

  const std::vector<int64_t> counts = ShiftCounts();
  // Values on both sides of each lane width. Narrow lanes receive them truncated: 0x100 is 0 in an
  // 8-bit lane, which tests that zero does not saturate.
  const std::vector<uint64_t> values = {0,
                                        1,
                                        2,
                                        3,
                                        0x7f,
                                        0x80,
                                        0xff,
                                        0x100,
                                        0x7fff,
                                        0x8000,
                                        0xffff,
                                        0x10000,
                                        0x7fffffff,
                                        0x80000000u,
                                        0xffffffffu,
                                        0x100000000ull,
                                        0x7fffffffffffffffull,
                                        0x8000000000000000ull,
                                        ~0ull};
  Mismatches m;
  for (uint64_t v : values) {
    for (int64_t c : counts) {
      // The inputs are cut to each lane width before the call, and the model receives the same cut
      // values; the message shows the uncut v and count.
      uint8_t a8 = static_cast<uint8_t>(v);
      uint16_t a16 = static_cast<uint16_t>(v);
      uint32_t a32 = static_cast<uint32_t>(v);
      // An 8-bit lane has no room for upper count bits. The wider forms below get the count with
      // as many upper bits as their lane holds, so they also test that these are ignored.
      int8_t c8 = static_cast<int8_t>(c & 0xff);
      m.Check("vqshlq_u8", {v, static_cast<uint64_t>(c)},
              vgetq_lane_u8(kaz_vqshlq_u8(vdupq_n_u8(a8), vdupq_n_s8(c8)), 5),
              arm::UnsignedSatShift(a8, c8, 8));
      m.Check("vqshl_u8", {v, static_cast<uint64_t>(c)},
              vget_lane_u8(kaz_vqshl_u8(vdup_n_u8(a8), vdup_n_s8(c8)), 7),
              arm::UnsignedSatShift(a8, c8, 8));
      m.Check(
          "vqshlq_u16", {v, static_cast<uint64_t>(c)},
          vgetq_lane_u16(kaz_vqshlq_u16(vdupq_n_u16(a16), vdupq_n_s16(static_cast<int16_t>(c))), 3),
          arm::UnsignedSatShift(a16, static_cast<int16_t>(c), 16));
      m.Check("vqshl_u16", {v, static_cast<uint64_t>(c)},
              vget_lane_u16(kaz_vqshl_u16(vdup_n_u16(a16), vdup_n_s16(static_cast<int16_t>(c))), 1),
              arm::UnsignedSatShift(a16, static_cast<int16_t>(c), 16));
      m.Check(
          "vqshlq_u32", {v, static_cast<uint64_t>(c)},
          vgetq_lane_u32(kaz_vqshlq_u32(vdupq_n_u32(a32), vdupq_n_s32(static_cast<int32_t>(c))), 2),
          arm::UnsignedSatShift(a32, static_cast<int32_t>(c), 32));
      m.Check("vqshl_u32", {v, static_cast<uint64_t>(c)},
              vget_lane_u32(kaz_vqshl_u32(vdup_n_u32(a32), vdup_n_s32(static_cast<int32_t>(c))), 1),
              arm::UnsignedSatShift(a32, static_cast<int32_t>(c), 32));
      m.Check("vqshlq_u64", {v, static_cast<uint64_t>(c)},
              vgetq_lane_u64(kaz_vqshlq_u64(vdupq_n_u64(v), vdupq_n_s64(c)), 1),
              arm::UnsignedSatShift(v, c, 64));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reciprocal and reciprocal square-root estimates.

TEST(SimdEstimate, TablesStayInRange) {
  // The pseudocode asserts both estimates lie in 256..511; the ends are fixed points of the tables.
  const arm::Tables& t = arm::EstimateTables();
  // The range matters because the estimate functions keep the low eight bits and take bit 8 as an
  // implied one; a value outside 256..511 would be silently changed.
  for (int a = 256; a < 512; ++a) {
    EXPECT_GE(t.recip[a], 256);
    EXPECT_LT(t.recip[a], 512);
  }
  // This table starts at 128, since the odd-exponent case of FPRSqrtEstimate uses indices
  // 128..255.
  for (int a = 128; a < 512; ++a) {
    EXPECT_GE(t.rsqrt[a], 256);
    EXPECT_LT(t.rsqrt[a], 512);
  }
  // The smallest operand has the largest reciprocal, so the table starts at 511 and ends at 256.
  EXPECT_EQ(t.recip[256], 511);
  EXPECT_EQ(t.recip[511], 256);
  EXPECT_EQ(t.rsqrt[128], 511);
  EXPECT_EQ(t.rsqrt[511], 256);
}

// The wanted patterns are constants, checked against both the helper and the model. The sweep
// later compares just those two with each other, so this test is what ties the model to known
// answers.
TEST(SimdEstimate, RecipEstimateClassicPoints) {
  struct Case {
    uint32_t in, want;
    const char* why;
  };
  // The rows cover the branches of FPRecipEstimate: normal numbers, both ways of normalising a
  // denormal, overflow to infinity, both denormal results, and the special operands.
  const Case cases[] = {
      {0x3f800000, 0x3f7f8000, "1.0: scaled 256, estimate 511, 0.998046875"},
      {0x40400000, 0x3eaa8000, "3.0: scaled 384, estimate 341, 0.3330078125"},
      {0xc0400000, 0xbeaa8000, "-3.0: sign copied"},
      {0x40000000, 0x3eff8000, "2.0: 0.4990234375"},
      {0x00400000, 0x7eff8000, "2^-127 (denormal): fraction shifted by one, 2^126 * 1.996"},
      {0x00200000, 0x7f7f8000, "2^-128 (denormal): shifted by two, exponent 254"},
      {0x001fffff, 0x7f800000, "below 2^-128: overflows to +inf"},
      {0x80000001, 0xff800000, "smallest negative denormal: -inf"},
      {0x7e800000, 0x007fc000, "2^126: result exponent 0, a denormal"},
      {0x7f000000, 0x003fe000, "2^127: result exponent -1, a smaller denormal"},
      {0x7f7fffff, 0x00200000, "FLT_MAX: scaled 511, estimate 256"},
      {0x00000000, 0x7f800000, "+0: +inf"},
      {0x80000000, 0xff800000, "-0: -inf"},
      {0x7f800000, 0x00000000, "+inf: +0"},
      {0xff800000, 0x80000000, "-inf: -0"},
      {0x7fc12345, 0x7fc12345, "quiet NaN passes"},
      {0x7f800001, 0x7fc00001, "signalling NaN is quietened"},
      {0xff800001, 0xffc00001, "negative signalling NaN keeps its sign"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(kaz_frecpe_f32(F(c.in))), c.want) << c.why;
    EXPECT_EQ(arm::FPRecipEstimate(c.in), c.want) << "model: " << c.why;
    uint32_t lanes[4];
    // The special value sits between ordinary ones, so a helper that corrects one lane must leave
    // its neighbours alone; lane 0 checks that.
    Lanes(kaz_vrecpeq_f32(Vec4(0x3f800000, c.in, 0x40400000, c.in)), lanes);
    EXPECT_EQ(lanes[1], c.want) << c.why;
    EXPECT_EQ(lanes[3], c.want) << c.why;
    EXPECT_EQ(lanes[0], 0x3f7f8000u);
    // The two-lane form overwrites the first two entries of the array, and just those are read
    // afterwards.
    Lanes(kaz_vrecpe_f32(Vec2(c.in, 0x40400000)), lanes);
    EXPECT_EQ(lanes[0], c.want) << c.why;
    EXPECT_EQ(lanes[1], 0x3eaa8000u);
  }
  // The same answers as float literals: 511/512 and 341/1024 are exact, so comparing with == is
  // valid.
  EXPECT_EQ(kaz_frecpe_f32(1.0f), 0.998046875f);
  EXPECT_EQ(kaz_frecpe_f32(3.0f), 0.3330078125f);
}

TEST(SimdEstimate, RSqrtEstimateClassicPoints) {
  struct Case {
    uint32_t in, want;
    const char* why;
  };
  // Covers both exponent parities, the normalising loop at its longest (22 shifts) and the order
  // of the special cases, with -0 giving -inf while other negatives give the default NaN.
  const Case cases[] = {
      {0x40800000, 0x3eff8000, "4.0: odd exponent, scaled 128, estimate 511, 0.4990234375"},
      {0x3e800000, 0x3fff8000, "0.25: 1.99609375"},
      {0x3f800000, 0x3f7f8000, "1.0: 0.998046875"},
      {0x40000000, 0x3f348000, "2.0: even exponent, scaled 256, estimate 361, 0.705078125"},
      {0x00000001, 0x64b48000, "2^-149: normalised to exponent -22, 2^74 * 1.41"},
      {0x00400000, 0x5f348000, "2^-127: 2^63 * 1.41"},
      {0x7f7fffff, 0x1f800000, "FLT_MAX: scaled 511, estimate 256, 2^-64"},
      {0x00000000, 0x7f800000, "+0: +inf"},
      {0x80000000, 0xff800000, "-0: -inf"},
      {0x7f800000, 0x00000000, "+inf: +0"},
      {0xbf800000, 0x7fc00000, "negative: default NaN"},
      {0xff800000, 0x7fc00000, "-inf: default NaN"},
      {0x80000001, 0x7fc00000, "negative denormal: default NaN"},
      {0x7fc12345, 0x7fc12345, "quiet NaN passes"},
      {0xff800001, 0xffc00001, "signalling NaN is quietened, sign kept"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(kaz_frsqrte_f32(F(c.in))), c.want) << c.why;
    EXPECT_EQ(arm::FPRSqrtEstimate(c.in), c.want) << "model: " << c.why;
    uint32_t lanes[4];
    // The special value fills two lanes and two plain ones check that they are not disturbed. With
    // a negative operand this shows that the default NaN stays in its own lanes.
    Lanes(kaz_vrsqrteq_f32(Vec4(c.in, 0x40800000, c.in, 0x3e800000)), lanes);
    EXPECT_EQ(lanes[0], c.want) << c.why;
    EXPECT_EQ(lanes[2], c.want) << c.why;
    EXPECT_EQ(lanes[1], 0x3eff8000u);
    EXPECT_EQ(lanes[3], 0x3fff8000u);
    Lanes(kaz_vrsqrte_f32(Vec2(0x3e800000, c.in)), lanes);
    EXPECT_EQ(lanes[1], c.want) << c.why;
  }
  EXPECT_EQ(kaz_frsqrte_f32(4.0f), 0.4990234375f);
}

// Bit patterns for the sweep: every 4099th pattern of the 2^32 space; for each sign and exponent,
// the first and last patterns of every 8-bit table index (0x4000 splits the 7-bit indices of
// FRSQRTE); and the denormals, where the index comes from the bits after the leading one: every
// pattern below 512, and the ends of each index for each leading bit from 2^9 up.
std::vector<uint32_t> EstimateSweepPatterns() {
  std::vector<uint32_t> p;
  // The counter is 64 bits wide because a 32-bit one could not reach 2^32 and would wrap forever.
  // The step is odd, so the low bits vary too; this gives about a million patterns.
  for (uint64_t x = 0; x < (uint64_t{1} << 32); x += 4099) p.push_back(static_cast<uint32_t>(x));
  for (uint32_t sign = 0; sign < 2; ++sign) {
    for (uint32_t exp = 0; exp < 256; ++exp) {
      // top fills fraction bits 22 to 15, the eight bits that form the table index, and low fills
      // the 15 bits beneath. The results must not change within one index, and must change at the
      // right place between two.
      for (uint32_t top = 0; top < 256; ++top) {
        for (uint32_t low : {0u, 0x3fffu, 0x4000u, 0x7fffu})
          p.push_back(sign << 31 | exp << 23 | top << 15 | low);
      }
    }
    for (uint32_t x = 1; x < 512; ++x) p.push_back(sign << 31 | x);
    // k is the position of the leading one. t supplies the eight bits after it, and the two pushes
    // set the remaining k - 8 bits to all zeros and all ones. With k = 9 that is one bit, so the
    // patterns differ by 1.
    for (int k = 9; k < 23; ++k) {
      for (uint32_t t = 0; t < 256; ++t) {
        uint32_t x = 1u << k | t << (k - 8);
        p.push_back(sign << 31 | x);
        p.push_back(sign << 31 | x | ((1u << (k - 8)) - 1));
      }
    }
  }
  while (p.size() % 4 != 0) p.push_back(0x3f800000);
  // The length is a multiple of four after the padding, which the sweep needs to read whole
  // vectors.
  return p;
}

// Compares bits, so the sign of zero and NaN payloads count. Helper and model both have to agree
// on table index, exponent and denormal handling for each pattern.
TEST(SimdEstimate, SweepMatchesPseudocodeBitForBit) {
  const std::vector<uint32_t> p = EstimateSweepPatterns();
  Mismatches m;
  uint32_t r[4], s[4];
  for (size_t i = 0; i < p.size(); i += 4) {
    float32x4_t v = Vec4(&p[i]);
    Lanes(kaz_vrecpeq_f32(v), r);
    Lanes(kaz_vrsqrteq_f32(v), s);
    for (int k = 0; k < 4; ++k) {
      m.Check("frecpe", {p[i + k]}, r[k], arm::FPRecipEstimate(p[i + k]));
      m.Check("frsqrte", {p[i + k]}, s[k], arm::FPRSqrtEstimate(p[i + k]));
    }
    // The scalar and 64-bit forms on a rotating lane.
    uint32_t x = p[i + (i / 4) % 4];
    // The scalar forms see one of the four patterns, and the lane moves on with each vector, so
    // all four positions are used over the sweep.
    m.Check("scalar frecpe", {x}, B(kaz_frecpe_f32(F(x))), arm::FPRecipEstimate(x));
    m.Check("scalar frsqrte", {x}, B(kaz_frsqrte_f32(F(x))), arm::FPRSqrtEstimate(x));
    // r and s are reused here, so these calls must stay after the loop that checks the four-lane
    // results.
    Lanes(kaz_vrecpe_f32(Vec2(p[i + 1], p[i + 2])), r);
    m.Check("vrecpe_f32", {p[i + 2]}, r[1], arm::FPRecipEstimate(p[i + 2]));
    Lanes(kaz_vrsqrte_f32(Vec2(p[i + 3], p[i])), s);
    m.Check("vrsqrte_f32", {p[i + 3]}, s[0], arm::FPRSqrtEstimate(p[i + 3]));
  }
}

// ---------------------------------------------------------------------------------------------
// Fused steps and multiply-add.

TEST(SimdFused, StepClassicPoints) {
  const float kP = 1.0f + std::ldexp(1.0f, -12);  // kP * kP = 1 + 2^-11 + 2^-24
  struct Case {
    uint32_t a, b, recps, rsqrts;
    const char* why;
  };
  // In the kP row the halved step is exactly 1 - 2^-12 - 2^-25, halfway between two floats, and
  // goes to the even one, 1 - 2^-12. The NaN rows show the negated first operand: 0x7fc00000 comes
  // out as 0xffc00000, while a NaN in the second operand keeps its sign.
  const Case cases[] = {
      {B(2.0f), B(0.5f), B(1.0f), B(1.0f), "2 - 1 and (3 - 1) / 2"},
      {B(kP), B(kP), B(1.0f - std::ldexp(1.0f, -11) - std::ldexp(1.0f, -24)),
       B(1.0f - std::ldexp(1.0f, -12)),
       "fused: 2 - kP^2 keeps its 2^-24 (a rounded product would give 1 - 2^-11)"},
      {0x7f800000, 0x00000000, B(2.0f), B(1.5f), "inf * 0"},
      {0x80000000, 0xff800000, B(2.0f), B(1.5f), "-0 * -inf"},
      {0x7f800000, B(2.0f), 0xff800000, 0xff800000, "-(inf * 2)"},
      {0xff800000, B(2.0f), 0x7f800000, 0x7f800000, "-(-inf * 2)"},
      {0x7f7fffff, 0x7f7fffff, 0xff800000, 0xff800000, "overflow"},
      {0x7fc00000, B(1.0f), 0xffc00000, 0xffc00000,
       "the first operand is negated before NaN handling"},
      {B(1.0f), 0x7f800001, 0x7fc00001, 0x7fc00001, "signalling NaN in the second operand"},
      {0x7fc00000, 0x7f800001, 0x7fc00001, 0x7fc00001, "a signalling NaN wins over a quiet one"},
  };
  for (const Case& c : cases) {
    // The model is checked against the constants first, as the sweep below trusts it for the
    // expected values.
    EXPECT_EQ(arm::FPRecipStepFused(c.a, c.b), c.recps) << "model: " << c.why;
    EXPECT_EQ(arm::FPRSqrtStepFused(c.a, c.b), c.rsqrts) << "model: " << c.why;
    EXPECT_EQ(B(kaz_frecps_f32(F(c.a), F(c.b))), c.recps) << c.why;
    EXPECT_EQ(B(kaz_frsqrts_f32(F(c.a), F(c.b))), c.rsqrts) << c.why;
    uint32_t r[4];
    // A lane of zeros sits next to the special cases, so a fix-up for infinity times zero or for
    // NaNs meets ordinary input in the same vector.
    Lanes(kaz_vrecpsq_f32(Vec4(c.a, 0, c.a, c.a), Vec4(c.b, 0, c.b, c.b)), r);
    EXPECT_EQ(r[2], c.recps) << c.why;
    Lanes(kaz_vrsqrtsq_f32(Vec4(0, c.a, c.a, c.a), Vec4(0, c.b, c.b, c.b)), r);
    EXPECT_EQ(r[1], c.rsqrts) << c.why;
  }
}

// Runs the fused forms over all pairs of edge and mixed values. The edges bring in the special
// cases and the mixed values bring in sums where product and addend overlap and rounding is
// decided by the low bits.
TEST(SimdFused, StepsAndMultiplyAddMatchPseudocode) {
  std::vector<uint32_t> v = FloatEdges();
  for (uint32_t x : MixedFloats(40)) v.push_back(x);
  const int n = static_cast<int>(v.size());
  Mismatches m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint32_t a[4], b[4], c[4];
      for (int k = 0; k < 4; ++k) {
        a[k] = v[(i + k) % n];
        b[k] = v[(j + 3 * k) % n];
        // The third operand follows from both loop indices with another stride, so it varies
        // without a third loop, which would multiply the run time by the number of values.
        c[k] = v[(i * 7 + j + 5 * k) % n];
      }
      float32x4_t va = Vec4(a), vb = Vec4(b), vc = Vec4(c);
      uint32_t rp[4], rs[4], fa[4], fs[4], fn[4], d[4];
      Lanes(kaz_vrecpsq_f32(va, vb), rp);
      Lanes(kaz_vrsqrtsq_f32(va, vb), rs);
      // The first argument is the addend: the result is va + vb * vc, which matches the argument
      // order of FPMulAdd.
      Lanes(kaz_vfmaq_f32(va, vb, vc), fa);
      Lanes(kaz_vfmsq_f32(va, vb, vc), fs);
      // Multiplies all lanes by lane 0 of vc, given as a scalar, so the model below uses c[0].
      Lanes(kaz_vfmaq_n_f32(va, vb, F(c[0])), fn);
      for (int k = 0; k < 4; ++k) {
        m.Check("vrecpsq_f32", {a[k], b[k]}, rp[k], arm::FPRecipStepFused(a[k], b[k]));
        m.Check("vrsqrtsq_f32", {a[k], b[k]}, rs[k], arm::FPRSqrtStepFused(a[k], b[k]));
        m.Check("vfmaq_f32", {a[k], b[k], c[k]}, fa[k], arm::FPMulAdd(a[k], b[k], c[k]));
        // The subtraction is modelled by negating the first factor, not the product. For finite
        // values that is the same, but a NaN in b comes out with its sign flipped.
        m.Check("vfmsq_f32", {a[k], b[k], c[k]}, fs[k], arm::FPMulAdd(a[k], arm::Neg(b[k]), c[k]));
        m.Check("vfmaq_n_f32", {a[k], b[k], c[k]}, fn[k], arm::FPMulAdd(a[k], b[k], c[0]));
      }
      // The low halves go to d[0..1] and the high halves to d[2..3], so an index into d matches
      // the same index in a and b.
      Lanes(kaz_vrecps_f32(vget_low_f32(va), vget_low_f32(vb)), d);
      Lanes(kaz_vrsqrts_f32(vget_high_f32(va), vget_high_f32(vb)), d + 2);
      m.Check("vrecps_f32", {a[1], b[1]}, d[1], arm::FPRecipStepFused(a[1], b[1]));
      m.Check("vrsqrts_f32", {a[2], b[2]}, d[2], arm::FPRSqrtStepFused(a[2], b[2]));
      // d is overwritten here, so the two step checks above have to come first.
      Lanes(kaz_vfma_f32(vget_low_f32(va), vget_low_f32(vb), vget_low_f32(vc)), d);
      Lanes(kaz_vfms_f32(vget_high_f32(va), vget_high_f32(vb), vget_high_f32(vc)), d + 2);
      m.Check("vfma_f32", {a[0], b[0], c[0]}, d[0], arm::FPMulAdd(a[0], b[0], c[0]));
      m.Check("vfms_f32", {a[3], b[3], c[3]}, d[3], arm::FPMulAdd(a[3], arm::Neg(b[3]), c[3]));
      m.Check("frecps", {a[2], b[2]}, B(kaz_frecps_f32(F(a[2]), F(b[2]))),
              arm::FPRecipStepFused(a[2], b[2]));
      m.Check("frsqrts", {a[3], b[3]}, B(kaz_frsqrts_f32(F(a[3]), F(b[3]))),
              arm::FPRSqrtStepFused(a[3], b[3]));
    }
  }
}

TEST(SimdFused, MultiplyAddRoundsOnce) {
  const float p = 1.0f + std::ldexp(1.0f, -12);
  // -1 + p * p = 2^-11 + 2^-24 exactly; a rounded product first would give 2^-11.
  float32x4_t r = kaz_vfmaq_f32(vdupq_n_f32(-1.0f), vdupq_n_f32(p), vdupq_n_f32(p));
  EXPECT_EQ(vgetq_lane_f32(r, 0), std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
  // 1 - p * p is the negated value of the case above, and again the 2^-24 survives just when the
  // product is not rounded first.
  r = kaz_vfmsq_f32(vdupq_n_f32(1.0f), vdupq_n_f32(p), vdupq_n_f32(p));
  EXPECT_EQ(vgetq_lane_f32(r, 3), -(std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24)));
  // A quiet NaN accumulator with inf * 0 gives the default NaN, not the accumulator.
  uint32_t lanes[4];
  // Lane 0 is NaN + inf * 0 and lane 1 is NaN + 1 * 1. The second keeps its payload, which shows
  // that the default NaN comes from the invalid product and not from the NaN accumulator as such.
  Lanes(kaz_vfmaq_f32(Vec4(0x7fc12345, 0x7fc12345, 0, 0), Vec4(0x7f800000, B(1.0f), 0, 0),
                      Vec4(0, B(1.0f), 0, 0)),
        lanes);
  EXPECT_EQ(lanes[0], 0x7fc00000u);
  EXPECT_EQ(lanes[1], 0x7fc12345u);
}

// ---------------------------------------------------------------------------------------------
// Float to integer.

TEST(SimdConvert, ClassicPoints) {
  // 2^31 is one more than INT32_MAX, so it saturates. A plain x86 conversion would give INT32_MIN
  // here.
  EXPECT_EQ(kaz_fcvtzs_s32(2147483648.0f), INT32_MAX);
  EXPECT_EQ(kaz_fcvtzs_s32(-3e9f), INT32_MIN);
  EXPECT_EQ(kaz_fcvtzs_s32(-2.9f), -2);
  EXPECT_EQ(kaz_fcvtzs_s32(std::numeric_limits<float>::quiet_NaN()), 0);
  // 2^32 - 256 is the largest float below 2^32; the next one up, 2^32 itself, saturates on the
  // line below.
  EXPECT_EQ(kaz_fcvtzu_u32(4294967040.0f), 4294967040u);
  EXPECT_EQ(kaz_fcvtzu_u32(4294967296.0f), UINT32_MAX);
  // Truncation takes -0.9 to zero, while -inf is clamped to zero; both end in the same value.
  EXPECT_EQ(kaz_fcvtzu_u32(-0.9f), 0u);
  EXPECT_EQ(kaz_fcvtzu_u32(-INFINITY), 0u);
  EXPECT_EQ(kaz_fcvtzu_u32(std::numeric_limits<float>::quiet_NaN()), 0u);
  // The tie forms differ on 2.5: to even gives 2, away from zero gives 3. For -3.5 the even
  // neighbour is -4.
  EXPECT_EQ(kaz_fcvtns_s32(2.5f), 2);
  EXPECT_EQ(kaz_fcvtns_s32(-3.5f), -4);
  EXPECT_EQ(kaz_fcvtas_s32(2.5f), 3);
  EXPECT_EQ(kaz_fcvtas_s32(-2.5f), -3);
  // 3e9 is above INT32_MAX but fits in 32 unsigned bits, so a helper built on a signed conversion
  // has to treat it specially.
  EXPECT_EQ(vgetq_lane_u32(kaz_vcvtq_u32_f32(vdupq_n_f32(3e9f)), 2), 3000000000u);
  EXPECT_EQ(vget_lane_s32(kaz_vcvt_s32_f32(vdup_n_f32(INFINITY)), 1), INT32_MAX);
}

TEST(SimdConvert, AllRoundingsMatchPseudocode) {
  std::vector<uint32_t> v = FloatEdges();
  // Ties of both signs and near misses. 0.49999997 is the float just below one half: adding 0.5
  // and taking the floor would round the sum up to 1 and give the wrong answer. 8388607.5 is the
  // largest float with a fraction, and 2147483520 the largest below 2^31.
  for (float f : {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 0.49999997f, -0.49999997f, 8388607.5f,
                  -8388607.5f, 4294967040.0f, 2147483520.0f, -2147483520.0f, 0.75f, -0.75f})
    v.push_back(B(f));
  while (v.size() % 4 != 0) v.push_back(0);
  using arm::Rounding;
  Mismatches m;
  for (size_t i = 0; i < v.size(); i += 4) {
    // Each group of four is tested in all rotations, so every value reaches lane 0, where the
    // scalar forms below read it, and passes through the other lanes too.
    for (size_t rot = 0; rot < 4; ++rot) {
      uint32_t x[4];
      for (size_t k = 0; k < 4; ++k) x[k] = v[i + (k + rot) % 4];
      float32x4_t a = Vec4(x);
      int32_t s[6][4];
      uint32_t u[6][4];
      vst1q_s32(s[0], kaz_vcvtq_s32_f32(a));
      vst1q_s32(s[1], kaz_vcvtnq_s32_f32(a));
      vst1q_s32(s[2], kaz_vcvtaq_s32_f32(a));
      vst1q_s32(s[3], kaz_vcvtmq_s32_f32(a));
      vst1q_s32(s[4], kaz_vcvtpq_s32_f32(a));
      // Row 5 is put together from the two-lane form, called once for each half, so it can be
      // checked like a four-lane result.
      vst1_s32(s[5], kaz_vcvt_s32_f32(vget_low_f32(a)));
      vst1_s32(s[5] + 2, kaz_vcvt_s32_f32(vget_high_f32(a)));
      vst1q_u32(u[0], kaz_vcvtq_u32_f32(a));
      vst1q_u32(u[1], kaz_vcvtnq_u32_f32(a));
      vst1q_u32(u[2], kaz_vcvtaq_u32_f32(a));
      vst1q_u32(u[3], kaz_vcvtmq_u32_f32(a));
      vst1q_u32(u[4], kaz_vcvtpq_u32_f32(a));
      vst1_u32(u[5], kaz_vcvt_u32_f32(vget_low_f32(a)));
      vst1_u32(u[5] + 2, kaz_vcvt_u32_f32(vget_high_f32(a)));
      // The rows of s and u, the modes and the two name lists are matched by index, so their order
      // has to stay the same: zero, ties to even, ties away, down, up, zero.
      const Rounding modes[6] = {Rounding::kZero,   Rounding::kTieEven, Rounding::kTieAway,
                                 Rounding::kNegInf, Rounding::kPosInf,  Rounding::kZero};
      const char* s_names[6] = {"vcvtq_s32",  "vcvtnq_s32", "vcvtaq_s32",
                                "vcvtmq_s32", "vcvtpq_s32", "vcvt_s32"};
      const char* u_names[6] = {"vcvtq_u32",  "vcvtnq_u32", "vcvtaq_u32",
                                "vcvtmq_u32", "vcvtpq_u32", "vcvt_u32"};
      for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
          // The signed model value may be negative, so it is cut to 32 bits like the result;
          // otherwise its sign extension would not match.
          m.Check(s_names[f], {x[k]}, static_cast<uint32_t>(s[f][k]),
                  static_cast<uint32_t>(arm::FPToFixed(x[k], false, modes[f])));
          m.Check(u_names[f], {x[k]}, u[f][k],
                  static_cast<uint32_t>(arm::FPToFixed(x[k], true, modes[f])));
        }
      }
      m.Check("fcvtzs", {x[0]}, static_cast<uint32_t>(kaz_fcvtzs_s32(F(x[0]))),
              static_cast<uint32_t>(arm::FPToFixed(x[0], false, Rounding::kZero)));
      m.Check("fcvtzu", {x[0]}, kaz_fcvtzu_u32(F(x[0])),
              static_cast<uint32_t>(arm::FPToFixed(x[0], true, Rounding::kZero)));
      m.Check("fcvtns", {x[0]}, static_cast<uint32_t>(kaz_fcvtns_s32(F(x[0]))),
              static_cast<uint32_t>(arm::FPToFixed(x[0], false, Rounding::kTieEven)));
      m.Check("fcvtas", {x[0]}, static_cast<uint32_t>(kaz_fcvtas_s32(F(x[0]))),
              static_cast<uint32_t>(arm::FPToFixed(x[0], false, Rounding::kTieAway)));
    }
  }
}

TEST(SimdConvert, RoundToIntegralTiesAway) {
  // The result stays a float here, so the sign of zero and the NaN payload matter, which the
  // integer conversions above lose.
  const uint32_t in[] = {B(0.5f),    B(-0.5f),       B(1.5f),       B(-2.5f),
                         B(-0.3f),   B(0.49999997f), B(8388607.5f), 0x7f800000,
                         0xff800000, 0x7f800001,     0x7fc12345,    0x80000000};
  // -0.3 rounds to -0 and not +0, 0.49999997 to +0, and 8388607.5 away from zero to 2^23.
  // Infinities and the quiet NaN pass through, and the signalling NaN is quietened.
  const uint32_t want[] = {B(1.0f),    B(-1.0f),   B(2.0f),       B(-3.0f),
                           0x80000000, 0,          B(8388608.0f), 0x7f800000,
                           0xff800000, 0x7fc00001, 0x7fc12345,    0x80000000};
  // Takes the twelve inputs in groups of four; in and want are parallel, so the same index is used
  // for both.
  for (int i = 0; i < 12; i += 4) {
    uint32_t r[4];
    Lanes(kaz_vrndaq_f32(Vec4(&in[i])), r);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], want[i + k]) << Hex(in[i + k]);
  }
}

// ---------------------------------------------------------------------------------------------
// Minimum and maximum.

TEST(SimdMinMax, ClassicPoints) {
  const float qnan = F(0x7fc00000);
  EXPECT_EQ(B(kaz_fmin_f32(qnan, 1.0f)), 0x7fc00000u);  // FMIN propagates
  EXPECT_EQ(B(kaz_fmin_f32(1.0f, qnan)), 0x7fc00000u);
  EXPECT_EQ(B(kaz_fminnm_f32(qnan, 1.0f)), B(1.0f));  // FMINNM returns the number
  // The hard case for replacing a quiet NaN by -inf: the other operand is -inf as well, and the
  // answer must be that number and not a NaN.
  EXPECT_EQ(B(kaz_fmaxnm_f32(-INFINITY, qnan)), B(-INFINITY));
  EXPECT_EQ(B(kaz_fminnm_f32(F(0x7f800001), 1.0f)), 0x7fc00001u);  // a signalling NaN still wins
  EXPECT_EQ(B(kaz_fmin_f32(0.0f, -0.0f)), 0x80000000u);
  EXPECT_EQ(B(kaz_fmax_f32(-0.0f, 0.0f)), 0x00000000u);
  EXPECT_EQ(B(kaz_fminnm_f32(0.0f, -0.0f)), 0x80000000u);
  EXPECT_EQ(B(kaz_fmaxnm_f32(-0.0f, 0.0f)), 0x00000000u);
  // A quiet NaN in any lane reaches the result, here past an infinity that would otherwise be the
  // maximum.
  EXPECT_EQ(B(kaz_vmaxvq_f32(Vec4(B(1.0f), B(INFINITY), 0x7fc00000, B(2.0f)))), 0x7fc00000u);
  // -0 counts as less than +0, although a float comparison calls them equal.
  EXPECT_EQ(B(kaz_vminvq_f32(Vec4(B(0.0f), B(1.0f), 0x80000000, B(2.0f)))), 0x80000000u);
}

// Checks the minimum and maximum forms on all pairs of edge values. Ordinary comparisons get zeros
// of opposite sign and NaNs wrong, so those pairs are the ones that matter most.
TEST(SimdMinMax, AllFormsOverEdgePairs) {
  const std::vector<uint32_t> v = FloatEdges();
  const int n = static_cast<int>(v.size());
  Mismatches m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      uint32_t a[4], b[4];
      for (int k = 0; k < 4; ++k) {
        a[k] = v[(i + k) % n];
        b[k] = v[(j + 3 * k) % n];
      }
      float32x4_t va = Vec4(a), vb = Vec4(b);
      uint32_t r[8][4];
      Lanes(kaz_vminq_f32(va, vb), r[0]);
      Lanes(kaz_vmaxq_f32(va, vb), r[1]);
      Lanes(kaz_vminnmq_f32(va, vb), r[2]);
      Lanes(kaz_vmaxnmq_f32(va, vb), r[3]);
      // Rows 4 and 5 each hold two operations: a minimum of the low halves in entries 0 and 1, and
      // a maximum of the high halves in entries 2 and 3.
      Lanes(kaz_vmin_f32(vget_low_f32(va), vget_low_f32(vb)), r[4]);
      Lanes(kaz_vmax_f32(vget_high_f32(va), vget_high_f32(vb)), r[4] + 2);
      Lanes(kaz_vminnm_f32(vget_low_f32(va), vget_low_f32(vb)), r[5]);
      Lanes(kaz_vmaxnm_f32(vget_high_f32(va), vget_high_f32(vb)), r[5] + 2);
      Lanes(kaz_vpminq_f32(va, vb), r[6]);
      Lanes(kaz_vpmaxq_f32(va, vb), r[7]);
      for (int k = 0; k < 4; ++k) {
        m.Check("vminq_f32", {a[k], b[k]}, r[0][k], arm::FPMin(a[k], b[k]));
        m.Check("vmaxq_f32", {a[k], b[k]}, r[1][k], arm::FPMax(a[k], b[k]));
        m.Check("vminnmq_f32", {a[k], b[k]}, r[2][k], arm::FPMinNum(a[k], b[k]));
        m.Check("vmaxnmq_f32", {a[k], b[k]}, r[3][k], arm::FPMaxNum(a[k], b[k]));
      }
      m.Check("vmin_f32", {a[1], b[1]}, r[4][1], arm::FPMin(a[1], b[1]));
      m.Check("vmax_f32", {a[2], b[2]}, r[4][2], arm::FPMax(a[2], b[2]));
      m.Check("vminnm_f32", {a[0], b[0]}, r[5][0], arm::FPMinNum(a[0], b[0]));
      m.Check("vmaxnm_f32", {a[3], b[3]}, r[5][3], arm::FPMaxNum(a[3], b[3]));
      // The pairwise forms treat the two inputs as one row of eight lanes and combine neighbours,
      // so results 0 and 1 come from a and results 2 and 3 from b.
      const uint32_t cat[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
      for (int k = 0; k < 4; ++k) {
        m.Check("vpminq_f32", {cat[2 * k], cat[2 * k + 1]}, r[6][k],
                arm::FPMin(cat[2 * k], cat[2 * k + 1]));
        m.Check("vpmaxq_f32", {cat[2 * k], cat[2 * k + 1]}, r[7][k],
                arm::FPMax(cat[2 * k], cat[2 * k + 1]));
      }
      uint32_t p[2];
      // In the two-lane form, result 0 comes entirely from the first vector and result 1 from the
      // second.
      Lanes(kaz_vpmin_f32(vget_low_f32(va), vget_low_f32(vb)), p);
      m.Check("vpmin_f32", {a[0], a[1]}, p[0], arm::FPMin(a[0], a[1]));
      m.Check("vpmin_f32", {b[0], b[1]}, p[1], arm::FPMin(b[0], b[1]));
      Lanes(kaz_vpmax_f32(vget_low_f32(va), vget_low_f32(vb)), p);
      m.Check("vpmax_f32", {a[0], a[1]}, p[0], arm::FPMax(a[0], a[1]));
      m.Check("vpmax_f32", {b[0], b[1]}, p[1], arm::FPMax(b[0], b[1]));
      m.Check("fmin", {a[0], b[0]}, B(kaz_fmin_f32(F(a[0]), F(b[0]))), arm::FPMin(a[0], b[0]));
      m.Check("fmax", {a[0], b[0]}, B(kaz_fmax_f32(F(a[0]), F(b[0]))), arm::FPMax(a[0], b[0]));
      m.Check("fminnm", {a[0], b[0]}, B(kaz_fminnm_f32(F(a[0]), F(b[0]))),
              arm::FPMinNum(a[0], b[0]));
      m.Check("fmaxnm", {a[0], b[0]}, B(kaz_fmaxnm_f32(F(a[0]), F(b[0]))),
              arm::FPMaxNum(a[0], b[0]));
      // Across: the halves first, then the two results.
      m.Check("vminvq_f32", {a[0], a[1], a[2], a[3]}, B(kaz_vminvq_f32(va)),
              arm::FPMin(arm::FPMin(a[0], a[1]), arm::FPMin(a[2], a[3])));
      // The nesting shows in the result. With a quiet NaN in lane 0 and a signalling one in lane
      // 2, the halves quieten the latter first, so lane 0 wins; going left to right, the
      // signalling NaN would win.
      m.Check("vmaxvq_f32", {a[0], a[1], a[2], a[3]}, B(kaz_vmaxvq_f32(va)),
              arm::FPMax(arm::FPMax(a[0], a[1]), arm::FPMax(a[2], a[3])));
      m.Check("vminv_f32", {b[0], b[1]}, B(kaz_vminv_f32(vget_low_f32(vb))),
              arm::FPMin(b[0], b[1]));
      m.Check("vmaxv_f32", {b[0], b[1]}, B(kaz_vmaxv_f32(vget_low_f32(vb))),
              arm::FPMax(b[0], b[1]));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Other float arithmetic.

TEST(SimdFloat, AddAcrossIsPairwise) {
  // (2^24 + 1) + (1 - 2^24) = 2^24 + (1 - 2^24) = 1; left to right it would be 0.
  EXPECT_EQ(kaz_vaddvq_f32(Vec4(B(16777216.0f), B(1.0f), B(1.0f), B(-16777216.0f))), 1.0f);
  // The first pair is inf + -inf, and its default NaN, with a clear sign, must survive the second
  // addition.
  EXPECT_EQ(B(kaz_vaddvq_f32(Vec4(0x7f800000, 0xff800000, 0, 0))), 0x7fc00000u);
  const std::vector<uint32_t> v = FloatEdges();
  const int n = static_cast<int>(v.size());
  Mismatches m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Lanes 0 and 1 go through all pairs, and the other two follow from i and j, so the outer
      // addition meets varied operands without further loops.
      uint32_t a[4] = {v[i], v[j], v[(i + j) % n], v[(i * 3 + j) % n]};
      m.Check("vaddvq_f32", {a[0], a[1], a[2], a[3]}, B(kaz_vaddvq_f32(Vec4(a))),
              arm::FPAdd(arm::FPAdd(a[0], a[1]), arm::FPAdd(a[2], a[3])));
    }
  }
}

TEST(SimdFloat, AbsoluteDifferenceClearsTheSign) {
  uint32_t r[2];
  // Lane 0 has a difference of zeros and lane 1 a negative difference, 1 - 3, whose sign has to be
  // dropped.
  Lanes(kaz_vabd_f32(Vec2(0x80000000, B(1.0f)), Vec2(0x00000000, B(3.0f))), r);
  EXPECT_EQ(r[0], 0x00000000u);  // |-0 - +0| is +0
  EXPECT_EQ(r[1], B(2.0f));
  Lanes(kaz_vabd_f32(Vec2(0xffc00001, 0x7f800000), Vec2(B(1.0f), 0x7f800000)), r);
  EXPECT_EQ(r[0], 0x7fc00001u);  // the NaN loses its sign too
  EXPECT_EQ(r[1], 0x7fc00000u);  // inf - inf
  const std::vector<uint32_t> v = FloatEdges();
  Mismatches m;
  for (uint32_t a : v) {
    for (uint32_t b : v) {
      // Both orders are calculated in one call. They can differ when both operands are NaNs,
      // because the first operand has priority.
      Lanes(kaz_vabd_f32(Vec2(a, b), Vec2(b, a)), r);
      // The sign is cleared after the subtraction, on the bits, so it also goes from a NaN result.
      m.Check("vabd_f32", {a, b}, r[0], arm::FPSub(a, b) & 0x7fffffffu);
      m.Check("vabd_f32", {b, a}, r[1], arm::FPSub(b, a) & 0x7fffffffu);
    }
  }
}

}  // namespace
