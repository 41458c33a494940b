// stats_test.cpp: the layer statistics mode: the parameter and MAC counts of every wrapper kind
// (worked values), the flags that gate counts and sums, first-call-wins, list wrappers, the
// status checks, and counts that wrap instead of overflowing.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_ops.h"

using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

namespace {

int32_t g_result = 0;

// A kernel of any kind that counts itself and returns the test's status.
template <int Kind, class Fn>
struct Quiet;
template <int Kind, class... A>
struct Quiet<Kind, int32_t (*)(const char*, znrt_net*, A...)> {
  static int32_t call(const char*, znrt_net* net, A...) {
    ++net->layer_count;
    return g_result;
  }
};

template <size_t... K>
void RegisterAll(znrt_net* net, std::index_sequence<K...>) {
  (register_kernel<K>(net, 30, &Quiet<K, typename znrt_op_kernel<K>::fn>::call), ...);
}

int32_t WriteOnes(const char*, znrt_net* net, _vtensor_*, _vtensor_* out) {
  ++net->layer_count;
  float* p = f32(out, 2, 1);
  for (uint32_t i = 0; i < element_count(out); ++i) p[i] = 1.0f;
  return g_result;
}

// Leaves its output in the index layout 3, which the output sum cannot turn into layout 2.
int32_t WriteIndexLayout(const char*, znrt_net* net, _vtensor_*, _vtensor_* out) {
  ++net->layer_count;
  float* p = f32(out, 3, 1);
  p[0] = 0.0f;
  return 0;
}

class Stats : public ::testing::Test {
 protected:
  void SetUp() override {
    g_result = 0;
    ASSERT_EQ(impl_init(net(), NoInit, NoForward, NoRelease, "QOPT", 1, nullptr, 0), 0);
    RegisterAll(net(), std::make_index_sequence<kZnrtOpKinds>());
    net()->stats_mode = 1;  // impl_init clears it
    net()->prepare_mode = 1;
  }
  znrt_net* net() { return net_.net(); }
  _vtensor_* T(int n, int c, int h, int w) {
    tensors_.emplace_back(new _vtensor_(net(), n, c, h, w));
    return tensors_.back().get();
  }

  OwnedNet net_;
  std::vector<std::unique_ptr<_vtensor_>> tensors_;
};

}  // namespace

TEST_F(Stats, CountsOfEveryWrapperKind) {
  static const conv_param g2 = {8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 2, {0, 0, 0}, -1.0f};
  static const conv_param g1 = {8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
  static const pool_param pool2 = {2, 2, 2, 2, 0, 0, {0, 0}};
  static const interp_param ip = {0};
  static const power_param pp = {1, 0, 1};
  static const block_param bp = {2};
  static const pad_param pad = {};
  _vtensor_* in448 = T(1, 4, 8, 8);
  _vtensor_* out888 = T(1, 8, 8, 8);
  _vtensor_* small_in = T(1, 2, 5, 5);
  _vtensor_* small_out = T(1, 3, 5, 5);
  _vtensor_* w_g2 = T(8, 2, 3, 3);
  _vtensor_* w_g1 = T(8, 4, 3, 3);
  _vtensor_* w_small = T(3, 1, 3, 3);
  _vtensor_* b8 = T(1, 8, 1, 1);
  _vtensor_* deconv_out = T(1, 8, 16, 16);
  _vtensor_* ip_in = T(2, 16, 1, 1);
  _vtensor_* ip_w = T(10, 16, 1, 1);
  _vtensor_* ip_b = T(1, 10, 1, 1);
  _vtensor_* ip_out = T(2, 10, 1, 1);
  _vtensor_* pool_out = T(1, 8, 7, 7);
  _vtensor_* interp_out = T(1, 3, 10, 10);
  _vtensor_* mean3 = T(1, 3, 1, 1);
  _vtensor_* lut = T(1, 1, 1, 256);
  static tensor_list three;
  three = {in448, nullptr, small_in};
  static tensor_list outs;
  outs = {out888};
  _vtensor_* n = nullptr;
  struct Case {
    const char* layer;
    std::function<int32_t()> call;
    int64_t params, macs;
  } cases[] = {
      // 144 + 8 parameters; (4 * 512 * 9) / 2 + 512 / 2
      {"conv_g2", [&] { return ops_conv("conv_g2", net(), in448, out888, w_g2, b8, &g2); }, 152,
       9472},
      {"conv_g1", [&] { return ops_conv("conv_g1", net(), in448, out888, w_g1, b8, &g1); }, 296,
       18944},
      // (2 * 75 * 9) / 2 = 675, plus 75 / 2 = 37 truncated
      {"conv_odd",
       [&] { return ops_conv("conv_odd", net(), small_in, small_out, w_small, n, &g2); }, 27, 712},
      {"conv_no_w", [&] { return ops_conv("conv_no_w", net(), in448, out888, n, b8, &g1); }, 8,
       512},
      {"conv_no_in", [&] { return ops_conv("conv_no_in", net(), n, out888, w_g1, n, &g1); }, 288,
       512},
      // 8 * 256 * 9 + 256
      {"deconv", [&] { return ops_deconv("deconv", net(), in448, deconv_out, w_g1, b8, &g1); }, 296,
       18688},
      {"ip", [&] { return ops_innerproduct("ip", net(), ip_in, ip_out, ip_w, ip_b); }, 170, 330},
      {"maxpool", [&] { return ops_maxpooling("maxpool", net(), in448, pool_out, n, &pool2); }, 0,
       1568},
      {"avgpool", [&] { return ops_avgpooling("avgpool", net(), in448, pool_out, &pool2); }, 0,
       1568},
      {"interp", [&] { return ops_interp("interp", net(), in448, interp_out, &ip); }, 0, 2700},
      {"data", [&] { return ops_data("data", net(), small_out, small_out, mean3, 1.0f); }, 4, 150},
      {"data_no_mean", [&] { return ops_data("data_no_mean", net(), n, n, n, 1.0f); }, 1, 0},
      {"bn", [&] { return ops_batchnorm("bn", net(), small_in, small_in, mean3, b8); }, 11, 100},
      {"scale", [&] { return ops_scale("scale", net(), small_in, small_in, mean3, n); }, 3, 100},
      {"relu", [&] { return ops_relu("relu", net(), small_in, small_in); }, 0, 50},
      {"reluma", [&] { return ops_reluma("reluma", net(), small_in, small_in, 6.0f); }, 0, 50},
      {"prelu", [&] { return ops_prelu("prelu", net(), small_in, small_in, mean3); }, 0, 50},
      {"leaky", [&] { return ops_leaky_relu("leaky", net(), small_in, small_in, 0.1f); }, 0, 50},
      {"softmax", [&] { return ops_softmax("softmax", net(), in448, small_out); }, 0, 75},
      {"power", [&] { return ops_power("power", net(), small_in, small_in, &pp); }, 0, 100},
      {"esum", [&] { return ops_esum("esum", net(), &three, out888); }, 0, 256 + 0 + 50},
      {"emul", [&] { return ops_emul("emul", net(), &three, out888); }, 0, 306},
      {"mul", [&] { return ops_mul("mul", net(), &three, out888); }, 0, 306},
      {"nolinear", [&] { return ops_nolinear_map("nolinear", net(), in448, in448, "tanh", lut); },
       256, 0},
      {"concat", [&] { return ops_concat("concat", net(), &three, out888); }, 0, 0},
      {"padding", [&] { return ops_padding("padding", net(), in448, out888); }, 0, 0},
      {"upsampling", [&] { return ops_upsampling("upsampling", net(), in448, out888, n); }, 0, 0},
      {"reorg", [&] { return ops_reorg("reorg", net(), in448, out888, 1, 2); }, 0, 0},
      {"swish", [&] { return ops_swish("swish", net(), in448, out888); }, 0, 0},
      {"reshape", [&] { return ops_reshape("reshape", net(), in448, out888); }, 0, 0},
      {"proposal", [&] { return ops_rcnn_proposal("proposal", net(), &three, &outs, nullptr); }, 0,
       0},
      {"maskpost",
       [&] { return ops_mask_postprocessor("maskpost", net(), &three, &outs, nullptr); }, 0, 0},
      {"d2s", [&] { return ops_depth2space("d2s", net(), in448, out888, &bp); }, 0, 0},
      {"s2d", [&] { return ops_space2depth("s2d", net(), in448, out888, &bp); }, 0, 0},
      {"split", [&] { return ops_tensorflow_split("split", net(), in448, &outs, 1); }, 0, 0},
      {"pad", [&] { return ops_pad("pad", net(), in448, out888, &pad); }, 0, 0},
      {"shuffle", [&] { return ops_shufflechannel("shuffle", net(), in448, out888, 2); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    ASSERT_EQ(c.call(), 0);
    EXPECT_EQ(net()->param_counts.at(c.layer), c.params);
    EXPECT_EQ(net()->mac_counts.at(c.layer), c.macs);
  }
  EXPECT_EQ(get_status(net()), 0);
}

TEST_F(Stats, FlagsGateCountsAndSums) {
  register_kernel<ZNRT_OP_RELU>(net(), 30, &WriteOnes);
  _vtensor_* t = T(1, 2, 3, 1);
  struct Case {
    uint8_t stats, prepare, gpu;
    bool counts, sums;
  } cases[] = {
      {0, 1, 0, false, false}, {0, 0, 0, false, false}, {1, 0, 0, false, true},
      {1, 1, 1, true, false},  {1, 1, 0, true, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string layer = "r" + std::to_string(i++);
    SCOPED_TRACE(layer);
    net()->stats_mode = c.stats, net()->prepare_mode = c.prepare, net()->gpu_mode = c.gpu;
    ASSERT_EQ(ops_relu(layer.c_str(), net(), t, t), 0);
    EXPECT_EQ(net()->param_counts.count(layer) == 1, c.counts);
    EXPECT_EQ(net()->mac_counts.count(layer) == 1, c.counts);
    const layer_cost& cost = net()->cost_map.at(layer);
    EXPECT_EQ(cost.times.count(30), 1u);  // the normal path's time, whatever the flags
    EXPECT_EQ(cost.sums.count(30) == 1, c.sums);
    if (c.sums) {
      EXPECT_EQ(cost.sums.at(30), 6.0);
    }
  }
}

TEST_F(Stats, FirstCallFixesTheCountsOfALayerName) {
  _vtensor_* a = T(1, 2, 2, 2);
  _vtensor_* b = T(1, 5, 2, 2);
  ASSERT_EQ(ops_relu("shared", net(), a, a), 0);
  ASSERT_EQ(ops_conv("shared", net(), b, b, b, b, nullptr), 0);
  EXPECT_EQ(net()->param_counts.at("shared"), 0);
  EXPECT_EQ(net()->mac_counts.at("shared"), 8);
  // A real run afterwards changes nothing either.
  net()->prepare_mode = 0;
  ASSERT_EQ(ops_relu("shared", net(), b, b), 0);
  EXPECT_EQ(net()->mac_counts.at("shared"), 8);
}

TEST_F(Stats, EmptyInputListMakesNoMacEntry) {
  tensor_list empty;
  ASSERT_EQ(ops_esum("e", net(), &empty, T(1, 1, 1, 1)), 0);
  ASSERT_EQ(ops_mul("m", net(), nullptr, T(1, 1, 1, 1)), 0);
  EXPECT_EQ(net()->param_counts.at("e"), 0);
  EXPECT_EQ(net()->param_counts.at("m"), 0);
  EXPECT_EQ(net()->mac_counts.count("e"), 0u);
  EXPECT_EQ(net()->mac_counts.count("m"), 0u);
}

TEST_F(Stats, FailuresRecordNothing) {
  _vtensor_* t = T(1, 2, 2, 2);
  g_result = znrt_status(9, 3);
  EXPECT_EQ(ops_relu("failed", net(), t, t), znrt_status(9, 3));
  EXPECT_EQ(net()->param_counts.count("failed"), 0u);
  EXPECT_EQ(net()->cost_map.count("failed"), 0u);

  // The output sum's layout conversion fails: its status is returned and no count is made.
  OwnedNet n;
  ASSERT_EQ(impl_init(n.net(), NoInit, NoForward, NoRelease, "QOPT", 1, nullptr, 0), 0);
  register_kernel<ZNRT_OP_RELU>(n.net(), 30, &WriteIndexLayout);
  n->stats_mode = 1, n->prepare_mode = 1;
  _vtensor_ out(n.net(), 1, 2, 2, 2);
  EXPECT_EQ(ops_relu("idx", n.net(), &out, &out), ZNRT_E_ARG_NOT_IMPLEMENTED);
  EXPECT_EQ(n->param_counts.count("idx"), 0u);
  EXPECT_EQ(n->mac_counts.count("idx"), 0u);
  EXPECT_EQ(n->cost_map.at("idx").sums.at(30), 0.0);
}

TEST(StatsCounts, ProductsWrapInsteadOfOverflowing) {
  // 65536^2 * 65536 * 65536 channels-by-elements products pass 2^63; the count wraps (defined
  // here, signed overflow would not be).
  _vtensor_ in(nullptr, 1, 65536, 1, 1), out(nullptr, 1, 1, 65536, 1),
      w(nullptr, 1, 1, 65536, 65536);
  znrt_detail::layer_args a;
  a.input = &in, a.output = &out, a.first = &w;
  const uint64_t product = uint64_t{65536} * 65536 * 65536 * 65536;  // 2^64 wraps to 0
  EXPECT_EQ(znrt_detail::count_layer(ZNRT_OP_CONV, a).macs, static_cast<int64_t>(product + 65536));
  // elements() is the 32-bit count taken as signed: 2^31 elements read as INT32_MIN.
  _vtensor_ big(nullptr, 1, 32768, 65536, 1);
  a = znrt_detail::layer_args();
  a.input = &big;
  EXPECT_EQ(znrt_detail::count_layer(ZNRT_OP_RELU, a).macs, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(znrt_detail::count_layer(ZNRT_OP_POWER, a).macs, -(int64_t{1} << 32));
}
