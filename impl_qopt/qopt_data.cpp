// qopt_data.cpp: the 8-bit data layer (per-channel normalisation of the input image in one
// multiply-add-shift per byte) and the depth-to-space entries.
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"
#include "znrt/znrt_common_ops.h"

namespace {

class qopt_ops_data_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_data_nhwc_task(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,
                          const int32_t* k, int32_t in_c, int32_t out_c, int32_t begin, int32_t end)
      : in_(in),
        out_(out),
        A_(A),
        B_(B),
        k_(k),
        in_c_(in_c),
        out_c_(out_c),
        begin_(begin),
        end_(end) {}
  void Run() override { qopt_data_rows(in_, out_, A_, B_, k_, in_c_, out_c_, begin_, end_); }

 private:
  const uint8_t* in_;
  uint8_t* out_;
  const int32_t *A_, *B_, *k_;
  int32_t in_c_, out_c_;
  int32_t begin_, end_;
};

}  // namespace

int32_t qopt_ops_data_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  if (znrt_kernel_enter(net)) return 0;
  const int32_t nc = in->c;
  const int64_t pixels = static_cast<int64_t>(out->n) * plane_size(in);
  // The constants are per input channel and the pixels are the input's: the output must have
  // the same channels and hold at least as many pixels, and the mean one value per channel.
  if (out->c != nc || nc < 1 || out->n > in->n ||
      pixels > static_cast<int64_t>(out->n) * plane_size(out) ||
      element_count(mean) < static_cast<uint32_t>(nc))
    return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  const float* m = f32(mean, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = u8(out, ZNRT_LAYOUT_NHWC, 1);
  int32_t* tab = new (std::nothrow) int32_t[3 * static_cast<size_t>(nc)];
  if (x == nullptr || m == nullptr || y == nullptr || tab == nullptr) {
    delete[] tab;
    return ZNRT_E_OUT_OF_MEMORY;
  }
  int32_t *A = tab, *B = tab + nc, *k = tab + 2 * nc;
  for (int32_t c = 0; c < nc; ++c) {
    const qopt_affine f = qopt_affine_data(in->scale, in->zero_point, out->out_scale,
                                           out->out_zero_point, scale, m[c]);
    A[c] = f.A, B[c] = f.B, k[c] = f.k;
  }
  const int32_t st =
      qopt_run_split(net, static_cast<int32_t>(pixels), [&](int32_t, int32_t b, int32_t e) {
        return new (std::nothrow) qopt_ops_data_nhwc_task(x, y, A, B, k, nc, out->c, b, e);
      });
  delete[] tab;
  if (st != 0) return st;
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_depth2space_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  return common_ops_depth2space_q_nhwc(name, net, in, out, param);
}

int32_t qopt_ops_depth2space_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                  const block_param* param) {
  return common_ops_depth2space_q_nchw(name, net, in, out, param);
}
