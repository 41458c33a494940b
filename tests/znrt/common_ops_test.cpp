// common_ops_test.cpp: the shared layer operations' worked examples, their prepare-pass
// behaviour, and the refusals of dimensions that do not fit.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_common_ops.h"

using znrttest::Logged;
using znrttest::OwnedNet;

namespace {

constexpr int32_t kInvalid = static_cast<int32_t>(0xF0005003u);

class CommonOps : public ::testing::Test {
 protected:
  znrt_net* net() { return net_.net(); }

  // A u8 tensor in layout L holding bytes in that order.
  _vtensor_* U8(int n, int c, int h, int w, uint32_t L, const std::vector<uint8_t>& bytes) {
    tensors_.emplace_back(new _vtensor_(net(), n, c, h, w));
    uint8_t* p = u8(tensors_.back().get(), L, 1);
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = bytes[i];
    return tensors_.back().get();
  }
  _vtensor_* F32(int n, int c, int h, int w, uint32_t L, const std::vector<float>& values) {
    tensors_.emplace_back(new _vtensor_(net(), n, c, h, w));
    float* p = f32(tensors_.back().get(), L, 1);
    for (size_t i = 0; i < values.size(); ++i) p[i] = values[i];
    return tensors_.back().get();
  }
  _vtensor_* Empty(int n, int c, int h, int w) {
    tensors_.emplace_back(new _vtensor_(net(), n, c, h, w));
    return tensors_.back().get();
  }
  static std::vector<uint8_t> Bytes(_vtensor_* t, uint32_t L) {
    uint8_t* p = u8(t, L, 0);
    return std::vector<uint8_t>(p, p + element_count(t));
  }
  static std::vector<float> Floats(_vtensor_* t, uint32_t L) {
    float* p = f32(t, L, 0);
    return std::vector<float>(p, p + element_count(t));
  }

  OwnedNet net_;
  std::vector<std::unique_ptr<_vtensor_>> tensors_;
};

}  // namespace

TEST_F(CommonOps, PreparePassOnlyCountsTheLayer) {
  net()->prepare_mode = 1;
  pool_param pool{3, 3, 1, 1, 1, 1, {0, 0}};
  pad_param pad{};
  block_param block{2};
  tensor_list outs;
  std::vector<std::function<int32_t()>> ops = {
      [&] {
        return common_ops_nolinear_map_tensor_q("l", net(), nullptr, nullptr, "t", nullptr, 2, 1);
      },
      [&] {
        return common_ops_nolinear_map_tensor_f("l", net(), nullptr, nullptr, "bad", nullptr, 2, 1);
      },
      [&] { return common_ops_swish_tensor_f("l", net(), nullptr, nullptr, 2, 1); },
      [&] { return common_ops_avgpooling_f_nchw("l", net(), nullptr, nullptr, &pool); },
      [&] { return common_ops_avgpooling_f_nhwc("l", net(), nullptr, nullptr, &pool); },
      [&] { return common_ops_pad_q_nchw("l", net(), nullptr, nullptr, &pad); },
      [&] { return common_ops_pad_q_nhwc("l", net(), nullptr, nullptr, &pad); },
      [&] { return common_ops_depth2space_q_nhwc("l", net(), nullptr, nullptr, &block); },
      [&] { return common_ops_space2depth_q_nhwc("l", net(), nullptr, nullptr, &block); },
      [&] { return common_ops_depth2space_q_nchw("l", net(), nullptr, nullptr, &block); },
      [&] { return common_ops_space2depth_q_nchw("l", net(), nullptr, nullptr, &block); },
      [&] { return common_ops_shufflechannel_q_nchw("l", net(), nullptr, nullptr, 3); },
      [&] { return common_ops_shufflechannel_q_nhwc("l", net(), nullptr, nullptr, 3); },
      [&] { return common_ops_tensorflow_split_q_nchw("l", net(), nullptr, &outs, 1); },
      [&] { return common_ops_tensorflow_split_q_nhwc("l", net(), nullptr, &outs, 1); },
  };
  kaztest::LogCapture cap;
  for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i](), 0) << i;
  EXPECT_EQ(net()->layer_count, static_cast<int32_t>(ops.size()));
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(CommonOps, FloatMaps) {
  const std::vector<float> x = {0.0f, 1.5f, -2.0f, 7.0f, -0.25f};
  _vtensor_* in = F32(1, 5, 1, 1, 2, x);
  _vtensor_* out = Empty(1, 5, 1, 1);
  ASSERT_EQ(common_ops_nolinear_map_tensor_f("l", net(), in, out, "tanh", nullptr, 2, 1), 0);
  std::vector<float> y = Floats(out, 2);
  EXPECT_EQ(y[0], 0.0f);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], tanhf(x[i]));
  ASSERT_EQ(common_ops_nolinear_map_tensor_f("l", net(), in, out, "sigmoid", nullptr, 2, 1), 0);
  y = Floats(out, 2);
  EXPECT_EQ(y[0], 0.5f);
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(y[i], static_cast<float>(1.0 / (static_cast<double>(expf(-x[i])) + 1.0)));
  ASSERT_EQ(common_ops_nolinear_map_tensor_f("l", net(), in, out, "swish", nullptr, 2, 1), 0);
  y = Floats(out, 2);
  EXPECT_EQ(y[0], 0.0f);
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(y[i], static_cast<float>(x[i] / (static_cast<double>(expf(-x[i])) + 1.0)));
  ASSERT_EQ(common_ops_swish_tensor_f("l", net(), in, out, 2, 1), 0);
  y = Floats(out, 2);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], x[i] / (expf(-x[i]) + 1.0f));
}

TEST_F(CommonOps, UnknownMapNameWritesNothing) {
  _vtensor_* in = F32(1, 2, 1, 1, 2, {1, 2});
  _vtensor_* out = F32(1, 2, 1, 1, 2, {9, 9});
  kaztest::LogCapture cap;
  EXPECT_EQ(common_ops_nolinear_map_tensor_f("l", net(), in, out, "Tanh", nullptr, 2, 1),
            ZNRT_E_ARG_NOT_IMPLEMENTED);
  EXPECT_TRUE(Logged(cap, "This ops Tanh not support"));
  EXPECT_EQ(Floats(out, 2), (std::vector<float>{9, 9}));
}

TEST_F(CommonOps, EightBitLookupThenCommit) {
  std::vector<uint8_t> lut(256);
  for (int v = 0; v < 256; ++v) lut[v] = static_cast<uint8_t>(255 - v);
  _vtensor_* table = U8(1, 256, 1, 1, 2, lut);
  _vtensor_* in = U8(1, 1, 2, 2, 2, {0, 1, 128, 255});
  _vtensor_* out = Empty(1, 1, 2, 2);
  set_out_quant(out, 7, -1.0f, 1.0f, 0.125f);
  ASSERT_EQ(common_ops_nolinear_map_tensor_q("l", net(), in, out, "tanh", table, 2, 1), 0);
  EXPECT_EQ(Bytes(out, 2), (std::vector<uint8_t>{255, 254, 127, 0}));
  EXPECT_EQ(out->zero_point, 7);
  EXPECT_EQ(out->scale, 0.125f);
  _vtensor_* short_table = U8(1, 16, 1, 1, 2, std::vector<uint8_t>(16));
  EXPECT_EQ(common_ops_nolinear_map_tensor_q("l", net(), in, out, "t", short_table, 2, 1),
            kInvalid);
}

TEST_F(CommonOps, AveragePoolingDividesByTheCellsInsideTheImage) {
  // 3 x 3 window, stride 1, padding 1 on a 4 x 4 plane of ones with one 13 in the middle.
  std::vector<float> plane(16, 1.0f);
  plane[5] = 13.0f;  // (1, 1)
  const pool_param p{3, 3, 1, 1, 1, 1, {0, 0}};
  _vtensor_* in = F32(1, 1, 4, 4, 1, plane);
  _vtensor_* out = Empty(1, 1, 4, 4);
  ASSERT_EQ(common_ops_avgpooling_f_nchw("l", net(), in, out, &p), 0);
  std::vector<float> y = Floats(out, 1);
  EXPECT_EQ(y[0], 16.0f / 4.0f);   // corner: 4 cells
  EXPECT_EQ(y[1], 18.0f / 6.0f);   // edge: 6 cells
  EXPECT_EQ(y[10], 21.0f / 9.0f);  // inside: 9 cells
  EXPECT_EQ(y[15], 1.0f);
  // The NHWC form multiplies by the single-precision reciprocal.
  _vtensor_* in2 = F32(1, 1, 4, 4, 2, plane);
  _vtensor_* out2 = Empty(1, 1, 4, 4);
  ASSERT_EQ(common_ops_avgpooling_f_nhwc("l", net(), in2, out2, &p), 0);
  std::vector<float> z = Floats(out2, 2);
  EXPECT_EQ(z[0], 16.0f * (1.0f / 4.0f));
  EXPECT_EQ(z[1], 18.0f * (1.0f / 6.0f));
  EXPECT_EQ(z[10], 21.0f * (1.0f / 9.0f));
}

TEST_F(CommonOps, AveragePoolingNhwcAveragesEveryChannel) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  auto bytes = kaztest::RandomBytes(2 * 5 * 6 * 3, seed);
  std::vector<float> v(bytes.begin(), bytes.end());  // NHWC, n 2, h 5, w 6, c 3
  const pool_param p{2, 3, 2, 2, 1, 0, {0, 0}};
  _vtensor_* in = F32(2, 3, 5, 6, 2, v);
  _vtensor_* out = Empty(2, 3, 3, 3);
  ASSERT_EQ(common_ops_avgpooling_f_nhwc("l", net(), in, out, &p), 0);
  std::vector<float> y = Floats(out, 2);
  for (int n = 0; n < 2; ++n)
    for (int oh = 0; oh < 3; ++oh)
      for (int ow = 0; ow < 3; ++ow)
        for (int c = 0; c < 3; ++c) {
          int hs = oh * 2 - 1, he = std::min(hs + 2, 5), ws = ow * 2, we = std::min(ws + 3, 6);
          hs = std::max(hs, 0);
          float sum = 0;
          for (int y0 = hs; y0 < he; ++y0)
            for (int x0 = ws; x0 < we; ++x0) sum += v[((n * 5 + y0) * 6 + x0) * 3 + c];
          const float want = sum * (1.0f / static_cast<float>((we - ws) * (he - hs)));
          ASSERT_EQ(y[((n * 3 + oh) * 3 + ow) * 3 + c], want);
        }
}

TEST_F(CommonOps, WindowWhollyInThePaddingGivesZero) {
  const pool_param p{1, 1, 1, 1, 2, 2, {0, 0}};
  _vtensor_* in = F32(1, 1, 2, 2, 1, {5, 5, 5, 5});
  _vtensor_* out = Empty(1, 1, 2, 2);
  ASSERT_EQ(common_ops_avgpooling_f_nchw("l", net(), in, out, &p), 0);
  EXPECT_EQ(Floats(out, 1), (std::vector<float>{0, 0, 0, 0}));
  _vtensor_* in2 = F32(1, 1, 2, 2, 2, {5, 5, 5, 5});
  _vtensor_* out2 = Empty(1, 1, 2, 2);
  ASSERT_EQ(common_ops_avgpooling_f_nhwc("l", net(), in2, out2, &p), 0);
  EXPECT_EQ(Floats(out2, 2), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(CommonOps, PaddingWritesZeroBytesAroundTheInterior) {
  const pad_param p{0, 0, 0, 1, 0, 0, 0, 1};  // one column on each side
  for (uint32_t L : {1u, 2u}) {
    _vtensor_* in = U8(1, 1, 2, 2, L, {'a', 'b', 'c', 'd'});
    _vtensor_* out = Empty(1, 1, 2, 4);
    ASSERT_EQ(L == 1 ? common_ops_pad_q_nchw("l", net(), in, out, &p)
                     : common_ops_pad_q_nhwc("l", net(), in, out, &p),
              0);
    EXPECT_EQ(Bytes(out, L), (std::vector<uint8_t>{0, 'a', 'b', 0, 0, 'c', 'd', 0})) << L;
  }
  // Channels before and after in NHWC: every pixel carries its zeros.
  const pad_param pc{0, 1, 1, 0, 0, 2, 0, 0};
  _vtensor_* in = U8(1, 1, 1, 2, 2, {7, 8});
  _vtensor_* out = Empty(1, 4, 2, 2);
  ASSERT_EQ(common_ops_pad_q_nhwc("l", net(), in, out, &pc), 0);
  EXPECT_EQ(Bytes(out, 2), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0}));
  // Padded dimensions that do not add up are refused, nothing written.
  _vtensor_* wrong = U8(1, 1, 2, 3, 1, std::vector<uint8_t>(6, 9));
  EXPECT_EQ(common_ops_pad_q_nchw("l", net(), U8(1, 1, 2, 2, 1, {1, 2, 3, 4}), wrong, &p),
            kInvalid);
  EXPECT_EQ(Bytes(wrong, 1), std::vector<uint8_t>(6, 9));
}

TEST_F(CommonOps, DepthAndSpaceReorderingsInvertEachOther) {
  _vtensor_* in = U8(1, 4, 1, 1, 2, {1, 2, 3, 4});
  _vtensor_* image = Empty(1, 1, 2, 2);
  const block_param b{2};
  ASSERT_EQ(common_ops_depth2space_q_nhwc("l", net(), in, image, &b), 0);
  EXPECT_EQ(Bytes(image, 2), (std::vector<uint8_t>{1, 2, 3, 4}));
  _vtensor_* back = Empty(1, 4, 1, 1);
  ASSERT_EQ(common_ops_space2depth_q_nhwc("l", net(), image, back, &b), 0);
  EXPECT_EQ(Bytes(back, 2), (std::vector<uint8_t>{1, 2, 3, 4}));
  // A larger round trip, block 3 over 2 channels.
  auto bytes = kaztest::RandomBytes(2 * 6 * 9 * 2, kaztest::Seed());
  _vtensor_* big = U8(2, 2, 6, 9, 2, bytes);
  _vtensor_* deep = Empty(2, 18, 2, 3);
  _vtensor_* again = Empty(2, 2, 6, 9);
  const block_param b3{3};
  ASSERT_EQ(common_ops_space2depth_q_nhwc("l", net(), big, deep, &b3), 0);
  ASSERT_EQ(common_ops_depth2space_q_nhwc("l", net(), deep, again, &b3), 0);
  EXPECT_EQ(Bytes(again, 2), bytes);
  // A block that does not fit the tensors is refused.
  const block_param b0{0};
  EXPECT_EQ(common_ops_depth2space_q_nhwc("l", net(), in, image, &b0), kInvalid);
  EXPECT_EQ(common_ops_space2depth_q_nhwc("l", net(), in, image, &b3), kInvalid);
}

TEST_F(CommonOps, NchwReorderingsAreNotImplemented) {
  kaztest::LogCapture cap;
  const block_param b{2};
  EXPECT_EQ(common_ops_depth2space_q_nchw("l", net(), nullptr, nullptr, &b),
            static_cast<int32_t>(0xF0005007u));
  EXPECT_EQ(common_ops_space2depth_q_nchw("l", net(), nullptr, nullptr, &b),
            static_cast<int32_t>(0xF0005007u));
  EXPECT_TRUE(Logged(cap, "Please implement function"));
}

TEST_F(CommonOps, ChannelShuffle) {
  for (uint32_t L : {1u, 2u}) {
    // One pixel of four channels 0 1 2 3 (NHWC), or four 1 x 1 planes (NCHW): the same bytes.
    _vtensor_* in = U8(1, 4, 1, 1, L, {0, 1, 2, 3});
    _vtensor_* out = Empty(1, 4, 1, 1);
    ASSERT_EQ(L == 1 ? common_ops_shufflechannel_q_nchw("l", net(), in, out, 2)
                     : common_ops_shufflechannel_q_nhwc("l", net(), in, out, 2),
              0);
    EXPECT_EQ(Bytes(out, L), (std::vector<uint8_t>{0, 2, 1, 3}));
  }
  _vtensor_* in = U8(1, 6, 2, 1, 2, {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15});
  _vtensor_* out = Empty(1, 6, 2, 1);
  ASSERT_EQ(common_ops_shufflechannel_q_nhwc("l", net(), in, out, 3), 0);
  EXPECT_EQ(Bytes(out, 2), (std::vector<uint8_t>{0, 2, 4, 1, 3, 5, 10, 12, 14, 11, 13, 15}));
  kaztest::LogCapture cap;
  EXPECT_EQ(common_ops_shufflechannel_q_nchw("l", net(), U8(1, 4, 1, 1, 1, {0, 1, 2, 3}), out, 3),
            kInvalid);
  EXPECT_TRUE(Logged(cap, "group_column = 1, group_row = 3, chs = 4"));
  EXPECT_EQ(common_ops_shufflechannel_q_nhwc("l", net(), in, out, 0), kInvalid);
  EXPECT_TRUE(Logged(cap, "group_column = 0, group_row = 0, chs = 6"));
}

TEST_F(CommonOps, SplitAlongAnAxis) {
  std::vector<uint8_t> v(5 * 2 * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
  for (uint32_t L : {1u, 2u}) {
    _vtensor_* in = U8(1, 5, 2, 3, L, v);
    _vtensor_* a = Empty(1, 2, 2, 3);
    _vtensor_* b = Empty(1, 3, 2, 3);
    tensor_list outs = {a, b};
    ASSERT_EQ(L == 1 ? common_ops_tensorflow_split_q_nchw("l", net(), in, &outs, 1)
                     : common_ops_tensorflow_split_q_nhwc("l", net(), in, &outs, 1),
              0);
    // Compare channel by channel in NCHW order.
    std::vector<uint8_t> whole = Bytes(in, 1), first = Bytes(a, 1), second = Bytes(b, 1);
    EXPECT_EQ(first, std::vector<uint8_t>(whole.begin(), whole.begin() + 12)) << L;
    EXPECT_EQ(second, std::vector<uint8_t>(whole.begin() + 12, whole.end())) << L;
  }
  // Along the width in NHWC.
  _vtensor_* in = U8(1, 2, 1, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  _vtensor_* left = Empty(1, 2, 1, 1);
  _vtensor_* right = Empty(1, 2, 1, 3);
  tensor_list outs = {left, right};
  ASSERT_EQ(common_ops_tensorflow_split_q_nhwc("l", net(), in, &outs, 3), 0);
  EXPECT_EQ(Bytes(left, 2), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Bytes(right, 2), (std::vector<uint8_t>{3, 4, 5, 6, 7, 8}));
  tensor_list none;
  EXPECT_EQ(common_ops_tensorflow_split_q_nhwc("l", net(), in, &none, 1), 0);
  _vtensor_* too_big = Empty(1, 2, 1, 4);
  tensor_list over = {left, too_big};
  EXPECT_EQ(common_ops_tensorflow_split_q_nhwc("l", net(), in, &over, 3), kInvalid);
  EXPECT_EQ(common_ops_tensorflow_split_q_nhwc("l", net(), in, &outs, 4), kInvalid);
}

TEST_F(CommonOps, BiasAdditionFromThePendingZeroPoint) {
  for (uint32_t L : {1u, 2u}) {
    _vtensor_* t = U8(1, 2, 1, 1, L, {100, 10});
    _vtensor_* bias = U8(1, 2, 1, 1, 1, {200, 20});
    set_out_quant(t, 128, 0, 0, 1.0f);
    if (L == 2)
      add_bias_q_nhwc(t, bias);
    else
      add_bias_q_nchw(t, bias);
    EXPECT_EQ(Bytes(t, L), (std::vector<uint8_t>{172, 0})) << L;
  }
  // Every pixel takes its channel's bias; a bias shorter than the channels is refused.
  _vtensor_* t = U8(1, 2, 1, 3, 2, {1, 2, 3, 4, 5, 6});
  _vtensor_* bias = U8(1, 2, 1, 1, 1, {10, 20});
  add_bias_q_nhwc(t, bias);
  EXPECT_EQ(Bytes(t, 2), (std::vector<uint8_t>{11, 22, 13, 24, 15, 26}));
  _vtensor_* short_bias = U8(1, 1, 1, 1, 1, {50});
  add_bias_q_nhwc(t, short_bias);
  EXPECT_EQ(Bytes(t, 2), (std::vector<uint8_t>{11, 22, 13, 24, 15, 26}));
}
