// guidedfilter_rows_test.cpp: the guided filters' NEON rows (coefficients, apply, 4x enlargement,
// 16-bit coefficients and apply) bit for bit against their scalar references, and the
// references' arithmetic on worked values: rounding, saturation, NaN and the column grouping.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "src/imgproc/guidedfilter_internal.h"
#include "tests/util/test_data.h"

namespace {

// Means as the window kernels give them: mI = 128 x a mean of samples, mII = 128 x a mean of
// squares, so that var' = mII - mI^2 / 128 is 128 x a variance of 0 .. 16256.
struct Stats8 {
  std::vector<uint16_t> mI, mP;
  std::vector<uint32_t> mII, mIP;
  Stats8(int w, std::mt19937& rng) : mI(w), mP(w), mII(w), mIP(w) {
    std::uniform_int_distribution<int> mean(0, 32640), spread(0, 2000000), cov(-1000000, 1000000);
    for (int x = 0; x < w; ++x) {
      mI[x] = uint16_t(mean(rng));
      mP[x] = uint16_t(mean(rng));
      mII[x] = ((uint32_t{mI[x]} * mI[x] + 64) >> 7) + uint32_t(x % 5 == 0 ? 0 : spread(rng));
      mIP[x] = uint32_t(int64_t((uint32_t{mI[x]} * mP[x] + 64) >> 7) + cov(rng));
    }
  }
};

TEST(kazGuidedCoeffRow, SimdMatchesReferenceInBothForms) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 3, 4, 5, 8, 13, 64}) {
    for (float e128 : {0.0f, 1.0f, 83232.0f}) {
      for (int self : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " e128 " << e128 << " self " << self);
        Stats8 s(w, rng);
        std::vector<int16_t> a1(w), b1(w), a2(w), b2(w);
        kazGuidedCoeffRow(s.mI.data(), s.mII.data(), s.mP.data(), s.mIP.data(), a1.data(),
                          b1.data(), w, e128, self);
        ref::kazGuidedCoeffRow(s.mI.data(), s.mII.data(), s.mP.data(), s.mIP.data(), a2.data(),
                               b2.data(), w, e128, self);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(b1, b2);
        kazGuidedCoeffRowDivide(s.mI.data(), s.mII.data(), s.mP.data(), s.mIP.data(), a1.data(),
                                b1.data(), w, e128, self);
        ref::kazGuidedCoeffRowDivide(s.mI.data(), s.mII.data(), s.mP.data(), s.mIP.data(),
                                     a2.data(), b2.data(), w, e128, self);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(b1, b2);
      }
    }
  }
}

TEST(kazGuidedCoeffRow, WorkedValuesSaturationAndFlatAreas) {
  struct Case {
    uint16_t mI, mP;
    uint32_t mII, mIP;
    float e128;
    int16_t a, b;
  };
  const Case cases[] = {
      // Means 10 and 50 (x 128), mean square 190 and mean product 545: var' = 24320 - 12800 =
      // 11520 (a variance of 90), cov' = 69760 - 64000 = 5760 (45), so a = 0.5 (1024 in Q11)
      // and b = 50 - 0.5 x 10 = 45.
      {1280, 6400, 24320, 69760, 0.0f, 1024, 45},
      // The regulariser halves the slope: den = 11520 + 11520, b = 47.5 rounds up.
      {1280, 6400, 24320, 69760, 11520.0f, 512, 48},
      // A slope above 32767 / 2048 saturates; the offset follows from the unrounded slope and
      // saturates too.
      {12800, 0, 1280000 + 1, 0 + 1000000, 0.0f, 32767, -32768},
      // A flat window without regulariser: 0 / 0, both coefficients 0.
      {12800, 6400, 1280000, 640000, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mI << " " << c.mII << " " << c.mIP << " e " << c.e128);
    int16_t a, b;
    ref::kazGuidedCoeffRow(&c.mI, &c.mII, &c.mP, &c.mIP, &a, &b, 1, c.e128, 0);  // divides
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    // Four equal columns take the reciprocal estimate; two Newton-Raphson steps land within one
    // unit of the quotient.
    const std::vector<uint16_t> mI(4, c.mI), mP(4, c.mP);
    const std::vector<uint32_t> mII(4, c.mII), mIP(4, c.mIP);
    std::vector<int16_t> a4(4), b4(4);
    ref::kazGuidedCoeffRow(mI.data(), mII.data(), mP.data(), mIP.data(), a4.data(), b4.data(), 4,
                           c.e128, 0);
    EXPECT_NEAR(a4[3], c.a, 1);
    EXPECT_NEAR(b4[3], c.b, 1);
  }
  // Self-guided: cov' = var' and mP = mI; a constant window gives a = 0 and b the mean.
  const uint16_t mI = 12832;  // 100.25 x 128
  const uint32_t mII = (uint32_t{mI} * mI + 64) >> 7;
  int16_t a, b;
  ref::kazGuidedCoeffRow(&mI, &mII, nullptr, nullptr, &a, &b, 1, 8.0f, 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 100);
}

TEST(kazGuidedApplyRow, SimdMatchesTheFormulaForEveryGuideSample) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> d16(-32768, 32767);
  const int n = 256 + 7;  // every guide value, and a tail
  std::vector<uint8_t> I(n), o1(n), o2(n);
  std::vector<int16_t> a(n), b(n);
  for (int round = 0; round < 20; ++round) {
    for (int x = 0; x < n; ++x) {
      I[x] = uint8_t(x);
      // Slopes near the int16 ends and offsets that push the sum past 0 and 255.
      a[x] = int16_t(round % 4 == 0 ? (x % 2 ? 32767 : -32768) : d16(rng) / (round % 3 + 1));
      b[x] = int16_t(d16(rng) / (round % 5 == 0 ? 1 : 128));
    }
    kazGuidedApplyRow(a.data(), b.data(), I.data(), o1.data(), n);
    ref::kazGuidedApplyRow(a.data(), b.data(), I.data(), o2.data(), n);
    ASSERT_EQ(o1, o2);
    for (int x = 0; x < n; ++x)
      ASSERT_EQ(o2[x], std::clamp(b[x] + ((a[x] * I[x] + 1024) >> 11), 0, 255)) << x;
  }
}

TEST(kazGuidedUp4Rows, SimdMatchesReferenceAndEdgeColumnsHold) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> d16(-32768, 32767);
  for (int w : {1, 2, 3, 4, 5, 8, 9, 17}) {
    SCOPED_TRACE(w);
    std::vector<int16_t> v(w);
    for (auto& s : v) s = int16_t(d16(rng));
    // Columns -2 .. 4w + 1 are written, one sentinel on each side stays.
    const int len = 4 * w + 6;
    std::vector<int16_t> h1(len, 7), h2(len, 7);
    kazGuidedUp4HRow(v.data(), h1.data() + 3, w);
    ref::kazGuidedUp4HRow(v.data(), h2.data() + 3, w);
    ASSERT_EQ(h1, h2);
    EXPECT_EQ(h2[0], 7);
    EXPECT_EQ(h2[len - 1], 7);
    // The first two and the last two output columns take the edge sample alone.
    EXPECT_EQ(h2[3], v[0]);
    EXPECT_EQ(h2[4], v[0]);
    EXPECT_EQ(h2[3 + 4 * w - 2], v[w - 1]);
    EXPECT_EQ(h2[3 + 4 * w - 1], v[w - 1]);
    // Vertical blend of a band in place.
    const int stride = len + 3;
    std::vector<int16_t> band(4 * stride);
    for (auto& s : band) s = int16_t(d16(rng));
    std::vector<int16_t> band2 = band;
    kazGuidedUp4VRows(band.data(), stride, len);
    ref::kazGuidedUp4VRows(band2.data(), stride, len);
    ASSERT_EQ(band, band2);
  }
  // A worked row: 0, 80 gives 0, 0 | 10, 30, 50, 70 | 80, 80 around the 4x columns.
  const int16_t v[2] = {0, 80};
  std::vector<int16_t> h(12, -1);
  ref::kazGuidedUp4HRow(v, h.data() + 2, 2);
  const std::vector<int16_t> want = {0, 0, 0, 0, 10, 30, 50, 70, 80, 80, 80, 80};
  EXPECT_EQ(h, want);
}

TEST(kazGuidedCoeff16Row, SimdMatchesReferenceAndWorkedValues) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<uint32_t> mean(0, 65535u * 2048u);
  std::uniform_real_distribution<float> spread(0.0f, 1e9f), cov(-1e9f, 1e9f);
  for (int w : {1, 3, 4, 7, 16, 33}) {
    for (float eps : {0.0f, 65.0f, 6502.5f}) {
      SCOPED_TRACE(testing::Message() << "w " << w << " eps " << eps);
      std::vector<uint32_t> mI(w), mP(w);
      std::vector<float> cII(w), cIP(w);
      for (int x = 0; x < w; ++x) {
        mI[x] = mean(rng);
        mP[x] = mean(rng);
        const double i = mI[x] / 2048.0, p = mP[x] / 2048.0;
        cII[x] = float(128.0 * i * i) + (x % 4 == 1 ? 0.0f : spread(rng));
        cIP[x] = float(128.0 * i * p) + cov(rng);
      }
      std::vector<int32_t> a1(w), b1(w), a2(w), b2(w);
      kazGuidedCoeff16Row(mI.data(), cII.data(), mP.data(), cIP.data(), a1.data(), b1.data(), w,
                          eps);
      ref::kazGuidedCoeff16Row(mI.data(), cII.data(), mP.data(), cIP.data(), a2.data(), b2.data(),
                               w, eps);
      EXPECT_EQ(a1, a2);
      EXPECT_EQ(b1, b2);
    }
  }
  // Worked value: means 1000 and 3000 (x 2048), var 10000 and cov 5000 (x 128): the slope 0.5 is
  // 1024 and the offset 3000 - 0.5 x 1000 = 2500.
  const uint32_t mI = 1000 * 2048, mP = 3000 * 2048;
  const float cII = 128.0f * (1000.0f * 1000.0f + 10000.0f);
  const float cIP = 128.0f * (1000.0f * 3000.0f + 5000.0f);
  int32_t a, b;
  ref::kazGuidedCoeff16Row(&mI, &cII, &mP, &cIP, &a, &b, 1, 0.0f);
  EXPECT_EQ(a, 1024);
  EXPECT_EQ(b, 2500);
  // A flat window without regulariser: the quotient is not a number, slope and offset 0.
  const float flat = 128.0f * 1000.0f * 1000.0f, flatP = 128.0f * 1000.0f * 3000.0f;
  ref::kazGuidedCoeff16Row(&mI, &flat, &mP, &flatP, &a, &b, 1, 0.0f);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST(kazGuidedApply16Row, SimdMatchesTheFormulaIn64Bits) {
  // Slopes of any size: a * I is formed in 64 bits, so a slope above 16 (Q11) times a bright
  // sample does not wrap; the result saturates to 0 .. 65535.
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-70000, 70000);
  std::uniform_int_distribution<int> sample(0, 65535);
  const int n = 37;
  std::vector<int32_t> a(n), b(n);
  std::vector<uint16_t> I(n), o1(n), o2(n);
  for (int round = 0; round < 50; ++round) {
    for (int x = 0; x < n; ++x) {
      a[x] = round % 2 ? any(rng) : small(rng);
      b[x] = round % 3 ? small(rng) : any(rng);
      I[x] = uint16_t(x % 7 == 0 ? 65535 : sample(rng));
    }
    kazGuidedApply16Row(a.data(), b.data(), I.data(), o1.data(), n);
    ref::kazGuidedApply16Row(a.data(), b.data(), I.data(), o2.data(), n);
    ASSERT_EQ(o1, o2);
    for (int x = 0; x < n; ++x) {
      const int64_t q = (int64_t{a[x]} * I[x] + 1024) / 2048;  // truncating division
      ASSERT_EQ(o2[x], std::clamp<int64_t>(b[x] + q, 0, 65535)) << x;
    }
  }
  // -1023 / 2048 truncates to 0, -1025 / 2048 as well; -3072 / 2048 to -1.
  const int32_t as[3] = {-2047, -2049, -4096}, bs[3] = {10, 10, 10};
  const uint16_t is[3] = {1, 1, 1};
  uint16_t out[3];
  ref::kazGuidedApply16Row(as, bs, is, out, 3);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[2], 9);
}

TEST(kazGuidedFloatRows, SimdMatchesReference) {
  // Window sums of real shape (sums of up to 49 samples and their squares and products) and
  // random ones; the reciprocal is refined in every column, so the rows agree bit for bit.
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> sample(0, 255), any(-2000000, 3200000);
  for (int w : {1, 3, 4, 5, 8, 13, 40}) {
    SCOPED_TRACE(w);
    std::vector<int32_t> SI(w), SII(w), Sp(w), SIp(w);
    for (int x = 0; x < w; ++x) {
      int32_t si = 0, sii = 0, sp = 0, sip = 0;
      for (int k = 0; k < 25; ++k) {
        const int i = x % 3 == 0 ? 77 : sample(rng), p = sample(rng);
        si += i, sii += i * i, sp += p, sip += i * p;
      }
      const bool odd = x % 7 == 6;
      SI[x] = si, SII[x] = odd ? any(rng) : sii, Sp[x] = sp, SIp[x] = odd ? any(rng) : sip;
    }
    for (float c1 : {0.0f, 25.0f * 650.25f}) {
      std::vector<float> a1(w), b1(w), a2(w), b2(w);
      kazGuidedFloatCoeffRow(SI.data(), SII.data(), Sp.data(), SIp.data(), a1.data(), b1.data(), w,
                             1.0f / 25.0f, c1);
      ref::kazGuidedFloatCoeffRow(SI.data(), SII.data(), Sp.data(), SIp.data(), a2.data(),
                                  b2.data(), w, 1.0f / 25.0f, c1);
      for (int x = 0; x < w; ++x) {
        ASSERT_TRUE(a1[x] == a2[x] || (std::isnan(a1[x]) && std::isnan(a2[x]))) << x;
        ASSERT_TRUE(b1[x] == b2[x] || (std::isnan(b1[x]) && std::isnan(b2[x]))) << x;
      }
    }
    // Apply, with slopes and offsets that leave 0 .. 255 and not-a-number lanes.
    std::uniform_real_distribution<float> slope(-3.0f, 3.0f), offset(-300.0f, 600.0f);
    const int n = 8 * w + 5;
    std::vector<float> a(n), b(n), t(n), u(n), o1(n), o2(n);
    std::vector<uint8_t> I(n), p1(n), p2(n);
    for (int x = 0; x < n; ++x) {
      a[x] = x % 11 == 3 ? std::numeric_limits<float>::quiet_NaN() : slope(rng);
      b[x] = offset(rng);
      I[x] = uint8_t(sample(rng));
      t[x] = offset(rng);
      u[x] = offset(rng);
    }
    kazGuidedFloatApplyRow(a.data(), b.data(), I.data(), p1.data(), n);
    ref::kazGuidedFloatApplyRow(a.data(), b.data(), I.data(), p2.data(), n);
    ASSERT_EQ(p1, p2);
    for (int x = 0; x < n; ++x) {
      const float v = a[x] * I[x] + b[x] + 0.5f;
      ASSERT_EQ(p2[x], std::isnan(v) ? 0 : int(std::clamp(std::trunc(v), 0.0f, 255.0f))) << x;
    }
    kazGuidedBlendRowF32(t.data(), u.data(), 0.3125f, 0.6875f, o1.data(), n);
    ref::kazGuidedBlendRowF32(t.data(), u.data(), 0.3125f, 0.6875f, o2.data(), n);
    ASSERT_EQ(o1, o2);
  }
}

TEST(kazGuidedColorRows, SimdMatchesReference) {
  // Thirteen window sums of three guide channels and an input over 16 samples, correlated and
  // not; a grey guide repeated in all channels (singular but for the regulariser) included.
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> sample(0, 255);
  for (int w : {1, 3, 4, 7, 16, 21}) {
    SCOPED_TRACE(w);
    std::vector<int32_t> S[13];
    for (auto& p : S) p.assign(w, 0);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 16; ++k) {
        const int i0 = sample(rng);
        const int i1 = x % 4 == 1 ? i0 : (i0 + sample(rng)) / 2;
        const int i2 = x % 4 == 1 ? i0 : sample(rng);
        const int p = x % 5 == 2 ? 255 - i1 : sample(rng);
        const int v[13] = {i0, i0 * i0, i0 * i1, i1, i1 * i1, i1 * i2, i2, i2 * i2, i2 * i0,
                           p,  p * i0,  p * i1,  p * i2};
        for (int c = 0; c < 13; ++c) S[c][x] += v[c];
      }
    const int32_t* rows[13];
    for (int c = 0; c < 13; ++c) rows[c] = S[c].data();
    for (float c1 : {0.0f, 16.0f * 65.0f, 16.0f * 6502.5f}) {
      std::vector<int16_t> a[8];
      for (auto& v : a) v.assign(w, 0);
      kazGuidedColorCoeffRow(rows, a[0].data(), a[1].data(), a[2].data(), a[3].data(), w,
                             1.0f / 16.0f, c1, 1.0f / 4096.0f);
      ref::kazGuidedColorCoeffRow(rows, a[4].data(), a[5].data(), a[6].data(), a[7].data(), w,
                                  1.0f / 16.0f, c1, 1.0f / 4096.0f);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(a[c], a[c + 4]) << c;
    }
  }
  // Apply over the whole int16 range.
  std::uniform_int_distribution<int> d16(-32768, 32767);
  const int n = 61;
  std::vector<int16_t> a0(n), a1(n), a2(n), b(n);
  std::vector<uint8_t> i0(n), i1(n), i2(n), o1(n), o2(n);
  for (int x = 0; x < n; ++x) {
    a0[x] = int16_t(d16(rng)), a1[x] = int16_t(d16(rng) / 8), a2[x] = int16_t(d16(rng) / 64);
    b[x] = int16_t(d16(rng) / 16);
    i0[x] = uint8_t(sample(rng)), i1[x] = uint8_t(sample(rng)), i2[x] = uint8_t(sample(rng));
  }
  kazGuidedColorApplyRow(a0.data(), a1.data(), a2.data(), b.data(), i0.data(), i1.data(),
                         i2.data(), o1.data(), n);
  ref::kazGuidedColorApplyRow(a0.data(), a1.data(), a2.data(), b.data(), i0.data(), i1.data(),
                              i2.data(), o2.data(), n);
  EXPECT_EQ(o1, o2);
  for (int x = 0; x < n; ++x) {
    const int v = (256 * b[x] + a0[x] * i0[x] + a1[x] * i1[x] + a2[x] * i2[x] + 512) >> 10;
    ASSERT_EQ(o2[x], std::clamp(v, 0, 255)) << x;
  }
}

}  // namespace

// ---- The reciprocal's refinement steps, on windows whose slopes they decide ----

namespace {

// FRECPE of a positive or negative normal single as the Arm architecture defines it: the top 8
// fraction bits s give the 9-bit estimate e = ((2^19 / (2 (256 + s) + 1)) + 1) / 2 (256 .. 511),
// whose low 8 bits become the fraction of a result with exponent 253 - the exponent of d.
float ArchRecipEstimate(float d) {
  uint32_t bits;
  memcpy(&bits, &d, sizeof bits);
  const uint32_t exp = (bits >> 23) & 0xff;
  EXPECT_TRUE(exp >= 1 && exp <= 252) << d << " lies outside the normal range this model covers";
  const uint32_t scaled = 256 + ((bits >> 15) & 0xff);
  const uint32_t estimate = (((1u << 19) / (2 * scaled + 1)) + 1) / 2;
  const uint32_t out = (bits & 0x80000000u) | ((253 - exp) << 23) | ((estimate & 0xff) << 15);
  float r;
  memcpy(&r, &out, sizeof r);
  return r;
}

// How the quotient num / den is formed.
enum class Quotient {
  kEstimate,     // FRECPE alone
  kOneStep,      // one Newton-Raphson step
  kTwoSteps,     // two steps: what the 8-bit rows do in groups of four
  kThreeSteps,
  kTwoUnfused,   // two steps of 2 - d r with d r rounded first
  kDivide,
};
constexpr const char* kQuotientNames[] = {"estimate", "one step", "two steps",
                                          "three steps", "two unfused steps", "division"};

// FRECPS is 2 - d r with one rounding; std::fma rounds once on every target.
float QuotientBy(float num, float den, Quotient q) {
  if (q == Quotient::kDivide) return num / den;
  const int steps = q == Quotient::kEstimate ? 0
                    : q == Quotient::kOneStep ? 1
                    : q == Quotient::kThreeSteps ? 3
                                                 : 2;
  float r = ArchRecipEstimate(den);
  for (int i = 0; i < steps; ++i) {
    if (q == Quotient::kTwoUnfused) {
      const float dr = den * r;
      r = r * (2.0f - dr);
    } else {
      r = r * std::fma(-den, r, 2.0f);
    }
  }
  return num * r;
}

int16_t Sat16Trunc(float v) {
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
}

// The 8-bit coefficients of one window: var' and cov' over the 128-scaled means, den = var' +
// e128, a_f = cov' 2048 / den by the given quotient, a = sat16(trunc(a_f + 0.5)),
// b = sat16(trunc((2048 mP - mI a_f) 2^-18 + 0.5)).
struct Window8 {
  uint16_t mI, mP;
  uint32_t mII, mIP;
};
std::pair<int16_t, int16_t> Coeff8Model(const Window8& s, float e128, Quotient q) {
  const int32_t var = static_cast<int32_t>(s.mII - ((uint32_t{s.mI} * s.mI + 64) >> 7));
  const int32_t cov = static_cast<int32_t>(s.mIP - ((uint32_t{s.mI} * s.mP + 64) >> 7));
  const float den = static_cast<float>(var) + e128;
  const float af = QuotientBy(static_cast<float>(cov) * 2048.0f, den, q);
  const float bf = static_cast<float>(int32_t{s.mP} * 2048) - static_cast<float>(s.mI) * af;
  return {Sat16Trunc(af + 0.5f), Sat16Trunc(bf * (1.0f / 262144.0f) + 0.5f)};
}

// The means of a window of 8-bit samples with means mI / 128 and mP / 128, variance var' / 128
// and covariance cov' / 128; real windows bound cov'^2 by var' times the largest variance that
// samples of mean mP / 128 can have.
bool MakeWindow8(uint16_t mI, uint16_t mP, int32_t var, int32_t cov, Window8* w) {
  const double p = mP / 128.0;
  const double varPMax = 128.0 * p * (255.0 - p);
  const uint32_t sqI = (uint32_t{mI} * mI + 64) >> 7, prod = (uint32_t{mI} * mP + 64) >> 7;
  if (var < 0 || double(cov) * cov > double(var) * varPMax) return false;
  if (int64_t{sqI} + var > 128 * 255 * 255 || int64_t{prod} + cov < 0) return false;
  *w = {mI, mP, sqI + uint32_t(var), uint32_t(int64_t{prod} + cov)};
  return true;
}

}  // namespace

TEST(kazGuidedCoeffRow, RefinementStepsDecideTheseSlopesAndOffsets) {
  // Windows found by walking steep slopes (a_f from 2 to 16 in Q11 terms, where one unit in the
  // last place of a_f is largest) until, for every other way of forming the quotient, enough of
  // them give another slope or another offset than two fused refinement steps do. A row of them
  // goes through the groups of four of the vector row and of its scalar form; both must give the
  // coefficients of two fused steps, which tells every other quotient apart.
  constexpr size_t kPerKind = 8;
  std::vector<Window8> windows;
  std::vector<float> regs;  // e128 of each window's row
  for (float e128 : {0.0f, 83232.0f}) {
    for (Quotient other : {Quotient::kEstimate, Quotient::kOneStep, Quotient::kThreeSteps,
                           Quotient::kTwoUnfused, Quotient::kDivide}) {
      size_t slopes = 0, offsets = 0;
      const uint16_t mI = 19271;  // a mean of 150.55
      for (int32_t var = 300; var < 200000 && (slopes < kPerKind || offsets < kPerKind);
           var += 7) {
        for (int32_t step = 0; step < 64 && (slopes < kPerKind || offsets < kPerKind); ++step) {
          const float den = static_cast<float>(var) + e128;
          // Steps of 0.21 in slope, the covariance nudged so the slope's fraction varies too.
          const int32_t cov = static_cast<int32_t>(den * (2.0f + 0.21f * step)) +
                              (var * 13 + step * 7) % 257 - 128;
          Window8 w;
          if (!MakeWindow8(mI, 16320, var, cov, &w)) continue;
          const auto want = Coeff8Model(w, e128, Quotient::kTwoSteps);
          const auto got = Coeff8Model(w, e128, other);
          if (want.first != got.first && slopes < kPerKind) {
            windows.push_back(w);
            regs.push_back(e128);
            ++slopes;
            continue;
          }
          if (offsets >= kPerKind) continue;
          // The offset: a mean of p scanned for the one whose b lies across a rounding edge.
          const float af2 = QuotientBy(static_cast<float>(cov) * 2048.0f, den, Quotient::kTwoSteps);
          if (af2 == QuotientBy(static_cast<float>(cov) * 2048.0f, den, other)) continue;
          for (int32_t mP = 16320 - 128; mP < 16320 + 128; ++mP) {
            Window8 wp;
            if (!MakeWindow8(mI, static_cast<uint16_t>(mP), var, cov, &wp)) continue;
            if (Coeff8Model(wp, e128, Quotient::kTwoSteps).second !=
                Coeff8Model(wp, e128, other).second) {
              windows.push_back(wp);
              regs.push_back(e128);
              ++offsets;
              break;
            }
          }
        }
      }
      SCOPED_TRACE(testing::Message() << kQuotientNames[static_cast<int>(other)] << " e128 "
                                      << e128);
      ASSERT_EQ(slopes, kPerKind) << "the walk found too few slopes";
      ASSERT_EQ(offsets, kPerKind) << "the walk found too few offsets";
    }
  }
  // Rows of one regulariser each, a multiple of four wide, so that every window is grouped.
  for (float e128 : {0.0f, 83232.0f}) {
    std::vector<uint16_t> mI, mP;
    std::vector<uint32_t> mII, mIP;
    std::vector<std::pair<int16_t, int16_t>> want;
    for (size_t i = 0; i < windows.size(); ++i) {
      if (regs[i] != e128) continue;
      mI.push_back(windows[i].mI);
      mP.push_back(windows[i].mP);
      mII.push_back(windows[i].mII);
      mIP.push_back(windows[i].mIP);
      want.push_back(Coeff8Model(windows[i], e128, Quotient::kTwoSteps));
    }
    ASSERT_EQ(mI.size() % 4, 0u);
    const int32_t w = static_cast<int32_t>(mI.size());
    std::vector<int16_t> a1(w), b1(w), a2(w), b2(w);
    kazGuidedCoeffRow(mI.data(), mII.data(), mP.data(), mIP.data(), a1.data(), b1.data(), w, e128,
                      0);
    ref::kazGuidedCoeffRow(mI.data(), mII.data(), mP.data(), mIP.data(), a2.data(), b2.data(), w,
                           e128, 0);
    for (int32_t x = 0; x < w; ++x) {
      SCOPED_TRACE(testing::Message() << "e128 " << e128 << " window " << x << ": mI " << mI[x]
                                      << " mII " << mII[x] << " mP " << mP[x] << " mIP " << mIP[x]);
      EXPECT_EQ(a1[x], want[x].first) << "vector slope";
      EXPECT_EQ(b1[x], want[x].second) << "vector offset";
      EXPECT_EQ(a2[x], want[x].first) << "scalar slope";
      EXPECT_EQ(b2[x], want[x].second) << "scalar offset";
    }
  }
}

TEST(kazGuidedCoeff16Row, OneRefinementStepDecidesTheseSlopesAndOffsets) {
  // The 16-bit rows refine the estimate once: windows (means in Q11, mean squares and products
  // scaled by 128) whose slope or offset the estimate alone, a second step, an unfused step or the
  // division would change: slopes of 0.5 to 40 on windows of 16-bit samples with variances of
  // 100 to 10^5.
  constexpr size_t kPerKind = 8;
  const float eps = 65.0f;
  const uint32_t mI = 21000u * 2048u, mP0 = 30000u * 2048u;
  const auto corr = [](uint32_t x, uint32_t y) {
    return static_cast<float>((uint64_t{x} * y + 16384) >> 15);
  };
  // One window's coefficients: slope = trunc(a + 0.5), offset = trunc(b + 0.5) in double with
  // a = 2048 cov / den by the quotient q and b = (2048 mP - mI a) 2^-22.
  const auto model = [&](uint32_t i, float cII, uint32_t p, float cIP, Quotient q) {
    const float e = eps * 128.0f;
    float den = e + (cII - corr(i, i));
    if (den == 0.0f) den = e;
    const float a = QuotientBy((cIP - corr(i, p)) * 2048.0f, den, q);
    const float b = (static_cast<float>(p) * 2048.0f - static_cast<float>(i) * a) *
                    (1.0f / 4194304.0f);
    return std::make_pair(static_cast<int32_t>(std::trunc(double(a) + 0.5)),
                          static_cast<int32_t>(std::trunc(double(b) + 0.5)));
  };
  std::vector<uint32_t> mIs, mPs;
  std::vector<float> cIIs, cIPs;
  for (Quotient other :
       {Quotient::kEstimate, Quotient::kTwoSteps, Quotient::kTwoUnfused, Quotient::kDivide}) {
    size_t slopes = 0, offsets = 0;
    for (int32_t k = 0; k < 200000 && (slopes < kPerKind || offsets < kPerKind); ++k) {
      const float var = 128.0f * (100.0f + 37.0f * static_cast<float>(k % 2677));
      const float slope = 0.5f + 0.0013f * static_cast<float>((k * 7919) % 30000);
      const float cII = corr(mI, mI) + var;
      const uint32_t p = mP0 + static_cast<uint32_t>((k * 104729) % 65536);
      const float cIP = corr(mI, p) + var * slope;
      const auto want = model(mI, cII, p, cIP, Quotient::kOneStep);
      const auto got = model(mI, cII, p, cIP, other);
      const bool slopeDiffers = want.first != got.first && slopes < kPerKind;
      const bool offsetDiffers = want.second != got.second && offsets < kPerKind;
      if (!slopeDiffers && !offsetDiffers) continue;
      slopes += slopeDiffers;
      offsets += offsetDiffers && !slopeDiffers;
      mIs.push_back(mI);
      mPs.push_back(p);
      cIIs.push_back(cII);
      cIPs.push_back(cIP);
    }
    SCOPED_TRACE(kQuotientNames[static_cast<int>(other)]);
    ASSERT_EQ(slopes, kPerKind) << "the walk found too few slopes";
    ASSERT_EQ(offsets, kPerKind) << "the walk found too few offsets";
  }
  while (mIs.size() % 4 != 0) {  // every window in a group of four
    mIs.push_back(mIs[0]), mPs.push_back(mPs[0]), cIIs.push_back(cIIs[0]), cIPs.push_back(cIPs[0]);
  }
  const int32_t w = static_cast<int32_t>(mIs.size());
  std::vector<int32_t> a1(w), b1(w), a2(w), b2(w);
  kazGuidedCoeff16Row(mIs.data(), cIIs.data(), mPs.data(), cIPs.data(), a1.data(), b1.data(), w,
                      eps);
  ref::kazGuidedCoeff16Row(mIs.data(), cIIs.data(), mPs.data(), cIPs.data(), a2.data(), b2.data(),
                           w, eps);
  for (int32_t x = 0; x < w; ++x) {
    SCOPED_TRACE(testing::Message() << "window " << x << ": mP " << mPs[x] << " cII " << cIIs[x]
                                    << " cIP " << cIPs[x]);
    const auto want = model(mIs[x], cIIs[x], mPs[x], cIPs[x], Quotient::kOneStep);
    EXPECT_EQ(a1[x], want.first) << "vector slope";
    EXPECT_EQ(b1[x], want.second) << "vector offset";
    EXPECT_EQ(a2[x], want.first) << "scalar slope";
    EXPECT_EQ(b2[x], want.second) << "scalar offset";
  }
}
