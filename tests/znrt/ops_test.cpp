// ops_test.cpp: the layer call wrappers: kind and profile slot of all 32, backend choice, the
// missing-kernel and failed-kernel rules, the sticky status, cost records, the swish hand-over
// and the output sums of statistics mode.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_ops.h"

using znrttest::Logged;
using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

namespace {

struct Call {
  int kind, backend;
};
std::vector<Call> g_calls;
int32_t g_result = 0;

// A kernel of any kind's signature that records itself and spends a few microseconds, so that
// the time totals visibly grow.
template <int Kind, int Backend, class Fn>
struct Recorder;
template <int Kind, int Backend, class... A>
struct Recorder<Kind, Backend, int32_t (*)(const char*, znrt_net*, A...)> {
  static int32_t call(const char*, znrt_net* net, A...) {
    g_calls.push_back({Kind, Backend});
    ++net->layer_count;
    const int64_t t0 = znrt_detail::now_us();
    while (znrt_detail::now_us() - t0 < 3) {
    }
    return g_result;
  }
};

template <int Backend, size_t... K>
void RegisterAll(znrt_net* net, std::index_sequence<K...>) {
  (register_kernel<K>(net, Backend, &Recorder<K, Backend, typename znrt_op_kernel<K>::fn>::call),
   ...);
}

template <int Backend>
void RegisterAll(znrt_net* net) {
  RegisterAll<Backend>(net, std::make_index_sequence<kZnrtOpKinds>());
}

struct Wrapper {
  const char* name;
  int kind, profile;
  std::function<int32_t(znrt_net*, _vtensor_*)> call;  // (net, output)
};

const conv_param kConv = {3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
const pool_param kPool = {2, 2, 2, 2, 0, 0, {0, 0}};

std::vector<Wrapper> AllWrappers() {
  static tensor_list list;
  static tensor_list outs;
  static interp_param ip{0};
  static power_param pp{1, 0, 1};
  static pad_param pad{};
  static block_param bp{2};
  _vtensor_* n = nullptr;
  return {
      {"ops_data", 0, 26,
       [=](znrt_net* t, _vtensor_* o) { return ops_data("l", t, n, o, n, 1.0f); }},
      {"ops_conv", 1, 0,
       [=](znrt_net* t, _vtensor_* o) { return ops_conv("l", t, n, o, n, n, &kConv); }},
      {"ops_batchnorm", 2, 9,
       [=](znrt_net* t, _vtensor_* o) { return ops_batchnorm("l", t, n, o, n, n); }},
      {"ops_scale", 3, 10,
       [=](znrt_net* t, _vtensor_* o) { return ops_scale("l", t, n, o, n, n); }},
      {"ops_relu", 4, 2, [=](znrt_net* t, _vtensor_* o) { return ops_relu("l", t, n, o); }},
      {"ops_maxpooling", 5, 5,
       [=](znrt_net* t, _vtensor_* o) { return ops_maxpooling("l", t, n, o, n, &kPool); }},
      {"ops_esum", 6, 11, [=](znrt_net* t, _vtensor_* o) { return ops_esum("l", t, &list, o); }},
      {"ops_interp", 7, 12,
       [=](znrt_net* t, _vtensor_* o) { return ops_interp("l", t, n, o, &ip); }},
      {"ops_softmax", 8, 4, [=](znrt_net* t, _vtensor_* o) { return ops_softmax("l", t, n, o); }},
      {"ops_concat", 9, 13,
       [=](znrt_net* t, _vtensor_* o) { return ops_concat("l", t, &list, o); }},
      {"ops_prelu", 10, 3, [=](znrt_net* t, _vtensor_* o) { return ops_prelu("l", t, n, o, n); }},
      {"ops_power", 11, 14,
       [=](znrt_net* t, _vtensor_* o) { return ops_power("l", t, n, o, &pp); }},
      {"ops_padding", 12, 15, [=](znrt_net* t, _vtensor_* o) { return ops_padding("l", t, n, o); }},
      {"ops_deconv", 13, 7,
       [=](znrt_net* t, _vtensor_* o) { return ops_deconv("l", t, n, o, n, n, &kConv); }},
      {"ops_upsampling", 14, 16,
       [=](znrt_net* t, _vtensor_* o) { return ops_upsampling("l", t, n, o, n); }},
      {"ops_avgpooling", 15, 17,
       [=](znrt_net* t, _vtensor_* o) { return ops_avgpooling("l", t, n, o, &kPool); }},
      {"ops_leaky_relu", 16, 3,
       [=](znrt_net* t, _vtensor_* o) { return ops_leaky_relu("l", t, n, o, 0.1f); }},
      {"ops_reorg", 17, 18,
       [=](znrt_net* t, _vtensor_* o) { return ops_reorg("l", t, n, o, 1, 2); }},
      {"ops_innerproduct", 18, 12,
       [=](znrt_net* t, _vtensor_* o) { return ops_innerproduct("l", t, n, o, n, n); }},
      {"ops_nolinear_map", 19, 19,
       [=](znrt_net* t, _vtensor_* o) { return ops_nolinear_map("l", t, n, o, "swish", n); }},
      {"ops_emul", 20, 20, [=](znrt_net* t, _vtensor_* o) { return ops_emul("l", t, &list, o); }},
      {"ops_reshape", 21, 21, [=](znrt_net* t, _vtensor_* o) { return ops_reshape("l", t, n, o); }},
      {"ops_mul", 22, 22, [=](znrt_net* t, _vtensor_* o) { return ops_mul("l", t, &list, o); }},
      {"ops_rcnn_proposal", 23, 23,
       [=](znrt_net* t, _vtensor_*) { return ops_rcnn_proposal("l", t, &list, &outs, nullptr); }},
      {"ops_mask_postprocessor", 24, 24,
       [=](znrt_net* t, _vtensor_*) {
         return ops_mask_postprocessor("l", t, &list, &outs, nullptr);
       }},
      {"ops_reluma", 25, 25,
       [=](znrt_net* t, _vtensor_* o) { return ops_reluma("l", t, n, o, 6.0f); }},
      {"ops_depth2space", 26, 27,
       [=](znrt_net* t, _vtensor_* o) { return ops_depth2space("l", t, n, o, &bp); }},
      {"ops_tensorflow_split", 27, 28,
       [=](znrt_net* t, _vtensor_*) { return ops_tensorflow_split("l", t, n, &outs, 1); }},
      {"ops_pad", 28, 29, [=](znrt_net* t, _vtensor_* o) { return ops_pad("l", t, n, o, &pad); }},
      {"ops_shufflechannel", 29, 30,
       [=](znrt_net* t, _vtensor_* o) { return ops_shufflechannel("l", t, n, o, 2); }},
      {"ops_space2depth", 30, 31,
       [=](znrt_net* t, _vtensor_* o) { return ops_space2depth("l", t, n, o, &bp); }},
      {"ops_swish", 31, 32, [=](znrt_net* t, _vtensor_* o) { return ops_swish("l", t, n, o); }},
  };
}

std::array<float, 33> Times() {
  std::array<float, 33> t;
  for (int i = 0; i < 33; ++i) t[i] = op_kind_time(i);
  return t;
}

class Ops : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_result = 0;
    ASSERT_EQ(impl_init(net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
  }
  znrt_net* net() { return net_.net(); }
  OwnedNet net_;
};

}  // namespace

TEST_F(Ops, EveryWrapperRunsItsKindAndAddsToItsProfileSlot) {
  RegisterAll<30>(net());
  for (const Wrapper& w : AllWrappers()) {
    SCOPED_TRACE(w.name);
    g_calls.clear();
    auto before = Times();
    ASSERT_EQ(w.call(net(), nullptr), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, w.kind);
    EXPECT_EQ(g_calls[0].backend, 30);
    auto after = Times();
    for (int p = 0; p < 33; ++p) {
      if (p == w.profile)
        EXPECT_GT(after[p], before[p]);
      else
        EXPECT_EQ(after[p], before[p]) << "slot " << p;
    }
  }
  EXPECT_EQ(net()->layer_count, 32);
  EXPECT_EQ(op_kind_count(), 33);
  EXPECT_STREQ(op_kind_names[6], "conv");
  EXPECT_STREQ(op_kind_names[32], "swish");
  EXPECT_EQ(op_kind_time(33), 0.0f);
  EXPECT_EQ(op_kind_time(-1), 0.0f);
}

TEST_F(Ops, SelectionChoosesTheBackendElseTheDefault) {
  RegisterAll<28>(net());
  RegisterAll<30>(net());
  load_selection(net(), "relu_a:28\n");
  _vtensor_ t(net());
  struct Case {
    const char* layer;
    int backend;
  } cases[] = {{"relu_a", 28}, {"relu_b", 30}, {"Relu_a", 30}, {"relu_a ", 30}};
  for (const Case& c : cases) {
    g_calls.clear();
    EXPECT_EQ(ops_relu(c.layer, net(), &t, &t), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].backend, c.backend) << c.layer;
    const auto& times = net()->cost_map.at(c.layer).times;
    EXPECT_EQ(times.size(), 1u);
    EXPECT_EQ(times.count(c.backend), 1u);
  }
  // A second call replaces the time rather than adding an entry.
  ops_relu("relu_a", net(), &t, &t);
  EXPECT_EQ(net()->cost_map.at("relu_a").times.size(), 1u);
}

TEST_F(Ops, MissingKernelStopsTheNetInsteadOfSucceeding) {
  RegisterAll<30>(net());
  load_selection(net(), "relu1:5\n");
  _vtensor_ out(net(), 1, 1, 1, 2);
  float* before = f32(&out, 1, 0);
  before[0] = 42.0f;
  kaztest::LogCapture cap;
  EXPECT_EQ(ops_relu("relu1", net(), &out, &out), ZNRT_E_OPS_NOT_INIT);
  EXPECT_EQ(static_cast<uint32_t>(get_status(net())), 0xF0000014u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(net()->cost_map.count("relu1"), 0u);
  EXPECT_EQ(out.data_f32[0], 42.0f);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(znrttest::Message(lines[0].text), "relu1 cannot init");
  EXPECT_NE(lines[0].text.find("[znrt_ops.cpp|ops_relu|627]"), std::string::npos);
  // Every later layer stops at the gate.
  EXPECT_EQ(ops_conv("conv1", net(), &out, &out, nullptr, nullptr, &kConv), ZNRT_E_OPS_NOT_INIT);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Ops, KindsNoBackendRegistersFail) {
  for (int kind : {ZNRT_OP_DECONV, ZNRT_OP_LEAKY_RELU, ZNRT_OP_REORG}) {
    OwnedNet n;
    ASSERT_EQ(impl_init(n.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
    for (const Wrapper& w : AllWrappers()) {
      if (w.kind != kind) continue;
      EXPECT_EQ(w.call(n.net(), nullptr), ZNRT_E_OPS_NOT_INIT) << w.name;
    }
  }
  // ops_spec 0 after a failed init: a backend id no table holds.
  OwnedNet failed;
  impl_init(failed.net(), NoInit, NoForward, NoRelease, "OPT", 1, nullptr, 0);
  RegisterAll<30>(failed.net());
  EXPECT_EQ(ops_softmax("s", failed.net(), nullptr, nullptr), ZNRT_E_OPS_NOT_INIT);
}

TEST_F(Ops, NegativeStatusIsStickyAndRecordsNothing) {
  RegisterAll<30>(net());
  net()->status = znrt_status(9, 3);
  auto before = Times();
  for (const Wrapper& w : AllWrappers()) {
    if (w.kind == ZNRT_OP_NOLINEAR_MAP) continue;
    EXPECT_EQ(static_cast<uint32_t>(w.call(net(), nullptr)), 0xF0009003u) << w.name;
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Times(), before);
  EXPECT_TRUE(net()->cost_map.empty());
}

TEST_F(Ops, FailedKernelIsStoredAndStopsTheNextLayer) {
  RegisterAll<30>(net());
  g_result = znrt_status(9, 3);
  EXPECT_EQ(ops_shufflechannel("shuffle", net(), nullptr, nullptr, 3), znrt_status(9, 3));
  EXPECT_EQ(get_status(net()), znrt_status(9, 3));
  EXPECT_EQ(net()->cost_map.count("shuffle"), 0u);
  g_result = 0;
  g_calls.clear();
  EXPECT_EQ(ops_relu("next", net(), nullptr, nullptr), znrt_status(9, 3));
  EXPECT_TRUE(g_calls.empty());
  // The run still "succeeds" for run_net; the owner reads the status.
  EXPECT_EQ(run_net(net()), 1);
  EXPECT_EQ(get_status(net()), znrt_status(9, 3));
}

TEST_F(Ops, PositiveKernelResultIsStoredButNotReturned) {
  RegisterAll<30>(net());
  g_result = 1;
  EXPECT_EQ(ops_relu("r", net(), nullptr, nullptr), 0);
  EXPECT_EQ(get_status(net()), 1);
  g_result = 0;
  EXPECT_EQ(ops_relu("r2", net(), nullptr, nullptr), 0);
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(get_status(net()), 0);
}

TEST_F(Ops, SwishGoesToItsOwnKindOnlyInAGpuBuild) {
  RegisterAll<30>(net());
  ops_nolinear_map("act", net(), nullptr, nullptr, "swish", nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].kind, ZNRT_OP_NOLINEAR_MAP);
  net()->gpu_mode = 1;
  g_calls.clear();
  ops_nolinear_map("act", net(), nullptr, nullptr, "swish", nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].kind, ZNRT_OP_SWISH);
  g_calls.clear();
  ops_nolinear_map("act", net(), nullptr, nullptr, "tanh", nullptr);
  EXPECT_EQ(g_calls[0].kind, ZNRT_OP_NOLINEAR_MAP);
  net()->status = ZNRT_E_OUT_OF_MEMORY;
  g_calls.clear();
  EXPECT_EQ(ops_nolinear_map("act", net(), nullptr, nullptr, "swish", nullptr), 0);
  EXPECT_TRUE(g_calls.empty());
}

namespace {

const _vtensor_* g_index_seen = reinterpret_cast<const _vtensor_*>(1);
const conv_param* g_param_seen = nullptr;
int32_t PoolKernel(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_* index,
                   const pool_param*) {
  g_index_seen = index;
  return 0;
}
int32_t ConvKernel(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*, _vtensor_*,
                   const conv_param* p) {
  g_param_seen = p;
  return 0;
}
// Writes 1, 2, 3 into the first output in NHWC.
int32_t WriteKernel(const char*, znrt_net*, _vtensor_*, tensor_list* outs, int32_t) {
  float* p = f32((*outs)[0], 2, 1);
  p[0] = 1, p[1] = 2, p[2] = 3;
  return 0;
}
int32_t ReluWrite(const char*, znrt_net*, _vtensor_*, _vtensor_* out) {
  float* p = f32(out, 2, 1);
  p[0] = 0.5f, p[1] = 0.25f;
  return 0;
}

}  // namespace

TEST_F(Ops, ArgumentsReachTheKernelUnchanged) {
  register_kernel<ZNRT_OP_MAXPOOLING>(net(), 30, &PoolKernel);
  register_kernel<ZNRT_OP_CONV>(net(), 30, &ConvKernel);
  ops_maxpooling("pool1", net(), nullptr, nullptr, nullptr, &kPool);
  EXPECT_EQ(g_index_seen, nullptr);
  ops_conv("conv1", net(), nullptr, nullptr, nullptr, nullptr, &kConv);
  EXPECT_EQ(g_param_seen, &kConv);
}

TEST_F(Ops, StatisticsModeRecordsTheOutputSum) {
  register_kernel<ZNRT_OP_RELU>(net(), 30, &ReluWrite);
  register_kernel<ZNRT_OP_TENSORFLOW_SPLIT>(net(), 30, &WriteKernel);
  net()->stats_mode = 1;
  _vtensor_ out(net(), 1, 2, 1, 1);
  ASSERT_EQ(ops_relu("r", net(), &out, &out), 0);
  EXPECT_EQ(net()->cost_map.at("r").sums.at(30), 0.75);
  _vtensor_ a(net(), 1, 3, 1, 1), b(net(), 1, 3, 1, 1);
  tensor_list outs = {&a, &b};
  ASSERT_EQ(ops_tensorflow_split("split", net(), nullptr, &outs, 1), 0);
  EXPECT_EQ(net()->cost_map.at("split").sums.at(30), 6.0);  // the first output only
  net()->gpu_mode = 1;
  ASSERT_EQ(ops_relu("g", net(), &out, &out), 0);
  EXPECT_TRUE(net()->cost_map.at("g").sums.empty());
}
