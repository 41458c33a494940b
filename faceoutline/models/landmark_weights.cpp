// landmark_weights.cpp: the landmark network's embedded weight block (108 blobs, 1,782,484 bytes):
// the packed block configured at build time, else untrained placeholder weights from the
// synthetic rule, with loc3 steered so that the network answers the built-in mean shape (in
// fractions of the crop side) whatever the crop.
#include "faceoutline/landmark_net.h"
#include "faceoutline/net_driver.h"

namespace {

constexpr uint32_t kSeed = 0x4C4D3531u;

// With loc3's weight scale 2^-16 and fc1_relu's scale 2^-6 the bias unit is 2^-22: the biases
// hold the mean shape / 200 to within 2^-23.
constexpr float kLoc3WeightScale = 1.0f / 65536.0f;

NetWeights Build() {
  const NetPlan& plan = LandmarkNetPlan();
  if (kLandmarkPackedBlockSize != 0)
    return NetLoadPacked(plan, kLandmarkPackedBlock, kLandmarkPackedBlockSize);
  NetWeights w = NetSynthesize(plan, kSeed);
  float target[102];
  for (int i = 0; i < 102; ++i) target[i] = kLandmarkMeanShape[i] / 200.0f;
  NetSteerConv(&w, plan, "loc3", kLoc3WeightScale, target);
  return w;
}

}  // namespace

const NetWeights& LandmarkNetWeights() {
  static const NetWeights weights = Build();
  return weights;
}
