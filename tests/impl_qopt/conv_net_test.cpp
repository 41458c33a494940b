// conv_net_test.cpp: 8-bit convolutions inside a network driven as the face outline engine
// drives its own: weights handed over as the program's constant data are converted once, in
// the prepare pass, into private buffers that every run reuses; an in-place ReLU after a
// marked convolution is folded into it and gives the bytes of a separate ReLU; a depthwise
// output is never marked; a ReLU into another tensor does its own work. On 1 and 4 threads.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

constexpr int kH = 9, kW = 7, kC = 4;

// The network's constant data, in the order generated code holds it (layout 1).
uint8_t g_w1[8 * kC * 3 * 3], g_w2[8 * 1 * 3 * 3], g_w3[16 * 8];
int32_t g_b1[8], g_b2[8], g_b3[16];
const conv_param kConv1 = {8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
const conv_param kConv2 = {8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 8, {0, 0, 0}, -1.0f};  // depthwise
const conv_param kConv3 = {16, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
// Output scales that keep each layer's bytes inside 0..255 (about +-40 levels).
const float kS1 = 0.05f * 0.02f * 74 * 74 * 6 / 40, kS2 = 0.6f * kS1 * 0.02f * 74 * 74 * 3 / 60,
            kS3 = 0.5f * kS2 * 0.02f * 74 * 74 * 3 / 60;

// The reference flow: the references of the chosen kernels and every ReLU into its own tensor.
bool g_reference = false;

void FillConstants() {
  std::mt19937 rng(kaztest::Seed());
  std::uniform_int_distribution<int> byte(0, 255), bias(-20000, 20000);
  for (uint8_t& v : g_w1) v = static_cast<uint8_t>(byte(rng));
  for (uint8_t& v : g_w2) v = static_cast<uint8_t>(byte(rng));
  for (uint8_t& v : g_w3) v = static_cast<uint8_t>(byte(rng));
  for (int32_t& v : g_b1) v = bias(rng);
  for (int32_t& v : g_b2) v = bias(rng) / 3;
  for (int32_t& v : g_b3) v = bias(rng) / 3;
}

void SetDims(_vtensor_* t, int n, int c, int h, int w) { t->n = n, t->c = c, t->h = h, t->w = w; }

int32_t Conv(znrt_net* net, const char* name, _vtensor_* in, _vtensor_* out, _vtensor_* w,
             _vtensor_* b, const conv_param* p) {
  return g_reference ? ref::qopt_ops_conv_nhwc(name, net, in, out, w, b, p)
                     : ops_conv(name, net, in, out, w, b, p);
}

// In place in the network, into `spare` in the reference flow; returns the ReLU's output.
_vtensor_* Relu(znrt_net* net, const char* name, _vtensor_* t, _vtensor_* spare, int32_t zp,
                float scale) {
  _vtensor_* out = g_reference ? spare : t;
  SetDims(out, t->n, t->c, t->h, t->w);
  set_out_quant(out, zp, 0.0f, 0.0f, scale);
  ops_relu(name, net, t, out);
  commit_out_quant(out);
  return out;
}

int32_t Forward(znrt_net* net, int32_t) {
  if (g_reference && net->prepare_mode) return 0;
  if (!net->prepare_mode) on_forward_begin(net);
  std::vector<_vtensor_*>& w = net->weights;
  _vtensor_* in = &net->inputs[0];
  set_quant(in, convtest::kInZp, 0.0f, 0.0f, convtest::kInScale);
  _vtensor_* b0 = &net->blobs[0];
  SetDims(b0, 1, 8, kH, kW);
  set_out_quant(b0, 100, 0.0f, 0.0f, kS1);
  Conv(net, "conv1", in, b0, w[0], w[1], &kConv1);  // packed_n8_c4: marked
  commit_out_quant(b0);
  _vtensor_* r1 = Relu(net, "relu1", b0, &net->blobs[3], 0, 0.6f * kS1);  // folded
  _vtensor_* b1 = &net->blobs[1];
  SetDims(b1, 1, 8, kH, kW);
  set_out_quant(b1, 110, 0.0f, 0.0f, kS2);
  Conv(net, "conv2", r1, b1, w[2], w[3], &kConv2);  // depthwise 3x3 d8: never marked
  commit_out_quant(b1);
  _vtensor_* r2 = Relu(net, "relu2", b1, &net->blobs[4], 110, 0.5f * kS2);
  _vtensor_* b2 = &net->blobs[2];
  SetDims(b2, 1, 16, kH, kW);
  set_out_quant(b2, 90, 0.0f, 0.0f, kS3);
  Conv(net, "conv3", r2, b2, w[4], w[5], &kConv3);  // 1x1 packed n4: marked
  commit_out_quant(b2);
  // A ReLU into another tensor: never folded.
  _vtensor_* out = &net->outputs[0];
  SetDims(out, 1, 16, kH, kW);
  set_out_quant(out, 0, 0.0f, 0.0f, 0.8f * kS3);
  ops_relu("relu3", net, b2, out);
  commit_out_quant(out);
  if (!net->prepare_mode) on_forward_end(net);
  return 0;
}

int32_t Init(znrt_net* net) {
  auto add = [net](_vtensor_* t, int n, int c, int h, int w, int32_t zp, float scale) {
    SetDims(t, n, c, h, w);
    set_quant(t, zp, 0.0f, 0.0f, scale);
    net->weights.push_back(t);
  };
  add(new _vtensor_(net, g_w1, "conv1_w"), 8, kC, 3, 3, convtest::kWeightZp,
      convtest::kWeightScale);
  add(new _vtensor_(net, g_b1, "conv1_b"), 1, 8, 1, 1, 0, 1.0f);
  add(new _vtensor_(net, g_w2, "conv2_w"), 8, 1, 3, 3, convtest::kWeightZp, convtest::kWeightScale);
  add(new _vtensor_(net, g_b2, "conv2_b"), 1, 8, 1, 1, 0, 1.0f);
  add(new _vtensor_(net, g_w3, "conv3_w"), 16, 8, 1, 1, convtest::kWeightZp,
      convtest::kWeightScale);
  add(new _vtensor_(net, g_b3, "conv3_b"), 1, 16, 1, 1, 0, 1.0f);
  const _vtensor_ proto(net);
  net->blobs.resize(5, proto);
  net->inputs.resize(1, proto);
  net->outputs.resize(1, proto);
  SetDims(&net->inputs[0], 1, kC, kH, kW);
  net->prepare_mode = 1;
  prepare_run(net);
  for (_vtensor_& t : net->inputs) dispose(&t);
  for (_vtensor_& t : net->outputs) dispose(&t);
  net->prepare_mode = 0;
  on_init_done(net);
  return 0;
}

void Release() {}

class ConvNet : public ::testing::Test {
 protected:
  void SetUp() override {
    FillConstants();
    img_ = kaztest::RandomBytes(kH * kW * kC, kaztest::Seed() + 1);
  }
  void Start(znrttest::OwnedNet& net, int threads) {
    ASSERT_EQ(impl_init(net.net(), Init, Forward, Release, "QOPT", threads, nullptr, 0), 0);
    ASSERT_EQ(run_init_callback(net.net()), 0);
    ASSERT_EQ(get_status(net.net()), 0);
  }
  std::vector<uint8_t> Infer(znrt_net* net) {
    img2tensor(&net->inputs[0], img_.data(), kW, kH, kW * kC, kC);
    EXPECT_EQ(run_net(net), 1);
    EXPECT_EQ(get_status(net), 0);
    const uint8_t* y = u8(&net->outputs[0], 2, 0);
    if (y == nullptr) return {};
    return std::vector<uint8_t>(y, y + element_count(&net->outputs[0]));
  }
  std::vector<uint8_t> img_;
};

TEST_F(ConvNet, WeightsConvertedOnceAndInPlaceReluFolded) {
  const std::vector<uint8_t> w1(g_w1, g_w1 + sizeof g_w1), w2(g_w2, g_w2 + sizeof g_w2);
  std::vector<uint8_t> want;
  {
    g_reference = true;
    znrttest::OwnedNet ref_net;
    Start(ref_net, 1);
    want = Infer(ref_net.net());
    g_reference = false;
  }
  ASSERT_TRUE(convtest::Informative(want, true));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    znrttest::OwnedNet net;
    Start(net, threads);
    std::vector<_vtensor_*>& w = net->weights;
    // The prepare pass: each weight tensor in the layout its kernel reads, in a buffer of its
    // own; the program's data untouched.
    EXPECT_EQ(w[0]->layout, 2u);
    EXPECT_EQ(w[2]->layout, 6u);
    EXPECT_EQ(w[4]->layout, 2u);
    for (int i : {0, 2, 4}) EXPECT_EQ(w[i]->ext_u8, 0u);
    EXPECT_NE(w[0]->data_u8, g_w1);
    EXPECT_EQ(memcmp(g_w1, w1.data(), w1.size()), 0);
    EXPECT_EQ(memcmp(g_w2, w2.data(), w2.size()), 0);
    // Marks and fusion records.
    const _vtensor_& b0 = net->blobs[0];
    EXPECT_EQ(b0.fuse_hint, 2);
    EXPECT_EQ(b0.fused, 1u);
    EXPECT_EQ(b0.fuse_in_zp, 100);
    EXPECT_EQ(b0.fuse_in_scale, kS1);
    EXPECT_EQ(b0.fuse_out_zp, 0);
    EXPECT_EQ(b0.fuse_out_scale, 0.6f * kS1);
    EXPECT_EQ(net->blobs[1].fuse_hint, -1);
    EXPECT_EQ(net->blobs[1].fused, 0u);
    EXPECT_EQ(net->blobs[2].fuse_hint, 2);
    EXPECT_EQ(net->blobs[2].fused, 0u);
    // The runs reuse the converted weights and give the reference's bytes every time.
    const uint8_t* converted[3] = {w[0]->data_u8, w[2]->data_u8, w[4]->data_u8};
    const std::vector<uint8_t> snapshot(converted[0], converted[0] + sizeof g_w1);
    for (int run = 0; run < 3; ++run) {
      const std::vector<uint8_t> got = Infer(net.net());
      EXPECT_TRUE(got == want) << "run " << run << ": " << convtest::FirstDiff(got, want);
    }
    EXPECT_EQ(w[0]->data_u8, converted[0]);
    EXPECT_EQ(w[2]->data_u8, converted[1]);
    EXPECT_EQ(w[4]->data_u8, converted[2]);
    EXPECT_EQ(memcmp(w[0]->data_u8, snapshot.data(), snapshot.size()), 0);
    EXPECT_EQ(w[0]->layout, 2u);
    run_release_callback(net.net());
  }
}

}  // namespace
