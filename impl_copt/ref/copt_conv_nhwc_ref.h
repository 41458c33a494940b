// copt_conv_nhwc_ref.h: scalar references of the float NHWC convolution kernels, under the same
// names in namespace ref. Plain loops over the unpadded input (a position in the padding reads
// 0), one value at a time, in the summation order each kernel pins, multiply then add; the
// tests require the kernels to equal them exactly. They take the same arguments and tensor
// layouts as the kernels, ignore the thread count and compute every image of the batch.
#ifndef KAZ_IMPL_COPT_REF_COPT_CONV_NHWC_REF_H
#define KAZ_IMPL_COPT_REF_COPT_CONV_NHWC_REF_H

#include <stdint.h>

#include "znrt/znrt_ops.h"

namespace ref {

#define COPT_REF_CONV_KERNEL(fn)                                                                 \
  int32_t fn(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights, \
             _vtensor_* bias, const conv_param* param)
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_generic);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_common_V4);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_3x3_s1x1_packed_V8);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_packed_V8);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_V2);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0);
COPT_REF_CONV_KERNEL(copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1);
COPT_REF_CONV_KERNEL(copt_ops_depthwiseconv_nhwc_generic);
COPT_REF_CONV_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8);
COPT_REF_CONV_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_V2);
COPT_REF_CONV_KERNEL(copt_ops_depthwiseconv_nhwc_3x3_s2x2_d8);
#undef COPT_REF_CONV_KERNEL

}  // namespace ref

#endif
