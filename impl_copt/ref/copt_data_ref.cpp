// copt_data_ref.cpp: scalar references of the float data layer (bulk form below the largest
// multiple of eight, tail form after it) and of the NHWC batch normalisation.
#include "impl_copt/ref/copt_ops_ref.h"
#include "znrt/libznrt.h"

namespace ref {

int32_t copt_ops_data_nchw(const char*, znrt_net*, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                           float scale) {
  const uint8_t* x = u8(in, 1, 0);
  const float* m = f32(mean, 1, 0);
  float* y = f32(out, 1, 0);
  if (x == nullptr || m == nullptr || y == nullptr) return -1;
  const int64_t plane = static_cast<int64_t>(in->h) * in->w, bulk = plane / 8 * 8;
  for (int64_t q = 0; q < static_cast<int64_t>(in->n) * in->c; ++q) {
    const int64_t c = q % in->c;
    for (int64_t i = 0; i < plane; ++i) {
      const float v = x[q * plane + i];
      y[q * plane + i] = i < bulk ? v * scale + -(m[c] * scale) : (v - m[c]) * scale;
    }
  }
  return 0;
}

int32_t copt_ops_data_nhwc(const char*, znrt_net*, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                           float scale) {
  const uint8_t* x = u8(in, 2, 0);
  const float* m = f32(mean, 2, 0);
  float* y = f32(out, 2, 1);
  if (x == nullptr || m == nullptr || y == nullptr) return -1;
  const int64_t C = in->c, count = element_count(in);
  if (C == 1 || C == 3) {
    const int64_t pixels = count / C, bulk = pixels / 8 * 8;
    for (int64_t p = 0; p < pixels; ++p)
      for (int64_t c = 0; c < C; ++c) {
        const float v = x[p * C + c];
        y[p * C + c] = p < bulk ? v * scale + -(m[c] * scale) : (v - m[c]) * scale;
      }
    return 0;
  }
  for (int64_t i = 0; i < count; ++i) y[i] = (static_cast<float>(x[i]) - m[i % C]) * scale;
  return 0;
}

int32_t copt_ops_batchnorm_nhwc(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor) {
  const float* m = f32(mean, 1, 0);
  const float* d = f32(divisor, 1, 0);
  const float* x = f32(in, 2, 0);
  float* y = f32(out, 2, 1);
  if (x == nullptr || m == nullptr || d == nullptr || y == nullptr) return -1;
  const int64_t C = in->c, count = element_count(in);
  for (int64_t i = 0; i < count; ++i) y[i] = (x[i] - m[i % C]) * (1.0f / d[i % C]);
  return 0;
}

}  // namespace ref
