// copt_space2depth.cpp: float space-to-depth with block b (NHWC): output pixel (y, x) holds the
// b x b input block at (y * b, x * b), channel (i * b + j) * C + c from input (y * b + i,
// x * b + j, c). The NCHW form is not implemented and says so.
#include <string.h>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

int32_t copt_ops_space2depth_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || param == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const int64_t b = param->block_size, C = in->c;
  uint32_t total = 0;
  if (b < 1 || !copt::element_count_of(in, &total) || !copt::holds(out, total) || out->n != in->n ||
      static_cast<int64_t>(out->h) * b != in->h || static_cast<int64_t>(out->w) * b != in->w ||
      static_cast<int64_t>(out->c) != b * b * C)
    return copt::refuse(__func__, "block size does not fit the tensors");
  if (total == 0) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  const int64_t oh = out->h, ow = out->w, oc = out->c, iw = in->w;
  const size_t run = static_cast<size_t>(b * C) * sizeof(float);  // b input pixels
  for (int64_t n = 0; n < in->n; ++n)
    for (int64_t yo = 0; yo < oh; ++yo)
      for (int64_t i = 0; i < b; ++i) {
        const float* src = x + ((n * in->h + yo * b + i) * iw) * C;
        for (int64_t xo = 0; xo < ow; ++xo)
          memcpy(y + ((n * oh + yo) * ow + xo) * oc + i * b * C, src + xo * b * C, run);
      }
  return 0;
}

int32_t copt_ops_space2depth_nchw(const char*, znrt_net* net, _vtensor_*, _vtensor_*,
                                  const block_param*) {
  if (net == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  znrt_log(ZNRT_LOG_ERROR, 0, "impl_copt/copt_space2depth", __func__, 11,
           "Please implement function");
  // An unwritten output must stop the net rather than pass for a result.
  return znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_FUNC_NOT_IMPLEMENTED);
}
