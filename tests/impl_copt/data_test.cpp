// data_test.cpp: the float data layer: which pixels take the bulk form x * s + (-(mean * s))
// and which the tail form (x - mean) * s, in both layouts, the NHWC tasks against the scalar
// reference on one and four threads, other channel counts, batches and a short mean tensor.
#include <gtest/gtest.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "tests/impl_copt/ops_util.h"

namespace {

using opstest::kNchw;
using opstest::kNhwc;
using opstest::kSentinel;
using opstest::Net;
using opstest::Same;
using opstest::Values;

// An 8-bit image tensor as img2tensor leaves it: bytes, scale 1, zero point 0.
_vtensor_* Image(Net& net, int n, int c, int h, int w, const std::vector<uint8_t>& bytes,
                 uint32_t layout) {
  _vtensor_* t = net.Tensor(n, c, h, w);
  uint8_t* p = u8(t, layout, 1);
  EXPECT_NE(p, nullptr);
  std::copy(bytes.begin(), bytes.end(), p);
  set_quant(t, 0, 0.0f, 255.0f, 1.0f);
  return t;
}

float Bulk(uint8_t x, float mean, float s) { return static_cast<float>(x) * s + -(mean * s); }
float Tail(uint8_t x, float mean, float s) { return (static_cast<float>(x) - mean) * s; }

TEST(copt_ops_data, NinePixelsTakeEightBulkValuesAndOneTailValue) {
  const float s = 1.0f / 128.0f, mean = 127.5f;
  const std::vector<uint8_t> bytes = kaztest::RandomBytes(27, kaztest::Seed());
  {  // NHWC, 3 channels, 9 pixels
    Net net;
    _vtensor_* in = Image(net, 1, 3, 3, 3, bytes, kNhwc);
    _vtensor_* m = net.Tensor(1, 3, 1, 1, {mean, mean, mean}, kNhwc);
    _vtensor_* out = net.Output(1, 3, 3, 3, kNhwc);
    ASSERT_EQ(copt_ops_data_nhwc("data", net.get(), in, out, m, s), 0);
    std::vector<float> want(27);
    for (int i = 0; i < 27; ++i)
      want[i] = i < 24 ? Bulk(bytes[i], mean, s) : Tail(bytes[i], mean, s);
    EXPECT_TRUE(Same(Values(out, kNhwc), want));
  }
  {  // NCHW, each plane of 9: eight bulk values, then one tail value
    Net net;
    _vtensor_* in = Image(net, 1, 3, 3, 3, bytes, kNchw);
    _vtensor_* m = net.Tensor(1, 3, 1, 1, {mean, mean, mean}, kNchw);
    _vtensor_* out = net.Output(1, 3, 3, 3, kNchw);
    ASSERT_EQ(copt_ops_data_nchw("data", net.get(), in, out, m, s), 0);
    std::vector<float> want(27);
    for (int i = 0; i < 27; ++i)
      want[i] = i % 9 < 8 ? Bulk(bytes[i], mean, s) : Tail(bytes[i], mean, s);
    EXPECT_TRUE(Same(Values(out, kNchw), want));
  }
}

// The two forms really differ for some bytes (else the test above would prove nothing).
TEST(copt_ops_data, BulkAndTailFormsDifferInTheLastBit) {
  const float s = 1.0f / 255.0f, mean = 123.675f;
  int differ = 0;
  for (int x = 0; x < 256; ++x) differ += Bulk(x, mean, s) != Tail(x, mean, s);
  EXPECT_GT(differ, 0);
}

TEST(copt_ops_data_nhwc, TasksEqualReferenceOnOneAndFourThreads) {
  const float s = 1.0f / 255.0f;
  for (int c : {1, 3})
    for (int pixels : {1, 7, 8, 9, 17, 23, 24 * 5 + 3}) {
      SCOPED_TRACE(testing::Message() << c << " channels, " << pixels << " pixels");
      const std::vector<uint8_t> bytes = kaztest::RandomBytes(c * pixels, kaztest::Seed() + pixels);
      const std::vector<float> mean = {123.675f, 116.28f, 103.53f};
      std::vector<float> results[3];
      for (int run = 0; run < 3; ++run) {
        Net net(run == 2 ? 4 : 1);
        _vtensor_* in = Image(net, 1, c, 1, pixels, bytes, kNhwc);
        _vtensor_* m =
            net.Tensor(1, c, 1, 1, std::vector<float>(mean.begin(), mean.begin() + c), kNhwc);
        _vtensor_* out = net.Output(1, c, 1, pixels, kNhwc);
        const int32_t st = run == 0 ? ref::copt_ops_data_nhwc("d", net.get(), in, out, m, s)
                                    : copt_ops_data_nhwc("d", net.get(), in, out, m, s);
        ASSERT_EQ(st, 0);
        results[run] = Values(out, kNhwc);
      }
      EXPECT_TRUE(Same(results[1], results[0]));
      EXPECT_TRUE(Same(results[2], results[0]));
    }
}

TEST(copt_ops_data_nchw, EqualsReferenceForPlanesAroundEight) {
  for (int w : {1, 7, 8, 9, 16, 17, 37}) {
    const std::vector<uint8_t> bytes = kaztest::RandomBytes(2 * 3 * 3 * w, kaztest::Seed() + w);
    std::vector<float> got, want;
    for (int pass = 0; pass < 2; ++pass) {
      Net net;
      _vtensor_* in = Image(net, 2, 3, 3, w, bytes, kNchw);  // two images: both converted
      _vtensor_* m = net.Tensor(1, 3, 1, 1, {10.5f, 20.25f, 30.0f}, kNchw);
      _vtensor_* out = net.Output(2, 3, 3, w, kNchw);
      const int32_t st = pass == 0 ? copt_ops_data_nchw("d", net.get(), in, out, m, 0.017f)
                                   : ref::copt_ops_data_nchw("d", net.get(), in, out, m, 0.017f);
      ASSERT_EQ(st, 0);
      (pass == 0 ? got : want) = Values(out, kNchw);
    }
    EXPECT_TRUE(Same(got, want)) << "width " << w;
  }
}

TEST(copt_ops_data_nhwc, OtherChannelCountsAndBatchesUseTheTailFormEverywhere) {
  Net net;
  const std::vector<uint8_t> bytes = kaztest::RandomBytes(2 * 4 * 9, kaztest::Seed());
  _vtensor_* in = Image(net, 2, 4, 3, 3, bytes, kNhwc);
  const std::vector<float> mean = {1.0f, 2.0f, 3.0f, 4.0f};
  _vtensor_* m = net.Tensor(1, 4, 1, 1, mean, kNhwc);
  _vtensor_* out = net.Output(2, 4, 3, 3, kNhwc);
  ASSERT_EQ(copt_ops_data_nhwc("d", net.get(), in, out, m, 0.5f), 0);
  std::vector<float> want(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) want[i] = Tail(bytes[i], mean[i % 4], 0.5f);
  EXPECT_TRUE(Same(Values(out, kNhwc), want));
}

TEST(copt_ops_data, RefusesFewerMeansThanChannels) {
  Net net;
  _vtensor_* in = Image(net, 1, 3, 2, 2, kaztest::RandomBytes(12, 1), kNhwc);
  _vtensor_* m = net.Tensor(1, 2, 1, 1, {1.0f, 2.0f}, kNhwc);
  _vtensor_* out = net.Output(1, 3, 2, 2, kNhwc);
  EXPECT_EQ(copt_ops_data_nhwc("d", net.get(), in, out, m, 1.0f), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(copt_ops_data_nchw("d", net.get(), in, out, m, 1.0f), ZNRT_E_INVALID_ARG);
  EXPECT_TRUE(Same(Values(out, kNhwc), std::vector<float>(12, kSentinel)));
}

}  // namespace
