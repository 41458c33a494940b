// ref/qopt_conv_direct.cpp: scalar references of the 8-bit direct three-channel convolutions;
// the 5x1 and 3x1 kernels apply a fused ReLU.
#include "impl_qopt/qopt_conv_internal.h"

namespace ref {

int32_t qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                                  _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                  const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_directconv_nhwc_3x3_s2x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_directconv_nhwc_5x5_s2x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_directconv_nhwc_1x5_s1x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, false});
}

int32_t qopt_ops_directconv_nhwc_1x3_s1x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, false});
}

}  // namespace ref
