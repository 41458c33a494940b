// ref/qopt_conv_depthwise.cpp: scalar references of the 8-bit depthwise convolutions. The
// generic kernel rounds half up in its blocks of 16 and 8 channels and half away from zero for
// the rest (ties land apart on purpose); stride 1 rounds half away, stride 2 half up.
#include "impl_qopt/qopt_conv_internal.h"

namespace ref {

int32_t qopt_ops_depthwiseconv_nhwc(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* w, _vtensor_* b, const conv_param* p) {
  const int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  return qopt_conv_entry_of(qopt_depthwise_pick(in, b, p)).ref(layer, net, in, out, w, b, p);
}

int32_t qopt_ops_depthwiseconv_nhwc_generic(const char* layer, znrt_net* net, _vtensor_* in,
                                            _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                            const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kDepthwiseBlocks, false, false});
}

int32_t qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8(const char* layer, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, false});
}

int32_t qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8(const char* layer, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kUp, true, false});
}

}  // namespace ref
