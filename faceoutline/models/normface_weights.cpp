// normface_weights.cpp: the normface network's embedded weight block (43 blobs, 356,628 bytes):
// the packed block configured at build time, else untrained placeholder weights from the
// synthetic rule, with theta_conv steered towards the identity transform (1, 0, 0, 0, 1, 0) whatever
// the crop: its output steps give 0 exactly and 1 as the nearest step, 1.00406.
#include "faceoutline/net_driver.h"

namespace {

constexpr uint32_t kSeed = 0x4E464335u;
constexpr float kThetaWeightScale = 1.0f / 65536.0f;
constexpr float kIdentity[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

NetWeights Build() {
  const NetPlan& plan = NormFaceNetPlan();
  if (kNormFacePackedBlockSize != 0)
    return NetLoadPacked(plan, kNormFacePackedBlock, kNormFacePackedBlockSize);
  NetWeights w = NetSynthesize(plan, kSeed);
  NetSteerConv(&w, plan, "theta_conv", kThetaWeightScale, kIdentity);
  // This model's bias records carry 0 as max and a small value as min; only their scale and zero
  // point take part in the arithmetic.
  for (size_t i = 0; i < plan.blobs().size(); ++i)
    if (plan.blobs()[i].role == kBlobBias) {
      w.quant[i].max = 0.0f;
      w.quant[i].min = -0.0001f;
    }
  return w;
}

}  // namespace

const NetWeights& NormFaceNetWeights() {
  static const NetWeights weights = Build();
  return weights;
}
