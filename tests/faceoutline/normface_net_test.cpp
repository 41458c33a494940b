// normface_net_test.cpp: the normface network on the inference engine through the normface
// library's network seam: registration over the embedded block, shapes by the size rules,
// disposal after a run, a failing layer, the steered near-identity theta, and the seam's refusals.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "faceoutline/net_driver.h"
#include "faceoutline/normface.h"
#include "tests/faceoutline/net_twin.h"
#include "tests/faceoutline/steered_theta.h"
#include "tests/util/test_data.h"
#include "znrt/libznrt_common.h"

namespace {

constexpr int kSide = 64;

znrt_kernel_in_out g_real_relu = nullptr;
const char* g_fail_at = nullptr;

int32_t SpyRelu(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (!net->prepare_mode && g_fail_at != nullptr && strcmp(name, g_fail_at) == 0)
    return znrt_status(9, 3);
  return g_real_relu(name, net, in, out);
}

bool HoldsBuffer(const _vtensor_& t) {
  return t.data_u8 || t.data_f32 || t.data_i32 || t.data_f16 || t.data_hvx;
}

class NormFaceNetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kazNormFaceNetCreate(&engine_), 0); }
  void TearDown() override {
    kazNormFaceNetDestroy(&engine_);
    EXPECT_EQ(engine_.net, nullptr);
  }

  void ExpectNoFeatureMapHeld() {
    for (size_t i = 0; i < engine_.net->blobs.size(); ++i) {
      EXPECT_FALSE(HoldsBuffer(engine_.net->blobs[i])) << "slot " << i;
      EXPECT_EQ(engine_.net->blobs[i].dtype, ZNRT_DTYPE_NONE) << "slot " << i;
    }
  }

  int32_t Run(const std::vector<uint8_t>& img, int stride, float theta[6]) {
    return kazNormFaceNetRun(&engine_, img.data(), kSide, kSide, stride, theta);
  }

  NormFaceEngine engine_{};
};

}  // namespace

TEST_F(NormFaceNetTest, RegistrationPointsIntoTheBlockAndLeavesNoBuffers) {
  znrt_net* net = engine_.net;
  const NetPlan& plan = NormFaceNetPlan();
  const std::vector<NetBlob>& blobs = plan.blobs();
  ASSERT_EQ(blobs.size(), 43u);
  EXPECT_EQ(plan.block_bytes(), 356628u);
  ASSERT_EQ(net->weights.size(), 43u);
  EXPECT_EQ(net->blobs.size(), 31u);
  EXPECT_EQ(plan.slots_written(), 24);
  ASSERT_EQ(net->inputs.size(), 1u);
  ASSERT_EQ(net->outputs.size(), 1u);
  EXPECT_EQ(net->prepare_mode, 0);
  // No selection: every layer on the filter's default backend.
  EXPECT_TRUE(net->selection_map.empty());
  EXPECT_EQ(net->ops_spec, 30);
  const _vtensor_& in = net->inputs[0];
  EXPECT_EQ(std::vector<int32_t>({in.n, in.c, in.h, in.w}), std::vector<int32_t>({1, 3, 64, 64}));
  EXPECT_FALSE(HoldsBuffer(in));
  EXPECT_FALSE(HoldsBuffer(net->outputs[0]));
  ExpectNoFeatureMapHeld();

  const std::string prefix = "wm_normface_v5_mobile_v2_version1_bn_";
  size_t largest = 0;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const _vtensor_* t = net->weights[i];
    SCOPED_TRACE(blobs[i].name);
    EXPECT_EQ(t->name.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(blobs[i].bytes % 4, 0u);  // back to back, no filler
    const size_t next = i + 1 < blobs.size() ? blobs[i + 1].offset : plan.block_bytes();
    EXPECT_EQ(next, blobs[i].offset + blobs[i].bytes);
    largest = std::max(largest, blobs[i].bytes);
    // The weights' NHWC form is the engine's private copy; the biases stay where they lie.
    const void* at = NormFaceNetWeights().data() + blobs[i].offset;
    if (blobs[i].type == kBlobI32) {
      EXPECT_EQ(t->data_i32, at);
      EXPECT_EQ(t->max, 0.0f);
      EXPECT_EQ(t->zero_point, 0);
      const NetStep& s = plan.steps()[blobs[i].layer];
      EXPECT_EQ(t->scale, plan.input_quant(blobs[i].layer).scale * net->weights[s.weight]->scale);
    }
  }
  EXPECT_EQ(largest, 262144u);
  const NetStep& dense = plan.steps()[plan.find("Conv7_Dense")];
  EXPECT_EQ(blobs[dense.weight].bytes, 262144u);
  EXPECT_EQ(net->weights[0]->name, prefix + "mean_data_data");
  EXPECT_EQ(net->weights[1]->name, prefix + "weight_conv1_data");
  EXPECT_EQ(net->weights[42]->name, prefix + "bias_theta_conv_data");

  // Weights are stored in NCHW order; a depthwise convolution's as channels x 1 x 3 x 3 with
  // the group count set to its channels.
  EXPECT_EQ(blobs[1].layout, ZNRT_LAYOUT_NCHW);
  const NetStep& dw = plan.steps()[plan.find("conv1_dwise")];
  const NetBlob& dwb = blobs[dw.weight];
  EXPECT_EQ(std::vector<int32_t>({dwb.n, dwb.c, dwb.h, dwb.w}), std::vector<int32_t>({96, 1, 3, 3}));
  EXPECT_EQ(dw.conv.group, 96);
  EXPECT_EQ(dw.conv.stride_h, 2);
  EXPECT_EQ(dw.conv.reserved_f, -1.0f);
}

// The steered weights answer the output steps nearest the identity (1.00406 on the diagonal).
TEST_F(NormFaceNetTest, AnswersTheNearIdentityWhateverTheCrop) {
  const int stride = 3 * kSide + 4;
  std::vector<uint8_t> noise = kaztest::RandomBytes(static_cast<size_t>(stride) * kSide,
                                                    kaztest::Seed());
  std::vector<uint8_t> black(static_cast<size_t>(stride) * kSide, 0);
  SCOPED_TRACE(kaztest::Seed());
  for (const std::vector<uint8_t>* img : {&noise, &black}) {
    float theta[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(Run(*img, stride, theta), 0);
    EXPECT_EQ(std::vector<float>(theta, theta + 6), steer::SteeredTheta());
    EXPECT_EQ(get_status(engine_.net), 0);
    ExpectNoFeatureMapHeld();
  }
  // Shapes by the size rules, equal to the table's: the strided stem and depthwise layers halve
  // the side (64, 32, 16, 8, 4), Conv7_Dense turns 4 x 4 into 1 x 1.
  for (const NetStep& st : NormFaceNetPlan().steps()) {
    const _vtensor_& t =
        st.out == kNetRefOutput ? engine_.net->outputs[0] : engine_.net->blobs[st.out];
    const NetLayer& l = *st.layer;
    EXPECT_EQ(std::vector<int32_t>({t.n, t.c, t.h, t.w}), std::vector<int32_t>({1, l.c, l.h, l.w}))
        << l.name;
  }
}

TEST_F(NormFaceNetTest, FailingLayerStopsTheRestAndTheNextRunRecovers) {
  znrt_net* net = engine_.net;
  g_real_relu = reinterpret_cast<znrt_kernel_in_out>(net->kernel_tables[ZNRT_OP_RELU].at(30));
  register_kernel<ZNRT_OP_RELU>(net, 30, &SpyRelu);
  std::vector<uint8_t> img = kaztest::RandomBytes(3 * kSide * kSide, kaztest::Seed() + 1);
  float theta[6] = {};
  g_fail_at = "conv3_relu";
  EXPECT_NE(Run(img, 3 * kSide, theta), 0);
  EXPECT_EQ(get_status(net), znrt_status(9, 3));
  ExpectNoFeatureMapHeld();
  EXPECT_EQ(net->forward_callback(net, 0), 0);  // the callback itself never reports it
  g_fail_at = nullptr;
  ASSERT_EQ(Run(img, 3 * kSide, theta), 0);
  EXPECT_EQ(std::vector<float>(theta, theta + 6), steer::SteeredTheta());
}

TEST_F(NormFaceNetTest, SeamRefusesWhatTheNetworkCannotTake) {
  std::vector<uint8_t> img(3 * kSide * kSide, 128);
  float theta[6] = {};
  EXPECT_NE(kazNormFaceNetRun(nullptr, img.data(), kSide, kSide, 3 * kSide, theta), 0);
  EXPECT_NE(kazNormFaceNetRun(&engine_, nullptr, kSide, kSide, 3 * kSide, theta), 0);
  EXPECT_NE(kazNormFaceNetRun(&engine_, img.data(), kSide, kSide, 3 * kSide, nullptr), 0);
  EXPECT_NE(kazNormFaceNetRun(&engine_, img.data(), 32, 32, 96, theta), 0);
  EXPECT_NE(kazNormFaceNetRun(&engine_, img.data(), kSide, kSide, 3 * kSide - 1, theta), 0);
  NormFaceEngine bare{};
  EXPECT_NE(kazNormFaceNetRun(&bare, img.data(), kSide, kSide, 3 * kSide, theta), 0);
  kazNormFaceNetDestroy(&bare);  // nothing to release
  kazNormFaceNetDestroy(nullptr);
  EXPECT_NE(kazNormFaceNetCreate(nullptr), 0);
}

TEST(NormFaceNetQuant, TellingRowsFollowTheRules) {
  struct Row {
    const char* layer;
    float min, max, scale;
    int32_t zero_point;
  };
  const Row rows[] = {
      {"data", -kNetDataMax, kNetDataMax, 0.0078125f, 128},
      {"conv1", 0.0f, 0.956181f, 0.00374973f, 0},
      {"conv1_relu", 0.0f, 0.956181f, 0.00374973f, 0},  // a ReLU keeps its conv's exactly
      {"conv1_dwise", -0.865562f, 1.21704f, 0.00816705f, 106},
      {"conv1_dwise_relu", -0.865562f, 1.21704f, 0.00816705f, 106},  // also below zero
      {"block_2", -0.840739f, 0.746182f, 0.00622322f, 135},
      {"Conv7_Dense", 0.0f, 3.242f, 0.0127137f, 0},
      {"theta_conv", -1.19234f, 1.36803f, 0.0100406f, 119},
  };
  const NetPlan& plan = NormFaceNetPlan();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.layer);
    const int32_t i = plan.find(r.layer);
    ASSERT_GE(i, 0);
    const NetQuant& q = plan.steps()[i].quant;
    EXPECT_EQ(q.min, r.min);
    EXPECT_EQ(q.max, r.max);
    EXPECT_NEAR(q.scale, r.scale, r.scale * 2e-5f);
    EXPECT_EQ(q.zero_point, r.zero_point);
  }
  // theta's steps: 0 is one (q = 119), 1 is not; its nearest step is q = 219.
  EXPECT_EQ(steer::ThetaZeroPoint(), 119);
  EXPECT_EQ(steer::ThetaStep(0.0f), 0.0f);
  EXPECT_NEAR(steer::ThetaStep(1.0f), 1.00406f, 1e-5f);
}

namespace {

// Placeholder weights without the steering of theta_conv, so that every layer computes.
const NetWeights& FreeWeights() {
  static const NetWeights w = NetSynthesize(NormFaceNetPlan(), 0x7E58u);
  return w;
}
int32_t LoadFreeWeights(znrt_net* net) { return NetRegister(net, NormFaceNetPlan(), FreeWeights()); }

}  // namespace

// Every layer of one run (8-bit throughout, depthwise and strided layers included) against the
// double-precision twin, and the wiring of the table.
TEST(NormFaceNetTwin, EveryLayerStaysWithinItsQuantisationBound) {
  alignas(znrt_net) unsigned char storage[sizeof(znrt_net)];
  znrt_net* net = reinterpret_cast<znrt_net*>(storage);
  ASSERT_EQ(NetStart(net, LoadFreeWeights, NormFaceNetForward, NormFaceNetRelease, "QOPT", nullptr),
            0);
  SCOPED_TRACE(kaztest::Seed());
  std::vector<float> out;
  const auto stats = nettwin::RunChecked(net, NormFaceNetPlan(), FreeWeights(), nettwin::kWeightsNchw,
                                         kSide, 0, kaztest::Seed() + 9, &out);
  EXPECT_EQ(stats.size(), 39u);
  nettwin::ExpectInformative(stats);
  // theta comes back from 8 bits: (q - zero point) x scale.
  const nettwin::Call& theta = nettwin::Calls().at("theta_conv");
  EXPECT_TRUE(theta.out.u8);
  ASSERT_EQ(out.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], float(theta.out.v[k])) << k;
  // Each value is a whole number of steps of 0.0100406 away from -119 steps.
  for (int k = 0; k < 6; ++k) {
    const long q = lroundf(out[k] / steer::ThetaScale()) + 119;
    EXPECT_GE(q, 0) << k;
    EXPECT_LE(q, 255) << k;
    EXPECT_EQ(out[k], float(q - 119) * steer::ThetaScale()) << k;
  }
  NetStop(net);
}
