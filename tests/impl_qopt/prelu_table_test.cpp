// prelu_table_test.cpp: the NHWC PReLU's per-channel byte tables (used from 256 pixels on):
// the layer through the tables against its NCHW twin, which applies the rule per element, on
// either side of the 256-pixel switch and on 1 and 4 threads; the vector table builder against
// its scalar twin on extreme coefficients; the lookup rows against the scalar rule.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/impl_qopt/qopt_test_util.h"

using qopttest::Bytes;
using qopttest::QNet;
using qopttest::RandomU8;

namespace {

TEST(qopt_ops_prelu_nhwc, TablesGiveTheBytesOfTheRule) {
  struct Case {
    int h, w, nc, zi, threads;
  };
  // 15 x 17 = 255 pixels runs the rule, 16 x 16 and more the tables; zero points at both ends.
  const Case cases[] = {{15, 17, 9, 10, 1},  {16, 16, 1, 10, 1},  {16, 16, 7, 0, 1},
                        {16, 16, 16, 255, 1}, {20, 13, 17, 128, 4}, {33, 9, 30, 37, 1},
                        {16, 32, 64, 200, 4}};
  for (const Case& k : cases) {
    QNet net(k.threads);
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(k.nc) * k.h * k.w);
    std::vector<float> slope(k.nc);
    for (int c = 0; c < k.nc; ++c) slope[c] = -1.5f + 0.37f * c;
    _vtensor_* in = net.U8(1, k.nc, k.h, k.w, x, 0.02f, k.zi);
    _vtensor_* out = net.Out(1, k.nc, k.h, k.w, 0.03f, 30);
    ASSERT_EQ(qopt_ops_prelu_nhwc("p", net.net(), in, out, net.F32(1, k.nc, 1, 1, slope)), 0);
    _vtensor_* in1 = net.U8(1, k.nc, k.h, k.w, x, 0.02f, k.zi);
    _vtensor_* out1 = net.Out(1, k.nc, k.h, k.w, 0.03f, 30);
    u8(in1, ZNRT_LAYOUT_NCHW, 0);
    ASSERT_EQ(qopt_ops_prelu_nchw("p", net.net(), in1, out1, net.F32(1, k.nc, 1, 1, slope)), 0);
    const std::vector<uint8_t> got = Bytes(out), want = Bytes(out1);
    EXPECT_EQ(got, want) << k.h << "x" << k.w << "x" << k.nc << " zi " << k.zi;
    // Not a pass on a constant: the outputs spread over the byte range.
    int lo = 255, hi = 0;
    for (uint8_t b : got) lo = b < lo ? b : lo, hi = b > hi ? b : hi;
    EXPECT_GT(hi - lo, 64) << k.nc;
  }
}

TEST(qopt_prelu_table, VectorBuilderAndLookupEqualScalarRule) {
  // Slopes of both signs, biases around the byte range, every shift from 0 to 31 somewhere;
  // channel 3 wraps in every product and sum.
  const int nc = 13;
  std::vector<int32_t> A(nc), S(nc), B(nc), SH(nc);
  for (int c = 0; c < nc; ++c) {
    SH[c] = (5 * c + 3) % 32;
    const int up = SH[c] > 4 ? SH[c] - 4 : 0;
    A[c] = static_cast<int32_t>(static_cast<uint32_t>(3 + c) << SH[c]) >> 2;  // wraps
    S[c] = (c % 3 - 1) * (A[c] / 2 + 7);
    B[c] = static_cast<int32_t>(static_cast<uint32_t>(c % 2 ? 100 : -60) << up);
  }
  A[3] = INT32_MAX, S[3] = INT32_MIN, B[3] = INT32_MAX;
  for (uint32_t zi : {0u, 1u, 200u, 255u}) {
    std::vector<uint8_t> ta(256 * nc, 1), tb(256 * nc, 2);
    qopt_prelu_table(zi, nc, A.data(), S.data(), B.data(), SH.data(), ta.data());
    ref::qopt_prelu_table(zi, nc, A.data(), S.data(), B.data(), SH.data(), tb.data());
    EXPECT_EQ(ta, tb) << zi;
    const std::vector<uint8_t> x = RandomU8(nc * 37);
    std::vector<uint8_t> a(x.size(), 3), b(x.size(), 4);
    qopt_lut_rows(x.data(), a.data(), nc, ta.data(), 0, 37);
    ref::qopt_prelu_rows(x.data(), b.data(), zi, nc, A.data(), S.data(), B.data(), SH.data(), 0,
                         37);
    EXPECT_EQ(a, b) << zi;
    // A part of the rows leaves the others untouched.
    std::vector<uint8_t> c(x.size(), 5);
    qopt_lut_rows(x.data(), c.data(), nc, ta.data(), 10, 20);
    for (size_t i = 0; i < c.size(); ++i)
      ASSERT_EQ(c[i], i >= 10u * nc && i < 20u * nc ? b[i] : 5) << i;
  }
}

}  // namespace
