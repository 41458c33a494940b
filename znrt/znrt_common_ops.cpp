// znrt_common_ops.cpp: the layer operations shared by the float and 8-bit backends and the
// 8-bit bias additions. Dimensions come from the network's tensors; any that would take a copy
// outside a buffer (or divide by zero) are refused before anything is written.
#include "znrt/znrt_common_ops.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "znrt/znrt_internal.h"
#include "znrt/znrt_kernel.h"

namespace {

constexpr int32_t kOutOfMemory = znrt_status(ZNRT_MODULE_COMMON_OPS, ZNRT_CODE_OUT_OF_MEMORY);
constexpr int32_t kInvalidArg = znrt_status(ZNRT_MODULE_COMMON_OPS, ZNRT_CODE_INVALID_ARG);
constexpr int32_t kNotImplemented =
    znrt_status(ZNRT_MODULE_COMMON_OPS, ZNRT_CODE_FUNC_NOT_IMPLEMENTED);
constexpr int32_t kNullArg = znrt_status(ZNRT_MODULE_COMMON_OPS, ZNRT_CODE_ERROR_NONE);

bool count_of(const _vtensor_* t, size_t* count) {
  return znrt_detail::element_count64(t->n, t->c, t->h, t->w, count);
}

// A buffer that could not be had: the net's own failure when a conversion set one.
int32_t fetch_failure(const znrt_net* net) { return net->status < 0 ? net->status : kOutOfMemory; }

int32_t refuse(const char* func, const _vtensor_* in, const _vtensor_* out) {
  znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__,
           "%s: tensors (%d, %d, %d, %d) -> (%d, %d, %d, %d) do not match", func, in->n, in->c,
           in->h, in->w, out->n, out->c, out->h, out->w);
  return kInvalidArg;
}

bool same_dims(const _vtensor_* a, const _vtensor_* b) {
  return a->n == b->n && a->c == b->c && a->h == b->h && a->w == b->w;
}

// A window start and end along one axis, clipped to [0, size).
inline void window(int64_t out_pos, int32_t stride, int32_t pad, int32_t k, int32_t size,
                   int64_t* start, int64_t* end) {
  int64_t s = out_pos * stride - pad;
  *end = std::min<int64_t>(s + k, size);
  *start = std::max<int64_t>(s, 0);
}

// Element strides of (n, c, h, w) in layout 1 or 2.
void strides(const _vtensor_* t, bool nhwc, size_t s[4]) {
  const size_t C = t->c, H = t->h, W = t->w;
  if (nhwc) {
    s[0] = H * W * C, s[1] = 1, s[2] = W * C, s[3] = C;
  } else {
    s[0] = C * H * W, s[1] = H * W, s[2] = W, s[3] = 1;
  }
}

int32_t pad_q(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, const pad_param* p,
              bool nhwc) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (in == nullptr || out == nullptr || p == nullptr) return kNullArg;
  const int32_t before[4] = {p->before_n, p->before_c, p->before_h, p->before_w};
  const int32_t after[4] = {p->after_n, p->after_c, p->after_h, p->after_w};
  const int32_t idims[4] = {in->n, in->c, in->h, in->w};
  const int32_t odims[4] = {out->n, out->c, out->h, out->w};
  size_t icount = 0, ocount = 0;
  bool ok = count_of(in, &icount) && count_of(out, &ocount);
  for (int a = 0; a < 4 && ok; ++a)
    ok = before[a] >= 0 && after[a] >= 0 &&
         static_cast<int64_t>(before[a]) + idims[a] + after[a] == odims[a];
  if (!ok) return refuse(func, in, out);
  const uint32_t L = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  const uint8_t* src = u8(in, L, 0);
  uint8_t* dst = u8(out, L, 1);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  if (ocount == 0) return 0;
  memset(dst, 0, ocount);  // the byte 0 everywhere outside the interior
  size_t os[4];
  strides(out, nhwc, os);
  for (int32_t n = 0; n < in->n; ++n)
    for (int32_t h = 0; h < in->h; ++h) {
      const size_t on = n + before[0], oh = h + before[2];
      if (nhwc) {
        for (int32_t w = 0; w < in->w; ++w) {
          const size_t ow = w + before[3];
          memcpy(dst + on * os[0] + oh * os[2] + ow * os[3] + before[1],
                 src + ((static_cast<size_t>(n) * in->h + h) * in->w + w) * in->c, in->c);
        }
      } else {
        for (int32_t c = 0; c < in->c; ++c) {
          const size_t oc = c + before[1];
          memcpy(dst + on * os[0] + oc * os[1] + oh * os[2] + before[3],
                 src + ((static_cast<size_t>(n) * in->c + c) * in->h + h) * in->w, in->w);
        }
      }
    }
  return 0;
}

// Depth to space (to_space) or back, NHWC, block b: the channels i*b*d .. (i+1)*b*d - 1 of the
// deep pixel (n, y, x) are the b pixels of image row y*b + i from column x*b, d channels each;
// every copy moves b*d bytes.
int32_t reorder_blocks(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                       const block_param* param, bool to_space) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (in == nullptr || out == nullptr || param == nullptr) return kNullArg;
  const _vtensor_* deep = to_space ? in : out;
  const _vtensor_* image = to_space ? out : in;
  const int64_t b = param->block_size, d = image->c;
  size_t ic = 0, oc = 0;
  if (b < 1 || !count_of(in, &ic) || !count_of(out, &oc) || deep->c != b * b * d ||
      image->h != deep->h * b || image->w != deep->w * b || image->n != deep->n)
    return refuse(func, in, out);
  const uint8_t* src = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* dst = u8(out, ZNRT_LAYOUT_NHWC, 1);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  const int64_t DH = deep->h, DW = deep->w, DC = deep->c, IH = image->h, IW = image->w;
  const size_t run = static_cast<size_t>(b * d);
  for (int64_t n = 0; n < deep->n; ++n)
    for (int64_t y = 0; y < DH; ++y)
      for (int64_t i = 0; i < b; ++i)
        for (int64_t x = 0; x < DW; ++x) {
          const int64_t deep_at = ((n * DH + y) * DW + x) * DC + i * b * d;
          const int64_t image_at = ((n * IH + y * b + i) * IW + x * b) * d;
          if (to_space)
            memcpy(dst + image_at, src + deep_at, run);
          else
            memcpy(dst + deep_at, src + image_at, run);
        }
  return 0;
}

int32_t shuffle_q(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, int32_t g,
                  bool nhwc) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (in == nullptr || out == nullptr) return kNullArg;
  const int32_t d = in->c;
  const int32_t r = g != 0 ? d / g : 0;  // a group of 0 is tested before it divides
  if (static_cast<int64_t>(g) * r != d) {
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__,
             "group_column = %d, group_row = %d, chs = %d", r, g, d);
    return kInvalidArg;
  }
  size_t count = 0;
  if (!same_dims(in, out) || !count_of(in, &count)) return refuse(func, in, out);
  const uint32_t L = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  const uint8_t* src = u8(in, L, 0);
  uint8_t* dst = u8(out, L, 1);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  if (count == 0 || g <= 0) return 0;
  const size_t plane = static_cast<size_t>(in->h) * in->w;
  if (nhwc) {
    const size_t pixels = static_cast<size_t>(in->n) * plane;
    for (size_t p = 0; p < pixels; ++p)
      for (int32_t i = 0; i < g; ++i)
        for (int32_t k = 0; k < r; ++k) dst[p * d + k * g + i] = src[p * d + i * r + k];
  } else {
    for (int32_t n = 0; n < in->n; ++n)
      for (int32_t i = 0; i < g; ++i)
        for (int32_t k = 0; k < r; ++k)
          memcpy(dst + (static_cast<size_t>(n) * d + k * g + i) * plane,
                 src + (static_cast<size_t>(n) * d + i * r + k) * plane, plane);
  }
  return 0;
}

int32_t split_q(const char* func, znrt_net* net, _vtensor_* in, tensor_list* outs, int32_t axis,
                bool nhwc) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (in == nullptr || outs == nullptr) return kNullArg;
  if (outs->empty()) return 0;
  size_t count = 0;
  if (axis < 0 || axis > 3 || !count_of(in, &count)) return refuse(func, in, in);
  const int32_t idims[4] = {in->n, in->c, in->h, in->w};
  int64_t along = 0;
  for (_vtensor_* o : *outs) {
    if (o == nullptr) return kNullArg;
    const int32_t odims[4] = {o->n, o->c, o->h, o->w};
    size_t ocount = 0;
    if (!count_of(o, &ocount)) return refuse(func, in, o);
    for (int a = 0; a < 4; ++a)
      if (a != axis && odims[a] != idims[a]) return refuse(func, in, o);
    along += odims[axis];
  }
  if (along > idims[axis]) return refuse(func, in, in);
  const uint32_t L = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  const uint8_t* src = u8(in, L, 0);
  if (src == nullptr) return fetch_failure(net);
  size_t is[4];
  strides(in, nhwc, is);
  size_t offset = 0;
  for (_vtensor_* o : *outs) {
    uint8_t* dst = u8(o, L, 1);
    if (dst == nullptr) return fetch_failure(net);
    size_t os[4];
    strides(o, nhwc, os);
    for (int32_t n = 0; n < o->n; ++n)
      for (int32_t c = 0; c < o->c; ++c)
        for (int32_t h = 0; h < o->h; ++h)
          for (int32_t w = 0; w < o->w; ++w)
            dst[n * os[0] + c * os[1] + h * os[2] + w * os[3]] =
                src[offset + n * is[0] + c * is[1] + h * is[2] + w * is[3]];
    const int32_t odims[4] = {o->n, o->c, o->h, o->w};
    offset += os[axis] * static_cast<size_t>(odims[axis]);
  }
  return 0;
}

inline uint8_t add_bias(uint8_t v, uint8_t b, int32_t z) {
  int32_t r = static_cast<int32_t>(v) + b - z;
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The tensor's bytes in layout L and a bias of at least c entries, or false.
bool bias_operands(_vtensor_* t, _vtensor_* bias, uint32_t L, uint8_t** v, const uint8_t** b,
                   size_t* count) {
  size_t bcount = 0;
  if (t == nullptr || bias == nullptr || !count_of(t, count) || !count_of(bias, &bcount) ||
      bcount < static_cast<size_t>(t->c))
    return false;
  *v = u8(t, L, 0);
  *b = u8(bias, ZNRT_LAYOUT_NCHW, 0);
  return *v != nullptr && *b != nullptr;
}

}  // namespace

int32_t common_ops_nolinear_map_tensor_q(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, const char* type, _vtensor_* lookup,
                                         int32_t layout, int32_t overwrite) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (input == nullptr || output == nullptr || lookup == nullptr) return kNullArg;
  size_t in_count = 0, out_count = 0, lut_count = 0;
  if (!count_of(input, &in_count) || !count_of(output, &out_count) ||
      !count_of(lookup, &lut_count) || out_count < in_count || lut_count < 256)
    return refuse(__func__, input, output);
  const uint32_t L = static_cast<uint32_t>(layout);
  const uint8_t* src = u8(input, L, 0);
  const uint8_t* lut = u8(lookup, L, 0);
  uint8_t* dst = u8(output, L, overwrite);
  if (src == nullptr || lut == nullptr || dst == nullptr) return fetch_failure(net);
  for (size_t i = 0; i < in_count; ++i) dst[i] = lut[src[i]];
  commit_out_quant(output);
  return 0;
}

int32_t common_ops_nolinear_map_tensor_f(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, const char* type, _vtensor_* unused,
                                         int32_t layout, int32_t overwrite) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  enum { kTanh, kSigmoid, kSwish, kOther } kind = kOther;
  if (type != nullptr) {
    if (strcmp(type, "tanh") == 0)
      kind = kTanh;
    else if (strcmp(type, "sigmoid") == 0)
      kind = kSigmoid;
    else if (strcmp(type, "swish") == 0)
      kind = kSwish;
  }
  if (kind == kOther) {
    ZNRT_LOGE("This ops %s not support", type ? type : "(null)");
    return ZNRT_E_ARG_NOT_IMPLEMENTED;
  }
  if (input == nullptr || output == nullptr) return kNullArg;
  size_t in_count = 0, out_count = 0;
  if (!count_of(input, &in_count) || !count_of(output, &out_count) || out_count < in_count)
    return refuse(__func__, input, output);
  const uint32_t L = static_cast<uint32_t>(layout);
  const float* src = f32(input, L, 0);
  float* dst = f32(output, L, overwrite);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  for (size_t i = 0; i < in_count; ++i) {
    const float x = src[i];
    if (kind == kTanh) {
      dst[i] = tanhf(x);
    } else {
      const double e = static_cast<double>(expf(-x));
      dst[i] = static_cast<float>((kind == kSigmoid ? 1.0 : static_cast<double>(x)) / (e + 1.0));
    }
  }
  return 0;
}

int32_t common_ops_swish_tensor_f(const char* name, znrt_net* net, _vtensor_* input,
                                  _vtensor_* output, int32_t layout, int32_t overwrite) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (input == nullptr || output == nullptr) return kNullArg;
  size_t in_count = 0, out_count = 0;
  if (!count_of(input, &in_count) || !count_of(output, &out_count) || in_count < out_count)
    return refuse(__func__, input, output);
  const uint32_t L = static_cast<uint32_t>(layout);
  const float* src = f32(input, L, 0);
  float* dst = f32(output, L, overwrite);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  for (size_t i = 0; i < out_count; ++i) dst[i] = src[i] / (expf(-src[i]) + 1.0f);
  return 0;
}

int32_t common_ops_avgpooling_f_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                     _vtensor_* output, const pool_param* p) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (input == nullptr || output == nullptr || p == nullptr) return kNullArg;
  size_t ic = 0, oc = 0;
  if (!count_of(input, &ic) || !count_of(output, &oc) || output->n != input->n ||
      output->c != input->c)
    return refuse(__func__, input, output);
  const float* src = f32(input, ZNRT_LAYOUT_NCHW, 0);
  float* dst = f32(output, ZNRT_LAYOUT_NCHW, 0);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  const int32_t H = input->h, W = input->w, OH = output->h, OW = output->w;
  for (int64_t plane = 0; plane < static_cast<int64_t>(input->n) * input->c; ++plane) {
    const float* in = src + plane * H * W;
    float* out = dst + plane * OH * OW;
    for (int64_t oh = 0; oh < OH; ++oh)
      for (int64_t ow = 0; ow < OW; ++ow) {
        int64_t hs, he, ws, we;
        window(oh, p->stride_h, p->pad_top, p->kernel_h, H, &hs, &he);
        window(ow, p->stride_w, p->pad_left, p->kernel_w, W, &ws, &we);
        float sum = 0.0f;
        for (int64_t y = hs; y < he; ++y)
          for (int64_t x = ws; x < we; ++x) sum += in[y * W + x];
        const int64_t area = (we - ws) * (he - hs);
        // A window wholly in the padding has nothing to average.
        out[oh * OW + ow] = (he > hs && we > ws) ? sum / static_cast<float>(area) : 0.0f;
      }
  }
  return 0;
}

int32_t common_ops_avgpooling_f_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                     _vtensor_* output, const pool_param* p) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  if (input == nullptr || output == nullptr || p == nullptr) return kNullArg;
  size_t ic = 0, oc = 0;
  if (!count_of(input, &ic) || !count_of(output, &oc) || output->n != input->n ||
      output->c != input->c)
    return refuse(__func__, input, output);
  const float* src = f32(input, ZNRT_LAYOUT_NHWC, 0);
  float* dst = f32(output, ZNRT_LAYOUT_NHWC, 1);
  if (src == nullptr || dst == nullptr) return fetch_failure(net);
  const int64_t H = input->h, W = input->w, C = input->c, OH = output->h, OW = output->w;
  for (int64_t n = 0; n < input->n; ++n) {
    const float* in = src + n * H * W * C;
    float* out = dst + n * OH * OW * C;
    std::fill(out, out + OH * OW * C, 0.0f);
    for (int64_t oh = 0; oh < OH; ++oh)
      for (int64_t ow = 0; ow < OW; ++ow) {
        int64_t hs, he, ws, we;
        window(oh, p->stride_h, p->pad_top, p->kernel_h, static_cast<int32_t>(H), &hs, &he);
        window(ow, p->stride_w, p->pad_left, p->kernel_w, static_cast<int32_t>(W), &ws, &we);
        float* acc = out + (oh * OW + ow) * C;
        for (int64_t y = hs; y < he; ++y)
          for (int64_t x = ws; x < we; ++x) {
            const float* px = in + (y * W + x) * C;
            for (int64_t c = 0; c < C; ++c) acc[c] += px[c];
          }
        if (he <= hs || we <= ws) continue;  // wholly in the padding: stays 0
        const float r = 1.0f / static_cast<float>((we - ws) * (he - hs));
        for (int64_t c = 0; c < C; ++c) acc[c] *= r;
      }
  }
  return 0;
}

int32_t common_ops_pad_q_nchw(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                              const pad_param* param) {
  return pad_q(__func__, net, input, output, param, false);
}

int32_t common_ops_pad_q_nhwc(const char* name, znrt_net* net, _vtensor_* input, _vtensor_* output,
                              const pad_param* param) {
  return pad_q(__func__, net, input, output, param, true);
}

int32_t common_ops_depth2space_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param) {
  return reorder_blocks(__func__, net, input, output, param, true);
}

int32_t common_ops_space2depth_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param) {
  return reorder_blocks(__func__, net, input, output, param, false);
}

int32_t common_ops_depth2space_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  ZNRT_LOGE("Please implement function");
  return kNotImplemented;  // the output is not written: not a success
}

int32_t common_ops_space2depth_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                      _vtensor_* output, const block_param* param) {
  if (net == nullptr) return kNullArg;
  if (znrt_kernel_enter(net)) return 0;
  ZNRT_LOGE("Please implement function");
  return kNotImplemented;
}

int32_t common_ops_shufflechannel_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, int32_t group) {
  return shuffle_q(__func__, net, input, output, group, false);
}

int32_t common_ops_shufflechannel_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                         _vtensor_* output, int32_t group) {
  return shuffle_q(__func__, net, input, output, group, true);
}

int32_t common_ops_tensorflow_split_q_nchw(const char* name, znrt_net* net, _vtensor_* input,
                                           tensor_list* outputs, int32_t axis) {
  return split_q(__func__, net, input, outputs, axis, false);
}

int32_t common_ops_tensorflow_split_q_nhwc(const char* name, znrt_net* net, _vtensor_* input,
                                           tensor_list* outputs, int32_t axis) {
  return split_q(__func__, net, input, outputs, axis, true);
}

void add_bias_q_nhwc(_vtensor_* t, _vtensor_* bias) {
  uint8_t* v = nullptr;
  const uint8_t* b = nullptr;
  size_t count = 0;
  if (!bias_operands(t, bias, ZNRT_LAYOUT_NHWC, &v, &b, &count) || t->c == 0) return;
  const int32_t z = t->out_zero_point;
  const size_t C = t->c;
  for (size_t p = 0; p < count; p += C)
    for (size_t c = 0; c < C; ++c) v[p + c] = add_bias(v[p + c], b[c], z);
}

void add_bias_q_nchw(_vtensor_* t, _vtensor_* bias) {
  uint8_t* v = nullptr;
  const uint8_t* b = nullptr;
  size_t count = 0;
  if (!bias_operands(t, bias, ZNRT_LAYOUT_NCHW, &v, &b, &count)) return;
  const int32_t z = t->out_zero_point;
  const size_t plane = static_cast<size_t>(t->h) * t->w;
  for (int64_t n = 0; n < t->n; ++n)
    for (int32_t c = 0; c < t->c; ++c) {
      uint8_t* p = v + (static_cast<size_t>(n) * t->c + c) * plane;
      for (size_t i = 0; i < plane; ++i) p[i] = add_bias(p[i], b[c], z);
    }
}
