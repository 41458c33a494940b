// tuning_test.cpp: the backend tuning pass of the layer wrappers: every backend on clones, the
// times and sums it keeps or drops, which result reaches the real output in each wrapper form,
// the real run of backend 18, failures that never stop the net, and a run on four threads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

using znrttest::Logged;
using znrttest::Messages;
using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

namespace {

// What a test kernel saw, taken while it runs (the clones are gone once the wrapper returns):
// its backend, the tensors and lists it was handed (compared only), and the names and first
// values of its inputs.
struct Seen {
  int backend = 0;
  const void* in = nullptr;
  const void* out = nullptr;
  std::string in_name, out_name;
  const void* in_list = nullptr;
  const void* out_list = nullptr;
  std::vector<const void*> in_items;
  std::vector<std::string> in_names;
  std::vector<float> in_values;
};
std::vector<Seen> g_seen;
std::map<int, int32_t> g_result;  // backend -> status its kernels return
std::map<int, int> g_spin_us;     // backend -> microseconds its kernels spend

void Spin(int backend) {
  const int64_t t0 = znrt_detail::now_us();
  while (znrt_detail::now_us() - t0 < g_spin_us[backend]) {
  }
}

// Writes backend + i into element i, so every result names the backend that made it.
void Fill(_vtensor_* t, int backend, int offset = 0) {
  if (t == nullptr) return;
  float* p = f32(t, 2, 1);
  for (uint32_t i = 0; i < element_count(t); ++i)
    p[i] = static_cast<float>(backend + offset + static_cast<int>(i));
}

std::string NameOf(const _vtensor_* t) { return t ? t->name : "<null>"; }

Seen SeeList(int backend, _vtensor_* in, tensor_list* ins, _vtensor_* out, tensor_list* outs) {
  Seen s;
  s.backend = backend;
  s.in = in, s.out = out, s.in_list = ins, s.out_list = outs;
  s.in_name = NameOf(in), s.out_name = NameOf(out);
  if (ins != nullptr)
    for (_vtensor_* t : *ins) {
      s.in_items.push_back(t);
      s.in_names.push_back(NameOf(t));
      const float* p = t ? f32(t, 2, 0) : nullptr;
      s.in_values.push_back(p ? p[0] : -1.0f);
    }
  return s;
}

template <int B>
int32_t Relu(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  g_seen.push_back(SeeList(B, in, nullptr, out, nullptr));
  ++net->layer_count;
  Spin(B);
  if (net->prepare_mode) return 0;
  Fill(out, B);
  return g_result[B];
}

template <int B>
int32_t Concat(const char*, znrt_net* net, tensor_list* ins, _vtensor_* out) {
  g_seen.push_back(SeeList(B, nullptr, ins, out, nullptr));
  ++net->layer_count;
  Fill(out, B);
  return g_result[B];
}

template <int B>
int32_t Split(const char*, znrt_net* net, _vtensor_* in, tensor_list* outs, int32_t) {
  g_seen.push_back(SeeList(B, in, nullptr, nullptr, outs));
  ++net->layer_count;
  for (size_t k = 0; k < outs->size(); ++k) Fill((*outs)[k], B, static_cast<int>(100 * k));
  return g_result[B];
}

template <int B>
int32_t Proposal(const char*, znrt_net* net, tensor_list* ins, tensor_list* outs, const void*) {
  g_seen.push_back(SeeList(B, nullptr, ins, nullptr, outs));
  ++net->layer_count;
  for (size_t k = 0; k < outs->size(); ++k) Fill((*outs)[k], B, static_cast<int>(100 * k));
  return g_result[B];
}

// Replaces whatever impl_init registered for the kind by the given backends only.
template <int Kind, class Fn>
void Only(znrt_net* net, std::initializer_list<std::pair<int, Fn>> kernels) {
  net->kernel_tables[Kind].clear();
  for (const auto& k : kernels) register_kernel<Kind>(net, k.first, k.second);
}

void RegisterRelu(znrt_net* net, std::initializer_list<int> backends) {
  net->kernel_tables[ZNRT_OP_RELU].clear();
  for (int b : backends) {
    if (b == 18) register_kernel<ZNRT_OP_RELU>(net, 18, &Relu<18>);
    if (b == 27) register_kernel<ZNRT_OP_RELU>(net, 27, &Relu<27>);
    if (b == 28) register_kernel<ZNRT_OP_RELU>(net, 28, &Relu<28>);
    if (b == 30) register_kernel<ZNRT_OP_RELU>(net, 30, &Relu<30>);
  }
}

std::vector<float> Values(_vtensor_* t) {
  const float* p = f32(t, 2, 0);
  return p ? std::vector<float>(p, p + element_count(t)) : std::vector<float>();
}

class Tuning : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_result.clear();
    g_spin_us.clear();
    ASSERT_EQ(impl_init(net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
    net()->tuning_mode = 1;  // impl_init clears it
    in_.name = "in";
    out_.name = "out";
    Fill(&in_, 1000);
    Fill(&out_, -50);  // the "before" contents
  }
  znrt_net* net() { return net_.net(); }
  const layer_cost& Cost(const char* layer) { return net()->cost_map.at(layer); }

  OwnedNet net_;
  _vtensor_ in_{net(), 1, 2, 1, 1};
  _vtensor_ out_{net(), 1, 2, 1, 1};
};

}  // namespace

TEST_F(Tuning, SingleFormRunsEveryBackendOnClonesAndKeepsTheHighest) {
  RegisterRelu(net(), {28, 30});
  load_selection(net(), "r:28\n");  // plays no part in a tuning pass
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].backend, 28);
  EXPECT_EQ(g_seen[1].backend, 30);
  for (const Seen& s : g_seen) {
    EXPECT_NE(s.in, &in_);
    EXPECT_NE(s.out, &out_);
    EXPECT_EQ(s.in_name, "in");  // input clones take their source's name, output clones not
    EXPECT_EQ(s.out_name, "");
  }
  EXPECT_NE(g_seen[0].in, g_seen[0].out);
  EXPECT_EQ(Values(&out_), (std::vector<float>{30, 31}));
  EXPECT_EQ(Values(&in_), (std::vector<float>{1000, 1001}));
  EXPECT_EQ(out_.name, "out");
  EXPECT_EQ(Cost("r").times.size(), 2u);
  EXPECT_EQ(Cost("r").times.count(28) + Cost("r").times.count(30), 2u);
  EXPECT_TRUE(Cost("r").sums.empty());
  EXPECT_EQ(get_status(net()), 0);

  // An in-place layer runs on two separate clones of its one tensor.
  g_seen.clear();
  ASSERT_EQ(ops_relu("inplace", net(), &out_, &out_), 0);
  EXPECT_NE(g_seen[0].in, g_seen[0].out);
  EXPECT_EQ(g_seen[0].in_name, "out");
  EXPECT_EQ(Values(&out_), (std::vector<float>{30, 31}));
}

TEST_F(Tuning, SingleFormFailuresDropTheirRecordsAndNeverStopTheNet) {
  struct Case {
    const char* what;
    int32_t result28, result30;
    std::vector<float> want;  // the real output afterwards
    bool has28, has30, warned;
  } cases[] = {
      {"30 positive", 0, 1, {28, 29}, true, false, false},
      {"30 negative", 0, znrt_status(9, 3), {28, 29}, true, false, true},
      {"both failing", znrt_status(0, 1), 2, {-50, -49}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedNet n;
    ASSERT_EQ(impl_init(n.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, nullptr, 0), 0);
    n->tuning_mode = 1;
    n->stats_mode = 1;
    RegisterRelu(n.net(), {28, 30});
    g_result = {{28, c.result28}, {30, c.result30}};
    _vtensor_ in(n.net(), 1, 2, 1, 1), out(n.net(), 1, 2, 1, 1);
    Fill(&in, 1000);
    Fill(&out, -50);
    // Earlier sums of both backends: a failed run must not leave one behind.
    n->cost_map["r"].sums = {{28, 9.0}, {30, 9.0}};
    kaztest::LogCapture cap;
    znrttest::VerboseLog verbose;
    EXPECT_EQ(ops_relu("r", n.net(), &in, &out), 0);
    EXPECT_EQ(get_status(n.net()), 0);
    EXPECT_EQ(Values(&out), c.want);
    const layer_cost& cost = n->cost_map.at("r");
    EXPECT_EQ(cost.times.count(28) == 1, c.has28);
    EXPECT_EQ(cost.times.count(30) == 1, c.has30);
    EXPECT_EQ(cost.sums.count(28) == 1, c.has28);
    EXPECT_EQ(cost.sums.count(30) == 1, c.has30);
    if (c.has28) {
      EXPECT_EQ(cost.sums.at(28), 28.0 + 29.0);
    }
    std::vector<std::string> warnings;
    for (const auto& l : cap.lines())
      if (l.prio == 5) warnings.push_back(l.text);
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    for (const std::string& w : warnings) {
      EXPECT_EQ(znrttest::Message(w), "r process error");
      EXPECT_NE(w.find("[znrt_ops.cpp|ops_relu|627]"), std::string::npos);
    }
    // The next layer runs: the net was not stopped.
    g_result = {};
    g_seen.clear();
    EXPECT_EQ(ops_relu("next", n.net(), &in, &out), 0);
    EXPECT_EQ(g_seen.size(), 2u);
  }
}

TEST_F(Tuning, StatisticsSumsFollowTheFlags) {
  RegisterRelu(net(), {28, 30});
  net()->stats_mode = 1;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_EQ(Cost("r").sums, (std::map<int32_t, double>{{28, 57.0}, {30, 61.0}}));
  // With gpu_mode no sum is stored, and the earlier ones go.
  net()->gpu_mode = 1;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_TRUE(Cost("r").sums.empty());
  EXPECT_EQ(Cost("r").times.size(), 2u);
}

TEST_F(Tuning, EntryWithoutKernelWarnsIsTimedAndKeepsTheEarlierResult) {
  RegisterRelu(net(), {28});
  net()->kernel_tables[ZNRT_OP_RELU][30] = nullptr;
  net()->stats_mode = 1;
  net()->cost_map["r"].sums[30] = 5.0;
  kaztest::LogCapture cap;
  znrttest::VerboseLog verbose;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_TRUE(Logged(cap, "r cannot init"));
  EXPECT_EQ(Cost("r").times.count(30), 1u);
  EXPECT_EQ(Cost("r").sums.count(30), 0u);
  // The untouched copy of a kernel-less run does not replace backend 28's result.
  EXPECT_EQ(Values(&out_), (std::vector<float>{28, 29}));

  // Alone in its table it leaves the real output as it was.
  OwnedNet n;
  n->tuning_mode = 1;
  n->kernel_tables[ZNRT_OP_RELU][28] = nullptr;
  _vtensor_ out(n.net(), 1, 2, 1, 1);
  Fill(&out, 7);
  ASSERT_EQ(ops_relu("r", n.net(), &out, &out), 0);
  EXPECT_EQ(Values(&out), (std::vector<float>{7, 8}));
  EXPECT_EQ(n->cost_map.at("r").times.count(28), 1u);
}

TEST_F(Tuning, Backend18RunsTheNormalPathOnTheRealTensors) {
  RegisterRelu(net(), {18, 28, 30});
  load_selection(net(), "r:28\n");
  net()->stats_mode = 1;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  // Ascending ids: the entry of 18 comes first and runs the selected backend on the real tensors.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].backend, 28);
  EXPECT_EQ(g_seen[0].in, &in_);
  EXPECT_EQ(g_seen[0].out, &out_);
  EXPECT_EQ(g_seen[1].backend, 28);
  EXPECT_NE(g_seen[1].out, &out_);
  EXPECT_EQ(g_seen[2].backend, 30);
  EXPECT_NE(g_seen[2].out, &out_);
  // The real output keeps the real run's result; the clones are discarded.
  EXPECT_EQ(Values(&out_), (std::vector<float>{28, 29}));
  const layer_cost& cost = Cost("r");
  EXPECT_EQ(cost.times.count(18), 0u);
  EXPECT_EQ(cost.times.count(28), 1u);
  EXPECT_EQ(cost.times.count(30), 1u);
  EXPECT_EQ(cost.sums.at(18), 57.0);  // the real output's sum
  EXPECT_EQ(cost.sums.at(28), 57.0);
  EXPECT_EQ(cost.sums.at(30), 61.0);

  // A failed real run is absorbed like a failed trial; its sum is stored whatever the flags.
  g_result[28] = znrt_status(0, 1);
  net()->stats_mode = 0;
  g_seen.clear();
  kaztest::LogCapture cap;
  znrttest::VerboseLog verbose;
  ASSERT_EQ(ops_relu("r2", net(), &in_, &out_), 0);
  EXPECT_EQ(get_status(net()), 0);
  EXPECT_TRUE(Logged(cap, "r2 process error"));
  EXPECT_EQ(Cost("r2").sums.size(), 1u);
  EXPECT_EQ(Cost("r2").sums.count(18), 1u);
  EXPECT_EQ(Cost("r2").times.size(), 1u);  // backend 30 only
}

TEST_F(Tuning, InputListFormCopiesTheHighestSuccessfulResult) {
  Only<ZNRT_OP_CONCAT, znrt_kernel_list_out>(net(), {{28, &Concat<28>}, {30, &Concat<30>}});
  g_result[30] = znrt_status(9, 3);
  net()->stats_mode = 1;
  _vtensor_ a(net(), 1, 1, 1, 1), b(net(), 1, 1, 1, 1);
  a.name = "a";
  Fill(&a, 1), Fill(&b, 2);
  tensor_list ins = {&a, &b};
  ASSERT_EQ(ops_concat("cat", net(), &ins, &out_), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  for (const Seen& s : g_seen) {
    EXPECT_NE(s.in_list, &ins);
    ASSERT_EQ(s.in_items.size(), 2u);
    EXPECT_NE(s.in_items[0], &a);
    EXPECT_EQ(s.in_names, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(s.in_values, (std::vector<float>{1, 2}));
    EXPECT_NE(s.out, &out_);
  }
  // Both times and sums stay, the failed run's included; the output is backend 28's, the last
  // run that succeeded, not the failed one of the highest id.
  EXPECT_EQ(Cost("cat").times.size(), 2u);
  EXPECT_EQ(Cost("cat").sums, (std::map<int32_t, double>{{28, 57.0}, {30, 61.0}}));
  EXPECT_EQ(Values(&out_), (std::vector<float>{28, 29}));
  EXPECT_EQ(get_status(net()), 0);
  EXPECT_EQ(a.name, "a");

  // Every backend failing leaves the output as it was.
  g_result[28] = 1;
  Fill(&out_, -50);
  ASSERT_EQ(ops_concat("cat", net(), &ins, &out_), 0);
  EXPECT_EQ(Values(&out_), (std::vector<float>{-50, -49}));
}

TEST_F(Tuning, OutputListFormsCopyEveryOutputOfTheSameRun) {
  Only<ZNRT_OP_TENSORFLOW_SPLIT, znrt_kernel_split>(net(), {{28, &Split<28>}, {30, &Split<30>}});
  net()->stats_mode = 1;
  _vtensor_ o0(net(), 1, 1, 1, 1), o1(net(), 1, 1, 1, 1), o2(net(), 1, 1, 1, 2);
  tensor_list outs = {&o0, &o1, &o2};
  ASSERT_EQ(ops_tensorflow_split("split", net(), &in_, &outs, 1), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].in_name, "");  // split clones take no names
  EXPECT_NE(g_seen[0].out_list, &outs);
  EXPECT_EQ(Values(&o0), (std::vector<float>{30}));
  EXPECT_EQ(Values(&o1), (std::vector<float>{130}));
  EXPECT_EQ(Values(&o2), (std::vector<float>{230, 231}));
  EXPECT_EQ(Cost("split").sums.at(30), 461.0);  // the third output's sum remains

  Only<ZNRT_OP_RCNN_PROPOSAL, znrt_kernel_lists>(net(), {{30, &Proposal<30>}});
  g_seen.clear();
  _vtensor_ a(net(), 1, 1, 1, 1);
  a.name = "a";
  tensor_list ins = {&a};
  tensor_list two = {&o0, &o1};
  ASSERT_EQ(ops_rcnn_proposal("prop", net(), &ins, &two, nullptr), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].in_names, (std::vector<std::string>{"a"}));
  EXPECT_EQ(Values(&o1), (std::vector<float>{130}));
  EXPECT_EQ(Cost("prop").sums.at(30), 130.0);
}

TEST_F(Tuning, EmptyTableOtherModesAndTheGate) {
  net()->kernel_tables[ZNRT_OP_SOFTMAX].clear();
  EXPECT_EQ(ops_softmax("s", net(), &in_, &out_), 0);
  EXPECT_EQ(net()->cost_map.count("s"), 0u);
  EXPECT_EQ(Values(&out_), (std::vector<float>{-50, -49}));

  // Any value other than 1 takes the normal path: one kernel, the default backend.
  RegisterRelu(net(), {28, 30});
  net()->tuning_mode = 2;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].backend, 30);
  EXPECT_EQ(g_seen[0].out, &out_);

  net()->tuning_mode = 1;
  net()->status = znrt_status(9, 3);
  g_seen.clear();
  EXPECT_EQ(ops_relu("r", net(), &in_, &out_), znrt_status(9, 3));
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Tuning, TimesSpanTheKernelAndASecondRunReplacesThem) {
  RegisterRelu(net(), {28, 30});
  g_spin_us = {{28, 20000}, {30, 1500}};
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_GE(Cost("r").times.at(28), 20.0f);
  EXPECT_GE(Cost("r").times.at(30), 1.5f);
  g_spin_us = {};
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_LT(Cost("r").times.at(28), 20.0f);
}

TEST_F(Tuning, PreparePassRecordsTheCountsAfterTheLoop) {
  RegisterRelu(net(), {28, 30});
  net()->stats_mode = 1;
  net()->prepare_mode = 1;
  ASSERT_EQ(ops_relu("r", net(), &in_, &out_), 0);
  EXPECT_EQ(net()->param_counts.at("r"), 0);
  EXPECT_EQ(net()->mac_counts.at("r"), 2);
  EXPECT_EQ(Cost("r").times.size(), 2u);  // the empty calls of the prepare pass are timed too
}

TEST(TuningMemory, CloneThatCannotBeMadeStopsTheNet) {
  // A pool just large enough for the layer's own tensors: the clones find no room.
  alignas(32) static uint8_t block[4096];
  OwnedNet n;
  ASSERT_EQ(impl_init(n.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 1, block, sizeof block),
            0);
  n->tuning_mode = 1;
  RegisterRelu(n.net(), {28, 30});
  g_seen.clear();
  _vtensor_ in(n.net(), 1, 1, 1, 400), out(n.net(), 1, 1, 1, 400);
  ASSERT_NE(f32(&in, 2, 0), nullptr);
  ASSERT_NE(f32(&out, 2, 0), nullptr);
  kaztest::LogCapture cap;
  EXPECT_EQ(ops_relu("r", n.net(), &in, &out), ZNRT_E_OUT_OF_MEMORY);
  EXPECT_EQ(get_status(n.net()), ZNRT_E_OUT_OF_MEMORY);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(ops_relu("next", n.net(), &in, &out), ZNRT_E_OUT_OF_MEMORY);
  dispose(&in);
  dispose(&out);
}

namespace {

class FillTask : public ZNRT::Task {
 public:
  FillTask(float* y, uint32_t begin, uint32_t end, float base)
      : y_(y), begin_(begin), end_(end), base_(base) {}
  void Run() override {
    for (uint32_t i = begin_; i < end_; ++i) y_[i] = base_ + static_cast<float>(i);
  }

 private:
  float* y_;
  uint32_t begin_, end_;
  float base_;
};

// Backend B: fills the output over the float pool, one strip per thread.
template <int B>
int32_t PoolRelu(const char*, znrt_net* net, _vtensor_*, _vtensor_* out) {
  ++net->layer_count;
  float* y = f32(out, 2, 1);
  const uint32_t n = element_count(out), t = static_cast<uint32_t>(net->nthread);
  std::vector<ZNRT::Task*> tasks;
  for (uint32_t i = 0; i < t; ++i)
    tasks.push_back(new FillTask(y, i * n / t, (i + 1) * n / t, static_cast<float>(B)));
  execute_tasks(group0(net), tasks);
  return 0;
}

}  // namespace

TEST(TuningThreads, FourThreadsGiveTheResultOfOne) {
  std::vector<float> results[2];
  for (int run = 0; run < 2; ++run) {
    OwnedNet n;
    ASSERT_EQ(
        impl_init(n.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", run ? 4 : 1, nullptr, 0), 0);
    n->tuning_mode = 1;
    n->stats_mode = 1;
    Only<ZNRT_OP_RELU, znrt_kernel_in_out>(n.net(), {{28, &PoolRelu<28>}, {30, &PoolRelu<30>}});
    _vtensor_ in(n.net(), 1, 4, 8, 8), out(n.net(), 1, 4, 8, 8);
    Fill(&in, 0);
    for (int layer = 0; layer < 10; ++layer) ASSERT_EQ(ops_relu("r", n.net(), &in, &out), 0);
    results[run] = Values(&out);
    EXPECT_EQ(n->cost_map.at("r").sums.at(30), 256 * 30.0 + 255 * 128.0);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0][5], 35.0f);
}
