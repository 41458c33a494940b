// steered_theta.h: the theta the placeholder normface weights give, worked out from the output's
// quantisation. theta_conv's output is 8-bit over -1.19234 .. 1.36803 (scale = (max - min) / 255,
// zero point = -min / scale rounded, 119), and its weights are steered towards the identity
// (1, 0, 0, 0, 1, 0); every value comes back as (q - 119) x scale, so 0 is exact and 1 becomes the
// nearest step, q = 119 + round(1 / scale) = 219, 1.00406.
#ifndef KAZ_TESTS_FACEOUTLINE_STEERED_THETA_H
#define KAZ_TESTS_FACEOUTLINE_STEERED_THETA_H

#include <math.h>
#include <stdint.h>

#include <vector>

namespace steer {

inline float ThetaScale() { return (1.36803f - -1.19234f) / 255.0f; }
inline int32_t ThetaZeroPoint() { return int32_t(lroundf(1.19234f / ThetaScale())); }

// The value a steered output v comes back as.
inline float ThetaStep(float v) {
  int32_t q = ThetaZeroPoint() + int32_t(lroundf(v / ThetaScale()));
  q = q < 0 ? 0 : (q > 255 ? 255 : q);
  return float(q - ThetaZeroPoint()) * ThetaScale();
}

// The placeholder network's theta: (s, 0, 0, 0, s, 0) with s the step nearest 1.
inline std::vector<float> SteeredTheta() {
  const float s = ThetaStep(1.0f), z = ThetaStep(0.0f);
  return {s, z, z, z, s, z};
}

}  // namespace steer

#endif
