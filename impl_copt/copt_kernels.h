// copt_kernels.h: every kernel entry of the float backends "copt" (id 27, layout 1 NCHW) and
// "copt_nhwc" (id 28, layout 2 NHWC), those the registration enters and those it leaves out,
// plus the NHWC convolution family behind copt_ops_conv_nhwc and its weight packers.
// Calling convention, prepare pass and fusion protocol: the kernel contract shared with the
// 8-bit backend. Each entry has the signature of its op kind in znrt/znrt_ops.h.
#ifndef KAZ_IMPL_COPT_COPT_KERNELS_H
#define KAZ_IMPL_COPT_COPT_KERNELS_H

#include <stdint.h>

#include "znrt/znrt_ops.h"

// ---- Entries by op kind (27 = NCHW column, 28 = NHWC column of the registration) ----

// kind 0: data layer, (8-bit image, out, per-channel mean, scale).
int32_t copt_ops_data_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale);
int32_t copt_ops_data_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale);

// kind 1: convolution, (in, out, weights, bias or null, param).
int32_t copt_ops_conv_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param);
int32_t copt_ops_conv_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* weights, _vtensor_* bias, const conv_param* param);

// kind 2: batch normalisation, (in, out, mean, divisor).
int32_t copt_ops_batchnorm_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor);
int32_t copt_ops_batchnorm_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor);

// kind 3: per-channel scale, (in, out, scale, bias or null).
int32_t copt_ops_scale_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias);
int32_t copt_ops_scale_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias);

// kind 4: ReLU, (in, out).
int32_t copt_ops_relu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t copt_ops_relu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// kind 5: max pooling, (in, out, index tensor or null, param).
int32_t copt_ops_maxpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param);
int32_t copt_ops_maxpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param);

// kind 6: element-wise sum, (inputs, out).
int32_t copt_ops_esum_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t copt_ops_esum_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);

// kind 7: bilinear interpolation, (in, out, align-corners record).
int32_t copt_ops_interp_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param);
int32_t copt_ops_interp_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param);

// kind 8: softmax over channels, (in, out).
int32_t copt_ops_softmax_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t copt_ops_softmax_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// kind 9: channel concatenation, (inputs, out).
int32_t copt_ops_concat_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t copt_ops_concat_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);

// kind 10: PReLU, (in, out, one slope per channel).
int32_t copt_ops_prelu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);
int32_t copt_ops_prelu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);

// kind 11: power, (in, out, scale / shift / power).
int32_t copt_ops_power_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param);
int32_t copt_ops_power_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param);

// kind 12: channel padding, (in, out); the NHWC form is not registered.
int32_t copt_ops_padding_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t copt_ops_padding_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// kind 14: max-unpooling through an index tensor, (in, out, index); NCHW only. The second
// entry, not registered, hands its call to the first unchanged.
int32_t copt_ops_upsampling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index);
int32_t copt_ops_upsampling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index);

// kind 15: average pooling, (in, out, param).
int32_t copt_ops_avgpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param);
int32_t copt_ops_avgpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param);

// kind 18: inner product, (in, out, weights, bias or null).
int32_t copt_ops_innerproduct_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias);
int32_t copt_ops_innerproduct_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias);

// kind 19: named non-linear map, (in, out, type name, unread record).
int32_t copt_ops_nolinear_map_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* record);
int32_t copt_ops_nolinear_map_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* record);

// kind 20: element-wise product, (inputs, out); the NCHW form is not registered.
int32_t copt_ops_emul_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t copt_ops_emul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);

// kind 21: reshape, (in, out).
int32_t copt_ops_reshape_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t copt_ops_reshape_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// kind 22: broadcasting multiply, (inputs, out); the NCHW form is not registered.
int32_t copt_ops_mul_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);
int32_t copt_ops_mul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out);

// kind 25: bounded ReLU, (in, out, upper bound); the NCHW form is not registered.
int32_t copt_ops_reluma_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound);
int32_t copt_ops_reluma_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound);

// kind 26: depth-to-space, (in, out, block record); the NCHW form is not registered.
int32_t copt_ops_depth2space_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);
int32_t copt_ops_depth2space_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);

// kind 27: split along an axis, (in, outputs, axis).
int32_t copt_ops_tensorflow_split_nchw(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis);
int32_t copt_ops_tensorflow_split_nhwc(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis);

// kind 28: pad by eight counts, (in, out, counts).
int32_t copt_ops_pad_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param);
int32_t copt_ops_pad_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param);

// kind 29: channel shuffle, (in, out, group count).
int32_t copt_ops_shufflechannel_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     int32_t group);
int32_t copt_ops_shufflechannel_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     int32_t group);

// kind 30: space-to-depth, (in, out, block record); the NCHW form is not registered.
int32_t copt_ops_space2depth_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);
int32_t copt_ops_space2depth_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param);

// kind 31: swish, (in, out).
int32_t copt_ops_swish_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);
int32_t copt_ops_swish_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out);

// ---- The NHWC convolution family: every kernel copt_ops_conv_nhwc can pick ----
// Each takes the arguments of copt_ops_conv_nhwc and is called only in a run pass, after the
// dispatcher has checked the layer and opened the tensors in the layouts the kernel reads; each
// relies on the dispatcher's conditions for its shape. 0, ZNRT_E_INVALID_ARG for a kernel that
// needs a bias and got none, or the engine's memory status when a buffer cannot be had.
#define COPT_CONV_NHWC_KERNEL(fn)                                                                \
  int32_t fn(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights, \
             _vtensor_* bias, const conv_param* param)
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_generic);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_common_V4);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_3x3_s1x1_packed_V8);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_packed_V8);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_V2);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0);
COPT_CONV_NHWC_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1);
COPT_CONV_NHWC_KERNEL(copt_ops_depthwiseconv_nhwc);
COPT_CONV_NHWC_KERNEL(copt_ops_depthwiseconv_nhwc_generic);
COPT_CONV_NHWC_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8);
COPT_CONV_NHWC_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2);
COPT_CONV_NHWC_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8);
#undef COPT_CONV_NHWC_KERNEL

// ---- Weight packers of the NHWC convolutions (copt_pack.cpp) ----
// Weights [o][ky][kx][k] (layout 2); the packed arrangements are described at each packer.
void pack_3x3_ch3_rows4(const float* weights, float* packed, int32_t out_channels);
void pack_5x5_ch3_rows4(const float* weights, float* packed, int32_t out_channels);
void pack_rows8(const float* weights, float* packed, int32_t kernel_w, int32_t kernel_h, int32_t k,
                int32_t out_channels);
void pack_rows8_c4(const float* weights, float* packed, int32_t kernel_w, int32_t kernel_h,
                   int32_t k, int32_t out_channels);
void pack_rows4(const float* src, float* dst, int32_t row_length, int32_t row_count);

#endif
