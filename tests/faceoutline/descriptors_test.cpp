// descriptors_test.cpp: the gradient look-up tables and planes (ramps, borders, the vector rows
// against the scalar ones), orientation bin votes, one-pixel histograms of the 32-, 24- and
// 15-pixel patches, patch placement limits, the normalisation (against a double model, and the
// all-zero histogram), the descriptor vectors and their refusals, the regression product's int32
// wrap, linear scores, and the table-driven family against the unrolled histograms.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "faceoutline/descriptors.h"
#include "tests/util/test_data.h"

namespace {

struct Plane {
  OutlinePlane* p;
  Plane(int32_t w, int32_t h, int32_t kind) : p(kazfoCreatePlane(w, h, kind)) {}
  ~Plane() { kazfoSafeFree(p); }
  uint8_t& u8(int x, int y) { return p->u8()[size_t(y) * p->width + x]; }
  int16_t& s16(int x, int y) { return p->s16()[size_t(y) * p->width + x]; }
};

// Magnitude and orientation planes of 200 x 200 with one pixel set.
struct OnePixel {
  Plane mag{200, 200, KAZFO_PLANE_S16}, ori{200, 200, KAZFO_PLANE_S16};
  OnePixel(int x, int y, int16_t m, int16_t theta) {
    mag.s16(x, y) = m;
    ori.s16(x, y) = theta;
  }
};

}  // namespace

TEST(kazfoGradientTables, FollowTheirRules) {
  const KazfoGradientTables& t = kazfoGradientTables();
  EXPECT_EQ(t.magnitude[1], 4);
  EXPECT_EQ(t.magnitude[257], 6);
  EXPECT_EQ(t.magnitude[65535], 1442);
  EXPECT_EQ(t.orientation[(1 + 255) + 511], 45);
  EXPECT_EQ(t.orientation[(0 + 255) + 511], 90);
  EXPECT_EQ(t.orientation[(-1 + 255) + 511], 135);
  EXPECT_EQ(t.orientation[255], 0);  // atan2(0, 0)
  EXPECT_EQ(t.orientation[0], 180);  // dx = -255, dy = 0
  EXPECT_EQ(t.magnitudeUnit[255 + 256 * 255], 361);
  // Bin votes: (theta, first bin, its weight, second bin).
  struct Vote {
    int theta, a, wa, b;
  };
  const Vote votes[] = {{0, 7, 45, 0},  {22, 7, 1, 0},  {23, 0, 89, 1}, {45, 0, 45, 1},
                        {10, 7, 25, 0}, {200, 3, 5, 4}, {338, 7, 89, 0}, {359, 7, 47, 0}};
  for (const Vote& v : votes) {
    EXPECT_EQ(t.binA[v.theta], v.a) << v.theta;
    EXPECT_EQ(t.weightA[v.theta], v.wa) << v.theta;
    EXPECT_EQ(t.binB[v.theta], v.b) << v.theta;
  }
}

TEST(kazfoGradientPlanes, RampsGiveTheirDirectionAndBordersStayZero) {
  struct Ramp {
    int gx, gy;  // brightness change per column and per row
    int16_t theta;
  };
  const Ramp ramps[] = {{3, 0, 0}, {0, 3, 90}, {-3, 0, 180}, {0, -3, 270}};
  for (const Ramp& r : ramps) {
    Plane g(21, 13, KAZFO_PLANE_U8), m(21, 13, KAZFO_PLANE_S16), o(21, 13, KAZFO_PLANE_S16);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 21; ++x) g.u8(x, y) = uint8_t(100 + r.gx * x + r.gy * y);
    memset(m.p->data, 0x55, 21 * 13 * 2);
    memset(o.p->data, 0x55, 21 * 13 * 2);
    kazfoGradientPlanes(g.p, m.p, o.p);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 21; ++x) {
        const bool border = x == 0 || y == 0 || x == 20 || y == 12;
        EXPECT_EQ(o.s16(x, y), border ? 0 : r.theta) << x << "," << y;
        EXPECT_EQ(m.s16(x, y), border ? 0 : 24) << x << "," << y;  // 4 x |6|
      }
  }
  // dx = 255, dy = -1: the angle rounds to 0, never 360.
  Plane g(3, 3, KAZFO_PLANE_U8), m(3, 3, KAZFO_PLANE_S16), o(3, 3, KAZFO_PLANE_S16);
  g.u8(0, 1) = 0, g.u8(2, 1) = 255, g.u8(1, 0) = 1, g.u8(1, 2) = 0;
  kazfoGradientPlanes(g.p, m.p, o.p);
  EXPECT_EQ(o.s16(1, 1), 0);
  EXPECT_EQ(m.s16(1, 1), 1020);
}

TEST(kazfoGradientRow, VectorRowsEqualScalarRows) {
  std::mt19937 rng(kaztest::Seed());
  SCOPED_TRACE(kaztest::Seed());
  for (int32_t w : {3, 8, 9, 10, 11, 17, 29, 200}) {
    std::vector<uint8_t> rows(3 * size_t(w));
    for (auto& b : rows) b = uint8_t(rng());
    std::vector<int16_t> m1(w, -1), o1(w, -1), m2(w, -2), o2(w, -2);
    kazfoGradientRow(rows.data(), rows.data() + w, rows.data() + 2 * w, m1.data(), o1.data(), 1, w - 1);
    ref::kazfoGradientRow(rows.data(), rows.data() + w, rows.data() + 2 * w, m2.data(), o2.data(), 1, w - 1);
    for (int32_t x = 1; x < w - 1; ++x) {
      EXPECT_EQ(m1[x], m2[x]) << w << " " << x;
      EXPECT_EQ(o1[x], o2[x]) << w << " " << x;
    }
    EXPECT_EQ(m1[0], -1);
    EXPECT_EQ(m1[w - 1], -1);
  }
}

TEST(kazfoHistogram128, OnePixelVotes) {
  struct Case {
    int x, y;
    int16_t theta;
    std::vector<std::pair<int, uint32_t>> sums;  // index, value; all others 0
  };
  const Case cases[] = {
      {5, 5, 45, {{0, 169 * 45}, {1, 169 * 45}, {8, 39 * 45}, {9, 39 * 45}, {32, 39 * 45},
                  {33, 39 * 45}, {40, 9 * 45}, {41, 9 * 45}}},
      {0, 0, 10, {{0, 81 * 65}, {7, 81 * 25}}},
  };
  for (const Case& c : cases) {
    OnePixel px(c.x, c.y, 1, c.theta);
    const int32_t rect[4] = {0, 0, 32, 32};
    uint32_t sums[128];
    memset(sums, 0xEE, sizeof sums);
    ASSERT_EQ(kazfoHistogram128(px.mag.p, px.ori.p, rect, 32, sums), 0);
    std::vector<uint32_t> want(128, 0);
    for (const auto& s : c.sums) want[s.first] = s.second;
    EXPECT_EQ(std::vector<uint32_t>(sums, sums + 128), want) << c.x << "," << c.y;
  }
  uint32_t sums[128];
  const int32_t rect[4] = {0, 0, 32, 32};
  EXPECT_EQ(kazfoHistogram128(nullptr, nullptr, rect, 32, sums), 1);
}

TEST(kazfoHistogram72, OnePixelVotes) {
  struct Case {
    int x, y;
    int16_t theta;
    std::vector<std::pair<int, uint32_t>> sums;
  };
  const Case cases[] = {
      {0, 0, 10, {{0, 81 * 65}, {7, 81 * 25}}},
      {5, 0, 10, {{0, 117 * 65}, {7, 117 * 25}, {8, 27 * 65}, {15, 27 * 25}}},
      {12, 12, 200, {{35, 225 * 5}, {36, 225 * 85}, {43, 15 * 5}, {44, 15 * 85}, {59, 15 * 5},
                     {60, 15 * 85}, {67, 5}, {68, 85}}},
      {23, 23, 10, {{64, 81 * 65}, {71, 81 * 25}}},
  };
  for (const Case& c : cases) {
    // The patch at (30, 40) of the planes: positions are counted from its corner.
    OnePixel px(30 + c.x, 40 + c.y, 1, c.theta);
    const int32_t rect[4] = {30, 40, 24, 24};
    uint32_t sums[72];
    memset(sums, 0xEE, sizeof sums);
    ASSERT_EQ(kazfoHistogram72(px.mag.p, px.ori.p, rect, 72, sums), 0);
    std::vector<uint32_t> want(72, 0);
    for (const auto& s : c.sums) want[s.first] = s.second;
    EXPECT_EQ(std::vector<uint32_t>(sums, sums + 72), want) << c.x << "," << c.y;
  }
}

TEST(kazfoPlacePatch, LimitsOnA200Plane) {
  int32_t rect[4] = {-9, -9, -9, -9};
  struct Case {
    int32_t side;
    float x, y;
    int32_t result, left, top;
  };
  const Case cases[] = {{32, 15.0f, 100, -1, 0, 0},   {32, 16.0f, 100, 0, 1, 85},
                        {32, 183.0f, 100, 0, 168, 85}, {32, 184.0f, 100, -1, 0, 0},
                        {32, 16.0f, 16.0f, 0, 1, 1},   {32, 16.9f, 16.9f, 0, 1, 1},
                        {24, 11.0f, 100, -1, 0, 0},   {24, 12.0f, 12.0f, 0, 1, 1},
                        {24, 187.0f, 100, 0, 176, 89}, {24, 188.0f, 100, -1, 0, 0},
                        {32, -0.5f, 100, -1, 0, 0},   {32, 100, 199.5f, -1, 0, 0}};
  for (const Case& c : cases) {
    rect[0] = rect[1] = -9;
    EXPECT_EQ(kazfoPlacePatch(c.side, c.side, 200, 200, rect, c.x, c.y), c.result) << c.x;
    if (c.result == 0) {
      EXPECT_EQ(rect[0], c.left) << c.x;
      EXPECT_EQ(rect[1], c.top) << c.y;
      EXPECT_EQ(rect[2], c.side);
    } else {
      EXPECT_EQ(rect[0], -9);
    }
  }
}

TEST(kazfoNormalizeSums, FollowsTheDoubleModelAndKeepsZero) {
  std::mt19937 rng(kaztest::Seed());
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<uint32_t> sums(128);
    for (auto& s : sums) s = rng() % 3 == 0 ? 0 : rng() % 200000000;
    int16_t out[128];
    kazfoNormalizeSums(out, sums.data(), 128);
    // Unit vector, shares clamped at 0.2, rescaled to length 32768.
    double n = 0;
    for (uint32_t s : sums) n += double(s) * s;
    n = floor(sqrt(n));
    std::vector<double> v(128);
    double q = 0;
    for (int i = 0; i < 128; ++i) v[i] = std::min(sums[i] / n, 0.2), q += v[i] * v[i];
    for (int i = 0; i < 128; ++i) {
      EXPECT_NEAR(out[i], v[i] * 32768 / sqrt(q), 1.01) << i;
      EXPECT_GE(out[i], 0);
    }
  }
  uint32_t zero[72] = {};
  int16_t out[72];
  memset(out, 0x33, sizeof out);
  EXPECT_EQ(kazfoNormalize72(out, zero, 72), 0);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(kazfoNormalize72(out, zero, 71), 2);
}

TEST(kazfoLandmarkDescriptors, VectorsTheirRefusalsAndFlatCrops) {
  Plane mag(200, 200, KAZFO_PLANE_S16), ori(200, 200, KAZFO_PLANE_S16);
  const float pts[6] = {100, 100, 15, 100, 183, 183};
  std::vector<int16_t> out(3 * 128 + 1, 7);
  auto call = [&](int32_t n, int32_t pw, int32_t ph, int32_t cells, int32_t len, const OutlinePlane* m) {
    return kazfoLandmarkDescriptors(pts, n, pw, ph, kKazfoCellCentres, kKazfoCellCentres,
                                    kKazfoBinCentres, cells, len, m, ori.p, out.data());
  };
  EXPECT_EQ(call(3, 32, 32, 4, 72, mag.p), 2);
  EXPECT_EQ(call(3, 24, 24, 4, 128, mag.p), 2);
  EXPECT_EQ(call(3, 32, 32, 3, 128, mag.p), 2);
  EXPECT_EQ(call(-1, 32, 32, 4, 128, mag.p), 2);
  EXPECT_EQ(call(3, 32, 32, 4, 128, nullptr), 1);
  for (int16_t v : out) ASSERT_EQ(v, 7);
  // A flat crop: zeros, the constant term last.
  EXPECT_EQ(call(3, 32, 32, 4, 128, mag.p), 0);
  for (int i = 0; i < 3 * 128; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[3 * 128], 32767);
  EXPECT_EQ(call(0, 32, 32, 4, 128, mag.p), 0);
  EXPECT_EQ(out[0], 32767);
  // Gradient under the first point only: its descriptor is a unit vector, the point outside the
  // placement range stays zero.
  for (int y = 90; y < 110; ++y)
    for (int x = 90; x < 110; ++x) mag.s16(x, y) = 100, ori.s16(x, y) = 45;
  EXPECT_EQ(call(3, 32, 32, 4, 128, mag.p), 0);
  double len = 0;
  for (int i = 0; i < 128; ++i) len += double(out[i]) * out[i];
  EXPECT_NEAR(sqrt(len), 32768, 8);
  for (int i = 128; i < 256; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(kazfoPatchDescriptors72, CellsStayThreeByThreeAndRefusals) {
  Plane mag(200, 200, KAZFO_PLANE_S16), ori(200, 200, KAZFO_PLANE_S16);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) mag.s16(x, y) = int16_t((x * 7 + y * 3) % 50), ori.s16(x, y) = int16_t((x + 2 * y) % 360);
  const float pts[4] = {60, 70, 11, 100};
  std::vector<int16_t> a(2 * 72 + 1), b(2 * 72 + 1, 9);
  EXPECT_EQ(kazfoPatchDescriptors72(pts, 2, 24, 24, 3, 72, mag.p, ori.p, a.data()), 0);
  EXPECT_EQ(kazfoPatchDescriptors72(pts, 2, 24, 24, 4, 72, mag.p, ori.p, b.data()), 0);
  EXPECT_EQ(a, b);
  for (int i = 72; i < 144; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(a[144], 32767);
  std::vector<int16_t> c(2 * 72 + 1, 9);
  EXPECT_EQ(kazfoPatchDescriptors72(pts, 2, 32, 24, 3, 72, mag.p, ori.p, c.data()), 2);
  EXPECT_EQ(kazfoPatchDescriptors72(pts, 0, 24, 24, 3, 72, mag.p, ori.p, c.data()), 2);
  EXPECT_EQ(kazfoPatchDescriptors72(pts, 2, 24, 24, 3, 72, nullptr, ori.p, c.data()), 2);
  for (int16_t v : c) EXPECT_EQ(v, 9);
  // The single-point form gives the same values.
  uint32_t work[72];
  int16_t one[72];
  EXPECT_EQ(kazfoPatchDescriptor72(mag.p, ori.p, 24, 24, 3, 72, work, one, 60, 70), 0);
  EXPECT_EQ(std::vector<int16_t>(one, one + 72), std::vector<int16_t>(a.begin(), a.begin() + 72));
  EXPECT_EQ(kazfoPatchDescriptor72(mag.p, ori.p, 24, 24, 3, 72, work, one, 11, 100), -1);
  EXPECT_EQ(kazfoPatchDescriptor72(mag.p, ori.p, 24, 24, 3, 72, nullptr, one, 60, 70), 1);
}

TEST(kazfoRegressionProduct, WrapsInInt32AndMatchesTheScalarSum) {
  // 3 points: 6 rows of 385 columns; all 32767 x 32767 wraps the 32-bit sums.
  const int32_t n = 3, cols = 385;
  std::vector<int16_t> m(size_t(2 * n) * cols, 32767), v(cols, 32767);
  std::vector<int32_t> out(2 * n);
  ASSERT_EQ(kazfoRegressionProduct(m.data(), v.data(), out.data(), n, cols), 0);
  const int64_t exact = int64_t(32767) * 32767 * cols;
  for (int32_t r : out) EXPECT_EQ(r, int32_t(uint32_t(uint64_t(exact))));
  EXPECT_NE(int64_t(out[0]), exact);
  // Random values against the plain scalar dot product, lengths around the 8-lane step.
  std::mt19937 rng(kaztest::Seed());
  for (int32_t len : {1, 7, 8, 9, 13, 1281}) {
    std::vector<int16_t> a(len), b(len);
    for (int i = 0; i < len; ++i) a[i] = int16_t(rng()), b[i] = int16_t(rng());
    EXPECT_EQ(kazfoDotS16(a.data(), b.data(), len), ref::kazfoDotS16(a.data(), b.data(), len)) << len;
    EXPECT_EQ(kazfoDotS16Wide(a.data(), b.data(), len), ref::kazfoDotS16Wide(a.data(), b.data(), len)) << len;
  }
  std::fill(out.begin(), out.end(), 5);
  EXPECT_EQ(kazfoRegressionProduct(m.data(), v.data(), out.data(), n, 0), 0);
  for (int32_t r : out) EXPECT_EQ(r, 0);
  EXPECT_EQ(kazfoRegressionProduct(m.data(), v.data(), out.data(), 0, cols), 2);
  EXPECT_EQ(kazfoRegressionProduct(nullptr, v.data(), out.data(), n, cols), 2);
}

TEST(kazfoLinearScore, SumsInSixtyFourBits) {
  float score = 9.0f;
  const int16_t w[8] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
  const int16_t v[8] = {16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384};
  EXPECT_EQ(kazfoLinearScore(w, v, 8, &score), 0);
  EXPECT_EQ(score, 4.0f);
  EXPECT_EQ(kazfoLinearScore(w, v, 0, &score), 1);
  EXPECT_EQ(score, 0.0f);
  score = 9.0f;
  EXPECT_EQ(kazfoLinearScore(w, v, -3, &score), 0);
  EXPECT_EQ(score, 0.0f);
  EXPECT_EQ(kazfoLinearScore(nullptr, v, 8, &score), 1);
  // Beyond 32 bits: 4096 products of 32767 x 32767.
  std::vector<int16_t> big(4096, 32767);
  EXPECT_EQ(kazfoLinearScore(big.data(), big.data(), 4096, &score), 0);
  EXPECT_FLOAT_EQ(score, float(4096.0 * 32767 * 32767) * 2.9802322e-08f);
}

TEST(kazfoHistogram15, OnePixelAndTheTableFamilyAgree) {
  // One pixel at (3, 8) of a 15 x 15 patch: cells (0 | 1) across with 4 and 1 fifths, (1 | 2) down
  // with 4 and 1 fifths.
  OnePixel px(3, 8, 1, 45);
  const int32_t rect[4] = {0, 0, 15, 15};
  uint32_t sums[72];
  ASSERT_EQ(kazfoHistogram15(px.mag.p, px.ori.p, rect, 8, sums), 0);
  std::vector<uint32_t> want(72, 0);
  const int cells[4][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};  // (cy, cx)
  const uint32_t w[4] = {16, 4, 4, 1};
  for (int k = 0; k < 4; ++k) {
    const int base = (cells[k][0] * 3 + cells[k][1]) * 8;
    want[base + 0] = w[k] * 45;
    want[base + 1] = w[k] * 45;
  }
  EXPECT_EQ(std::vector<uint32_t>(sums, sums + 72), want);
  EXPECT_EQ(kazfoHistogram15(nullptr, px.ori.p, rect, 8, sums), -1);

  // The table-driven sums equal the unrolled ones for 15, 24 and 32 pixel patches.
  Plane mag(200, 200, KAZFO_PLANE_S16), ori(200, 200, KAZFO_PLANE_S16);
  std::mt19937 rng(kaztest::Seed());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) mag.s16(x, y) = int16_t(rng() % 1443), ori.s16(x, y) = int16_t(rng() % 360);
  struct Form {
    int32_t side, cells, length;
  };
  for (const Form f : {Form{15, 3, 72}, Form{24, 3, 72}, Form{32, 4, 128}}) {
    std::vector<uint32_t> unrolled(f.length);
    const int32_t r[4] = {50, 60, f.side, f.side};
    if (f.side == 15) kazfoHistogram15(mag.p, ori.p, r, 8, unrolled.data());
    if (f.side == 24) kazfoHistogram72(mag.p, ori.p, r, 72, unrolled.data());
    if (f.side == 32) kazfoHistogram128(mag.p, ori.p, r, 32, unrolled.data());
    // Integer normalisation of the same sums.
    std::vector<int32_t> expect(unrolled.begin(), unrolled.end());
    ASSERT_EQ(kazfoNormalizeInt(expect.data(), f.length), 0);
    std::vector<int32_t> table(f.length);
    const float cx = 50 + (f.side - 1) / 2, cy = 60 + (f.side - 1) / 2;
    ASSERT_EQ(kazfoTableDescriptor(mag.p, ori.p, f.side, f.side, f.cells, f.length, table.data(), cx, cy), 0);
    EXPECT_EQ(table, expect) << f.side;
  }
}

TEST(kazfoNormalizeInt, IntegerRecipe) {
  int32_t v[4] = {3, 4, 0, 0};
  ASSERT_EQ(kazfoNormalizeInt(v, 4), 0);
  // 3 / 5 and 4 / 5 of 2^20, both above 0.2 (209715): clamped, then rescaled to 32768 / sqrt(2).
  EXPECT_EQ(v[0], 23170);
  EXPECT_EQ(v[1], 23170);
  EXPECT_EQ(v[2], 0);
  int32_t zero[3] = {0, 0, 0};
  EXPECT_EQ(kazfoNormalizeInt(zero, 3), -1);
  EXPECT_EQ(kazfoNormalizeInt(nullptr, 3), -1);
  // The table descriptors end with 32768.
  Plane mag(200, 200, KAZFO_PLANE_S16), ori(200, 200, KAZFO_PLANE_S16);
  const float pts[2] = {100, 100};
  std::vector<int32_t> out(73, 5);
  EXPECT_EQ(kazfoTableDescriptors(pts, 1, 24, 24, 3, 72, mag.p, ori.p, out.data()), 0);
  EXPECT_EQ(out[72], 32768);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(kazfoTableDescriptors(pts, 0, 24, 24, 3, 72, mag.p, ori.p, out.data()), -1);
}
