// copt_shuffle.cpp: float channel shuffle with g groups: output channel j * g + i takes input
// channel i * (C / g) + j. The only float kernel besides the named map that can refuse its layer:
// a channel count that g does not divide gives 0xF0009003 and the message below.
#include <string.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

// Source file and lines under which the refusal is logged, as the engine's log readers know it.
constexpr const char* kSource = "impl_copt/copt_shuffle";
constexpr int32_t kLineNchw = 33;
constexpr int32_t kLineNhwc = 81;
constexpr int32_t kInvalidGroup = znrt_status(ZNRT_MODULE_COPT_SHUFFLE, ZNRT_CODE_INVALID_ARG);

int32_t shuffle_body(const char* func, int32_t line, znrt_net* net, _vtensor_* in, _vtensor_* out,
                     int32_t group, bool nhwc) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const int32_t nc = in->c;
  // A group count of 0 or below divides nothing (and must not reach the division).
  if (group <= 0 || nc % group != 0) {
    znrt_log(ZNRT_LOG_ERROR, 0, kSource, func, line, "group_column = %d, group_row = %d, chs = %d",
             group > 0 ? nc / group : 0, group, nc);
    return kInvalidGroup;
  }
  uint32_t total = 0;
  if (!copt::element_count_of(in, &total) || !copt::holds(out, total))
    return copt::refuse(func, "output smaller than input");
  if (total == 0) return 0;
  const uint32_t L = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  const float* x = f32(in, L, 0);
  float* y = f32(out, L, 1);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  const int64_t g = group, cols = nc / group, C = nc;
  if (nhwc) {
    const int64_t pixels = static_cast<int64_t>(in->n) * in->h * in->w;
    for (int64_t p = 0; p < pixels; ++p)
      for (int64_t i = 0; i < g; ++i)
        for (int64_t j = 0; j < cols; ++j) y[p * C + j * g + i] = x[p * C + i * cols + j];
  } else {
    const int64_t plane = static_cast<int64_t>(in->h) * in->w;
    const size_t bytes = static_cast<size_t>(plane) * sizeof(float);
    for (int64_t b = 0; b < in->n; ++b)
      for (int64_t i = 0; i < g; ++i)
        for (int64_t j = 0; j < cols; ++j)
          memcpy(y + (b * C + j * g + i) * plane, x + (b * C + i * cols + j) * plane, bytes);
  }
  return 0;
}

}  // namespace

int32_t copt_ops_shufflechannel_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     int32_t group) {
  return shuffle_body(__func__, kLineNchw, net, in, out, group, false);
}

int32_t copt_ops_shufflechannel_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     int32_t group) {
  return shuffle_body(__func__, kLineNhwc, net, in, out, group, true);
}
