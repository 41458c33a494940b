// copt_ops_ref.h: scalar references of the float kernels outside the NHWC convolutions that
// have vector bodies, under the same names in namespace ref. Plain loops, one value at a time,
// in the order of operations each kernel pins (multiply, then add); the tests require the
// kernels to equal them exactly. They take the kernels' arguments and layouts, do only the
// run-pass work (no layer count, no prepare test, no fusion record), ignore the thread count
// and compute every image.
#ifndef KAZ_IMPL_COPT_REF_COPT_OPS_REF_H
#define KAZ_IMPL_COPT_REF_COPT_OPS_REF_H

#include <stdint.h>

#include "znrt/znrt_ops.h"

namespace ref {

int32_t copt_ops_relu_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             uint32_t layout, int overwrite);
int32_t copt_ops_reluma_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                               float bound, uint32_t layout, int overwrite);
int32_t copt_ops_prelu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);
int32_t copt_ops_prelu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope);
int32_t copt_ops_power_tensor(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                              const power_param* param);
int32_t copt_ops_esum_tensor(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite);

int32_t copt_ops_maxpooling_nchw_no_indics(const char* name, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* param);
int32_t copt_ops_maxpooling_nhwc_no_indics(const char* name, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* param);
int32_t copt_ops_interp_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param);

int32_t copt_ops_data_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale);
int32_t copt_ops_data_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale);
int32_t copt_ops_batchnorm_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor);

int32_t copt_ops_depthwiseconv_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* weights, _vtensor_* bias, const conv_param* param);

}  // namespace ref

#endif
