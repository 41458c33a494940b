// znrt_common_ops.h: layer operations shared by the float and 8-bit backends (element-wise maps,
// average pooling, padding, depth/space reordering, channel shuffle, split) and the two 8-bit
// bias additions. The backends register thin entries that add their layout and overwrite flag.
#ifndef KAZ_ZNRT_ZNRT_COMMON_OPS_H
#define KAZ_ZNRT_ZNRT_COMMON_OPS_H

#include <stdint.h>

#include "znrt/znrt_ops.h"

// Every operation adds 1 to the net's layer_count and returns 0 at once in the prepare pass.
// Statuses: 0; 0xF0000004 for a map name it does not know; module 5 codes otherwise:
// 0xF0005003 a group that does not divide the channels, or dimensions, pads or block sizes that
// do not match the tensors (nothing is then written); 0xF0005018 a null tensor or record;
// 0xF0005001 a tensor buffer that cannot be had; 0xF0005007 an operation not implemented.

// output[i] = lookup[input[i]]; then the output's pending quantisation becomes current.
int32_t common_ops_nolinear_map_tensor_q(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, const char* type, _vtensor_* lookup,
                                         int32_t layout, int32_t overwrite);
// "tanh", "sigmoid" (1 / (e + 1)) or "swish" (x / (e + 1)), e = expf(-x), the last two in double.
int32_t common_ops_nolinear_map_tensor_f(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, const char* type, _vtensor_* unused,
                                         int32_t layout, int32_t overwrite);
// y = x / (expf(-x) + 1) in single precision.
int32_t common_ops_swish_tensor_f(const char* name, znrt_net* net, _vtensor_* input,
                                  _vtensor_* output, int32_t layout, int32_t overwrite);
// Windows clipped to the input; padding never counts towards the divisor. The NHWC form
// multiplies by the single-precision reciprocal of the count, the NCHW form divides.
int32_t common_ops_avgpooling_f_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                     _vtensor_* output, const pool_param* param);
int32_t common_ops_avgpooling_f_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                     _vtensor_* output, const pool_param* param);
// The output is the padded tensor; bytes outside the interior are 0 (not the zero point).
int32_t common_ops_pad_q_nchw(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                              const pad_param* param);
int32_t common_ops_pad_q_nhwc(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                              const pad_param* param);
// Block b: output pixel (n, h*b + i, w*b + j) channel k = input pixel (n, h, w) channel
// (i*b + j)*d + k, d the output channels; space2depth is the inverse.
int32_t common_ops_depth2space_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param);
int32_t common_ops_space2depth_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param);
int32_t common_ops_depth2space_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param);
int32_t common_ops_space2depth_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param);
// Output channel k*g + i = input channel i*(d/g) + k.
int32_t common_ops_shufflechannel_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, int32_t group);
int32_t common_ops_shufflechannel_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, int32_t group);
// The outputs lie one after another along axis (0 n, 1 c, 2 h, 3 w) of the input.
int32_t common_ops_tensorflow_split_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                           tensor_list* outputs, int32_t axis);
int32_t common_ops_tensorflow_split_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                           tensor_list* outputs, int32_t axis);

// value = clamp(value + bias[c] - z, 0, 255), z the tensor's pending output zero point.
void add_bias_q_nhwc(_vtensor_* t, _vtensor_* bias);
void add_bias_q_nchw(_vtensor_* t, _vtensor_* bias);

#endif
