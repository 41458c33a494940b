// ref/qopt_conv_packed.cpp: scalar references of the 8-bit packed n8 convolutions; packed_n8_c4
// and Xx1 apply a fused ReLU.
#include "impl_qopt/qopt_conv_internal.h"

namespace ref {

int32_t qopt_ops_conv_nhwc_packed_n8_c4(const char* layer, znrt_net* net, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                        const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, false});
}

int32_t qopt_ops_conv_nhwc_Xx1_packed_n8_c4(const char* layer, znrt_net* net, _vtensor_* in,
                                            _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                            const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, false});
}

int32_t qopt_ops_conv_nhwc_packed_n8_c4_h1_w1(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4(const char* layer, znrt_net* net, _vtensor_* in,
                                                    _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                    const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

}  // namespace ref
