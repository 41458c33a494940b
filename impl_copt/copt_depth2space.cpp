// copt_depth2space.cpp: float depth-to-space with block b (NHWC), the inverse of space-to-depth:
// output (y * b + i, x * b + j, c) from input (y, x, (i * b + j) * C + c), C the output's
// channels. The NCHW form is not implemented and says so.
#include <string.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

int32_t copt_ops_depth2space_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || param == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const int64_t b = param->block_size, C = out->c;
  uint32_t total = 0;
  if (b < 1 || !copt::element_count_of(out, &total) || !copt::holds(in, total) || out->n != in->n ||
      static_cast<int64_t>(in->h) * b != out->h || static_cast<int64_t>(in->w) * b != out->w ||
      static_cast<int64_t>(in->c) != b * b * C)
    return copt::refuse(__func__, "block size does not fit the tensors");
  if (total == 0) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  const int64_t ih = in->h, iw = in->w, ic = in->c, ow = out->w;
  const size_t run = static_cast<size_t>(b * C) * sizeof(float);  // b output pixels
  for (int64_t n = 0; n < in->n; ++n)
    for (int64_t yi = 0; yi < ih; ++yi)
      for (int64_t i = 0; i < b; ++i) {
        float* dst = y + ((n * out->h + yi * b + i) * ow) * C;
        for (int64_t xi = 0; xi < iw; ++xi)
          memcpy(dst + xi * b * C, x + ((n * ih + yi) * iw + xi) * ic + i * b * C, run);
      }
  return 0;
}

int32_t copt_ops_depth2space_nchw(const char*, znrt_net* net, _vtensor_*, _vtensor_*,
                                  const block_param*) {
  if (net == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  znrt_log(ZNRT_LOG_ERROR, 0, "impl_copt/copt_depth2space", __func__, 10,
           "Please implement function");
  // An unwritten output must stop the net rather than pass for a result.
  return znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_FUNC_NOT_IMPLEMENTED);
}
