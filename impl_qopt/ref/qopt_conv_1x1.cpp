// ref/qopt_conv_1x1.cpp: scalar references of the 8-bit 1x1 convolutions; the stride-1 packed
// kernels map output pixel p to input pixel p.
#include "impl_qopt/qopt_conv_internal.h"

namespace ref {

int32_t qopt_ops_conv_nhwc_1x1(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                               _vtensor_* w, _vtensor_* b, const conv_param* p) {
  const int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  return qopt_conv_entry_of(qopt_conv_1x1_pick(in, out, b, p)).ref(layer, net, in, out, w, b, p);
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_common(const char* layer, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                           const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0(const char* layer, znrt_net* net,
                                                      _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                      _vtensor_* b, const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, true});
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n4(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, true, true});
}

int32_t qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3(const char* layer, znrt_net* net,
                                                     _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                     _vtensor_* b, const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, false});
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1(const char* layer, znrt_net* net,
                                                      _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                      _vtensor_* b, const conv_param* p) {
  return qopt_ref_conv(layer, net, in, out, w, b, p,
                       qopt_ref_form{qopt_ref_round::kAway, false, true});
}

}  // namespace ref
