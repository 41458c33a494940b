// normface_net.cpp: the normface network (64 x 64 BGR crop -> theta, six floats of a 2 x 3 affine
// transform): its layer table, its three engine callbacks over the table driver, and the network
// seam of the normface library (kazNormFaceNetCreate / Run / Destroy).
#include <stdlib.h>
#include <string.h>

#include "faceoutline/net_driver.h"
#include "faceoutline/normface.h"
#include "znrt/libznrt_common.h"

namespace {

// Output ranges the trained model fixes are written out; the others are the placeholder model's.
constexpr float kConvMin = -2.0f, kConvMax = 2.0f;
constexpr float kSumMin = -3.0f, kSumMax = 3.0f;
// theta_conv's range (scale 0.0100406, zero point 119): each theta value is (q - 119) x scale, so
// 0 is a step and 1 is not (the nearest step, q = 219, is 1.00406).
constexpr float kThetaMin = -1.19234f, kThetaMax = 1.36803f;

constexpr int32_t kBackend = 30;  // every layer: the filter's default backend

constexpr NetLayer Data(const char* name, int32_t c, int32_t h, int32_t w, float min, float max) {
  return {name, kNetData, "image", nullptr, c, h, w, 0, 1, 0, 1, kBackend, min, max};
}
constexpr NetLayer Conv(const char* name, const char* in, int32_t c, int32_t h, int32_t w,
                        int32_t k, int32_t s, int32_t p, float min, float max) {
  return {name, kNetConv, in, nullptr, c, h, w, k, s, p, 1, kBackend, min, max};
}
constexpr NetLayer Depthwise(const char* name, const char* in, int32_t c, int32_t h, int32_t w,
                             int32_t s, float min, float max) {
  return {name, kNetConv, in, nullptr, c, h, w, 3, s, 1, c, kBackend, min, max};
}
constexpr NetLayer Relu(const char* name, const char* on, int32_t c, int32_t h, int32_t w) {
  return {name, kNetRelu, on, nullptr, c, h, w, 0, 1, 0, 1, kBackend, 0.0f, 0.0f};
}
constexpr NetLayer Sum(const char* name, const char* a, const char* b, int32_t c, int32_t h,
                       int32_t w, float min, float max) {
  return {name, kNetSum, a, b, c, h, w, 0, 1, 0, 1, kBackend, min, max};
}

// The 39 layers in forward order.
constexpr NetLayer kLayers[] = {
    Data("data", 3, 64, 64, -kNetDataMax, kNetDataMax),
    Conv("conv1", "data", 16, 32, 32, 3, 2, 1, 0.0f, 0.956181f),
    Relu("conv1_relu", "conv1", 16, 32, 32),
    Conv("conv1_expand", "conv1_relu", 96, 32, 32, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv1_expand_relu", "conv1_expand", 96, 32, 32),
    Depthwise("conv1_dwise", "conv1_expand_relu", 96, 16, 16, 2, -0.865562f, 1.21704f),
    Relu("conv1_dwise_relu", "conv1_dwise", 96, 16, 16),
    Conv("conv1_linear", "conv1_dwise_relu", 24, 16, 16, 1, 1, 0, kConvMin, kConvMax),
    Conv("conv2_expand", "conv1_linear", 144, 16, 16, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv2_expand_relu", "conv2_expand", 144, 16, 16),
    Depthwise("conv2_dwise", "conv2_expand_relu", 144, 16, 16, 1, kConvMin, kConvMax),
    Relu("conv2_dwise_relu", "conv2_dwise", 144, 16, 16),
    Conv("conv2_linear", "conv2_dwise_relu", 24, 16, 16, 1, 1, 0, kConvMin, kConvMax),
    Sum("block_2", "conv1_linear", "conv2_linear", 24, 16, 16, -0.840739f, 0.746182f),
    Conv("conv3_expand", "block_2", 144, 16, 16, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv3_relu", "conv3_expand", 144, 16, 16),
    Depthwise("conv3_dwise", "conv3_relu", 144, 8, 8, 2, kConvMin, kConvMax),
    Relu("conv3_dwise_relu", "conv3_dwise", 144, 8, 8),
    Conv("conv3_linear", "conv3_dwise_relu", 32, 8, 8, 1, 1, 0, kConvMin, kConvMax),
    Conv("conv4_expand", "conv3_linear", 192, 8, 8, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv4_expand_relu", "conv4_expand", 192, 8, 8),
    Depthwise("conv4_dwise", "conv4_expand_relu", 192, 8, 8, 1, kConvMin, kConvMax),
    Relu("conv4_dwise_relu", "conv4_dwise", 192, 8, 8),
    Conv("conv4_linear", "conv4_dwise_relu", 32, 8, 8, 1, 1, 0, kConvMin, kConvMax),
    Sum("block_3", "conv3_linear", "conv4_linear", 32, 8, 8, kSumMin, kSumMax),
    Conv("conv5_expand", "block_3", 192, 8, 8, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv5_expand_relu", "conv5_expand", 192, 8, 8),
    Depthwise("conv5_dwise", "conv5_expand_relu", 192, 4, 4, 2, kConvMin, kConvMax),
    Relu("conv5_dwise_relu", "conv5_dwise", 192, 4, 4),
    Conv("conv5_linear", "conv5_dwise_relu", 64, 4, 4, 1, 1, 0, kConvMin, kConvMax),
    Conv("conv6_expand", "conv5_linear", 192, 4, 4, 1, 1, 0, kConvMin, kConvMax),
    Relu("conv6_expand_relu", "conv6_expand", 192, 4, 4),
    Depthwise("conv6_dwise", "conv6_expand_relu", 192, 4, 4, 1, kConvMin, kConvMax),
    Relu("conv6_dwise_relu", "conv6_dwise", 192, 4, 4),
    Conv("conv6_linear", "conv6_dwise_relu", 64, 4, 4, 1, 1, 0, kConvMin, kConvMax),
    Sum("block_6", "conv5_linear", "conv6_linear", 64, 4, 4, kSumMin, kSumMax),
    Conv("Conv7_Dense", "block_6", 256, 1, 1, 4, 1, 0, 0.0f, 3.242f),
    Relu("Conv7_Dense_relu", "Conv7_Dense", 256, 1, 1),
    Conv("theta_conv", "Conv7_Dense_relu", 6, 1, 1, 1, 1, 0, kThetaMin, kThetaMax),
};
static_assert(sizeof(kLayers) / sizeof(kLayers[0]) == 39, "39 layers");

constexpr NetModel kModel = {
    "wm_normface_v5_mobile_v2_version1_bn_",
    kLayers,
    39,
    31,  // feature-map slots
    3,
    KAZ_NORMFACE_INPUT,
    KAZ_NORMFACE_INPUT,
    ZNRT_LAYOUT_NCHW,
    0.0078125f,
};

static_assert(alignof(znrt_net) <= alignof(max_align_t), "malloc alignment suffices");

}  // namespace

const NetModel& NormFaceNetModel() { return kModel; }

const NetPlan& NormFaceNetPlan() {
  static const NetPlan plan(kModel);
  return plan;
}

int32_t NormFaceNetLoadWeights(znrt_net* net) {
  return NetRegister(net, NormFaceNetPlan(), NormFaceNetWeights());
}

int32_t NormFaceNetForward(znrt_net* net, int32_t) { return NetForward(net, NormFaceNetPlan()); }

void NormFaceNetRelease() {}

int32_t kazNormFaceNetCreate(NormFaceEngine* engine) {
  if (engine == nullptr) return 3;
  znrt_init(1, 0, 0);
  engine->net = static_cast<znrt_net*>(malloc(sizeof(znrt_net)));
  if (engine->net == nullptr) return 5;
  // No selection text: every layer runs on the filter's default backend.
  return NetStart(engine->net, NormFaceNetLoadWeights, NormFaceNetForward, NormFaceNetRelease,
                  "QOPT", nullptr);
}

int32_t kazNormFaceNetRun(NormFaceEngine* engine, const uint8_t* bgr, int32_t w, int32_t h,
                          int32_t stride, float theta[6]) {
  if (engine == nullptr || engine->net == nullptr || bgr == nullptr || theta == nullptr) return 3;
  znrt_net* net = engine->net;
  // The network's geometry ends in a 1 x 1 map only for its own input size.
  if (w != KAZ_NORMFACE_INPUT || h != KAZ_NORMFACE_INPUT || stride < 3 * w ||
      net->inputs.size() != 1)
    return 3;
  _vtensor_* in = &net->inputs[0];
  in->n = 1, in->c = 3, in->h = h, in->w = w;
  const float* out = NetRunImage(net, bgr, w, h, stride);
  if (out == nullptr) return get_status(net) < 0 ? get_status(net) : ZNRT_E_OUT_OF_MEMORY;
  if (net->outputs[0].c != 6) return ZNRT_E_INVALID_ARG;
  memcpy(theta, out, 6 * sizeof(float));
  return 0;
}

int32_t normface_run_image(NormFaceEngine* engine, const uint8_t* image, int32_t w, int32_t h,
                           int32_t stride, float* out, int32_t capacity) {
  if (engine == nullptr || engine->net == nullptr || image == nullptr || out == nullptr ||
      !NormFaceNetPlan().fits(h, w) || engine->net->inputs.size() != 1)
    return -1;
  znrt_net* net = engine->net;
  _vtensor_* in = &net->inputs[0];
  in->n = 1, in->c = 3, in->h = h, in->w = w;
  const float* result = NetRunImage(net, image, w, h, stride);
  const int32_t c = net->outputs[0].c;
  if (result == nullptr || c > capacity) return -1;
  memcpy(out, result, static_cast<size_t>(c) * sizeof(float));
  return 0;
}

void kazNormFaceNetDestroy(NormFaceEngine* engine) {
  if (engine == nullptr || engine->net == nullptr) return;
  NetStop(engine->net);
  free(engine->net);
  engine->net = nullptr;
}
