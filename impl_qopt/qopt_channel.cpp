// qopt_channel.cpp: the 8-bit per-channel affine layers (batch normalisation, scale) and the
// affine power layer, NHWC and NCHW; each folds its layer into one (A, B, Q) per channel.
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"
#include "znrt/znrt_numeric.h"

namespace {

// Tables A, B, Q of n entries in one block; freed by the destructor.
struct Tables {
  int32_t* block;
  int32_t n;
  explicit Tables(int32_t count)
      : block(new (std::nothrow) int32_t[3 * static_cast<size_t>(count > 0 ? count : 1)]),
        n(count) {}
  ~Tables() { delete[] block; }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  int32_t* A() const { return block; }
  int32_t* B() const { return block + n; }
  int32_t* Q() const { return block + 2 * n; }
  void set(int32_t c, const qopt_affine& f) const { A()[c] = f.A, B()[c] = f.B, Q()[c] = f.k; }
};

bool same_pixels(const _vtensor_* in, const _vtensor_* out) {
  return in->n == out->n && in->h == out->h && in->w == out->w;
}

// Batch normalisation of channel c: (x - m) / d with so' = d * so in place of so.
// A divisor of 0 has no finite result: the layer is refused.
int32_t batchnorm_tables(const _vtensor_* in, const _vtensor_* out, const float* m, const float* d,
                         int32_t channels, const Tables& t) {
  const float si = in->scale, zi = static_cast<float>(in->zero_point);
  const float so = out->out_scale, zo = static_cast<float>(out->out_zero_point);
  for (int32_t c = 0; c < channels; ++c) {
    if (d[c] == 0.0f) return ZNRT_E_INVALID_ARG;
    const float so2 = d[c] * so;
    const float G = ((si * (-zi) - m[c]) + so2 * 0.5f) + so * (d[c] * zo);
    t.set(c, qopt_affine_derive(si, G, so2));
  }
  return 0;
}

// Scale of channel c: s * x + b.
void scale_tables(const _vtensor_* in, const _vtensor_* out, const float* s, const float* b,
                  int32_t channels, const Tables& t) {
  const float si = in->scale, zi = static_cast<float>(in->zero_point);
  const float so = out->out_scale, zo = static_cast<float>(out->out_zero_point);
  for (int32_t c = 0; c < channels; ++c) {
    const float a = s[c] * si;
    const float G = ((b ? b[c] : 0.0f) - a * zi) + so * (zo + 0.5f);
    t.set(c, qopt_affine_derive(a, G, so));
  }
}

qopt_affine power_map(const _vtensor_* in, const _vtensor_* out, const power_param* p) {
  const float si = in->scale, zi = static_cast<float>(in->zero_point);
  const float so = out->out_scale, zo = static_cast<float>(out->out_zero_point);
  const float a = p->scale * si;
  const float G = (so * 0.5f + (p->shift - a * zi)) + so * zo;
  return qopt_affine_derive(a, G, so);
}

// Per (batch, channel) plane of plane bytes: requantise with the channel's triple.
void planes(const _vtensor_* in, const _vtensor_* out, const uint8_t* x, uint8_t* y,
            int32_t channels, uint32_t plane, const Tables& tab) {
  for (int32_t b = 0; b < in->n; ++b)
    for (int32_t c = 0; c < channels; ++c)
      requantize_u8_to_u8(x + plane_offset_nchw(in, b, c), y + plane_offset_nchw(out, b, c),
                          static_cast<int32_t>(plane), tab.A()[c], tab.B()[c], tab.Q()[c]);
}

}  // namespace

namespace {

// Batch normalisation in either layout: NHWC derives a triple per output channel and walks the
// pixels, NCHW one per input channel and requantises whole planes.
int32_t batchnorm(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* mean, _vtensor_* divisor,
                  uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  const bool nhwc = layout == ZNRT_LAYOUT_NHWC;
  const int32_t channels = nhwc ? out->c : in->c;
  if (!same_pixels(in, out) || (nhwc ? out->c > in->c : out->c < in->c) || mean == nullptr ||
      divisor == nullptr || element_count(mean) < static_cast<uint32_t>(channels) ||
      element_count(divisor) < static_cast<uint32_t>(channels))
    return ZNRT_E_INVALID_ARG;
  const float* m = f32(mean, layout, 0);
  const float* d = m ? f32(divisor, layout, 0) : nullptr;
  const uint8_t* x = d ? u8(in, layout, 0) : nullptr;
  uint8_t* y = x ? u8(out, layout, 1) : nullptr;
  Tables t(channels);
  if (y == nullptr || t.block == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  if (const int32_t st = batchnorm_tables(in, out, m, d, channels, t)) return st;
  if (nhwc)
    qopt_channel_affine_rows(x, y, t.A(), t.B(), t.Q(), channels, in->c, out->c,
                             static_cast<int32_t>(static_cast<int64_t>(out->n) * plane_size(in)));
  else
    planes(in, out, x, y, channels, plane_size(out), t);
  commit_out_quant(out);
  return 0;
}

// Scale in either layout; the factors and biases are flat arrays (layout 1) in both.
int32_t scale(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* factors, _vtensor_* bias,
              uint32_t layout) {
  if (znrt_kernel_enter(net)) return 0;
  const int32_t ic = in->c;
  if (!same_pixels(in, out) || out->c != ic || factors == nullptr ||
      element_count(factors) < static_cast<uint32_t>(ic) ||
      (bias != nullptr && element_count(bias) < static_cast<uint32_t>(ic)))
    return ZNRT_E_INVALID_ARG;
  const float* s = f32(factors, ZNRT_LAYOUT_NCHW, 0);
  const float* b = bias && s ? f32(bias, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  const uint8_t* x = s && (b || !bias) ? u8(in, layout, 0) : nullptr;
  uint8_t* y = x ? u8(out, layout, 1) : nullptr;
  Tables t(ic);
  if (y == nullptr || t.block == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  scale_tables(in, out, s, b, ic, t);
  if (layout == ZNRT_LAYOUT_NHWC)
    qopt_channel_affine_rows(x, y, t.A(), t.B(), t.Q(), ic, ic, ic,
                             static_cast<int32_t>(static_cast<int64_t>(in->n) * plane_size(in)));
  else
    planes(in, out, x, y, ic, plane_size(in), t);
  commit_out_quant(out);
  return 0;
}

}  // namespace

int32_t qopt_ops_batchnorm_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor) {
  return batchnorm(net, in, out, mean, divisor, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_batchnorm_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor) {
  return batchnorm(net, in, out, mean, divisor, ZNRT_LAYOUT_NCHW);
}

int32_t qopt_ops_scale_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale_t, _vtensor_* bias) {
  return scale(net, in, out, scale_t, bias, ZNRT_LAYOUT_NHWC);
}

int32_t qopt_ops_scale_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale_t, _vtensor_* bias) {
  return scale(net, in, out, scale_t, bias, ZNRT_LAYOUT_NCHW);
}

int32_t qopt_ops_power_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (param == nullptr || element_count(out) < element_count(in)) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const qopt_affine f = power_map(in, out, param);  // no exponent on this backend (pinned)
  requantize_u8_to_u8(x, y, static_cast<int32_t>(element_count(in)), f.A, f.B, f.k);
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_power_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (param == nullptr || !same_pixels(in, out) || out->c != in->c) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NCHW, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NCHW, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const qopt_affine f = power_map(in, out, param);
  for (int32_t b = 0; b < in->n; ++b)
    for (int32_t c = 0; c < in->c; ++c) {
      const uint32_t at = plane_offset_nchw(in, b, c);
      requantize_u8_to_u8(x + at, y + at, static_cast<int32_t>(plane_size(in)), f.A, f.B, f.k);
    }
  commit_out_quant(out);
  return 0;
}
