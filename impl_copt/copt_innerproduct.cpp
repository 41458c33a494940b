// copt_innerproduct.cpp: the float inner product: out[n][o] = bias[o] + sum over k of
// in[n][k] * w[o][k], the sum starting from the bias and taking the products in order of k.
// NCHW weights are O rows of K values; NHWC weights are K rows of O values (h = K, w = O), whose
// transpose is built once into the weight tensor's auxiliary buffer and kept with the tensor.
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "znrt/znrt_mem_pool.h"

namespace {

// K = c * h * w of the input, O = the output's channels; every image of the input.
int32_t dot_rows(_vtensor_* in, _vtensor_* out, const float* x, const float* w, const float* bias,
                 float* y) {
  const int64_t K = static_cast<int64_t>(in->c) * in->h * in->w, O = out->c;
  for (int64_t n = 0; n < in->n; ++n)
    for (int64_t o = 0; o < O; ++o) {
      float acc = bias != nullptr ? bias[o] : 0.0f;
      const float* xr = x + n * K;
      const float* wr = w + o * K;
      for (int64_t k = 0; k < K; ++k) acc = acc + xr[k] * wr[k];
      y[n * O + o] = acc;
    }
  return 0;
}

int32_t check_ip(const char* func, const _vtensor_* in, const _vtensor_* out,
                 const _vtensor_* weights, const _vtensor_* bias, uint32_t* icount) {
  const int64_t K = static_cast<int64_t>(in->c) * in->h * in->w, O = out->c;
  if (!copt::element_count_of(in, icount) || !copt::holds(out, in->n * O) ||
      !copt::holds(weights, K * O) || (bias != nullptr && !copt::holds(bias, O)))
    return copt::refuse(func, "weights, bias or output do not fit the input");
  return 0;
}

}  // namespace

int32_t copt_ops_innerproduct_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr)
    return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t icount = 0;
  if (int32_t st = check_ip(__func__, in, out, weights, bias, &icount)) return st;
  if (icount == 0 || out->c == 0) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NCHW, 0);
  const float* w = f32(weights, ZNRT_LAYOUT_NCHW, 0);
  const float* b = bias != nullptr ? f32(bias, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  float* y = f32(out, ZNRT_LAYOUT_NCHW, 1);
  if (x == nullptr || w == nullptr || y == nullptr || (bias != nullptr && b == nullptr))
    return copt::fetch_failure(net);
  return dot_rows(in, out, x, w, b, y);
}

int32_t copt_ops_innerproduct_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   _vtensor_* weights, _vtensor_* bias) {
  if (net == nullptr || in == nullptr || out == nullptr || weights == nullptr)
    return ZNRT_E_NULL_ARG;
  ++net->layer_count;
  // The transpose, once, in whichever pass comes first: aux[i * R + j] = weights[j * S + i].
  if (weights->aux == nullptr) {
    uint32_t count = 0;
    const int64_t R = weights->h, S = weights->w;
    if (!copt::element_count_of(weights, &count) || count == 0 || R * S > count)
      return copt::refuse(__func__, "bad weight dimensions");
    const float* w = f32(weights, ZNRT_LAYOUT_NHWC, 0);
    if (w == nullptr) return copt::fetch_failure(net);
    float* aux = static_cast<float*>(ZNRT_MALLOC(static_cast<size_t>(count) * sizeof(float)));
    if (aux == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    for (int64_t i = 0; i < S; ++i)
      for (int64_t j = 0; j < R; ++j) aux[i * R + j] = w[j * S + i];
    weights->aux = aux;
  }
  if (net->prepare_mode) return 0;
  uint32_t icount = 0;
  if (int32_t st = check_ip(__func__, in, out, weights, bias, &icount)) return st;
  const int64_t K = static_cast<int64_t>(in->c) * in->h * in->w;
  if (weights->h != K || weights->w != out->c)
    return copt::refuse(__func__, "weights are not K rows of O values");
  if (icount == 0 || out->c == 0) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  const float* b = bias != nullptr ? f32(bias, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (x == nullptr || y == nullptr || (bias != nullptr && b == nullptr))
    return copt::fetch_failure(net);
  return dot_rows(in, out, x, static_cast<const float*>(weights->aux), b, y);
}
