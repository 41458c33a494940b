// requant_test.cpp: the requantisation arithmetic: the Q31 multiplier's worked values and its
// refusals, the rounding shifts and the affine triple against real-number references, and
// every vector form against its scalar form on the INT32 corners and around powers of two.
#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <string>
#include <vector>

#include "impl_qopt/qopt_requant.h"
#include "tests/impl_qopt/qopt_test_util.h"
#include "tests/util/log_capture.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt_common.h"

using qopttest::Rng;

namespace {

// Values around every power of two and the int32 ends: where rounding and saturation differ.
std::vector<int32_t> EdgeValues() {
  std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, INT32_MIN + 2, -3,       -2, -1, 0, 1, 2,
                            3,         INT32_MAX - 2, INT32_MAX - 1, INT32_MAX};
  // Neighbours within two of each power expose off-by-one rounding. Small powers overlap (2 - 2
  // and 4 - 4 are both 0), and the duplicates do no harm.
  for (int k = 1; k < 31; ++k)
    for (int d = -2; d <= 2; ++d) {
      // The sum is formed in 64 bits and then cast; the largest magnitude, 2^30 + 2, still fits
      // int32.
      v.push_back(static_cast<int32_t>((int64_t{1} << k) + d));
      v.push_back(static_cast<int32_t>(-(int64_t{1} << k) + d));
    }
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  // The fixed part has 13 + 300 values, so with these 400 the list has 713, and three zeros bring
  // it to 716. The vector tests load four values at &v[i], so a size that is not a multiple of
  // four would read past the end.
  for (int i = 0; i < 400; ++i) v.push_back(any(Rng()));
  while (v.size() % 4) v.push_back(0);
  return v;
}

// Valid multipliers: the ends of [2^30, 2^31 - 1] and random ones between.
std::vector<int32_t> Multipliers() {
  // 3 << 29 is 0.75 * 2^31, a plain value between the two ends.
  std::vector<int32_t> q = {1 << 30, (1 << 30) + 1, 3 << 29, INT32_MAX - 1, INT32_MAX};
  std::uniform_int_distribution<int32_t> d(1 << 30, INT32_MAX);
  for (int i = 0; i < 12; ++i) q.push_back(d(Rng()));
  return q;
}

// Stores the whole vector first because the NEON lane intrinsics take only a constant index, while
// the callers loop over i.
int32_t Lane(int32x4_t v, int i) {
  int32_t a[4];
  vst1q_s32(a, v);
  return a[i];
}

}  // namespace

TEST(gemm_quantize_multiplier_smaller_than_one, WorkedValues) {
  // Each row satisfies r = q / 2^31 * 2^-s with q / 2^31 in [0.5, 1). For 0.25 that is 0.5 * 2^-1,
  // so q is 2^30 and s is 1; for 2^-32 it is 0.5 * 2^-31, so s reaches 31.
  struct Case {
    float r;
    int32_t q, s;
  };
  const Case cases[] = {
      {0.5f, 1 << 30, 0},      {0.25f, 1 << 30, 1},
      {0.75f, 3 << 29, 0},     {1.0f - 0x1p-24f, INT32_MAX - 127, 0},  // 2^31 - 2^7
      {0x1p-32f, 1 << 30, 31},  // the smallest with a shift inside the word
  };
  for (const Case& c : cases) {
    kaztest::LogCapture cap;
    // No row expects -1, so an output the call leaves unwritten fails the comparison.
    int32_t q = -1, s = -1;
    EXPECT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, c.r), 0) << c.r;
    EXPECT_EQ(q, c.q) << c.r;
    EXPECT_EQ(s, c.s) << c.r;
    EXPECT_TRUE(znrttest::Messages(cap).empty()) << c.r;
  }
}

TEST(gemm_quantize_multiplier_smaller_than_one, EveryMultiplierInRangeIsCloseToR) {
  // Drawing the exponent rather than r itself spreads the cases evenly over the shifts; uniform
  // values of r would nearly all need a shift of only a few bits.
  std::uniform_real_distribution<float> e(-31.0f, 0.0f);
  for (int i = 0; i < 2000; ++i) {
    // exp2f of an exponent just below 0 can round to 1.0f, which is refused, so r is capped at the
    // largest float below 1.
    const float r = std::min(exp2f(e(Rng())), 1.0f - 0x1p-24f);
    int32_t q, s;
    ASSERT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, r), 0);
    ASSERT_GE(q, 1 << 30);
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 31);
    // q / 2^31 is r's mantissa rounded to 31 bits: relative error at most 2^-31.
    const double back = ldexp(static_cast<double>(q), -31 - s);
    EXPECT_LE(fabs(back - r) / r, 0x1p-31) << r;
  }
}

TEST(gemm_quantize_multiplier_smaller_than_one, OutsideTheOpenIntervalIsRefused) {
  znrttest::VerboseLog verbose;
  {
    kaztest::LogCapture cap;
    int32_t q, s;
    // A refusal still writes its outputs: 2^30 with shift -1 stands for 0.5 * 2, which is 1.0
    // again. The shift is what makes it unusable as a right shift.
    EXPECT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, 1.0f), ZNRT_E_INVALID_ARG);
    EXPECT_EQ(q, 1 << 30);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(znrttest::Messages(cap),
              (std::vector<std::string>{"real_multiplier = 1.000000, >= 1", "s = -1, < 0"}));
  }
  {
    kaztest::LogCapture cap;
    int32_t q, s;
    // 1.5 * 2^31 is 3221225472, which does not fit int32. The outputs are not compared here, only
    // the messages and their order.
    EXPECT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, 1.5f), ZNRT_E_INVALID_ARG);
    EXPECT_EQ(znrttest::Messages(cap),
              (std::vector<std::string>{"real_multiplier = 1.500000, >= 1",
                                        "q = 3221225472, > 2147483648",
                                        "q = 3221225472, > max 2147483647"}));
  }
  // Zero, negative and NaN multipliers once looped for ever doubling r.
  for (float r : {0.0f, -0.25f, std::numeric_limits<float>::quiet_NaN()}) {
    kaztest::LogCapture cap;
    // Starting from 7 shows that the refusal itself writes the zeros.
    int32_t q = 7, s = 7;
    EXPECT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, r), ZNRT_E_INVALID_ARG);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(s, 0);
    // A fatal check, because the next line indexes the first message.
    ASSERT_EQ(znrttest::Messages(cap).size(), 1u);
    EXPECT_NE(znrttest::Messages(cap)[0].find(", <= 0"), std::string::npos);
  }
  // Below 2^-32 every accumulator scales to 0: a zero multiplier says so within the word.
  int32_t q = 7, s = 7;
  // 1e-12 is about 0.55 * 2^-39, so it would need a shift of 39, past the 31 a 32-bit word allows.
  // The call still succeeds.
  EXPECT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, 1e-12f), 0);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(s, 0);
}

TEST(qopt_rshift, WorkedValuesOfBothForms) {
  struct Case {
    // The two expected results differ only on negative ties: -3 >> 1 is -1.5, which gives -2 when
    // rounded away from zero and -1 when rounded up.
    int32_t h, s, away, up;
  };
  const Case cases[] = {
      {3, 1, 2, 2},  {-3, 1, -2, -1}, {-1, 1, -1, 0},          {-2, 2, -1, 0},
      {-1, 2, 0, 0}, {5, 0, 5, 5},    {INT32_MIN, 31, -1, -1}, {INT32_MAX, 1, 1 << 30, 1 << 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qopt_rshift_away(c.h, c.s), c.away) << c.h << " >> " << c.s;
    EXPECT_EQ(qopt_rshift_up(c.h, c.s), c.up) << c.h << " >> " << c.s;
  }
}

TEST(qopt_rshift, AgreesWithRealDivision) {
  for (int32_t h : EdgeValues())
    for (int32_t s = 0; s < 32; ++s) {
      const long double x = ldexpl(static_cast<long double>(h), -s);
      // Negative values are mirrored so that ties leave zero on both sides: -1.5 becomes
      // -floor(1.5 + 0.5) = -2, whereas floor(-1.5 + 0.5) in the upward form gives -1.
      const long double away = x < 0 ? -floorl(-x + 0.5L) : floorl(x + 0.5L);
      ASSERT_EQ(qopt_rshift_away(h, s), static_cast<int32_t>(away)) << h << " >> " << s;
      ASSERT_EQ(qopt_rshift_up(h, s), static_cast<int32_t>(floorl(x + 0.5L))) << h << " >> " << s;
    }
}

TEST(qopt_high_mul, AgreesWithRealProduct) {
  for (int32_t q : Multipliers())
    for (int32_t acc : EdgeValues()) {
      // The product can approach 2^62, more than the 53 bits of a double hold, so the reference is
      // taken in long double.
      const long double x = ldexpl(static_cast<long double>(acc) * q, -31);
      ASSERT_EQ(qopt_high_mul(acc, q), static_cast<int32_t>(floorl(x + 0.5L))) << acc << " " << q;
    }
  // 2^62 / 2^31 is 2^31, one above INT32_MAX. INT32_MIN is no valid multiplier, so the loops above
  // never form this pair.
  EXPECT_EQ(qopt_high_mul(INT32_MIN, INT32_MIN), INT32_MAX);  // the one saturating pair
}

TEST(qopt_requantize, WithinOneOfTheRealResult) {
  std::uniform_real_distribution<float> e(-20.0f, -1.0f);
  std::uniform_int_distribution<int32_t> acc(-2000000, 2000000), z(0, 255);
  int in_range = 0;
  for (int i = 0; i < 4000; ++i) {
    const float M = exp2f(e(Rng()));
    int32_t q, s;
    ASSERT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, M), 0);
    const int32_t a = acc(Rng()), zo = z(Rng());
    const int ideal = qopttest::IdealByte(static_cast<double>(a) * M + zo);
    // The two forms may round a negative tie differently, so each is held to within one of the
    // ideal byte instead of to equality with the other.
    for (int32_t got : {qopt_requantize_away(a, q, s, zo), qopt_requantize_up(a, q, s, zo)})
      ASSERT_LE(abs(got - ideal), 1) << a << " * " << M << " + " << zo;
    // Results at 0 or 255 are left out, since clamping could hide a wrong value there.
    in_range += ideal > 0 && ideal < 255;
  }
  EXPECT_GT(in_range, 400);  // the cases test rounding, not only the clamp
}

TEST(qopt_requantize_v, EveryVectorFormEqualsItsScalarForm) {
  const std::vector<int32_t> v = EdgeValues();
  for (int32_t q : Multipliers())
    for (size_t i = 0; i < v.size(); i += 4) {
      const int32x4_t a = vld1q_s32(&v[i]);
      const int32x4_t h = qopt_high_mul_v(a, q);
      for (int l = 0; l < 4; ++l) ASSERT_EQ(Lane(h, l), qopt_high_mul(v[i + l], q));
    }
  {
    // Multipliers() holds no negative value, so the saturating pair needs its own check in the
    // vector form too.
    const int32x4_t m = qopt_high_mul_v(vdupq_n_s32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(Lane(m, 0), INT32_MAX);
  }
  for (size_t i = 0; i < v.size(); i += 4) {
    const int32x4_t a = vld1q_s32(&v[i]);
    for (int32_t s = 0; s < 32; ++s) {
      const int32x4_t away = qopt_rshift_away_v(a, s), up = qopt_rshift_up_v(a, s);
      for (int l = 0; l < 4; ++l) {
        ASSERT_EQ(Lane(away, l), qopt_rshift_away(v[i + l], s)) << v[i + l] << " >> " << s;
        ASSERT_EQ(Lane(up, l), qopt_rshift_up(v[i + l], s)) << v[i + l] << " >> " << s;
      }
    }
    for (int32_t z : {0, 1, 128, 255, -7, 300}) {
      uint8_t out[16];
      // All four inputs are the same vector, so output lane l comes from v[i + l % 4]. This cannot
      // show inputs taken in the wrong order; the next test can.
      vst1q_u8(out, qopt_add_narrow_v(a, a, a, a, z));
      uint8_t out8[8];
      vst1_u8(out8, qopt_add_narrow8_v(a, a, z));
      // The sum is widened first because INT32_MAX + 300 would overflow int32.
      for (int l = 0; l < 16; ++l)
        ASSERT_EQ(out[l], qopt_clamp_u8(static_cast<int64_t>(v[i + l % 4]) + z)) << v[i + l % 4];
      for (int l = 0; l < 8; ++l) ASSERT_EQ(out8[l], out[l]);
    }
  }
}

TEST(qopt_requantize_v, NarrowingAddAtTheEdgesOfTheSixteenBitRange) {
  // The zero point added after the narrowing (off Arm, for -32512 <= z <= 32767) and before it
  // (the other zero points): lanes on either side of the int16 range and of 0..255 - z.
  std::vector<int32_t> v = EdgeValues();
  // Lanes within three of each boundary, so a sum or a narrowing that saturates one step early or
  // late shows up.
  for (int32_t c : {-32768, 32767, -255, 0, 255, 32512, -32512})
    for (int32_t d = -3; d <= 3; ++d) v.push_back(c + d);
  while (v.size() % 4) v.push_back(0);
  // The list steps across both limits: -32513 and 32768 lie just outside the range for adding
  // after the narrowing, -32512 and 32767 just inside.
  for (int32_t z : {-32513, -32512, -32511, -256, 32766, 32767, 32768, 65535, INT32_MIN, INT32_MAX})
    for (size_t i = 0; i < v.size(); i += 4) {
      // b swaps the neighbours within each pair, turning lanes 0 1 2 3 into 1 0 3 2, so a and b
      // can be told apart in the output.
      const int32x4_t a = vld1q_s32(&v[i]), b = vrev64q_s32(a);
      uint8_t out[16], out8[8];
      vst1q_u8(out, qopt_add_narrow_v(a, b, b, a, z));
      vst1_u8(out8, qopt_add_narrow8_v(b, a, z));
      // One row per input vector, giving the index each lane was loaded from. Output lane 6 is row
      // 1, column 2, hence v[i + 3].
      const int src[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {1, 0, 3, 2}, {0, 1, 2, 3}};
      for (int l = 0; l < 16; ++l)
        ASSERT_EQ(out[l], qopt_clamp_u8(int64_t{v[i + src[l / 4][l % 4]]} + z))
            << v[i + src[l / 4][l % 4]] << " + " << z;
      // The arguments are b then a here, so the row is 1 - l / 4: lanes 0 to 3 use b's order and
      // lanes 4 to 7 use a's.
      for (int l = 0; l < 8; ++l)
        ASSERT_EQ(out8[l], qopt_clamp_u8(int64_t{v[i + src[1 - l / 4][l % 4]]} + z))
            << v[i + src[1 - l / 4][l % 4]] << " + " << z;
    }
}

TEST(qopt_affine, ReluWorkedExample) {
  // zi 128, si 0.1 -> zo 0, so 0.05: twice the distance above 128.
  const qopt_affine f = qopt_affine_relu(0.1f, 128, 0.05f, 0);
  // These numbers fit (A * q + B) >> k: A is 2 * 2^20, and B is -128 * A plus 524340, just over
  // half a step for rounding. For q = 200 the sum is 151519284, and shifted by 20 it gives 144.
  EXPECT_EQ(f.A, 2097152);
  EXPECT_EQ(f.B, -267911116);
  EXPECT_EQ(f.k, 20);
  EXPECT_EQ(qopt_affine_apply(f, 100), 0);
  EXPECT_EQ(qopt_affine_apply(f, 128), 0);
  EXPECT_EQ(qopt_affine_apply(f, 200), 144);
  EXPECT_EQ(qopt_affine_apply(f, 255), 254);
}

TEST(qopt_affine, EqualQuantisationMapsEveryByteToItself) {
  for (float s : {0.003921569f, 0.02f, 0.5f, 1.0f, 7.0f})
    for (int32_t z : {0, 1, 127, 128, 255}) {
      // The map has no maximum at the zero point of its own: bytes below z come back unchanged as
      // well. The clipping belongs to the qopt_act step.
      const qopt_affine relu = qopt_affine_relu(s, z, s, z);
      // Scale factor 1 and mean 0 reduce the data form to a plain change of quantisation.
      const qopt_affine data = qopt_affine_data(s, z, s, z, 1.0f, 0.0f);
      const qopt_affine plain = qopt_affine_plain(s, z, s, z);
      for (int q = 0; q < 256; ++q) {
        ASSERT_EQ(qopt_affine_apply(relu, q), q) << s << " " << z;
        ASSERT_EQ(qopt_affine_apply(data, q), q) << s << " " << z;
        ASSERT_EQ(qopt_affine_apply(plain, q), q) << s << " " << z;
      }
    }
}

TEST(qopt_affine, WithinOneOfTheRealMap) {
  // The derivation bounds the form by a * 256 + G: layers whose step ratio si * alpha / so stays
  // within [1/4, 2] (the real ones are near 1). A strongly negative offset with a large ratio
  // (zero point above ~200, ratio above ~3) leaves B outside int32 in the rule's own arithmetic.
  std::uniform_real_distribution<float> scale(0.002f, 0.2f), ratio(0.5f, 4.0f), alpha(0.25f, 4.0f),
      mean(-2.0f, 2.0f);
  std::uniform_int_distribution<int32_t> z(0, 255), zin(0, 200);
  int in_range = 0;
  for (int i = 0; i < 300; ++i) {
    const float si = scale(Rng()), a = alpha(Rng()), mu = mean(Rng());
    // Deriving so from si and a keeps the step ratio si * a / so equal to 1 / ratio, between 1/4
    // and 2, however the two are drawn.
    const float so = si * a * ratio(Rng());
    const int32_t zi = zin(Rng()), zo = z(Rng());
    const qopt_affine f = qopt_affine_data(si, zi, so, zo, a, mu);
    ASSERT_GE(f.k, 0);
    ASSERT_LE(f.k, 21);
    for (int q = 0; q < 256; ++q) {
      // The reference dequantises q, subtracts the mean, scales by a and quantises again, in
      // double and with a single final rounding.
      const int ideal =
          qopttest::IdealByte(((q - zi) * static_cast<double>(si) - mu) * a / so + zo);
      ASSERT_LE(abs(qopt_affine_apply(f, q) - ideal), 1)
          << si << " " << zi << " " << so << " " << zo;
      in_range += ideal > 0 && ideal < 255;
    }
  }
  EXPECT_GT(in_range, 3000);
}

TEST(qopt_affine, VectorFormEqualsScalarForm) {
  std::uniform_real_distribution<float> scale(0.001f, 1.0f);
  std::uniform_int_distribution<int32_t> z(0, 255);
  uint8_t bytes[256];
  for (int q = 0; q < 256; ++q) bytes[q] = static_cast<uint8_t>(q);
  for (int i = 0; i < 200; ++i) {
    // The scales are drawn independently, so their ratio can be extreme. That is acceptable
    // because the vector form is compared with the scalar form and not with the real map.
    const qopt_affine f = qopt_affine_relu(scale(Rng()), z(Rng()), scale(Rng()), z(Rng()));
    for (int b = 0; b < 256; b += 16) {
      uint8_t out[16];
      vst1q_u8(out, qopt_affine_apply_v(vld1q_u8(bytes + b), f));
      for (int l = 0; l < 16; ++l) ASSERT_EQ(out[l], qopt_affine_apply(f, b + l));
    }
  }
}

TEST(qopt_act, FusedStepEqualsTheSeparateRelu) {
  struct Case {
    int32_t zA;
    float sA;
    int32_t zB;
    float sB;
  };
  const Case cases[] = {
      {128, 0.1f, 0, 0.05f},    // the ReLU example
      {40, 0.02f, 40, 0.5f},    // equal zero points: only the maximum, whatever the scales
      {0, 0.05f, 0, 0.05f},     // identity above 0
      {200, 0.01f, 3, 0.004f},  // saturates above
  };
  uint8_t bytes[256];
  for (int q = 0; q < 256; ++q) bytes[q] = static_cast<uint8_t>(q);
  for (const Case& c : cases) {
    qopt_act act;
    act.enabled = 1;
    act.in_zp = c.zA, act.in_scale = c.sA, act.out_zp = c.zB, act.out_scale = c.sB;
    // With equal zero points the map is left unset, so the step must give its result without
    // reading it.
    if (c.zA != c.zB) act.map = qopt_affine_relu(c.sA, c.zA, c.sB, c.zB);
    for (int x = 0; x < 256; ++x) {
      // The separate ReLU: the maximum with the input zero point comes first, then the map to the
      // output quantisation. Taken the other way round, the maximum would compare against a zero
      // point of the wrong scale.
      const int32_t relu =
          c.zA == c.zB
              ? std::max(x, c.zA)
              : qopt_affine_apply(qopt_affine_relu(c.sA, c.zA, c.sB, c.zB), std::max(x, c.zA));
      ASSERT_EQ(qopt_act_apply(act, x), relu) << c.zA << " " << x;
    }
    for (int b = 0; b < 256; b += 16) {
      uint8_t out[16];
      vst1q_u8(out, qopt_act_apply_v(vld1q_u8(bytes + b), act));
      for (int l = 0; l < 16; ++l) ASSERT_EQ(out[l], qopt_act_apply(act, b + l));
    }
  }
  // An accumulator that requantises above 255 enters the step as 255.
  qopt_act act;
  act.enabled = 1;
  act.in_zp = 128, act.in_scale = 0.1f, act.out_zp = 0, act.out_scale = 0.05f;
  act.map = qopt_affine_relu(0.1f, 128, 0.05f, 0);
  int32_t q, s;
  ASSERT_EQ(gemm_quantize_multiplier_smaller_than_one(&q, &s, 0.5f), 0);
  // 100000 * 0.5 is 50000, which clamps to 255; the step then gives (255 - 128) * 2 = 254.
  EXPECT_EQ(qopt_act_finish(act, qopt_requantize_away(100000, q, s, 0)), 254);
  // A default-made step is disabled and passes the byte through.
  qopt_act off;
  EXPECT_EQ(qopt_act_finish(off, 77), 77);
}

TEST(qopt_mbit, PreShiftAndResultShift) {
  // V 256.5 halves ten times: P 20; D = round(0.5 * 2^20) = 2^19: Q 18, r 0.5.
  const qopt_mbit m = qopt_mbit_derive(256.5f, 0.5f, false);
  EXPECT_EQ(m.P, 20);
  EXPECT_EQ(m.D, 1 << 19);
  EXPECT_EQ(m.Q, 18);
  EXPECT_EQ(m.r, 0.5f);
  EXPECT_EQ(qopt_mbit_coef(0.5f, m), 1 << 18);
  EXPECT_FALSE(m.count_underflow);
  // Counting from 31 falls below 1 only past 31 halvings; P is 0 either way.
  const qopt_mbit big = qopt_mbit_derive(0x1p40f, 1.0f, true);
  EXPECT_TRUE(big.count_underflow);
  EXPECT_EQ(big.P, 0);
  // 2^40 needs 41 halvings to come down to 0.5, so the count ends at -10 while P stays at 0.
  EXPECT_EQ(big.count, 31 - 41);
  // The same bound with the last argument false does not report the underflow.
  EXPECT_FALSE(qopt_mbit_derive(0x1p40f, 1.0f, false).count_underflow);
  // An infinite bound stops at P 0 instead of halving for ever.
  EXPECT_EQ(qopt_mbit_derive(std::numeric_limits<float>::infinity(), 1.0f, true).P, 0);
}
