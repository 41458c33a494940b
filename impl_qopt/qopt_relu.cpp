// qopt_relu.cpp: the 8-bit ReLU (with its fusion into the preceding convolution), the bounded
// ReLU that behaves as it, and PReLU with one float slope per channel (NHWC and NCHW).
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"

namespace {

class qopt_ops_relu_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_relu_nhwc_task(const uint8_t* in, uint8_t* out, int32_t zi, float si, int32_t zo,
                          float so, int32_t begin, int32_t end)
      : in_(in), out_(out), zi_(zi), si_(si), zo_(zo), so_(so), begin_(begin), end_(end) {}
  // The requantising coefficients are derived here, once per task.
  void Run() override { qopt_relu_rows(in_, out_, zi_, si_, zo_, so_, begin_, end_); }

 private:
  const uint8_t* in_;
  uint8_t* out_;
  int32_t zi_;
  float si_;
  int32_t zo_;
  float so_;
  int32_t begin_, end_;
};

class qopt_ops_prelu_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_prelu_nhwc_task(const uint8_t* in, uint8_t* out, uint32_t zi, int32_t nc,
                           const int32_t* A, const int32_t* S, const int32_t* B, const int32_t* SH,
                           const uint8_t* table, int32_t begin, int32_t end)
      : in_(in),
        out_(out),
        zi_(zi),
        nc_(nc),
        A_(A),
        S_(S),
        B_(B),
        SH_(SH),
        table_(table),
        begin_(begin),
        end_(end) {}
  void Run() override {
    if (table_ != nullptr)
      qopt_lut_rows(in_, out_, nc_, table_, begin_, end_);
    else
      qopt_prelu_rows(in_, out_, zi_, nc_, A_, S_, B_, SH_, begin_, end_);
  }

 private:
  const uint8_t* in_;
  uint8_t* out_;
  uint32_t zi_;
  int32_t nc_;
  const int32_t *A_, *S_, *B_, *SH_;
  const uint8_t* table_;  // the PReLU of every byte per channel, or null
  int32_t begin_, end_;
};

// Per-channel PReLU coefficients (tables of nc entries each in tab: A, S, B, SH).
void prelu_coefficients(const _vtensor_* in, const _vtensor_* out, const float* slope, int32_t nc,
                        int32_t* tab) {
  const float si = in->scale, so = out->out_scale;
  const float zi = static_cast<float>(in->zero_point), zo = static_cast<float>(out->out_zero_point);
  int32_t *A = tab, *S = tab + nc, *B = tab + 2 * nc, *SH = tab + 3 * nc;
  for (int32_t c = 0; c < nc; ++c) {
    const float a = slope[c];
    const float Bc = (si * (-zi) - si * (a * zi)) + so * (zo + 0.5f);
    float V = (256.0f * si + (a * si) * zi) + Bc;
    const float floor_v = so < 0.0f ? -so : so;
    if (V < floor_v) V = floor_v;
    const qopt_mbit m = qopt_mbit_derive(V, so, false);
    A[c] = qopt_mbit_coef(si, m);
    S[c] = qopt_mbit_coef(a * si, m);
    B[c] = qopt_mbit_coef(Bc, m);
    SH[c] = m.Q;
  }
}

}  // namespace

int32_t qopt_ops_relu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  qopt_record_fusion(in, out);
  if (znrt_kernel_enter(net)) return 0;
  // Only an in-place ReLU was folded into its producer; a ReLU into another tensor still has to
  // write it, even when its input carries a fusion record.
  if (in == out && in->fused) {
    commit_out_quant(out);
    return 0;
  }
  const uint32_t n = element_count(in);
  if (element_count(out) < n) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 1);
  if (x == nullptr || y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t zi = in->zero_point, zo = out->out_zero_point;
  const float si = in->scale, so = out->out_scale;
  const int32_t st =
      qopt_run_split(net, static_cast<int32_t>(n), [&](int32_t, int32_t b, int32_t e) {
        return new (std::nothrow) qopt_ops_relu_nhwc_task(x, y, zi, si, zo, so, b, e);
      });
  if (st != 0) return st;
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_reluma_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound) {
  return qopt_ops_relu_nhwc(name, net, in, out);
}

int32_t qopt_ops_prelu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  if (znrt_kernel_enter(net)) return 0;
  const int32_t nc = in->c;
  const int64_t pixels = static_cast<int64_t>(in->n) * in->h * in->w;
  if (nc < 1 || element_count(out) < element_count(in) ||
      element_count(slope) < static_cast<uint32_t>(nc))
    return ZNRT_E_INVALID_ARG;
  const float* a = f32(slope, ZNRT_LAYOUT_NCHW, 0);
  int32_t* tab = new (std::nothrow) int32_t[4 * static_cast<size_t>(nc)];
  const uint8_t* x = a ? u8(in, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (y == nullptr || tab == nullptr) {
    delete[] tab;
    return ZNRT_E_OUT_OF_MEMORY;
  }
  prelu_coefficients(in, out, a, nc, tab);
  const uint32_t zi = static_cast<uint32_t>(in->zero_point);
  // With at least 256 pixels the PReLU of every byte of every channel costs no more than the
  // layer itself; each element is then one lookup. Without the table the rule runs per element.
  uint8_t* table =
      pixels >= 256 ? new (std::nothrow) uint8_t[256 * static_cast<size_t>(nc)] : nullptr;
  if (table != nullptr)
    qopt_prelu_table(zi, nc, tab, tab + nc, tab + 2 * nc, tab + 3 * nc, table);
  const int32_t st =
      qopt_run_split(net, static_cast<int32_t>(pixels), [&](int32_t, int32_t b, int32_t e) {
        return new (std::nothrow) qopt_ops_prelu_nhwc_task(
            x, y, zi, nc, tab, tab + nc, tab + 2 * nc, tab + 3 * nc, table, b, e);
      });
  delete[] table;
  delete[] tab;
  if (st != 0) return st;
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_prelu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  if (znrt_kernel_enter(net)) return 0;
  const int32_t nc = in->c;
  // The planes are the output's size and there are in.n * nc of them in both tensors.
  if (nc < 1 || out->c != nc || out->n < in->n ||
      element_count(in) < static_cast<uint32_t>(in->n) * nc * plane_size(out) ||
      element_count(slope) < static_cast<uint32_t>(nc))
    return ZNRT_E_INVALID_ARG;
  const float* a = f32(slope, ZNRT_LAYOUT_NCHW, 0);
  int32_t* tab = new (std::nothrow) int32_t[4 * static_cast<size_t>(nc)];
  const uint8_t* x = a ? u8(in, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NCHW, 1) : nullptr;
  if (y == nullptr || tab == nullptr) {
    delete[] tab;
    return ZNRT_E_OUT_OF_MEMORY;
  }
  prelu_coefficients(in, out, a, nc, tab);
  const uint32_t zi = static_cast<uint32_t>(in->zero_point);
  const int32_t plane = static_cast<int32_t>(plane_size(out));
  for (int32_t c = 0; c < nc; ++c)
    for (int32_t b = 0; b < in->n; ++b) {
      // One channel over its plane: a row of plane pixels of a single channel.
      const int64_t at = plane_offset_nchw(out, b, c);
      qopt_prelu_rows(x + at, y + at, zi, 1, tab + c, tab + nc + c, tab + 2 * nc + c,
                      tab + 3 * nc + c, 0, plane);
    }
  delete[] tab;
  commit_out_quant(out);
  return 0;
}
