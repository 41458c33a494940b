// data_test.cpp: the 8-bit data layer: identity and saturation, the three-channel path against
// the scalar rows on ranges around its 8-pixel groups, the real normalisation within one step,
// the task split, the refusals of shapes it cannot read, and the depth-to-space entries.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/impl_qopt/qopt_test_util.h"
#include "tests/util/log_capture.h"

using qopttest::Bytes;
using qopttest::QNet;
using qopttest::RandomU8;

namespace {

struct DataCase {
  int c, h, w;
  float si;
  int32_t zi;
  float so;
  int32_t zo;
  float scale;
  std::vector<float> mean;
};

}  // namespace

TEST(qopt_ops_data_nhwc, UnitScaleZeroMeanCopiesTheInput) {
  for (int c : {1, 3, 4}) {
    QNet net;
    const std::vector<uint8_t> img = RandomU8(static_cast<size_t>(c) * 5 * 7);
    _vtensor_* in = net.U8(1, c, 5, 7, img, 0.5f, 10);
    _vtensor_* mean = net.F32(1, c, 1, 1, std::vector<float>(c, 0.0f));
    _vtensor_* out = net.Out(1, c, 5, 7, 0.5f, 10);
    ASSERT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, 1.0f), 0);
    EXPECT_EQ(Bytes(out), img) << c;
    EXPECT_EQ(out->scale, 0.5f);
    EXPECT_EQ(out->zero_point, 10);
  }
}

TEST(qopt_ops_data_nhwc, MatchesTheRealNormalisationWithinOne) {
  const DataCase cases[] = {
      {3, 9, 11, 1.0f, 0, 0.0078125f, 128, 0.0078125f, {127.5f, 120.0f, 100.0f}},
      {3, 4, 4, 0.5f, 3, 0.03f, 100, 0.25f, {10.0f, -4.0f, 60.0f}},
      {1, 6, 5, 1.0f, 0, 0.02f, 0, 0.01f, {12.0f}},
      {5, 3, 7, 0.1f, 7, 0.05f, 60, 2.0f, {0.5f, 1.0f, 1.5f, 2.0f, 2.5f}},
  };
  for (const DataCase& k : cases) {
    QNet net;
    const size_t n = static_cast<size_t>(k.c) * k.h * k.w;
    const std::vector<uint8_t> img = RandomU8(n);
    _vtensor_* in = net.U8(1, k.c, k.h, k.w, img, k.si, k.zi);
    _vtensor_* mean = net.F32(1, k.c, 1, 1, k.mean);
    _vtensor_* out = net.Out(1, k.c, k.h, k.w, k.so, k.zo);
    ASSERT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, k.scale), 0);
    const std::vector<uint8_t> got = Bytes(out);
    ASSERT_TRUE(qopttest::NotAllSaturated(got));
    for (size_t i = 0; i < n; ++i) {
      const int c = static_cast<int>(i % k.c);
      const double real = ((img[i] - k.zi) * static_cast<double>(k.si) - k.mean[c]) * k.scale;
      ASSERT_LE(abs(got[i] - qopttest::IdealByte(real / k.so + k.zo)), 1) << i;
    }
  }
}

TEST(qopt_ops_data_nhwc, OutOfRangeChannelsSaturateOnBothPaths) {
  // Channel 0 falls below the output range, channel 2 above it, channel 1 stays inside; a
  // 20-pixel image takes the three-channel path for 16 pixels and the scalar rule for 4.
  for (int pixels : {7, 8, 20}) {
    QNet net;
    std::vector<uint8_t> img;
    for (int p = 0; p < pixels; ++p) img.insert(img.end(), {10, 128, 250});
    _vtensor_* in = net.U8(1, 3, 1, pixels, img, 1.0f, 0);
    _vtensor_* mean = net.F32(1, 3, 1, 1, {200.0f, 128.0f, 0.0f});
    _vtensor_* out = net.Out(1, 3, 1, pixels, 1.0f, 100);
    ASSERT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, 1.0f), 0);
    const std::vector<uint8_t> got = Bytes(out);
    for (int p = 0; p < pixels; ++p) {
      EXPECT_EQ(got[3 * p], 0) << pixels << " " << p;
      EXPECT_EQ(got[3 * p + 1], 100) << pixels << " " << p;
      EXPECT_EQ(got[3 * p + 2], 255) << pixels << " " << p;
    }
  }
}

TEST(qopt_data_rows, VectorPathEqualsScalarRows) {
  const qopt_affine f[3] = {qopt_affine_data(1.0f, 0, 0.0078f, 128, 0.0078f, 127.5f),
                            qopt_affine_data(0.7f, 9, 0.04f, 3, 0.11f, -2.0f),
                            qopt_affine_data(1.0f, 0, 0.9f, 250, 3.0f, 40.0f)};
  const int32_t A[3] = {f[0].A, f[1].A, f[2].A}, B[3] = {f[0].B, f[1].B, f[2].B},
                k[3] = {f[0].k, f[1].k, f[2].k};
  for (int begin : {0, 1, 5})
    for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 29, 64 + 5}) {
      const std::vector<uint8_t> in = RandomU8(3 * (begin + count));
      std::vector<uint8_t> a(in.size(), 0x11), b(in.size(), 0x22);
      qopt_data_rows(in.data(), a.data(), A, B, k, 3, 3, begin, begin + count);
      ref::qopt_data_rows(in.data(), b.data(), A, B, k, 3, 3, begin, begin + count);
      for (size_t i = 0; i < in.size(); ++i)
        if (static_cast<int>(i) < 3 * begin) {
          ASSERT_EQ(a[i], 0x11) << "wrote before its range";
        } else {
          ASSERT_EQ(a[i], b[i]) << begin << " + " << count << " at " << i;
        }
    }
}

TEST(qopt_ops_data_nhwc, TasksSplitThePixelsAndGiveTheSameBytes) {
  int32_t b, e;
  znrt_split(5, 2, 0, &b, &e);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 2);
  znrt_split(5, 2, 1, &b, &e);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(e, 5);
  znrt_split(3, 4, 2, &b, &e);  // fewer units than tasks: empty ranges, the last takes all
  EXPECT_EQ(e - b, 0);
  znrt_split(3, 4, 3, &b, &e);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 3);

  const std::vector<uint8_t> img = RandomU8(3 * 37 * 13);
  std::vector<std::vector<uint8_t>> results;
  for (int threads : {1, 2, 4}) {
    QNet net(threads);
    _vtensor_* in = net.U8(1, 3, 37, 13, img, 1.0f, 0);
    _vtensor_* mean = net.F32(1, 3, 1, 1, {104.0f, 117.0f, 123.0f});
    _vtensor_* out = net.Out(1, 3, 37, 13, 0.0078125f, 128);
    ASSERT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, 0.0078125f), 0);
    results.push_back(Bytes(out));
  }
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST(qopt_ops_data_nhwc, ImageInChannelOrderIsReadAsPixels) {
  // img2tensor leaves images in layout 1; the layer reads layout 2.
  QNet net;
  const std::vector<uint8_t> planes = {1, 2, 3, 4, 10, 20, 30, 40, 100, 110, 120, 130};
  _vtensor_* in = net.U8(1, 3, 2, 2, planes, 1.0f, 0, ZNRT_LAYOUT_NCHW);
  _vtensor_* mean = net.F32(1, 3, 1, 1, {0.0f, 0.0f, 0.0f});
  _vtensor_* out = net.Out(1, 3, 2, 2, 1.0f, 0);
  ASSERT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, 1.0f), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 10, 100, 2, 20, 110, 3, 30, 120, 4, 40, 130}));
}

TEST(qopt_ops_data_nhwc, PreparePassOpensNothing) {
  QNet net;
  _vtensor_* in = net.U8(1, 3, 2, 2, RandomU8(12), 1.0f, 0, ZNRT_LAYOUT_NCHW);
  _vtensor_* mean = net.F32(1, 3, 1, 1, {0.0f, 0.0f, 0.0f});
  _vtensor_* out = net.Out(1, 3, 2, 2, 1.0f, 0);
  net->prepare_mode = 1;
  const int32_t before = net->layer_count;
  EXPECT_EQ(qopt_ops_data_nhwc("data", net.net(), in, out, mean, 1.0f), 0);
  EXPECT_EQ(net->layer_count, before + 1);
  EXPECT_EQ(in->layout, static_cast<uint32_t>(ZNRT_LAYOUT_NCHW));
  EXPECT_EQ(out->data_u8, nullptr);
}

TEST(qopt_ops_data_nhwc, ShapesItCannotReadAreRefused) {
  QNet net;
  _vtensor_* in = net.U8(1, 3, 4, 4, RandomU8(48));
  _vtensor_* mean3 = net.F32(1, 3, 1, 1, {0.0f, 0.0f, 0.0f});
  _vtensor_* mean2 = net.F32(1, 2, 1, 1, {0.0f, 0.0f});
  // More output channels than the constants, a short mean, more pixels than the input has.
  EXPECT_EQ(qopt_ops_data_nhwc("d", net.net(), in, net.Out(1, 4, 4, 4), mean3, 1.0f),
            ZNRT_E_INVALID_ARG);
  EXPECT_EQ(qopt_ops_data_nhwc("d", net.net(), in, net.Out(1, 3, 4, 4), mean2, 1.0f),
            ZNRT_E_INVALID_ARG);
  EXPECT_EQ(qopt_ops_data_nhwc("d", net.net(), in, net.Out(2, 3, 4, 4), mean3, 1.0f),
            ZNRT_E_INVALID_ARG);
  EXPECT_EQ(qopt_ops_data_nhwc("d", net.net(), in, net.Out(1, 3, 2, 4), mean3, 1.0f),
            ZNRT_E_INVALID_ARG);
}

TEST(qopt_ops_depth2space, EntriesHandTheirLayerToTheCommonOperations) {
  QNet net;
  // Block 2, one output channel: the four channels of one input pixel become a 2 x 2 square.
  _vtensor_* in = net.U8(1, 4, 1, 1, {1, 2, 3, 4}, 0.5f, 3);
  _vtensor_* out = net.Out(1, 1, 2, 2, 0.5f, 3);
  const block_param b = {2};
  EXPECT_EQ(qopt_ops_depth2space_nhwc("d2s", net.net(), in, out, &b), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 2, 3, 4}));
  kaztest::LogCapture cap;
  _vtensor_* out2 = net.Out(1, 1, 2, 2);
  EXPECT_EQ(qopt_ops_depth2space_nchw("d2s", net.net(), in, out2, &b),
            znrt_status(ZNRT_MODULE_COMMON_OPS, ZNRT_CODE_FUNC_NOT_IMPLEMENTED));
  EXPECT_TRUE(znrttest::Logged(cap, "Please implement function"));
}
