// copt_pad.cpp: float zero padding: channel padding (kind 12: extra channels of 0 after the
// input's) and padding by eight counts before and after each of n, c, h and w (kind 28).
#include <string.h>

#include <algorithm>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

// Counts that fit: before + input + after = output along every axis, none negative.
bool pad_fits(const _vtensor_* in, const _vtensor_* out, const pad_param* p) {
  const int64_t before[4] = {p->before_n, p->before_c, p->before_h, p->before_w};
  const int64_t after[4] = {p->after_n, p->after_c, p->after_h, p->after_w};
  const int64_t id[4] = {in->n, in->c, in->h, in->w};
  const int64_t od[4] = {out->n, out->c, out->h, out->w};
  for (int a = 0; a < 4; ++a)
    if (before[a] < 0 || after[a] < 0 || before[a] + id[a] + after[a] != od[a]) return false;
  return true;
}

// The padding's start: checks and the data (input converted, output relabelled; no input data
// when the input is empty). 1 when there is work, 0 when the call is done, or a negative status.
int32_t pad_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                  const pad_param* p, uint32_t layout, const float** x, float** y) {
  if (net == nullptr || in == nullptr || out == nullptr || p == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t icount = 0, ocount = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &ocount) ||
      !pad_fits(in, out, p))
    return copt::refuse(func, "pad counts do not fit the tensors");
  if (ocount == 0) return 0;
  *x = icount > 0 ? f32(in, layout, 0) : nullptr;
  *y = f32(out, layout, 1);
  if (*y == nullptr || (icount > 0 && *x == nullptr)) return copt::fetch_failure(net);
  return 1;
}

void zero(float* p, int64_t count) {
  if (count > 0) memset(p, 0, static_cast<size_t>(count) * sizeof(float));
}

}  // namespace

// Output image b: the input image's values, then zeros up to total / n.
int32_t copt_ops_padding_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t icount = 0, ocount = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &ocount))
    return copt::refuse(__func__, "bad dimensions");
  if (ocount == 0) return 0;
  if (in->n < 1 || ocount % static_cast<uint32_t>(in->n) != 0)
    return copt::refuse(__func__, "output is not a whole number of input images");
  const int64_t image = ocount / static_cast<uint32_t>(in->n), given = icount / in->n;
  if (given > image) return copt::refuse(__func__, "output images smaller than input images");
  const float* x = icount > 0 ? f32(in, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  float* y = f32(out, ZNRT_LAYOUT_NCHW, 1);
  if (y == nullptr || (icount > 0 && x == nullptr)) return copt::fetch_failure(net);
  for (int64_t b = 0; b < in->n; ++b) {
    if (given > 0) memcpy(y + b * image, x + b * given, static_cast<size_t>(given) * sizeof(float));
    zero(y + b * image + given, image - given);
  }
  return 0;
}

// Every input pixel: its channels, then zeros up to the output's channel count.
int32_t copt_ops_padding_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t icount = 0;
  const int64_t pixels = static_cast<int64_t>(in->n) * in->h * in->w;
  if (!copt::element_count_of(in, &icount) || out->c < in->c || !copt::holds(out, pixels * out->c))
    return copt::refuse(__func__, "output smaller than the padded input");
  if (pixels == 0 || out->c == 0) return 0;
  const float* x = icount > 0 ? f32(in, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (y == nullptr || (icount > 0 && x == nullptr)) return copt::fetch_failure(net);
  const int64_t ic = in->c, oc = out->c;
  for (int64_t p = 0; p < pixels; ++p) {
    if (ic > 0) memcpy(y + p * oc, x + p * ic, static_cast<size_t>(ic) * sizeof(float));
    zero(y + p * oc + ic, oc - ic);
  }
  return 0;
}

// Output elements in layout-1 order: 0 in the border, else the next input value.
int32_t copt_ops_pad_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* p) {
  const float* x;
  float* y;
  const int32_t go = pad_start(__func__, net, in, out, p, ZNRT_LAYOUT_NCHW, &x, &y);
  if (go <= 0) return go;
  const int64_t N = out->n, C = out->c, H = out->h, W = out->w;
  int64_t next = 0;
  for (int64_t n = 0; n < N; ++n)
    for (int64_t c = 0; c < C; ++c)
      for (int64_t h = 0; h < H; ++h)
        for (int64_t w = 0; w < W; ++w) {
          const bool border = n < p->before_n || n >= N - p->after_n || c < p->before_c ||
                              c >= C - p->after_c || h < p->before_h || h >= H - p->after_h ||
                              w < p->before_w || w >= W - p->after_w;
          *y++ = border ? 0.0f : x[next++];
        }
  return 0;
}

// Border images, rows, pixels and channels cleared; the inner channels of each inner pixel are
// those of input pixel (n - before_n, h - before_h, w - before_w).
int32_t copt_ops_pad_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                          const pad_param* p) {
  const float* x;
  float* y;
  const int32_t go = pad_start(__func__, net, in, out, p, ZNRT_LAYOUT_NHWC, &x, &y);
  if (go <= 0) return go;
  const int64_t N = out->n, C = out->c, H = out->h, W = out->w, ic = in->c;
  const int64_t row = W * C, image = H * row;
  for (int64_t n = 0; n < N; ++n) {
    float* yi = y + n * image;
    if (n < p->before_n || n >= N - p->after_n) {
      zero(yi, image);
      continue;
    }
    const float* xi = x + (n - p->before_n) * in->h * in->w * ic;
    for (int64_t h = 0; h < H; ++h) {
      float* yr = yi + h * row;
      if (h < p->before_h || h >= H - p->after_h) {
        zero(yr, row);
        continue;
      }
      const float* xr = xi + (h - p->before_h) * in->w * ic;
      for (int64_t w = 0; w < W; ++w) {
        float* yp = yr + w * C;
        if (w < p->before_w || w >= W - p->after_w) {
          zero(yp, C);
          continue;
        }
        zero(yp, p->before_c);
        if (ic > 0)
          memcpy(yp + p->before_c, xr + (w - p->before_w) * ic,
                 static_cast<size_t>(ic) * sizeof(float));
        zero(yp + p->before_c + ic, p->after_c);
      }
    }
  }
  return 0;
}
