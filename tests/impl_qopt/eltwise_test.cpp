// eltwise_test.cpp: the 8-bit element-wise kernels: ReLU (worked values, its fusion record, the
// in-place rule), bounded ReLU, PReLU, the sums of 1 to 9 inputs, the product and the
// broadcasting multiply: each against the real result within one step, the vector rows against
// their scalar twins exactly, and the threaded ones on 1 and 4 threads.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/impl_qopt/qopt_test_util.h"
#include "tests/util/log_capture.h"

using qopttest::Bytes;
using qopttest::IdealByte;
using qopttest::QNet;
using qopttest::RandomU8;

namespace {

// Channel counts around the 8- and 16-lane blocks and a real one.
const int kChannels[] = {1, 7, 8, 9, 15, 16, 17, 29, 64};

double Real(uint8_t q, float s, int32_t z) { return (q - z) * static_cast<double>(s); }

}  // namespace

TEST(qopt_ops_relu_nhwc, WorkedValuesAndEqualZeroPoints) {
  QNet net;
  _vtensor_* in = net.U8(1, 4, 1, 1, {100, 128, 200, 255}, 0.1f, 128);
  _vtensor_* out = net.Out(1, 4, 1, 1, 0.05f, 0);
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), in, out), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0, 0, 144, 254}));
  EXPECT_EQ(out->scale, 0.05f);
  // Equal zero points clamp at the zero point and keep the bytes, whatever the scales.
  _vtensor_* in2 = net.U8(1, 5, 1, 1, {0, 39, 40, 41, 255}, 0.02f, 40);
  _vtensor_* out2 = net.Out(1, 5, 1, 1, 0.5f, 40);
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), in2, out2), 0);
  EXPECT_EQ(Bytes(out2), (std::vector<uint8_t>{40, 40, 40, 41, 255}));
  // The bounded ReLU is the ReLU on this backend, whatever its bound.
  _vtensor_* out3 = net.Out(1, 4, 1, 1, 0.05f, 0);
  ASSERT_EQ(qopt_ops_reluma_nhwc("relu6", net.net(), in, out3, 6.0f), 0);
  EXPECT_EQ(Bytes(out3), Bytes(out));
}

TEST(qopt_relu_rows, VectorPathEqualsScalarRows) {
  const int32_t zs[][2] = {{128, 128}, {128, 0}, {3, 250}, {0, 0}};
  for (auto z : zs)
    for (int n : {1, 15, 16, 17, 31, 100}) {
      const std::vector<uint8_t> in = RandomU8(n + 3);
      std::vector<uint8_t> a(in.size(), 1), b(in.size(), 1);
      qopt_relu_rows(in.data(), a.data(), z[0], 0.07f, z[1], 0.03f, 3, 3 + n);
      ref::qopt_relu_rows(in.data(), b.data(), z[0], 0.07f, z[1], 0.03f, 3, 3 + n);
      EXPECT_EQ(a, b) << z[0] << " " << z[1] << " " << n;
    }
}

TEST(qopt_ops_relu_nhwc, InPlaceReluOnAMarkedTensorIsRecordedAndSkipped) {
  QNet net;
  _vtensor_* t = net.U8(1, 8, 1, 1, {0, 60, 127, 128, 129, 200, 250, 255}, 0.1f, 128);
  set_out_quant(t, 0, 0.0f, 0.0f, 0.05f);
  t->fuse_hint = 2;  // the convolution that wrote it applies the ReLU itself
  net->prepare_mode = 1;
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), t, t), 0);
  EXPECT_EQ(t->fused, 1u);
  EXPECT_EQ(t->fuse_in_zp, 128);
  EXPECT_EQ(t->fuse_in_scale, 0.1f);
  EXPECT_EQ(t->fuse_out_zp, 0);
  EXPECT_EQ(t->fuse_out_scale, 0.05f);
  net->prepare_mode = 0;
  const std::vector<uint8_t> before = Bytes(t);
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), t, t), 0);
  EXPECT_EQ(Bytes(t), before);  // the data stay; only the quantisation moves on
  EXPECT_EQ(t->zero_point, 0);
  EXPECT_EQ(t->scale, 0.05f);
  // What the convolution applies equals what the separate ReLU computes.
  const qopt_act act = qopt_act_of(t);
  QNet other;
  _vtensor_* in = other.U8(1, 8, 1, 1, before, 0.1f, 128);
  _vtensor_* out = other.Out(1, 8, 1, 1, 0.05f, 0);
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", other.net(), in, out), 0);
  const std::vector<uint8_t> separate = Bytes(out);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(qopt_act_apply(act, before[i]), separate[i]);
}

TEST(qopt_ops_relu_nhwc, OnlyAnInPlaceReluIsFoldedIntoItsProducer) {
  QNet net;
  _vtensor_* in = net.U8(1, 4, 1, 1, {100, 128, 200, 255}, 0.1f, 128);
  in->fuse_hint = 2;
  _vtensor_* out = net.Out(1, 4, 1, 1, 0.05f, 0);
  net->prepare_mode = 1;
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), in, out), 0);
  EXPECT_EQ(in->fused, 0u);
  net->prepare_mode = 0;
  // A fusion recorded on the input by another layer does not excuse this one from writing.
  in->fused = 1;
  ASSERT_EQ(qopt_ops_relu_nhwc("relu", net.net(), in, out), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0, 0, 144, 254}));
}

TEST(qopt_ops_prelu_nhwc, MatchesTheRealResultWithinOne) {
  for (int nc : kChannels)
    for (float slope_scale : {0.25f, -0.5f, 1.5f}) {
      QNet net;
      const int h = 3, w = 5;
      const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(nc) * h * w);
      std::vector<float> slope(nc);
      for (int c = 0; c < nc; ++c) slope[c] = slope_scale * (c % 3 + 1) / 3.0f;
      _vtensor_* in = net.U8(1, nc, h, w, x, 0.05f, 120);
      _vtensor_* out = net.Out(1, nc, h, w, 0.04f, 100);
      ASSERT_EQ(qopt_ops_prelu_nhwc("prelu", net.net(), in, out, net.F32(1, nc, 1, 1, slope)), 0);
      const std::vector<uint8_t> got = Bytes(out);
      ASSERT_TRUE(qopttest::NotAllSaturated(got));
      for (size_t i = 0; i < x.size(); ++i) {
        const double v = Real(x[i], 0.05f, 120);
        const double y = v >= 0 ? v : v * slope[i % nc];
        ASSERT_LE(abs(got[i] - IdealByte(y / 0.04 + 100)), 1) << nc << " " << i;
      }
    }
}

TEST(qopt_ops_prelu_nhwc, SlopeOneIsIdentitySlopeZeroClampsAtZo) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(9 * 4);
  _vtensor_* in = net.U8(1, 9, 2, 2, x, 0.1f, 77);
  _vtensor_* out = net.Out(1, 9, 2, 2, 0.1f, 77);
  ASSERT_EQ(qopt_ops_prelu_nhwc("p", net.net(), in, out,
                                net.F32(1, 9, 1, 1, std::vector<float>(9, 1.0f))),
            0);
  EXPECT_EQ(Bytes(out), x);
  _vtensor_* out0 = net.Out(1, 9, 2, 2, 0.1f, 77);
  ASSERT_EQ(qopt_ops_prelu_nhwc("p", net.net(), in, out0,
                                net.F32(1, 9, 1, 1, std::vector<float>(9, 0.0f))),
            0);
  const std::vector<uint8_t> got = Bytes(out0);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(got[i], x[i] < 77 ? 77 : x[i]) << i;
}

TEST(qopt_prelu_rows, VectorPathEqualsScalarRowsAndNchwTwinAgrees) {
  for (int nc : kChannels) {
    QNet net;
    const int h = 3, w = 3;
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(nc) * h * w);
    std::vector<float> slope(nc);
    for (int c = 0; c < nc; ++c) slope[c] = -1.0f + 0.3f * c;
    _vtensor_* in = net.U8(1, nc, h, w, x, 0.02f, 10);
    _vtensor_* out = net.Out(1, nc, h, w, 0.03f, 30);
    ASSERT_EQ(qopt_ops_prelu_nhwc("p", net.net(), in, out, net.F32(1, nc, 1, 1, slope)), 0);
    // The scalar rows with the kernel's own tables: recompute them through the NCHW twin on the
    // same data in channel order and compare both layouts element by element.
    _vtensor_* in1 = net.U8(1, nc, h, w, x, 0.02f, 10);
    _vtensor_* out1 = net.Out(1, nc, h, w, 0.03f, 30);
    u8(in1, ZNRT_LAYOUT_NCHW, 0);
    ASSERT_EQ(qopt_ops_prelu_nchw("p", net.net(), in1, out1, net.F32(1, nc, 1, 1, slope)), 0);
    EXPECT_EQ(Bytes(out1), Bytes(out)) << nc;  // read back in layout 2
  }
  // Rows against their twin on raw tables with extreme coefficients.
  const int nc = 13;
  std::vector<int32_t> A(nc), S(nc), B(nc), SH(nc);
  for (int c = 0; c < nc; ++c) {
    A[c] = 1 << (10 + c % 9);
    S[c] = -(1 << (8 + c % 7));
    B[c] = (c % 2 ? 1 : -1) * (1 << (14 + c % 5));
    SH[c] = 8 + c % 12;
  }
  const std::vector<uint8_t> x = RandomU8(nc * 11);
  std::vector<uint8_t> a(x.size()), b(x.size());
  qopt_prelu_rows(x.data(), a.data(), 200, nc, A.data(), S.data(), B.data(), SH.data(), 0, 11);
  ref::qopt_prelu_rows(x.data(), b.data(), 200, nc, A.data(), S.data(), B.data(), SH.data(), 0, 11);
  EXPECT_EQ(a, b);
}

TEST(qopt_ops_esum_nhwc, SumsOfOneToEightInputsWithinOne) {
  const float scales[] = {0.05f, 0.1f, 0.02f, 0.07f, 0.03f, 0.04f, 0.06f, 0.01f};
  const int32_t zps[] = {128, 0, 50, 200, 90, 10, 255, 120};
  for (int count = 1; count <= 8; ++count) {
    QNet net;
    const int n = 3 * 7 * 5;
    std::vector<std::vector<uint8_t>> data;
    tensor_list ins;
    for (int i = 0; i < count; ++i) {
      data.push_back(RandomU8(n));
      ins.push_back(net.U8(1, 3, 7, 5, data.back(), scales[i], zps[i]));
    }
    const float so = 0.08f * count;
    _vtensor_* out = net.Out(1, 3, 7, 5, so, 100);
    ASSERT_EQ(qopt_ops_esum_nhwc("sum", net.net(), &ins, out), 0);
    const std::vector<uint8_t> got = Bytes(out);
    ASSERT_TRUE(qopttest::NotAllSaturated(got));
    for (int j = 0; j < n; ++j) {
      double real = 0;
      for (int i = 0; i < count; ++i) real += Real(data[i][j], scales[i], zps[i]);
      ASSERT_LE(abs(got[j] - IdealByte(real / so + 100)), 1) << count << " " << j;
    }
  }
}

TEST(qopt_ops_esum_nhwc, NineInputsAreRefusedNotComputedPastTheTable) {
  QNet net;
  tensor_list ins;
  for (int i = 0; i < 9; ++i) ins.push_back(net.U8(1, 1, 1, 4, {1, 2, 3, 4}, 0.1f, 0));
  _vtensor_* out = net.Out(1, 1, 1, 4, 1.0f, 0);
  kaztest::LogCapture cap;
  EXPECT_EQ(qopt_ops_esum_nhwc("sum", net.net(), &ins, out), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(znrttest::Logged(cap, "num is too large, 9"));
  EXPECT_EQ(out->data_u8, nullptr);
}

TEST(qopt_esum_rows, VectorPathsEqualScalarRows) {
  for (int n : {1, 7, 8, 9, 15, 16, 17, 24, 16 * 3 + 5}) {
    const std::vector<uint8_t> q0 = RandomU8(n), q1 = RandomU8(n), q2 = RandomU8(n);
    std::vector<uint8_t> a(n), b(n);
    qopt_esum2_rows(q0.data(), q1.data(), a.data(), 1 << 20, -(3 << 18), 123456789, 21, 0, n);
    ref::qopt_esum2_rows(q0.data(), q1.data(), b.data(), 1 << 20, -(3 << 18), 123456789, 21, 0, n);
    EXPECT_EQ(a, b) << n;
    const uint8_t* in[3] = {q0.data(), q1.data(), q2.data()};
    const int32_t A[3] = {1 << 19, 1 << 21, -(1 << 20)};
    qopt_esumn_rows(in, A, 3, -5000000, 20, a.data(), n);
    ref::qopt_esumn_rows(in, A, 3, -5000000, 20, b.data(), n);
    EXPECT_EQ(a, b) << n;
  }
}

TEST(qopt_ops_esum_nhwc, TwoInputSumGivesTheSameBytesOnOneAndFourThreads) {
  const std::vector<uint8_t> x = RandomU8(17 * 9 * 11), y = RandomU8(17 * 9 * 11);
  std::vector<std::vector<uint8_t>> results;
  for (int threads : {1, 4}) {
    QNet net(threads);
    tensor_list ins = {net.U8(1, 17, 9, 11, x, 0.05f, 128), net.U8(1, 17, 9, 11, y, 0.07f, 100)};
    _vtensor_* out = net.Out(1, 17, 9, 11, 0.1f, 110);
    ASSERT_EQ(qopt_ops_esum_nhwc("sum", net.net(), &ins, out), 0);
    results.push_back(Bytes(out));
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(qopt_ops_emul_nhwc, ProductWithinOneAndVectorEqualsScalar) {
  QNet net;
  const int n = 4 * 5 * 7;
  const std::vector<uint8_t> a = RandomU8(n), b = RandomU8(n);
  tensor_list ins = {net.U8(1, 4, 5, 7, a, 0.05f, 128), net.U8(1, 4, 5, 7, b, 0.04f, 60)};
  _vtensor_* out = net.Out(1, 4, 5, 7, 0.1f, 90);
  ASSERT_EQ(qopt_ops_emul_nhwc("mul", net.net(), &ins, out), 0);
  const std::vector<uint8_t> got = Bytes(out);
  ASSERT_TRUE(qopttest::NotAllSaturated(got));
  for (int j = 0; j < n; ++j)
    ASSERT_LE(abs(got[j] - IdealByte(Real(a[j], 0.05f, 128) * Real(b[j], 0.04f, 60) / 0.1 + 90)), 1)
        << j;
  for (int count : {1, 15, 16, 17, 40}) {
    std::vector<uint8_t> v(count), r(count);
    qopt_emul_rows(a.data(), b.data(), v.data(), 1 << 22, 5 << 20, -(3 << 21), 98765432, 22, count);
    ref::qopt_emul_rows(a.data(), b.data(), r.data(), 1 << 22, 5 << 20, -(3 << 21), 98765432, 22,
                        count);
    EXPECT_EQ(v, r) << count;
  }
  // In place over the first input: the scalar path, the same bytes.
  std::vector<uint8_t> inplace(a.begin(), a.begin() + 40), r(40);
  qopt_emul_rows(inplace.data(), b.data(), inplace.data(), 1 << 22, 5 << 20, 7, 9, 22, 40);
  ref::qopt_emul_rows(a.data(), b.data(), r.data(), 1 << 22, 5 << 20, 7, 9, 22, 40);
  EXPECT_EQ(inplace, r);
}

TEST(qopt_ops_emul_nhwc, OtherThanTwoInputsLeaveTheDataAndCommit) {
  QNet net;
  _vtensor_* x = net.U8(1, 1, 1, 3, {1, 2, 3}, 0.1f, 0);
  _vtensor_* out = net.U8(1, 1, 1, 3, {7, 8, 9}, 1.0f, 0);
  set_out_quant(out, 5, 0.0f, 0.0f, 0.5f);
  tensor_list three = {x, x, x};
  ASSERT_EQ(qopt_ops_emul_nhwc("m", net.net(), &three, out), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(out->zero_point, 5);
}

TEST(qopt_ops_mul_nhwc, PerChannelBroadcastInEitherOrderAndEqualShapes) {
  QNet net;
  const int c = 5, h = 3, w = 4;
  const std::vector<uint8_t> big = RandomU8(c * h * w), small = {10, 60, 128, 200, 250};
  _vtensor_* tb = net.U8(1, c, h, w, big, 0.05f, 128);
  _vtensor_* ts = net.U8(1, c, 1, 1, small, 0.01f, 128);
  for (int order = 0; order < 2; ++order) {
    tensor_list ins = order ? tensor_list{tb, ts} : tensor_list{ts, tb};
    _vtensor_* out = net.Out(1, c, h, w, 0.01f, 128);
    ASSERT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &ins, out), 0);
    const std::vector<uint8_t> got = Bytes(out);
    ASSERT_TRUE(qopttest::NotAllSaturated(got));
    for (int i = 0; i < c * h * w; ++i)
      ASSERT_LE(
          abs(got[i] -
              IdealByte(Real(big[i], 0.05f, 128) * Real(small[i % c], 0.01f, 128) / 0.01 + 128)),
          1)
          << order << " " << i;
    // The NCHW twin on the same values in channel order.
    _vtensor_* tb1 = net.U8(1, c, h, w, big, 0.05f, 128);
    u8(tb1, ZNRT_LAYOUT_NCHW, 0);
    tensor_list ins1 = order ? tensor_list{tb1, ts} : tensor_list{ts, tb1};
    _vtensor_* out1 = net.Out(1, c, h, w, 0.01f, 128);
    ASSERT_EQ(qopt_ops_mul("mul", net.net(), &ins1, out1), 0);
    EXPECT_EQ(Bytes(out1), got);
  }
  // Equal shapes: the product's bytes.
  tensor_list same = {tb, net.U8(1, c, h, w, big, 0.05f, 128)};
  _vtensor_* a = net.Out(1, c, h, w, 0.1f, 20);
  _vtensor_* b = net.Out(1, c, h, w, 0.1f, 20);
  ASSERT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &same, a), 0);
  ASSERT_EQ(qopt_ops_emul_nhwc("mul", net.net(), &same, b), 0);
  EXPECT_EQ(Bytes(a), Bytes(b));
}

TEST(qopt_ops_mul_nhwc, GeneralBroadcastRepeatsUnitDimensions) {
  QNet net;
  // a: 1 x 2 x 1 x 3 (a row per channel), b: 1 x 1 x 2 x 1 (a column): out 1 x 2 x 2 x 3.
  const std::vector<uint8_t> a = {10, 20, 30, 40, 50, 60};  // NHWC: x-major, channel fastest
  const std::vector<uint8_t> b = {2, 3};
  tensor_list ins = {net.U8(1, 2, 1, 3, a, 1.0f, 0), net.U8(1, 1, 2, 1, b, 1.0f, 0)};
  _vtensor_* out = net.Out(1, 2, 2, 3, 1.0f, 0);
  ASSERT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &ins, out), 0);
  const std::vector<uint8_t> got = Bytes(out);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(got[(y * 3 + x) * 2 + ch], std::min(255, a[x * 2 + ch] * b[y])) << y << x << ch;
}

TEST(qopt_ops_mul_nhwc, TinyOutputDivisorIsLoggedAndUsesShiftOne) {
  QNet net;
  tensor_list ins = {net.U8(1, 2, 1, 1, {3, 4}, 1.0f, 0),
                     net.U8(1, 2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 1.0f, 0)};
  // so * 2^P rounds to 1 or less: V is 65536.5, P 13, so 1e-4 gives D 1.
  _vtensor_* out = net.Out(1, 2, 2, 2, 1e-4f, 0);
  kaztest::LogCapture cap;
  ASSERT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &ins, out), 0);
  EXPECT_TRUE(znrttest::Logged(cap, "1(e32a) is biger than 1(e32)"));
}

TEST(qopt_ops_mul_nhwc, ShapesItCannotReadAreRefused) {
  QNet net;
  _vtensor_* a = net.U8(1, 3, 1, 1, {1, 2, 3});
  _vtensor_* b = net.U8(1, 4, 2, 2, RandomU8(16));
  tensor_list ins = {a, b};
  EXPECT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &ins, net.Out(1, 4, 2, 2)), ZNRT_E_INVALID_ARG);
  tensor_list one = {b};
  EXPECT_EQ(qopt_ops_mul_nhwc("mul", net.net(), &one, net.Out(1, 4, 2, 2)), ZNRT_E_INVALID_ARG);
}
