// copt_concat.cpp: float tensor assembly and disassembly without arithmetic: concatenation along
// channels, split into consecutive slices along one axis, and reshape (a copy in layout-2 order
// on both backends).
#include <string.h>

#include <algorithm>
#include <vector>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

constexpr int kTaskInputs = 4;  // up to this many inputs the NHWC concat splits into tasks

class copt_ops_concat_nhwc_task : public ZNRT::Task {
 public:
  copt_ops_concat_nhwc_task(float* out, int32_t out_c, const float* const in[kTaskInputs],
                            const int32_t in_c[kTaskInputs], int32_t count, int32_t first,
                            int32_t end)
      : out_(out), out_c_(out_c), count_(count), first_(first), end_(end) {
    for (int i = 0; i < kTaskInputs; ++i) in_[i] = in[i], in_c_[i] = in_c[i];
  }
  // Each output pixel of the range is its input pixels one after the other.
  void Run() override {
    for (int64_t p = first_; p < end_; ++p) {
      float* dst = out_ + p * out_c_;
      for (int i = 0; i < count_; ++i) {
        memcpy(dst, in_[i] + p * in_c_[i], static_cast<size_t>(in_c_[i]) * sizeof(float));
        dst += in_c_[i];
      }
    }
  }

 private:
  float* out_;
  int32_t out_c_;
  const float* in_[kTaskInputs];
  int32_t in_c_[kTaskInputs];
  int32_t count_;
  int32_t first_, end_;
};

// Inputs of the output's images and size whose channels add up to the output's.
int32_t check_concat(const char* func, const tensor_list* inputs, const _vtensor_* out,
                     uint32_t* total) {
  if (!copt::element_count_of(out, total)) return copt::refuse(func, "bad output dimensions");
  int64_t channels = 0;
  for (const _vtensor_* t : *inputs) {
    uint32_t count = 0;
    if (!copt::element_count_of(t, &count) || t->n != out->n || t->h != out->h || t->w != out->w)
      return copt::refuse(func, "input and output sizes differ");
    channels += t->c;
  }
  if (channels != out->c) return copt::refuse(func, "input channels do not add up to the output's");
  return 0;
}

// The inputs' data pointers, one per input (null for an input without channels).
bool reserve(std::vector<const float*>* x, size_t count) {
  try {
    x->assign(count, nullptr);
  } catch (...) {
    return false;
  }
  return true;
}

// Element strides of (n, c, h, w) in layout 1 or 2.
void strides_of(const _vtensor_* t, bool nhwc, int64_t s[4]) {
  const int64_t C = t->c, H = t->h, W = t->w;
  if (nhwc)
    s[0] = H * W * C, s[1] = 1, s[2] = W * C, s[3] = C;
  else
    s[0] = C * H * W, s[1] = H * W, s[2] = W, s[3] = 1;
}

int32_t split_body(const char* func, znrt_net* net, _vtensor_* in, tensor_list* outputs,
                   int32_t axis, bool nhwc) {
  if (net == nullptr || in == nullptr || !copt::valid_list(outputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  if (axis < 0 || axis > 3) return copt::refuse(func, "axis outside 0 to 3");
  uint32_t icount = 0;
  if (!copt::element_count_of(in, &icount)) return copt::refuse(func, "bad input dimensions");
  const uint32_t L = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  int64_t is[4];
  strides_of(in, nhwc, is);
  // Every slice must lie inside the input before anything is written.
  int64_t offset = 0;
  for (const _vtensor_* o : *outputs) {
    uint32_t count = 0;
    if (!copt::element_count_of(o, &count)) return copt::refuse(func, "bad output dimensions");
    const int64_t d[4] = {o->n, o->c, o->h, o->w};
    if (count > 0) {
      int64_t last = offset;
      for (int a = 0; a < 4; ++a) last += (d[a] - 1) * is[a];
      if (last >= icount) return copt::refuse(func, "outputs do not fit the input");
    }
    offset += is[axis] * d[axis];
  }
  const float* x = icount > 0 ? f32(in, L, 0) : nullptr;
  if (icount > 0 && x == nullptr) return copt::fetch_failure(net);
  offset = 0;
  for (_vtensor_* o : *outputs) {
    uint32_t count = 0;
    copt::element_count_of(o, &count);
    const int64_t d[4] = {o->n, o->c, o->h, o->w};
    if (count > 0) {
      float* y = f32(o, L, nhwc ? 1 : 0);
      if (y == nullptr) return copt::fetch_failure(net);
      int64_t os[4];
      strides_of(o, nhwc, os);
      for (int64_t n = 0; n < d[0]; ++n)
        for (int64_t c = 0; c < d[1]; ++c)
          for (int64_t h = 0; h < d[2]; ++h)
            for (int64_t w = 0; w < d[3]; ++w)
              y[n * os[0] + c * os[1] + h * os[2] + w * os[3]] =
                  x[offset + n * is[0] + c * is[1] + h * is[2] + w * is[3]];
    }
    offset += is[axis] * d[axis];
  }
  return 0;
}

int32_t reshape_body(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total) || !copt::holds(in, total))
    return copt::refuse(func, "input smaller than output");
  if (total == 0) return 0;
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 0);
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  memmove(y, x, static_cast<size_t>(total) * sizeof(float));
  return 0;
}

}  // namespace

// ---- Concat -------------------------------------------------------------------------------------

int32_t copt_ops_concat_nchw(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (net == nullptr || out == nullptr || !copt::valid_list(inputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (int32_t st = check_concat(__func__, inputs, out, &total)) return st;
  if (total == 0) return 0;
  std::vector<const float*> x;
  if (!reserve(&x, inputs->size())) return ZNRT_E_OUT_OF_MEMORY;
  for (size_t i = 0; i < inputs->size(); ++i) {
    if ((*inputs)[i]->c == 0) continue;
    if ((x[i] = f32((*inputs)[i], ZNRT_LAYOUT_NCHW, 0)) == nullptr) return copt::fetch_failure(net);
  }
  float* y = f32(out, ZNRT_LAYOUT_NCHW, 0);
  if (y == nullptr) return copt::fetch_failure(net);
  const int64_t plane = static_cast<int64_t>(out->h) * out->w;
  // Image by image, so that every image's channels follow one another.
  for (int64_t b = 0; b < out->n; ++b) {
    int64_t k = 0;
    for (size_t i = 0; i < inputs->size(); ++i) {
      const int64_t n = (*inputs)[i]->c * plane;
      if (n > 0)
        memcpy(y + (b * out->c + k) * plane, x[i] + b * n, static_cast<size_t>(n) * sizeof(float));
      k += (*inputs)[i]->c;
    }
  }
  return 0;
}

int32_t copt_ops_concat_nhwc(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  if (net == nullptr || out == nullptr || !copt::valid_list(inputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (int32_t st = check_concat(__func__, inputs, out, &total)) return st;
  if (total == 0) return 0;
  const size_t k = inputs->size();
  std::vector<const float*> x;
  if (!reserve(&x, k)) return ZNRT_E_OUT_OF_MEMORY;
  for (size_t i = 0; i < k; ++i) {
    if ((*inputs)[i]->c == 0) continue;
    if ((x[i] = f32((*inputs)[i], ZNRT_LAYOUT_NHWC, 0)) == nullptr) return copt::fetch_failure(net);
  }
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (y == nullptr) return copt::fetch_failure(net);
  const int32_t pixels = static_cast<int32_t>(total / static_cast<uint32_t>(out->c));
  if (k <= static_cast<size_t>(kTaskInputs)) {
    const float* in[kTaskInputs] = {nullptr, nullptr, nullptr, nullptr};
    int32_t in_c[kTaskInputs] = {0, 0, 0, 0};
    for (size_t i = 0; i < k; ++i) in[i] = x[i], in_c[i] = (*inputs)[i]->c;
    return copt::run_split(
        net, pixels, copt::thread_count(net), [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
          return new (std::nothrow)
              copt_ops_concat_nhwc_task(y, out->c, in, in_c, static_cast<int32_t>(k), b, e);
        });
  }
  int64_t offset = 0;
  for (size_t i = 0; i < k; ++i) {
    const int64_t c = (*inputs)[i]->c;
    for (int64_t p = 0; p < pixels; ++p)
      memcpy(y + p * out->c + offset, x[i] + p * c, static_cast<size_t>(c) * sizeof(float));
    offset += c;
  }
  return 0;
}

// ---- Split, reshape -----------------------------------------------------------------------------

int32_t copt_ops_tensorflow_split_nchw(const char*, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis) {
  return split_body(__func__, net, in, outputs, axis, false);
}
int32_t copt_ops_tensorflow_split_nhwc(const char*, znrt_net* net, _vtensor_* in,
                                       tensor_list* outputs, int32_t axis) {
  return split_body(__func__, net, in, outputs, axis, true);
}

int32_t copt_ops_reshape_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return reshape_body(__func__, net, in, out);
}
int32_t copt_ops_reshape_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return reshape_body(__func__, net, in, out);
}
