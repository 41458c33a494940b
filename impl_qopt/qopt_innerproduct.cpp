// qopt_innerproduct.cpp: the 8-bit inner product: one gemmlowp GEMM per layer on the group's
// context, with constant operand offsets and the output pipeline clamp, quantize down to the
// uint8 scale, saturating cast; the optional 8-bit bias is added afterwards.
#include "impl_qopt/qopt_innerproduct.h"

#include <math.h>

#include <tuple>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "public/gemmlowp.h"
#include "znrt/znrt_common_ops.h"

namespace {

// Truncating conversion to unsigned 32 bits, saturating (negative and NaN give 0).
uint32_t trunc_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

}  // namespace

qopt_ip_stage qopt_ip_stage_of(float si, float sw, float so, int32_t zo) {
  const float s = si * sw / so;
  const int64_t z = zo & 0xFF;
  int32_t shift = 12;
  uint32_t M = trunc_u32(s * ldexpf(1.0f, shift));
  while (M == 0 && shift < 26) M = trunc_u32(s * ldexpf(1.0f, ++shift));
  qopt_ip_stage st = {0, 0, 0, INT32_MIN, INT32_MAX};
  if (M == 0) return st;  // every product is 0 before the bias
  auto bit28_clear = [&]() {
    const uint32_t p = static_cast<uint32_t>((((z + 255) << shift) / M) * M);
    return (p & (1u << 28)) == 0;
  };
  while (shift <= 25 && bit28_clear()) M = trunc_u32(s * ldexpf(1.0f, ++shift));
  if (M == 0) return st;
  st.result_offset = static_cast<int32_t>((z << shift) / M);
  // A multiplier beyond int32 (a scale ratio far above 255) is kept at the largest one.
  st.result_mult_int = M > INT32_MAX ? INT32_MAX : static_cast<int32_t>(M);
  st.result_shift = shift;
  const int64_t span = INT32_MAX / st.result_mult_int;
  int64_t lo = -span - st.result_offset, hi = span - st.result_offset;
  st.clamp_min = static_cast<int32_t>(lo < INT32_MIN ? INT32_MIN : lo);
  st.clamp_max = static_cast<int32_t>(hi > INT32_MAX ? INT32_MAX : hi);
  return st;
}

uint8_t qopt_ip_stage_apply(const qopt_ip_stage& st, int32_t acc) {
  if (acc < st.clamp_min) acc = st.clamp_min;
  if (acc > st.clamp_max) acc = st.clamp_max;
  const int32_t x = (acc + st.result_offset) * st.result_mult_int;
  // gemmlowp divides by 2^shift rounding half away from zero.
  return static_cast<uint8_t>(qopt_clamp_u8(qopt_rshift_away(x, st.result_shift)));
}

namespace {

int32_t innerproduct(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                     _vtensor_* weights, _vtensor_* bias, uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  const int64_t nb = in->n, K = static_cast<int64_t>(in->c) * in->h * in->w, N = out->c;
  if (weights == nullptr || nb < 0 || K < 0 || N < 0 || element_count(weights) < K * N ||
      static_cast<int64_t>(out->n) * out->h * out->w < nb ||
      (bias != nullptr && element_count(bias) < static_cast<uint32_t>(N)))
    return ZNRT_E_INVALID_ARG;
  const qopt_ip_stage st =
      qopt_ip_stage_of(in->scale, weights->scale, out->out_scale, out->out_zero_point);
  // Every inner product runs on its layer's group, group 0 unless the map says otherwise.
  const int32_t group = net->layer_groups[name ? name : ""];
  gemmlowp::GemmContext* ctx =
      net->backend_state ? net->backend_state->gemm_contexts[group] : nullptr;
  if (ctx == nullptr) return ZNRT_E_OUT_OF_MEMORY;  // its context could not be created
  const uint8_t* x = u8(in, layout, 0);
  const uint8_t* w = x ? u8(weights, layout, 0) : nullptr;
  uint8_t* y = w ? u8(out, layout, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  if (nb > 0 && N > 0) {
    if (K == 0) {
      for (int64_t i = 0; i < nb * N; ++i) y[i] = qopt_ip_stage_apply(st, 0);
    } else {
      using gemmlowp::MapOrder;
      const gemmlowp::MatrixMap<const uint8_t, MapOrder::RowMajor> lhs(x, nb, K, K);
      const gemmlowp::MatrixMap<const uint8_t, MapOrder::RowMajor> rhs(w, K, N, N);
      gemmlowp::MatrixMap<uint8_t, MapOrder::RowMajor> result(y, nb, N, N);
      gemmlowp::OutputStageClamp clamp;
      clamp.min = st.clamp_min;
      clamp.max = st.clamp_max;
      gemmlowp::OutputStageQuantizeDownInt32ToUint8Scale down;
      down.result_offset = st.result_offset;
      down.result_mult_int = st.result_mult_int;
      down.result_shift = st.result_shift;
      const gemmlowp::OutputStageSaturatingCastToUint8 cast;
      gemmlowp::GemmWithOutputPipeline<uint8_t, uint8_t, gemmlowp::DefaultL8R8BitDepthParams>(
          ctx, lhs, rhs, &result, -in->zero_point, -weights->zero_point,
          std::make_tuple(clamp, down, cast));
    }
  }
  if (bias != nullptr) {
    if (layout == ZNRT_LAYOUT_NHWC)
      add_bias_q_nhwc(out, bias);
    else
      add_bias_q_nchw(out, bias);
  }
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_innerproduct_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias) {
  return innerproduct(name, net, in, out, weights, bias, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_innerproduct_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias) {
  return innerproduct(name, net, in, out, weights, bias, ZNRT_LAYOUT_NCHW);
}
