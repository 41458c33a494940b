// copt_ops_internal.h: what the float kernels other than the NHWC convolutions share: the
// bodies and sub-kernels behind the registered entries (tests and references call them), the
// checks that keep a kernel inside its tensors, and their tasks' element ranges.
// The call contract is znrt/znrt_kernel.h; the task split is copt::run_split of
// impl_copt/copt_conv_nhwc_internal.h.
#ifndef KAZ_IMPL_COPT_COPT_OPS_INTERNAL_H
#define KAZ_IMPL_COPT_COPT_OPS_INTERNAL_H

#include <stdint.h>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "znrt/znrt_ops.h"

namespace copt {

// Lowest finite float: where every max-pooling window and the NHWC softmax maximum start.
constexpr float kLowest = -3.4028235e38f;

// n * c * h * w when every dimension is >= 0 and the product fits the engine's 32-bit indices.
bool element_count_of(const _vtensor_* t, uint32_t* count);
// True when the tensor's dimensions are valid and hold at least count elements.
bool holds(const _vtensor_* t, uint64_t count);
bool same_dims(const _vtensor_* a, const _vtensor_* b);
// A list that exists and holds no null tensor.
bool valid_list(const tensor_list* list);
// Logs one error line naming the kernel and what does not fit, at the caller's file and line;
// returns ZNRT_E_INVALID_ARG.
int32_t refuse(const char* func, const char* what, const char* file = __builtin_FILE(),
               int32_t line = __builtin_LINE());

}  // namespace copt

// ---- Element-wise bodies (copt_eltwise.cpp): layout 1 with overwrite 0, or 2 with 1 ----------
int32_t copt_ops_relu_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             uint32_t layout, int overwrite);
int32_t copt_ops_reluma_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                               float bound, uint32_t layout, int overwrite);
// Layout 1 for both backends.
int32_t copt_ops_power_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                              const power_param* param);
int32_t copt_ops_esum_tensor(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite);
int32_t copt_ops_emul_tensor(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite);

// ---- Max pooling (copt_pool.cpp), picked by copt_ops_maxpooling_nchw / _nhwc ------------------
int32_t copt_ops_maxpooling_nchw_indics(const char* name, znrt_net* net, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* index, const pool_param* param);
int32_t copt_ops_maxpooling_nchw_no_indics(const char* name, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* param);
int32_t copt_ops_maxpooling_nhwc_indics(const char* name, znrt_net* net, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* index, const pool_param* param);
int32_t copt_ops_maxpooling_nhwc_no_indics(const char* name, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* param);

// ---- NCHW convolution routines (copt_conv_nchw.cpp) -------------------------------------------
// Both live routines compute every image and apply no fused activation.
int32_t copt_ops_conv_nchw_direct(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  _vtensor_* weights, _vtensor_* bias, const conv_param* param);
int32_t copt_ops_depthwiseconv_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* weights, _vtensor_* bias, const conv_param* param);
// Output rows [first, end) of one depthwise channel plane, windows clipped to the input.
void depthwise_rows_nchw(const float* in, const float* w, float* out, int32_t stride_w,
                         int32_t stride_h, int32_t in_w, int32_t in_h, int32_t pad_left,
                         int32_t pad_right, int32_t pad_top, int32_t out_w, int32_t kernel_w,
                         int32_t kernel_h, int32_t first, int32_t end, float bias);
// Routines no backend reaches: the direct routine that needs a bias, an im2col convolution, two
// NHWC convolutions with clipped windows and the 4-channel padded layout converters.
int32_t copt_ops_conv_nchw_direct_biased(const char* name, znrt_net* net, _vtensor_* in,
                                         _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                         const conv_param* param);
int32_t copt_ops_conv_nchw_im2col(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  _vtensor_* weights, _vtensor_* bias, const conv_param* param);
int32_t copt_ops_conv_nhwc_clipped_pixel_outer(const char* name, znrt_net* net, _vtensor_* in,
                                               _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                               const conv_param* param);
int32_t copt_ops_conv_nhwc_clipped_block_outer(const char* name, znrt_net* net, _vtensor_* in,
                                               _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                               const conv_param* param);
// Planes [c][h][w] to [c / 4][h + top + bottom][w + left + right][4], zeros in the padding and
// in the lanes beyond channels; unpack drops the padding again.
void pack_nchw_c4_padded(const float* src, float* dst, int32_t channels, int32_t h, int32_t w,
                         int32_t top, int32_t left, int32_t bottom, int32_t right);
void unpack_c4_padded_nchw(const float* src, float* dst, int32_t channels, int32_t h, int32_t w,
                           int32_t top, int32_t left, int32_t bottom, int32_t right);

#endif
