// channel_layout_test.cpp: the 8-bit per-channel affine layers (batch normalisation, scale,
// power), concatenation, channel padding, reshape, both softmax kernels and the entries that
// forward to the engine's common operations.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/impl_qopt/qopt_test_util.h"
#include "tests/util/log_capture.h"

using qopttest::Bytes;
using qopttest::Floats;
using qopttest::IdealByte;
using qopttest::QNet;
using qopttest::RandomU8;

TEST(qopt_ops_batchnorm_nhwc, IdentityAndTheRealResultOverChannelBlocks) {
  // 8 and 16 are whole blocks of 8 channels, 1 is less than a block, and 21 leaves 5 channels
  // after two blocks.
  for (int c : {1, 8, 16, 21}) {
    QNet net;
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(c) * 3 * 5);
    _vtensor_* in = net.U8(1, c, 3, 5, x, 0.05f, 100);
    _vtensor_* out = net.Out(1, c, 3, 5, 0.05f, 100);
    // Mean 0, divisor 1 and equal quantisation on both sides make the mapping the identity, so the
    // bytes must match exactly, without the tolerance used below.
    ASSERT_EQ(qopt_ops_batchnorm_nhwc("bn", net.net(), in, out,
                                      net.F32(1, c, 1, 1, std::vector<float>(c, 0.0f)),
                                      net.F32(1, c, 1, 1, std::vector<float>(c, 1.0f))),
              0);
    EXPECT_EQ(Bytes(out), x) << c;
    std::vector<float> m(c), d(c);
    // Every channel gets its own mean and divisor, and the divisor never falls below 0.5. For
    // channel 2 they are -0.4 and 1.0: byte 120 is 1.0, gives 1.4, and becomes 1.4 / 0.04 + 90 =
    // 125.
    for (int k = 0; k < c; ++k) m[k] = 0.3f * k - 1.0f, d[k] = 0.5f + 0.25f * k;
    _vtensor_* out2 = net.Out(1, c, 3, 5, 0.04f, 90);
    ASSERT_EQ(qopt_ops_batchnorm_nhwc("bn", net.net(), in, out2, net.F32(1, c, 1, 1, m),
                                      net.F32(1, c, 1, 1, d)),
              0);
    const std::vector<uint8_t> got = Bytes(out2);
    // Bytes clamped to 0 or 255 would agree with the ideal almost whatever the kernel computed, so
    // a fully saturated output proves nothing.
    ASSERT_TRUE(qopttest::NotAllSaturated(got));
    for (size_t i = 0; i < x.size(); ++i) {
      // The second tensor divides directly; no square root is taken and no epsilon added. One step
      // of difference is allowed for the kernel's rounding.
      const double real = ((x[i] - 100) * 0.05 - m[i % c]) / d[i % c];
      ASSERT_LE(abs(got[i] - IdealByte(real / 0.04 + 90)), 1) << c << " " << i;
    }
    // The NCHW twin: the same bytes in channel order.
    _vtensor_* in1 = net.U8(1, c, 3, 5, x, 0.05f, 100);
    // The returned pointer is not needed; the call is there to have in1 in NCHW before the kernel
    // runs. A separate tensor leaves in as it was.
    u8(in1, ZNRT_LAYOUT_NCHW, 0);
    _vtensor_* out3 = net.Out(1, c, 3, 5, 0.04f, 90);
    ASSERT_EQ(qopt_ops_batchnorm_nchw("bn", net.net(), in1, out3, net.F32(1, c, 1, 1, m),
                                      net.F32(1, c, 1, 1, d)),
              0);
    EXPECT_EQ(Bytes(out3), got) << c;
  }
}

// Only channel 1 has divisor 0; one such channel is enough to refuse the whole layer.
TEST(qopt_ops_batchnorm_nhwc, ZeroDivisorIsRefused) {
  QNet net;
  _vtensor_* in = net.U8(1, 2, 1, 1, {1, 2});
  EXPECT_EQ(
      qopt_ops_batchnorm_nhwc("bn", net.net(), in, net.Out(1, 2, 1, 1),
                              net.F32(1, 2, 1, 1, {0.0f, 0.0f}), net.F32(1, 2, 1, 1, {1.0f, 0.0f})),
      ZNRT_E_INVALID_ARG);
}

TEST(qopt_channel_affine_rows, VectorPathEqualsScalarRows) {
  // The counts lie on and around multiples of 8, so full blocks, leftovers and rows shorter than a
  // block all occur.
  for (int c : {1, 7, 8, 9, 16, 17, 29}) {
    std::vector<int32_t> A(c), B(c), Q(c);
    for (int k = 0; k < c; ++k) {
      // The constants differ from channel to channel, so a vector path that mixed up its lanes
      // would give other bytes.
      const qopt_affine f = qopt_affine_relu(0.01f * (k + 1), 3 * k, 0.02f, 200 - k);
      A[k] = f.A, B[k] = f.B, Q[k] = f.k;
    }
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(c + 2) * 6);
    std::vector<uint8_t> a(static_cast<size_t>(c) * 6), b(a.size());
    // Source rows are c + 2 bytes apart and destination rows c, over 6 rows. The two spare bytes
    // per source row catch a kernel that steps by the row width. Both versions work on the same
    // integer constants, so they must agree exactly.
    qopt_channel_affine_rows(x.data(), a.data(), A.data(), B.data(), Q.data(), c, c + 2, c, 6);
    ref::qopt_channel_affine_rows(x.data(), b.data(), A.data(), B.data(), Q.data(), c, c + 2, c, 6);
    EXPECT_EQ(a, b) << c;
  }
}

TEST(qopt_ops_scale_nhwc, ScaleAndBiasPerChannelInBothLayouts) {
  QNet net;
  const int c = 5;
  const std::vector<uint8_t> x = RandomU8(c * 4 * 3);
  // The factors include a negative one. In channel 2, byte 100 is -1.4, gives 1.4 - 0.5 = 0.9 and
  // becomes 0.9 / 0.06 + 110 = 125.
  const std::vector<float> s = {0.5f, 1.0f, -1.0f, 2.0f, 0.25f},
                           b = {0.0f, 1.0f, -0.5f, 0.2f, 3.0f};
  _vtensor_* in = net.U8(1, c, 4, 3, x, 0.05f, 128);
  _vtensor_* out = net.Out(1, c, 4, 3, 0.06f, 110);
  ASSERT_EQ(
      qopt_ops_scale_nhwc("sc", net.net(), in, out, net.F32(1, c, 1, 1, s), net.F32(1, c, 1, 1, b)),
      0);
  const std::vector<uint8_t> got = Bytes(out);
  ASSERT_TRUE(qopttest::NotAllSaturated(got));
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_LE(abs(got[i] - IdealByte((s[i % c] * (x[i] - 128) * 0.05 + b[i % c]) / 0.06 + 110)), 1)
        << i;
  _vtensor_* out1 = net.Out(1, c, 4, 3, 0.06f, 110);
  _vtensor_* in1 = net.U8(1, c, 4, 3, x, 0.05f, 128);
  u8(in1, ZNRT_LAYOUT_NCHW, 0);
  ASSERT_EQ(qopt_ops_scale_nchw("sc", net.net(), in1, out1, net.F32(1, c, 1, 1, s),
                                net.F32(1, c, 1, 1, b)),
            0);
  EXPECT_EQ(Bytes(out1), got);
  // Without a bias tensor the bias is 0.
  _vtensor_* out2 = net.Out(1, c, 4, 3, 0.06f, 110);
  // Biases 1.0 and 3.0 are worth about 17 and 50 output steps, far beyond the tolerance, so a bias
  // left over from the earlier call would show.
  ASSERT_EQ(qopt_ops_scale_nhwc("sc", net.net(), in, out2, net.F32(1, c, 1, 1, s), nullptr), 0);
  const std::vector<uint8_t> nob = Bytes(out2);
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_LE(abs(nob[i] - IdealByte(s[i % c] * (x[i] - 128) * 0.05 / 0.06 + 110)), 1) << i;
}

TEST(qopt_ops_power_nhwc, AffineWhateverTheExponent) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(2 * 3 * 7);
  _vtensor_* in = net.U8(1, 2, 3, 7, x, 0.02f, 128);
  _vtensor_* out = net.Out(1, 2, 3, 7, 0.05f, 60);
  // Byte 138 is 0.2, which gives 0.9 and the output byte 0.9 / 0.05 + 60 = 78; squaring would give
  // 0.81 and 76, outside the tolerance. Low input bytes fall below 0 and are clamped on both sides
  // of the comparison.
  const power_param p = {2.0f, 0.5f, 2.0f};  // doubles and adds 0.5; does not square
  ASSERT_EQ(qopt_ops_power_nhwc("pw", net.net(), in, out, &p), 0);
  const std::vector<uint8_t> got = Bytes(out);
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_LE(abs(got[i] - IdealByte((2.0 * (x[i] - 128) * 0.02 + 0.5) / 0.05 + 60)), 1) << i;
  _vtensor_* in1 = net.U8(1, 2, 3, 7, x, 0.02f, 128);
  u8(in1, ZNRT_LAYOUT_NCHW, 0);
  _vtensor_* out1 = net.Out(1, 2, 3, 7, 0.05f, 60);
  ASSERT_EQ(qopt_ops_power_nchw("pw", net.net(), in1, out1, &p), 0);
  EXPECT_EQ(Bytes(out1), got);
}

TEST(qopt_ops_concat_nhwc, InterleavesPerPixelAndRequantisesOtherQuantisations) {
  QNet net;
  // Input 0 has the output's quantisation; input 1 the same scale but another zero point.
  _vtensor_* a = net.U8(1, 2, 1, 2, {1, 2, 3, 4}, 0.5f, 10);
  _vtensor_* b = net.U8(1, 1, 1, 2, {30, 40}, 0.5f, 20);
  _vtensor_* out = net.Out(1, 3, 1, 2, 0.5f, 10);
  tensor_list ins = {a, b};
  // Input 1 holds (30 - 20) * 0.5 = 5 and (40 - 20) * 0.5 = 10, which under zero point 10 become
  // 20 and 30. Input 0 shares the output's quantisation, so its bytes arrive unchanged.
  ASSERT_EQ(qopt_ops_concat_nhwc("cat", net.net(), &ins, out), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 2, 20, 3, 4, 30}));
  // The NCHW twin places whole planes.
  _vtensor_* out1 = net.Out(1, 3, 1, 2, 0.5f, 10);
  ASSERT_EQ(qopt_ops_concat_nchw("cat", net.net(), &ins, out1), 0);
  // Bytes gives both results in the same pixel order, so the expected vector is that of the NHWC
  // call.
  EXPECT_EQ(Bytes(out1), (std::vector<uint8_t>{1, 2, 20, 3, 4, 30}));
  // No inputs: nothing written, the quantisation committed.
  tensor_list none;
  _vtensor_* out2 = net.Out(1, 3, 1, 2, 0.25f, 3);
  ASSERT_EQ(qopt_ops_concat_nhwc("cat", net.net(), &none, out2), 0);
  // Out itself allocates no bytes, so the pointer is still null when the kernel has had nothing to
  // write.
  EXPECT_EQ(out2->data_u8, nullptr);
  EXPECT_EQ(out2->zero_point, 3);
  // Inputs that do not fit the output are refused.
  tensor_list wide = {a, a};
  // Two inputs of 2 channels make 4, one more than the output has.
  EXPECT_EQ(qopt_ops_concat_nhwc("cat", net.net(), &wide, net.Out(1, 3, 1, 2)), ZNRT_E_INVALID_ARG);
}

TEST(qopt_ops_padding_nhwc, ChannelsBeyondTheInputHoldTheZeroPoint) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(3 * 2 * 2);
  _vtensor_* in = net.U8(1, 3, 2, 2, x);
  _vtensor_* out = net.Out(1, 8, 2, 2, 1.0f, 77);
  ASSERT_EQ(qopt_ops_padding_nhwc("pad", net.net(), in, out), 0);
  const std::vector<uint8_t> got = Bytes(out);
  // Byte 77 stands for the real value 0 under the output's quantisation, so the five added
  // channels read as zeros.
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(got[p * 8 + c], c < 3 ? x[p * 3 + c] : 77) << p << c;
  _vtensor_* out1 = net.Out(1, 8, 2, 2, 1.0f, 77);
  ASSERT_EQ(qopt_ops_padding_nchw("pad", net.net(), in, out1), 0);
  EXPECT_EQ(Bytes(out1), got);
}

// The 8-bit kernel computes no exponentials: the output carries the raw scores, not probabilities.
// Softmax keeps the order of its inputs, so the largest score is still found at the same channel.
TEST(qopt_ops_softmax_nhwc, CopiesTheBytesAndKeepsTheInputsQuantisation) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(10);
  _vtensor_* in = net.U8(1, 10, 1, 1, x, 0.3f, 12);
  _vtensor_* out = net.Out(1, 10, 1, 1, 1.0f / 256, 0);
  ASSERT_EQ(qopt_ops_softmax_nhwc("prob", net.net(), in, out), 0);
  EXPECT_EQ(Bytes(out), x);
  EXPECT_EQ(out->scale, 0.3f);
  EXPECT_EQ(out->zero_point, 12);
  // Out asked for 1/256 and 0. If the kernel changed only the scale and zero point in force, this
  // second commit would bring those values back.
  commit_out_quant(out);  // the forward function's commit changes nothing
  EXPECT_EQ(out->scale, 0.3f);
  // 10 channels of one pixel and one channel of 2 x 5 hold the same 10 elements in the same order;
  // the 11 elements requested below cannot be filled and are refused.
  _vtensor_* r = net.Out(1, 1, 2, 5, 0.3f, 12);
  ASSERT_EQ(qopt_ops_reshape_nhwc("flat", net.net(), in, r), 0);
  EXPECT_EQ(Bytes(r, ZNRT_LAYOUT_NHWC), x);
  EXPECT_EQ(qopt_ops_reshape_nhwc("flat", net.net(), in, net.Out(1, 11, 1, 1)), ZNRT_E_INVALID_ARG);
}

TEST(qopt_ops_softmax_f32_nhwc, ChannelsOfEveryPixelSumToOne) {
  QNet net;
  // Pixel 0 has three equal values, so each gets 1/3. Pixel 1 holds 1, 2, 3, whose shares are
  // e^-2, e^-1 and 1 over their sum of about 1.503.
  _vtensor_* in = net.F32(1, 3, 1, 2, {2.0f, 2.0f, 2.0f, 1.0f, 2.0f, 3.0f});
  _vtensor_* out = net.Empty(1, 3, 1, 2);
  ASSERT_EQ(qopt_ops_softmax_f32_nhwc("sm", net.net(), in, out), 0);
  const std::vector<float> y = Floats(out);
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(y[j], 1.0f / 3);
  EXPECT_NEAR(y[3], 0.0900306f, 1e-6);
  EXPECT_NEAR(y[4], 0.2447285f, 1e-6);
  EXPECT_NEAR(y[5], 0.6652410f, 1e-6);
  // exp(100) overflows a float, and infinity over infinity is NaN, which fails EXPECT_NEAR; the
  // kernel has to keep its exponents in range.
  _vtensor_* big = net.F32(1, 4, 1, 1, {0.0f, 100.0f, 0.0f, 1.0f});
  _vtensor_* out2 = net.Empty(1, 4, 1, 1);
  ASSERT_EQ(qopt_ops_softmax_f32_nhwc("sm", net.net(), big, out2), 0);
  EXPECT_NEAR(Floats(out2)[1], 1.0f, 1e-6);
  EXPECT_NEAR(Floats(out2)[0], 0.0f, 1e-6);
}

TEST(qopt_forwarding_entries, PassTheirLayerToTheCommonOperations) {
  QNet net;
  std::vector<uint8_t> table(256);
  // The table reverses the byte range, so input 200 becomes 55. The result is the table's byte as
  // it stands, whatever the name passed or the output's scale of 0.5.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  _vtensor_* lut = net.U8(1, 256, 1, 1, table, 1.0f, 0, ZNRT_LAYOUT_NCHW);
  _vtensor_* in = net.U8(1, 2, 1, 2, {0, 1, 2, 200});
  _vtensor_* out = net.Out(1, 2, 1, 2, 0.5f, 1);
  ASSERT_EQ(qopt_ops_nolinear_map_nhwc("map", net.net(), in, out, "anything", lut), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{255, 254, 253, 55}));
  _vtensor_* out1 = net.Out(1, 2, 1, 2, 0.5f, 1);
  ASSERT_EQ(qopt_ops_nolinear_map_nchw("map", net.net(), in, out1, "anything", lut), 0);
  EXPECT_EQ(Bytes(out1), (std::vector<uint8_t>{255, 254, 253, 55}));
  const block_param b = {2};
  _vtensor_* s2d = net.Out(1, 8, 1, 1);
  _vtensor_* img = net.U8(1, 2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(qopt_ops_space2depth_nhwc("s2d", net.net(), img, s2d, &b), 0);
  EXPECT_EQ(Bytes(s2d), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  kaztest::LogCapture cap;
  qopt_ops_space2depth_nchw("s2d", net.net(), img, net.Out(1, 8, 1, 1), &b);
  EXPECT_TRUE(znrttest::Logged(cap, "Please implement function"));
  // The first four values pad before N, C, H and W, the last four after them: one row on top and
  // one column on the right turn 2 x 2 into 3 x 3.
  const pad_param pad = {0, 0, 1, 0, 0, 0, 0, 1};
  _vtensor_* padded = net.Out(1, 2, 3, 3);
  ASSERT_EQ(qopt_ops_pad_nhwc("pad", net.net(), img, padded, &pad), 0);
  EXPECT_EQ(Bytes(padded)[0], 0);                // the added top row
  // Row 1, column 0 of an image 3 pixels wide with 2 channels starts at byte 6.
  EXPECT_EQ(Bytes(padded)[(1 * 3 + 0) * 2], 1);  // input pixel (0, 0) one row down
  // Axis 1 means the channels although the data is NHWC, so the first half takes every second
  // byte.
  tensor_list halves = {net.Out(1, 1, 2, 2), net.Out(1, 1, 2, 2)};
  ASSERT_EQ(qopt_ops_tensorflow_split_nhwc("split", net.net(), img, &halves, 1), 0);
  EXPECT_EQ(Bytes(halves[0]), (std::vector<uint8_t>{1, 3, 5, 7}));
}
