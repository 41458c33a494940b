// qopt_emul.cpp: the 8-bit product of two inputs of equal shape (NHWC and NCHW) and the
// coefficients it shares with the broadcasting multiply.
#include <math.h>

#include "impl_qopt/qopt_internal.h"
#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"

qopt_product qopt_product_coefficients(const _vtensor_* a, const _vtensor_* b, const _vtensor_* out,
                                       qopt_product_rule rule, const char* func) {
  const float p = a->scale * b->scale;
  const float za = static_cast<float>(a->zero_point), zb = static_cast<float>(b->zero_point);
  const float so = out->out_scale, zo = static_cast<float>(out->out_zero_point);
  const float G = ((p * za) * zb + so * 0.5f) + so * zo;
  float V = (((p * 256.0f) * 256.0f - (p * za) * zb) - (p * zb) * za) + G;
  if (V < so) V = so;
  qopt_mbit m = qopt_mbit_derive(V, so, rule != QOPT_PRODUCT_EMUL);
  if (m.count_underflow)
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__, "%d(1) is biger than %d(multiper_bit)", 1,
             m.count);
  if (rule == QOPT_PRODUCT_MUL && m.D < 2) {
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__, "%d(e32a) is biger than %d(e32)", 1, m.D);
    m.Q = 1;
    m.r = 2.0f / static_cast<float>(m.D);
  }
  return {qopt_mbit_coef(p, m), qopt_mbit_coef(p * za, m), qopt_mbit_coef(p * zb, m),
          qopt_mbit_coef(G, m), m.Q};
}

namespace {

int32_t emul(znrt_net* net, tensor_list* inputs, _vtensor_* out, uint32_t layout,
             qopt_product_rule rule, const char* func) {
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr || inputs->size() != 2) {  // pinned: the data stay as they were
    commit_out_quant(out);
    return 0;
  }
  _vtensor_* a = (*inputs)[0];
  _vtensor_* b = (*inputs)[1];
  const uint32_t n = element_count(out);
  if (element_count(a) < n || element_count(b) < n) return ZNRT_E_INVALID_ARG;
  const qopt_product k = qopt_product_coefficients(a, b, out, rule, func);
  const uint8_t* x = u8(a, layout, 0);
  const uint8_t* y = x ? u8(b, layout, 0) : nullptr;
  uint8_t* o = y ? u8(out, layout, 1) : nullptr;
  if (o == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  qopt_emul_rows(x, y, o, k.M, k.Ka, k.Kb, k.K, k.Q, static_cast<int32_t>(n));
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_emul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return emul(net, inputs, out, ZNRT_LAYOUT_NHWC, QOPT_PRODUCT_EMUL, "qopt_ops_emul_nhwc");
}

int32_t qopt_ops_emul(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return emul(net, inputs, out, ZNRT_LAYOUT_NCHW, QOPT_PRODUCT_EMUL_31, "qopt_ops_emul");
}
