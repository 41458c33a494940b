// qopt_requant.cpp: the coefficient derivations of the 8-bit requantisation (affine triple,
// multiplier-bit scheme) and the fused-activation record of a convolution output.
#include "impl_qopt/qopt_requant.h"

#include <math.h>

#include <algorithm>

#include "znrt/libznrt_tensor.h"

int32_t qopt_round_sat(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(llround(v));
}

qopt_affine qopt_affine_derive(float a, float G, float s_o) {
  double V = static_cast<double>(a) * 256.0 + static_cast<double>(G);
  const double floor_v = fabs(static_cast<double>(s_o));
  if (V < floor_v) V = floor_v;
  // Pre-shift: halve from 30 while V > 0.5; a count below 1 becomes 0. Bounded, so an infinite
  // V cannot keep it halving (the result is 0 from the thirtieth halving on).
  int32_t P = 30;
  while (V > 0.5 && P > 0) {
    V *= 0.5;
    --P;
  }
  const int32_t D = qopt_round_sat(static_cast<double>(s_o) * ldexp(1.0, P));
  const int32_t k = std::min(qopt_shift_below(D), 21);
  const double f = ldexp(1.0, k) / static_cast<double>(D);
  qopt_affine r;
  r.A = qopt_round_sat((static_cast<double>(a) * ldexp(1.0, P)) * f);
  r.B = qopt_round_sat((static_cast<double>(G) * ldexp(1.0, P)) * f);
  r.k = k;
  return r;
}

qopt_affine qopt_affine_relu(float s_i, int32_t z_i, float s_o, int32_t z_o) {
  const float zi = static_cast<float>(z_i), zo = static_cast<float>(z_o);
  const float G = s_o * zo + (0.5f * s_o - s_i * zi);
  return qopt_affine_derive(s_i, G, s_o);
}

qopt_affine qopt_affine_data(float s_i, int32_t z_i, float s_o, int32_t z_o, float alpha,
                             float mu) {
  const float zi = static_cast<float>(z_i), zo = static_cast<float>(z_o);
  const float G = ((0.5f * s_o + s_o * zo) - mu * alpha) - (s_i * zi) * alpha;
  return qopt_affine_derive(s_i * alpha, G, s_o);
}

qopt_affine qopt_affine_plain(float s_i, int32_t z_i, float s_o, int32_t z_o) {
  const float zi = static_cast<float>(z_i), zo = static_cast<float>(z_o);
  const float G = (0.5f * s_o - s_i * zi) + s_o * zo;
  return qopt_affine_derive(s_i, G, s_o);
}

qopt_act qopt_act_of(const _vtensor_* out) {
  qopt_act act;
  if (out == nullptr || out->fused == 0) return act;
  act.enabled = 1;
  act.in_zp = out->fuse_in_zp;
  act.in_scale = out->fuse_in_scale;
  act.out_zp = out->fuse_out_zp;
  act.out_scale = out->fuse_out_scale;
  if (act.in_zp != act.out_zp)
    act.map = qopt_affine_relu(act.in_scale, act.in_zp, act.out_scale, act.out_zp);
  return act;
}

qopt_mbit qopt_mbit_derive(float V, float so, bool count_from_31) {
  qopt_mbit m;
  int32_t P = 30;
  while (V > 0.5f && P > 0) {
    V *= 0.5f;
    --P;
  }
  // Counting from 31, one more halving would leave a count of 0: the case the kernels log.
  m.count_underflow = count_from_31 && V > 0.5f;
  m.count = P + 1;
  for (int32_t more = 0; m.count_underflow && V > 0.5f && more < 300; ++more) {
    V *= 0.5f;
    --m.count;
  }
  m.P = P;
  m.D = qopt_round_sat(static_cast<double>(so * ldexpf(1.0f, P)));
  m.Q = qopt_shift_below(m.D);
  m.r = ldexpf(1.0f, m.Q) / static_cast<float>(m.D);
  return m;
}

int32_t qopt_mbit_coef(float c, const qopt_mbit& m) {
  return qopt_round_sat(static_cast<double>(c * ldexpf(1.0f, m.P) * m.r));
}
