// copt_eltwise_ref.cpp: scalar references of the float ReLU, bounded ReLU, PReLU, power and sum.
// max and min are the Arm FMAX / FMIN (base/simd.h), as in the kernels.
#include <math.h>

#include <vector>

#include "base/simd.h"
#include "impl_copt/ref/copt_ops_ref.h"

namespace ref {

namespace {

int32_t relu(_vtensor_* in, _vtensor_* out, float bound, uint32_t layout, int overwrite) {
  const uint32_t n = element_count(in);
  const float* x = f32(in, layout, 0);
  float* y = f32(out, layout, overwrite);
  if (x == nullptr || y == nullptr) return -1;
  for (uint32_t i = 0; i < n; ++i) {
    float v = kaz_fmax_f32(x[i], 0.0f);
    if (bound >= 0.0f) v = kaz_fmin_f32(v, bound);
    y[i] = v;
  }
  return 0;
}

inline float prelu(float x, float s) { return kaz_fmax_f32(x, 0.0f) + s * kaz_fmin_f32(x, 0.0f); }

}  // namespace

int32_t copt_ops_relu_tensor(const char*, znrt_net*, _vtensor_* in, _vtensor_* out, uint32_t layout,
                             int overwrite) {
  return relu(in, out, -1.0f, layout, overwrite);
}

int32_t copt_ops_reluma_tensor(const char*, znrt_net*, _vtensor_* in, _vtensor_* out, float bound,
                               uint32_t layout, int overwrite) {
  return relu(in, out, bound, layout, overwrite);
}

int32_t copt_ops_prelu_nchw(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  const uint32_t n = element_count(out), plane = plane_size(out);
  const float* x = f32(in, 1, 0);
  float* y = f32(out, 1, 0);
  const float* s = f32(slope, 1, 0);
  if (x == nullptr || y == nullptr || s == nullptr) return -1;
  for (uint32_t i = 0; i < n; ++i) y[i] = prelu(x[i], s[(i / plane) % in->c]);
  return 0;
}

int32_t copt_ops_prelu_nhwc(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  const float* x = f32(in, 2, 0);
  float* y = f32(out, 2, 1);
  const float* s = f32(slope, 1, 0);
  if (x == nullptr || y == nullptr || s == nullptr) return -1;
  const int64_t pixels = static_cast<int64_t>(out->n) * in->h * in->w;
  for (int64_t p = 0; p < pixels; ++p)
    for (int64_t c = 0; c < out->c; ++c) y[p * out->c + c] = prelu(x[p * in->c + c], s[c]);
  return 0;
}

int32_t copt_ops_power_tensor(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                              const power_param* p) {
  const uint32_t n = element_count(out);
  const float* x = f32(in, 1, 0);
  float* y = f32(out, 1, 0);
  if (x == nullptr || y == nullptr) return -1;
  const float scale = fabsf(p->scale - 1.0f) < 1e-6f ? 1.0f : p->scale;
  const bool linear = fabsf(p->power - 1.0f) < 1e-6f;
  for (uint32_t i = 0; i < n; ++i) {
    const float v = x[i] * scale + p->shift;
    y[i] = linear ? v : powf(v, p->power);
  }
  return 0;
}

// Two to four inputs: left to right per element. Any other count: from 0, input by input.
int32_t copt_ops_esum_tensor(const char*, znrt_net*, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite) {
  const uint32_t n = element_count(out);
  const size_t k = inputs->size();
  std::vector<const float*> x;
  for (_vtensor_* t : *inputs) x.push_back(f32(t, layout, 0));
  float* y = f32(out, layout, overwrite);
  if (y == nullptr) return -1;
  if (k >= 2 && k <= 4) {
    for (uint32_t j = 0; j < n; ++j) {
      float v = x[0][j];
      for (size_t i = 1; i < k; ++i) v = v + x[i][j];
      y[j] = v;
    }
    return 0;
  }
  for (uint32_t j = 0; j < n; ++j) y[j] = 0.0f;
  for (size_t i = 0; i < k; ++i) {
    const uint32_t m = element_count((*inputs)[i]) < n ? element_count((*inputs)[i]) : n;
    for (uint32_t j = 0; j < m; ++j) y[j] = y[j] + x[i][j];
  }
  return 0;
}

}  // namespace ref
