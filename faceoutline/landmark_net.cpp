// landmark_net.cpp: the 51-point landmark network (200 x 200 BGR crop -> 102 floats, the points as
// fractions of the crop side): its layer table, its three engine callbacks over the table driver,
// and the landmark network engine LandmarkNetCreate / LandmarkNetRun / LandmarkNetDestroy.
#include <stdlib.h>

#include <new>

#include "faceoutline/landmark_net.h"
#include "faceoutline/net_driver.h"

namespace {

// Output ranges of the layers that the trained model fixes are written out; the others are the
// placeholder model's own.
constexpr float kConvMin = -3.0f, kConvMax = 3.0f;
constexpr float kPReluMin = -0.75f;
constexpr float kSumMin = -4.0f, kSumMax = 4.0f;
// fc1_relu spans 255 / 64 (scale 2^-6), so loc3's bias scale is a power of two and its biases
// give the mean shape to the last bit the float allows.
constexpr float kFc1ReluMin = -0.984375f;

constexpr NetLayer Data(const char* name, int32_t c, int32_t h, int32_t w, int32_t backend,
                        float min, float max) {
  return {name, kNetData, "image", nullptr, c, h, w, 0, 1, 0, 1, backend, min, max};
}
constexpr NetLayer Conv(const char* name, const char* in, int32_t c, int32_t h, int32_t w,
                        int32_t k, int32_t s, int32_t p, int32_t backend, float min, float max) {
  return {name, kNetConv, in, nullptr, c, h, w, k, s, p, 1, backend, min, max};
}
constexpr NetLayer PRelu(const char* name, const char* on, int32_t c, int32_t h, int32_t w,
                         int32_t backend, float min) {
  return {name, kNetPRelu, on, nullptr, c, h, w, 0, 1, 0, 1, backend, min, 0.0f};
}
constexpr NetLayer Sum(const char* name, const char* a, const char* b, int32_t c, int32_t h,
                       int32_t w, int32_t backend, float min, float max) {
  return {name, kNetSum, a, b, c, h, w, 0, 1, 0, 1, backend, min, max};
}
constexpr NetLayer Pool(const char* name, const char* in, int32_t c, int32_t h, int32_t w,
                        int32_t backend) {
  return {name, kNetMaxPool, in, nullptr, c, h, w, 2, 2, 0, 1, backend, 0.0f, 0.0f};
}

// The 85 layers in forward order.
constexpr NetLayer kLayers[] = {
    Data("data", 3, 200, 200, 30, -kNetDataMax, kNetDataMax),
    Conv("conv1a_3x3", "data", 3, 200, 200, 3, 1, 1, 30, -5.58753f, 6.10878f),
    PRelu("relu1a_3x3", "conv1a_3x3", 3, 200, 200, 30, -3.92468f),
    Conv("conv1a_1x1", "relu1a_3x3", 36, 100, 100, 1, 2, 0, 30, kConvMin, kConvMax),
    PRelu("relu1a_1x1", "conv1a_1x1", 36, 100, 100, 30, kPReluMin),
    Conv("conv1b_3x3", "relu1a_1x1", 6, 100, 100, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu1b_3x3", "conv1b_3x3", 6, 100, 100, 30, kPReluMin),
    Conv("conv1b_1x1", "relu1b_3x3", 36, 100, 100, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu1b_1x1", "conv1b_1x1", 36, 100, 100, 30, kPReluMin),
    Sum("res1", "relu1a_1x1", "relu1b_1x1", 36, 100, 100, 30, -0.627797f, 5.87287f),
    Conv("conv1_3x3", "res1", 6, 98, 98, 3, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu1_3x3", "conv1_3x3", 6, 98, 98, 30, kPReluMin),
    Conv("conv1_1x1", "relu1_3x3", 48, 98, 98, 1, 1, 0, 30, kConvMin, 4.29734f),
    PRelu("relu1", "conv1_1x1", 48, 98, 98, 30, -1.21216f),
    Pool("pool1", "relu1", 48, 49, 49, 30),
    Conv("conv2_1_1x1", "pool1", 48, 49, 49, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu2_1_1x1", "conv2_1_1x1", 48, 49, 49, 30, kPReluMin),
    Conv("conv2_2_3x3", "relu2_1_1x1", 8, 49, 49, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu2_2_3x3", "conv2_2_3x3", 8, 49, 49, 30, kPReluMin),
    Conv("conv2_2_1x1", "relu2_2_3x3", 48, 49, 49, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu2_2_1x1", "conv2_2_1x1", 48, 49, 49, 30, kPReluMin),
    Sum("res2_2", "pool1", "relu2_2_1x1", 48, 49, 49, 30, kSumMin, kSumMax),
    Conv("conv2_3x3", "res2_2", 6, 47, 47, 3, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu2_3x3", "conv2_3x3", 6, 47, 47, 30, kPReluMin),
    Conv("conv2_1x1", "relu2_3x3", 96, 47, 47, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu2_1x1", "conv2_1x1", 96, 47, 47, 30, kPReluMin),
    Pool("pool2", "relu2_1x1", 96, 24, 24, 30),
    Conv("conv3_1_1x1", "pool2", 96, 24, 24, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_1_1x1", "conv3_1_1x1", 96, 24, 24, 30, kPReluMin),
    Conv("conv3_2_3x3", "relu3_1_1x1", 15, 24, 24, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu3_2_3x3", "conv3_2_3x3", 15, 24, 24, 30, kPReluMin),
    Conv("conv3_2_1x1", "relu3_2_3x3", 96, 24, 24, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_2_1x1", "conv3_2_1x1", 96, 24, 24, 30, kPReluMin),
    Sum("res3_2", "pool2", "relu3_2_1x1", 96, 24, 24, 30, kSumMin, kSumMax),
    Conv("conv3_3_1x1", "res3_2", 96, 24, 24, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_3_1x1", "conv3_3_1x1", 96, 24, 24, 30, kPReluMin),
    Conv("conv3_4_3x3", "relu3_3_1x1", 14, 24, 24, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu3_4_3x3", "conv3_4_3x3", 14, 24, 24, 30, kPReluMin),
    Conv("conv3_4_1x1", "relu3_4_3x3", 96, 24, 24, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_4_1x1", "conv3_4_1x1", 96, 24, 24, 30, kPReluMin),
    Sum("res3_4", "res3_2", "relu3_4_1x1", 96, 24, 24, 30, kSumMin, kSumMax),
    Conv("conv3_3x3", "res3_4", 15, 22, 22, 3, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_3x3", "conv3_3x3", 15, 22, 22, 30, kPReluMin),
    Conv("conv3_1x1", "relu3_3x3", 96, 22, 22, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu3_1x1", "conv3_1x1", 96, 22, 22, 30, kPReluMin),
    Pool("pool3", "relu3_1x1", 96, 11, 11, 30),
    Conv("conv4_3x3", "pool3", 15, 9, 9, 3, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_3x3", "conv4_3x3", 15, 9, 9, 30, kPReluMin),
    Conv("conv4_1x1", "relu4_3x3", 128, 9, 9, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_1x1", "conv4_1x1", 128, 9, 9, 30, kPReluMin),
    Conv("conv4_1_1x1", "relu4_1x1", 128, 9, 9, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_1_1x1", "conv4_1_1x1", 128, 9, 9, 30, kPReluMin),
    Conv("conv4_2_3x3", "relu4_1_1x1", 18, 9, 9, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu4_2_3x3", "conv4_2_3x3", 18, 9, 9, 30, kPReluMin),
    Conv("conv4_2_1x1", "relu4_2_3x3", 128, 9, 9, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_2_1x1", "conv4_2_1x1", 128, 9, 9, 30, kPReluMin),
    Sum("res4_1", "relu4_1x1", "relu4_2_1x1", 128, 9, 9, 30, kSumMin, kSumMax),
    Conv("conv4_3_1x1", "res4_1", 128, 9, 9, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_3_1x1", "conv4_3_1x1", 128, 9, 9, 30, kPReluMin),
    Conv("conv4_4_3x3", "relu4_3_1x1", 20, 9, 9, 3, 1, 1, 30, kConvMin, kConvMax),
    PRelu("relu4_4_3x3", "conv4_4_3x3", 20, 9, 9, 30, kPReluMin),
    Conv("conv4_4_1x1", "relu4_4_3x3", 128, 9, 9, 1, 1, 0, 30, kConvMin, kConvMax),
    PRelu("relu4_4_1x1", "conv4_4_1x1", 128, 9, 9, 30, kPReluMin),
    Sum("res4_2", "res4_1", "relu4_4_1x1", 128, 9, 9, 30, kSumMin, kSumMax),
    Pool("pool4", "res4_2", 128, 5, 5, 30),
    Conv("conv5_1x1", "pool4", 256, 5, 5, 1, 1, 0, 28, -2.50028f, 1.26097f),
    PRelu("relu5_1x1", "conv5_1x1", 256, 5, 5, 28, kPReluMin),
    Conv("conv5_1_1x1", "relu5_1x1", 256, 5, 5, 1, 1, 0, 28, kConvMin, kConvMax),
    PRelu("relu5_1_1x1", "conv5_1_1x1", 256, 5, 5, 28, kPReluMin),
    Conv("conv5_2_3x3", "relu5_1_1x1", 38, 5, 5, 3, 1, 1, 28, kConvMin, kConvMax),
    PRelu("relu5_2_3x3", "conv5_2_3x3", 38, 5, 5, 28, kPReluMin),
    Conv("conv5_2_1x1", "relu5_2_3x3", 256, 5, 5, 1, 1, 0, 28, kConvMin, kConvMax),
    PRelu("relu5_2_1x1", "conv5_2_1x1", 256, 5, 5, 28, kPReluMin),
    Sum("res5_1", "relu5_1x1", "relu5_2_1x1", 256, 5, 5, 28, kSumMin, kSumMax),
    Conv("conv5_3_1x1", "res5_1", 256, 5, 5, 1, 1, 0, 28, kConvMin, kConvMax),
    PRelu("relu5_3_1x1", "conv5_3_1x1", 256, 5, 5, 28, kPReluMin),
    Conv("conv5_4_3x3", "relu5_3_1x1", 43, 5, 5, 3, 1, 1, 28, kConvMin, kConvMax),
    PRelu("relu5_4_3x3", "conv5_4_3x3", 43, 5, 5, 28, kPReluMin),
    Conv("conv5_4_1x1", "relu5_4_3x3", 256, 5, 5, 1, 1, 0, 28, kConvMin, kConvMax),
    PRelu("relu5_4_1x1", "conv5_4_1x1", 256, 5, 5, 28, kPReluMin),
    Sum("res5_2", "res5_1", "relu5_4_1x1", 256, 5, 5, 28, kSumMin, kSumMax),
    Pool("pool5", "res5_2", 256, 3, 3, 28),
    Conv("feat_fc1_conv", "pool5", 504, 1, 1, 3, 1, 0, 28, kConvMin, kConvMax),
    PRelu("fc1_relu", "feat_fc1_conv", 504, 1, 1, 28, kFc1ReluMin),
    Conv("loc3", "fc1_relu", 102, 1, 1, 1, 1, 0, 28, -0.0010569f, 1.06605f),
};
static_assert(sizeof(kLayers) / sizeof(kLayers[0]) == 85, "85 layers");

constexpr NetModel kModel = {
    "wm_landmark_net_conv_resnet_block_prune_half_two_thirds_51_pnts_v4_2_bn_",
    kLayers,
    85,
    66,  // feature-map slots
    3,
    200,  // the 200 x 200 face crop
    200,
    ZNRT_LAYOUT_NHWC,
    0.0078125f,
};

// The engine object: two leading values, then the network's context built in place.
static_assert(alignof(znrt_net) <= alignof(max_align_t), "malloc alignment suffices");

}  // namespace

struct LandmarkNet {
  int32_t lead[2];
  znrt_net* net() { return reinterpret_cast<znrt_net*>(storage); }
  alignas(znrt_net) unsigned char storage[sizeof(znrt_net)];
};

const NetModel& LandmarkNetModel() { return kModel; }

const NetPlan& LandmarkNetPlan() {
  static const NetPlan plan(kModel);
  return plan;
}

int32_t LandmarkNetLoadWeights(znrt_net* net) {
  return NetRegister(net, LandmarkNetPlan(), LandmarkNetWeights());
}

int32_t LandmarkNetForward(znrt_net* net, int32_t) { return NetForward(net, LandmarkNetPlan()); }

void LandmarkNetRelease() {}

LandmarkNet* LandmarkNetCreate(int32_t mode) {
  znrt_init(1, 0, mode == 3 ? 1 : 0);
  LandmarkNet* e = static_cast<LandmarkNet*>(malloc(sizeof(LandmarkNet)));
  if (e == nullptr) return nullptr;
  e->lead[0] = 0;
  e->lead[1] = 1;
  znrt_net* net = e->net();
  if (mode != 2) {
    // Only the landmark step's mode builds the network; the others stay an empty context.
    create_net(net);
    net->tuning_mode = 0;
    net->stats_mode = 0;
    return e;
  }
  if (NetStart(net, LandmarkNetLoadWeights, LandmarkNetForward, LandmarkNetRelease, "QOPT|COPT",
               SelectionTable) != 0) {
    // A network that cannot register or prepare itself would answer every face with garbage.
    NetStop(net);
    free(e);
    return nullptr;
  }
  return e;
}

const float* LandmarkNetRun(LandmarkNet* e, int32_t, const uint8_t* plane, int32_t width,
                            int32_t height, int32_t stride) {
  if (e == nullptr) return nullptr;
  return NetRunImage(e->net(), plane, width, height, stride);
}

int32_t LandmarkNetDestroy(LandmarkNet* e) {
  if (e == nullptr) return 0;
  NetStop(e->net());
  free(e);
  return 0;
}
