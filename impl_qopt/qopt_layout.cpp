// qopt_layout.cpp: the 8-bit layout kernels: channel concatenation with per-input
// requantisation, channel padding, reshape, the 8-bit softmax (a copy that keeps the input's
// quantisation), the float softmax over channels, and the entries that hand their layer to the
// engine's common operations.
#include <math.h>
#include <string.h>

#include <new>
#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"
#include "znrt/znrt_common_ops.h"
#include "znrt/znrt_numeric.h"

namespace {

// One input of a concatenation: its bytes, its map to the output quantisation, and whether it
// already has it.
struct ConcatInput {
  const uint8_t* data;
  qopt_affine map;
  bool same;
  int32_t c;
};

// Opens every input and derives its map; 0, or the status that refuses the layer.
int32_t open_concat(tensor_list* inputs, _vtensor_* out, uint32_t layout,
                    std::vector<ConcatInput>* list) {
  int64_t channels = 0;
  for (const _vtensor_* t : *inputs) {
    if (t == nullptr || t->n != out->n || t->h != out->h || t->w != out->w || t->c < 0)
      return ZNRT_E_INVALID_ARG;
    channels += t->c;
  }
  if (channels > out->c) return ZNRT_E_INVALID_ARG;
  try {
    list->reserve(inputs->size());
  } catch (...) {
    return ZNRT_E_OUT_OF_MEMORY;
  }
  const float so = out->out_scale;
  const int32_t zo = out->out_zero_point;
  for (_vtensor_* t : *inputs) {
    const uint8_t* d = u8(t, layout, 0);
    if (d == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    list->push_back({d, qopt_affine_plain(t->scale, t->zero_point, so, zo),
                     t->scale == so && t->zero_point == zo, t->c});
  }
  return 0;
}

void copy_or_map(const ConcatInput& in, const uint8_t* x, uint8_t* y, int32_t count) {
  if (in.same)
    memcpy(y, x, static_cast<size_t>(count));
  else
    requantize_u8_to_u8(x, y, count, in.map.A, in.map.B, in.map.k);
}

int32_t softmax_copy(znrt_net* net, _vtensor_* in, _vtensor_* out, uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  const uint32_t n = element_count(out);
  if (element_count(in) < n) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, layout, 0);
  uint8_t* y = x ? u8(out, layout, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  if (y != x) memmove(y, x, n);
  // The values are the input's, so the output takes the input's quantisation: no exponentials
  // on this backend, the order of the classes is kept.
  set_out_quant(out, in->zero_point, in->min, in->max, in->scale);
  commit_out_quant(out);
  return 0;
}

int32_t reshape_copy(znrt_net* net, _vtensor_* in, _vtensor_* out, uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  const uint32_t n = element_count(out);
  if (element_count(in) < n) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, layout, 0);
  uint8_t* y = x ? u8(out, layout, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  if (y != x) memmove(y, x, n);
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_concat_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr) return ZNRT_E_INVALID_ARG;
  std::vector<ConcatInput> list;
  if (const int32_t st = open_concat(inputs, out, ZNRT_LAYOUT_NHWC, &list)) return st;
  if (!list.empty()) {
    uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 1);
    if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    const int64_t pixels = static_cast<int64_t>(out->n) * plane_size(out);
    // Each pixel takes the channels of input 0, then of input 1, ...; the output advances by
    // what the inputs supply.
    for (int64_t p = 0; p < pixels; ++p)
      for (ConcatInput& in : list) {
        copy_or_map(in, in.data, y, in.c);
        in.data += in.c;
        y += in.c;
      }
  }
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_concat_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (znrt_kernel_enter(net)) return 0;
  if (inputs == nullptr) return ZNRT_E_INVALID_ARG;
  std::vector<ConcatInput> list;
  if (const int32_t st = open_concat(inputs, out, ZNRT_LAYOUT_NCHW, &list)) return st;
  if (!list.empty()) {
    uint8_t* y = u8(out, ZNRT_LAYOUT_NCHW, 1);
    if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    const uint32_t plane = plane_size(out);
    int32_t first = 0;  // the output channel an input starts at
    for (size_t i = 0; i < list.size(); ++i) {
      const _vtensor_* t = (*inputs)[i];
      const int32_t bytes = static_cast<int32_t>(static_cast<uint32_t>(t->c) * plane);
      for (int32_t b = 0; b < out->n; ++b)
        copy_or_map(list[i], list[i].data + batch_offset_nchw(t, b),
                    y + batch_offset_nchw(out, b) + static_cast<size_t>(first) * plane, bytes);
      first += t->c;
    }
  }
  commit_out_quant(out);
  return 0;
}

namespace {

// Channel padding: the output filled with its zero point, then each input pixel's channels
// (NHWC) or each input batch's planes (NCHW) at the start of the output's.
int32_t padding(znrt_net* net, _vtensor_* in, _vtensor_* out, uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  if (in->c > out->c || in->n != out->n || in->h != out->h || in->w != out->w)
    return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, layout, 0);
  uint8_t* y = x ? u8(out, layout, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  memset(y, static_cast<uint8_t>(out->out_zero_point), element_count(out));
  if (layout == ZNRT_LAYOUT_NHWC) {
    const int64_t pixels = static_cast<int64_t>(out->n) * plane_size(out);
    for (int64_t p = 0; p < pixels; ++p)
      memcpy(y + p * out->c, x + p * in->c, static_cast<size_t>(in->c));
  } else {
    const size_t batch = static_cast<size_t>(plane_size(in)) * in->c;
    for (int32_t b = 0; b < in->n; ++b)
      memcpy(y + batch_offset_nchw(out, b), x + batch_offset_nchw(in, b), batch);
  }
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_padding_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return padding(net, in, out, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_padding_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return padding(net, in, out, ZNRT_LAYOUT_NCHW);
}

int32_t qopt_ops_reshape_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return reshape_copy(net, in, out, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_reshape_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return reshape_copy(net, in, out, ZNRT_LAYOUT_NCHW);
}

int32_t qopt_ops_softmax_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return softmax_copy(net, in, out, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_softmax_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return softmax_copy(net, in, out, ZNRT_LAYOUT_NCHW);
}

int32_t qopt_ops_softmax_f32_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (znrt_kernel_enter(net)) return 0;
  if (in != out) copy_to(in, out);
  const int32_t k = out->c, ic = in->c;
  if (k > ic) return ZNRT_E_INVALID_ARG;
  if (k < 1) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  float* y = x ? f32(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int64_t pixels = static_cast<int64_t>(out->n) * plane_size(in);
  for (int64_t p = 0; p < pixels; ++p) {
    const float* xp = x + p * ic;
    float* yp = y + p * k;
    float m = xp[0];
    for (int32_t j = 1; j < k; ++j)
      if (xp[j] > m) m = xp[j];
    float s = 0.0f;
    for (int32_t j = 0; j < k; ++j) {
      yp[j] = expf(xp[j] - m);
      s += yp[j];
    }
    for (int32_t j = 0; j < k; ++j) yp[j] /= s;
  }
  return 0;
}

int32_t qopt_ops_nolinear_map_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* table) {
  return common_ops_nolinear_map_tensor_q(name, net, in, out, type, table, ZNRT_LAYOUT_NHWC, 1);
}

int32_t qopt_ops_nolinear_map_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* table) {
  return common_ops_nolinear_map_tensor_q(name, net, in, out, type, table, ZNRT_LAYOUT_NCHW, 0);
}

int32_t qopt_ops_pad_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param) {
  return common_ops_pad_q_nhwc(name, net, in, out, param);
}

int32_t qopt_ops_pad_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* param) {
  return common_ops_pad_q_nchw(name, net, in, out, param);
}

int32_t qopt_ops_space2depth_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  return common_ops_space2depth_q_nhwc(name, net, in, out, param);
}

int32_t qopt_ops_space2depth_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  return common_ops_space2depth_q_nchw(name, net, in, out, param);
}

int32_t qopt_ops_tensorflow_split_nhwc(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis) {
  return common_ops_tensorflow_split_q_nhwc(name, net, in, outputs, axis);
}

int32_t qopt_ops_tensorflow_split_nchw(const char* name, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis) {
  return common_ops_tensorflow_split_q_nchw(name, net, in, outputs, axis);
}
