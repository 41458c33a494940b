// qopt_esum.cpp: the 8-bit element-wise sum: two inputs split into pool tasks, any other count
// up to 8 on the calling thread.
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"

namespace {

constexpr int32_t kMaxInputs = 8;  // entries of the coefficient table

class qopt_ops_esum_2_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_esum_2_nhwc_task(const uint8_t* q0, const uint8_t* q1, uint8_t* out, int32_t A0,
                            int32_t A1, int32_t B, int32_t Q, int32_t begin, int32_t end)
      : q0_(q0), q1_(q1), out_(out), A0_(A0), A1_(A1), B_(B), Q_(Q), begin_(begin), end_(end) {}
  void Run() override { qopt_esum2_rows(q0_, q1_, out_, A0_, A1_, B_, Q_, begin_, end_); }

 private:
  const uint8_t *q0_, *q1_;
  uint8_t* out_;
  int32_t A0_, A1_, B_, Q_;
  int32_t begin_, end_;
};

struct SumCoefficients {
  int32_t A[kMaxInputs];
  int32_t B, Q;
};

// V = max(sum of (256 * si - si * zi) + 0.5 * so + so * zo, so), B from the sum of -si * zi.
SumCoefficients sum_coefficients(const tensor_list& ins, const _vtensor_* out, bool from_31,
                                 const char* func) {
  const float so = out->out_scale, zo = static_cast<float>(out->out_zero_point);
  float v = 0.0f, b = 0.0f;
  for (const _vtensor_* t : ins) {
    const float si = t->scale, zi = static_cast<float>(t->zero_point);
    v += 256.0f * si - si * zi;
    b += -si * zi;
  }
  float V = (v + 0.5f * so) + so * zo;
  if (V < so) V = so;
  const qopt_mbit m = qopt_mbit_derive(V, so, from_31);
  if (m.count_underflow)
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__, "%d(1) is biger than %d(multiper_bit)", 1,
             m.count);
  SumCoefficients k;
  for (size_t i = 0; i < ins.size(); ++i) k.A[i] = qopt_mbit_coef(ins[i]->scale, m);
  k.B = qopt_mbit_coef((b + 0.5f * so) + so * zo, m);
  k.Q = m.Q;
  return k;
}

}  // namespace

int32_t qopt_ops_esum_2_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr || inputs->size() != 2) return ZNRT_E_INVALID_ARG;
  const uint32_t n = element_count(out);
  _vtensor_* a = (*inputs)[0];
  _vtensor_* b = (*inputs)[1];
  if (element_count(a) < n || element_count(b) < n) return ZNRT_E_INVALID_ARG;
  const SumCoefficients k = sum_coefficients(*inputs, out, true, "qopt_ops_esum_2_nhwc");
  uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 1);
  const uint8_t* q0 = y ? u8(a, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  const uint8_t* q1 = q0 ? u8(b, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  if (q1 == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t st =
      qopt_run_split(net, static_cast<int32_t>(n), [&](int32_t, int32_t s, int32_t e) {
        return new (std::nothrow)
            qopt_ops_esum_2_nhwc_task(q0, q1, y, k.A[0], k.A[1], k.B, k.Q, s, e);
      });
  if (st != 0) return st;
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_esum_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (inputs != nullptr && inputs->size() == 2) return qopt_ops_esum_2_nhwc(name, net, inputs, out);
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr) return ZNRT_E_INVALID_ARG;
  const int32_t count = static_cast<int32_t>(inputs->size());
  if (count > kMaxInputs) {
    // The table holds 8 coefficients: refuse rather than compute past it.
    ZNRT_LOGE("num is too large, %d", count);
    return ZNRT_E_INVALID_ARG;
  }
  const uint32_t n = element_count(out);
  for (const _vtensor_* t : *inputs)
    if (element_count(t) < n) return ZNRT_E_INVALID_ARG;
  const SumCoefficients k = sum_coefficients(*inputs, out, false, "qopt_ops_esum_nhwc");
  uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 1);
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const uint8_t* q[kMaxInputs];
  for (int32_t i = 0; i < count; ++i) {
    q[i] = u8((*inputs)[i], ZNRT_LAYOUT_NHWC, 0);
    if (q[i] == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  }
  qopt_esumn_rows(q, k.A, count, k.B, k.Q, y, static_cast<int32_t>(n));
  commit_out_quant(out);
  return 0;
}
