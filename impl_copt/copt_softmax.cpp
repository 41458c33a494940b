// copt_softmax.cpp: float softmax over the channels of every pixel: m the largest value,
// e_c = expf(x_c - m), each e_c divided by their sum taken in channel order. The output first
// becomes a copy of the input, which gives it the input's dimensions.
#include <math.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

// The output made a copy of the input, then the data: the input converted (an NHWC input may
// be held in layout 1), the NHWC output only relabelled as it is written whole. 1 when there is
// work, 0 when the call is done, or a negative status.
int32_t softmax_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, bool nhwc,
                      const float** x, float** y) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(in, &total)) return copt::refuse(func, "bad dimensions");
  if (total == 0) return 0;
  if (in != out) copy_to(in, out);
  const uint32_t layout = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  *x = f32(in, layout, 0);
  *y = f32(out, layout, nhwc ? 1 : 0);
  if (*x == nullptr || *y == nullptr) return copt::fetch_failure(net);
  return 1;
}

}  // namespace

int32_t copt_ops_softmax_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  const float* x;
  float* y;
  const int32_t go = softmax_start(__func__, net, in, out, false, &x, &y);
  if (go <= 0) return go;
  const int64_t C = in->c, P = static_cast<int64_t>(in->h) * in->w;
  // One image's pixel maxima, reused for the sums once the exponentials are written.
  float* acc = copt::alloc_floats(net, P);
  if (acc == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int64_t b = 0; b < in->n; ++b) {
    const float* xb = x + b * C * P;
    float* yb = y + b * C * P;
    for (int64_t p = 0; p < P; ++p) acc[p] = xb[p];
    for (int64_t c = 1; c < C; ++c)
      for (int64_t p = 0; p < P; ++p)
        if (xb[c * P + p] > acc[p]) acc[p] = xb[c * P + p];
    for (int64_t c = 0; c < C; ++c)
      for (int64_t p = 0; p < P; ++p) yb[c * P + p] = expf(xb[c * P + p] - acc[p]);
    for (int64_t p = 0; p < P; ++p) acc[p] = 0.0f;
    for (int64_t c = 0; c < C; ++c)
      for (int64_t p = 0; p < P; ++p) acc[p] += yb[c * P + p];
    for (int64_t c = 0; c < C; ++c)
      for (int64_t p = 0; p < P; ++p) yb[c * P + p] = yb[c * P + p] / acc[p];
  }
  mem_free(net, acc);
  return 0;
}

int32_t copt_ops_softmax_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  const float* x;
  float* y;
  const int32_t go = softmax_start(__func__, net, in, out, true, &x, &y);
  if (go <= 0) return go;
  const int64_t C = in->c, pixels = static_cast<int64_t>(in->n) * in->h * in->w;
  for (int64_t p = 0; p < pixels; ++p) {
    const float* xp = x + p * C;
    float* yp = y + p * C;
    float m = copt::kLowest;
    for (int64_t c = 0; c < C; ++c)
      if (xp[c] > m) m = xp[c];
    float s = 0.0f;
    for (int64_t c = 0; c < C; ++c) {
      yp[c] = expf(xp[c] - m);
      s += yp[c];
    }
    for (int64_t c = 0; c < C; ++c) yp[c] = yp[c] / s;
  }
  return 0;
}
