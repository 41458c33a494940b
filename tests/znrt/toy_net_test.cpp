// toy_net_test.cpp: a small network written as init, forward and release callbacks, with test
// kernels under backends 28 (float NHWC) and 30 (8-bit NHWC), driven exactly as the face outline
// engine drives its networks; on one thread and on four (kernels split into pool tasks).
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "tests/util/test_data.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_numeric.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

namespace {

// The network's constant data, as generated code holds it.
float kMean[3] = {10.0f, 20.0f, 30.0f};
float kConvW[6] = {0.5f, -0.25f, 0.125f, -1.0f, 0.75f, 0.5f};  // 2 outputs x 3 inputs, 1 x 1
float kConvB[2] = {1.0f, -2.0f};
const conv_param kConv1 = {2, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
const pool_param kPool1 = {2, 2, 2, 2, 0, 0, {0, 0}};
constexpr int kH = 4, kW = 6;

const char kSelection[] =
    "\n"
    "\t\t\tconv1:28\n"
    "\t\t\trelu1:28\n"
    "\t\t\tpool1:28:28\n"  // three pieces: skipped, so pool1 runs on the default backend 30
    "\t\t\tsum:28\n"
    "\t\t\t\t";

int g_conv_failure = 0;  // a status the conv kernel returns outside the prepare pass

// Splits [0, total) into the net's thread count of ranges, the last taking the remainder.
template <class MakeTask>
void RunSplit(znrt_net* net, ZNRT::WorkerPool* pool, int total, MakeTask make) {
  const int t = net->nthread;
  std::vector<ZNRT::Task*> tasks;
  for (int i = 0; i < t; ++i) {
    int begin = i * (total / t), end = i + 1 == t ? total : (i + 1) * (total / t);
    tasks.push_back(make(begin, end));
  }
  execute_tasks(pool, tasks);
}

class ConvRowsTask : public ZNRT::Task {
 public:
  ConvRowsTask(const float* x, const float* w, const float* b, float* y, int row0, int row1)
      : x_(x), w_(w), b_(b), y_(y), row0_(row0), row1_(row1) {}
  void Run() override {
    for (int p = row0_ * kW; p < row1_ * kW; ++p)
      for (int o = 0; o < 2; ++o) {
        float acc = b_[o];
        for (int i = 0; i < 3; ++i) acc += x_[p * 3 + i] * w_[o * 3 + i];
        y_[p * 2 + o] = acc;
      }
  }

 private:
  const float *x_, *w_, *b_;
  float* y_;
  int row0_, row1_;
};

class PoolRowsTask : public ZNRT::Task {
 public:
  PoolRowsTask(const uint8_t* x, uint8_t* y, int row0, int row1)
      : x_(x), y_(y), row0_(row0), row1_(row1) {}
  void Run() override {
    for (int oy = row0_; oy < row1_; ++oy)
      for (int ox = 0; ox < kW / 2; ++ox)
        for (int c = 0; c < 2; ++c) {
          uint8_t m = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              m = std::max(m, x_[((oy * 2 + dy) * kW + ox * 2 + dx) * 2 + c]);
          y_[(oy * (kW / 2) + ox) * 2 + c] = m;
        }
  }

 private:
  const uint8_t* x_;
  uint8_t* y_;
  int row0_, row1_;
};

// Backend 30: (x - mean[c]) * scale, quantised with the output's pending values.
int32_t QoptData(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                 float scale) {
  ++net->layer_count;
  if (net->prepare_mode) return 0;
  const uint8_t* x = u8(in, 2, 0);
  const float* m = f32(mean, 1, 0);
  uint8_t* y = u8(out, 2, 1);
  if (!x || !m || !y) return ZNRT_E_OUT_OF_MEMORY;
  for (int p = 0; p < kH * kW; ++p)
    for (int c = 0; c < 3; ++c) {
      float v = (x[p * 3 + c] - m[c]) * scale / out->out_scale + out->out_zero_point;
      y[p * 3 + c] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, roundf(v))));
    }
  return 0;
}

// Backend 28: 1 x 1 convolution, rows split over the float pool.
int32_t CoptConv(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                 _vtensor_* b, const conv_param*) {
  ++net->layer_count;
  if (net->prepare_mode) return 0;
  if (g_conv_failure) return g_conv_failure;
  const float* x = f32(in, 2, 0);
  const float* wt = f32(w, 2, 0);  // a private copy: the weights are the program's data
  const float* bias = f32(b, 1, 0);
  float* y = f32(out, 2, 1);
  if (!x || !wt || !bias || !y) return ZNRT_E_OUT_OF_MEMORY;
  RunSplit(net, group0(net), kH,
           [&](int r0, int r1) { return new ConvRowsTask(x, wt, bias, y, r0, r1); });
  return 0;
}

int32_t CoptRelu(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  ++net->layer_count;
  if (net->prepare_mode) return 0;
  const float* x = f32(in, 2, 0);
  float* y = f32(out, 2, 1);
  for (uint32_t i = 0; i < element_count(out); ++i) y[i] = std::max(x[i], 0.0f);
  return 0;
}

// Backend 30: 2 x 2 max pooling on the bytes, rows split over the 8-bit pool.
int32_t QoptMaxPool(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_*,
                    const pool_param*) {
  ++net->layer_count;
  if (net->prepare_mode) return 0;
  const uint8_t* x = u8(in, 2, 0);  // the float feature map, quantised with its own values
  uint8_t* y = u8(out, 2, 1);
  if (!x || !y) return ZNRT_E_OUT_OF_MEMORY;
  RunSplit(net, net->backend_state->qopt_pools.at(0), kH / 2,
           [&](int r0, int r1) { return new PoolRowsTask(x, y, r0, r1); });
  return 0;
}

int g_esum_calls = 0;
int32_t CoptEsum(const char*, znrt_net* net, tensor_list* ins, _vtensor_* out) {
  ++net->layer_count;
  if (net->prepare_mode) return 0;
  ++g_esum_calls;
  float* y = f32(out, 2, 1);
  for (uint32_t i = 0; i < element_count(out); ++i) y[i] = 0.0f;
  for (_vtensor_* t : *ins) {
    const float* x = f32(t, 2, 0);
    for (uint32_t i = 0; i < element_count(out); ++i) y[i] += x[i];
  }
  return 0;
}

void SetDims(_vtensor_* t, int n, int c, int h, int w) { t->n = n, t->c = c, t->h = h, t->w = w; }

int32_t ToyForward(znrt_net* net, int32_t) {
  if (!net->prepare_mode) on_forward_begin(net);
  _vtensor_* in = &net->inputs[0];
  set_quant(in, 0, 0.0f, 255.0f, 1.0f);
  _vtensor_* b0 = &net->blobs[0];
  _vtensor_* b1 = &net->blobs[1];
  _vtensor_* b2 = &net->blobs[2];
  _vtensor_* out = &net->outputs[0];
  SetDims(b0, 1, 3, kH, kW);
  set_out_quant(b0, 128, -128.0f, 127.0f, 1.0f);
  ops_data("data", net, in, b0, net->weights[0], 1.0f);
  commit_out_quant(b0);
  SetDims(b1, 1, 2, kH, kW);
  set_out_quant(b1, 0, 0.0f, 510.0f, 2.0f);
  ops_conv("conv1", net, b0, b1, net->weights[1], net->weights[2], &kConv1);
  commit_out_quant(b1);
  dispose(b0);
  ops_relu("relu1", net, b1, b1);
  SetDims(b2, 1, 2, kH / 2, kW / 2);
  set_out_quant(b2, 0, 0.0f, 510.0f, 2.0f);
  ops_maxpooling("pool1", net, b1, b2, nullptr, &kPool1);
  commit_out_quant(b2);
  dispose(b1);
  tensor_list sum_in = {b2, b2};
  SetDims(out, 1, 2, kH / 2, kW / 2);
  ops_esum("sum", net, &sum_in, out);
  dispose(b2);
  if (!net->prepare_mode) on_forward_end(net);
  return 0;
}

int32_t ToyLoadWeights(znrt_net* net) {
  net->weights.push_back(new _vtensor_(net, kMean, "mean"));
  SetDims(net->weights.back(), 1, 3, 1, 1);
  net->weights.push_back(new _vtensor_(net, kConvW, "conv1_w"));
  SetDims(net->weights.back(), 2, 3, 1, 1);
  net->weights.push_back(new _vtensor_(net, kConvB, "conv1_b"));
  SetDims(net->weights.back(), 1, 2, 1, 1);
  const _vtensor_ proto(net);
  net->blobs.resize(3, proto);
  net->inputs.resize(1, proto);
  net->outputs.resize(1, proto);
  if (!net->input_shapes.empty()) {
    const input_shape& s = net->input_shapes[0];
    SetDims(&net->inputs[0], s.n, s.c, s.h, s.w);
  } else {
    SetDims(&net->inputs[0], 1, 3, kH, kW);
  }
  net->prepare_mode = 1;
  prepare_run(net);
  for (_vtensor_& t : net->inputs) dispose(&t);
  for (_vtensor_& t : net->outputs) dispose(&t);
  net->prepare_mode = 0;
  on_init_done(net);
  return 0;
}

void ToyRelease() {}

// The same arithmetic in plain loops, NCHW output.
std::vector<float> Reference(const std::vector<uint8_t>& img, int stride) {
  std::vector<float> b1(kH * kW * 2);  // NHWC
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float deq[3];
      for (int c = 0; c < 3; ++c) {
        float q =
            std::min(255.0f, std::max(0.0f, roundf(img[y * stride + x * 3 + c] - kMean[c] + 128)));
        deq[c] = static_cast<float>(static_cast<int>(q) - 128) * 1.0f;
      }
      for (int o = 0; o < 2; ++o) {
        float acc = kConvB[o];
        for (int i = 0; i < 3; ++i) acc += deq[i] * kConvW[o * 3 + i];
        b1[(y * kW + x) * 2 + o] = std::max(acc, 0.0f);
      }
    }
  std::vector<uint8_t> q1(b1.size());
  quantize_f32_to_u8(b1.data(), 0, q1.data(), static_cast<uint32_t>(b1.size()), 2.0f);
  std::vector<float> out(2 * (kH / 2) * (kW / 2));
  for (int c = 0; c < 2; ++c)
    for (int oy = 0; oy < kH / 2; ++oy)
      for (int ox = 0; ox < kW / 2; ++ox) {
        uint8_t m = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            m = std::max(m, q1[((oy * 2 + dy) * kW + ox * 2 + dx) * 2 + c]);
        float v = static_cast<float>(m) * 2.0f;
        out[(c * (kH / 2) + oy) * (kW / 2) + ox] = 0.0f + v + v;
      }
  return out;
}

class ToyNet : public ::testing::Test {
 protected:
  void SetUp() override {
    g_conv_failure = 0;
    g_esum_calls = 0;
    img_ = kaztest::RandomBytes(kH * kStride, kaztest::Seed());
  }

  // The owner's order: init, create, impl_init, kernels (here: the tests'), selection, init
  // callback (prepare pass).
  void Start(znrt_net* net, int threads) {
    ASSERT_EQ(znrt_init(1, 0, 0), 0);
    create_net(net);
    ASSERT_EQ(
        impl_init(net, ToyLoadWeights, ToyForward, ToyRelease, "QOPT|COPT", threads, nullptr, 0),
        0);
    register_kernel<ZNRT_OP_DATA>(net, 30, &QoptData);
    register_kernel<ZNRT_OP_MAXPOOLING>(net, 30, &QoptMaxPool);
    register_kernel<ZNRT_OP_CONV>(net, 28, &CoptConv);
    register_kernel<ZNRT_OP_RELU>(net, 28, &CoptRelu);
    register_kernel<ZNRT_OP_ESUM>(net, 28, &CoptEsum);
    load_selection(net, kSelection);
    ASSERT_EQ(run_init_callback(net), 0);
  }

  std::vector<float> Infer(znrt_net* net) {
    img2tensor(&net->inputs[0], img_.data(), kW, kH, kStride, 3);
    EXPECT_EQ(run_net(net), 1);
    const float* out = f32(&net->outputs[0], 1, 0);
    if (out == nullptr) return {};
    return std::vector<float>(out, out + element_count(&net->outputs[0]));
  }

  void Stop(znrt_net* net) {
    run_release_callback(net);
    impl_uninit(net);
    destroy_net(net);
  }

  static constexpr int kStride = kW * 3 + 2;  // rows padded by two bytes
  std::vector<uint8_t> img_;
};

using Storage = std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type;

}  // namespace

TEST_F(ToyNet, OneThreadLikeTheOutlineEngine) {
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  Start(net, 1);
  // The prepare pass: five kernels counted, nothing computed, input and output released.
  EXPECT_EQ(net->layer_count, 5);
  EXPECT_EQ(g_esum_calls, 0);
  EXPECT_EQ(net->inputs[0].dtype, 0u);
  EXPECT_EQ(net->inputs[0].data_u8, nullptr);
  EXPECT_EQ(net->outputs[0].data_f32, nullptr);
  EXPECT_EQ(net->selection_map.size(), 3u);

  const std::vector<float> want = Reference(img_, kStride);
  // The values must say something: neither all clipped at 0 nor all saturated.
  std::vector<float> distinct(want);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  ASSERT_GE(distinct.size(), 4u);
  ASSERT_GT(distinct[distinct.size() - 2], 0.0f);
  ASSERT_LT(distinct[1], 2 * 510.0f);
  EXPECT_EQ(Infer(net), want);
  EXPECT_EQ(get_status(net), 0);
  EXPECT_EQ(net->layer_count, 10);
  // Each layer's time sits under the backend that ran it.
  EXPECT_EQ(net->cost_map.at("data").times.count(30), 1u);
  EXPECT_EQ(net->cost_map.at("conv1").times.count(28), 1u);
  EXPECT_EQ(net->cost_map.at("pool1").times.count(30), 1u);
  EXPECT_EQ(net->cost_map.at("sum").times.count(28), 1u);
  // One thread: no worker ever starts.
  EXPECT_TRUE(group0(net)->workers.empty());
  EXPECT_TRUE(net->backend_state->qopt_pools.at(0)->workers.empty());
  // A second inference gives the same answer; the weights stay the program's data.
  EXPECT_EQ(Infer(net), want);
  EXPECT_EQ(kConvW[3], -1.0f);
  EXPECT_EQ(net->weights[1]->ext_f32, 0u);  // its NHWC form is a private copy
  Stop(net);
}

TEST_F(ToyNet, FourThreadsSplitKernelsOverThePoolsAndAgree) {
  Storage one_storage, four_storage;
  znrt_net* one = reinterpret_cast<znrt_net*>(&one_storage);
  znrt_net* four = reinterpret_cast<znrt_net*>(&four_storage);
  Start(one, 1);
  Start(four, 4);
  const std::vector<float> a = Infer(one);
  for (int run = 0; run < 20; ++run) {
    ASSERT_EQ(Infer(four), a) << run;
  }
  EXPECT_EQ(a, Reference(img_, kStride));
  EXPECT_EQ(group0(four)->workers.size(), 3u);
  EXPECT_EQ(four->backend_state->qopt_pools.at(0)->workers.size(), 3u);
  Stop(four);  // joins the workers of both pools
  Stop(one);
}

TEST_F(ToyNet, FailedLayerStopsTheNetAndTheOwnerCanSeeIt) {
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  Start(net, 1);
  g_conv_failure = znrt_status(9, 3);
  Infer(net);
  EXPECT_EQ(get_status(net), znrt_status(9, 3));
  EXPECT_EQ(net->layer_count, 5 + 2);  // data, then the failing conv; nothing after it
  EXPECT_EQ(g_esum_calls, 0);
  // Every later run stops at the first layer, and the status stays readable.
  g_conv_failure = 0;
  Infer(net);
  EXPECT_EQ(net->layer_count, 7);
  EXPECT_EQ(get_status(net), znrt_status(9, 3));
  Stop(net);
}

TEST_F(ToyNet, LayerWithoutAKernelFailsThePreparePass) {
  Storage storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  kaztest::LogCapture cap;
  ASSERT_EQ(impl_init((create_net(net), net), ToyLoadWeights, ToyForward, ToyRelease, "QOPT|COPT",
                      1, nullptr, 0),
            0);
  register_kernel<ZNRT_OP_DATA>(net, 30, &QoptData);
  register_kernel<ZNRT_OP_CONV>(net, 28, &CoptConv);
  load_selection(net, "conv1:28\nrelu1:5\n");  // no backend 5 kernel for relu
  EXPECT_EQ(run_init_callback(net), 0);        // the callback itself always returns 0
  EXPECT_EQ(get_status(net), ZNRT_E_OPS_NOT_INIT);
  EXPECT_TRUE(znrttest::Logged(cap, "relu1 cannot init"));
  Infer(net);
  EXPECT_EQ(g_esum_calls, 0);
  EXPECT_EQ(get_status(net), ZNRT_E_OPS_NOT_INIT);
  Stop(net);
}
