// qopt_interp.cpp: 8-bit bilinear interpolation in 1/256 weights, output rows split into pool
// tasks with two 16-bit row buffers each.
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"

namespace {

class qopt_ops_interp_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_interp_nhwc_task(const uint8_t* in, uint8_t* out, uint16_t* r0, uint16_t* r1,
                            const qopt_interp_geom& g, int32_t row0, int32_t row1)
      : in_(in), out_(out), r0_(r0), r1_(r1), g_(g), row0_(row0), row1_(row1) {}
  void Run() override { qopt_interp_rows(in_, out_, r0_, r1_, g_, row0_, row1_); }

 private:
  const uint8_t* in_;
  uint8_t* out_;
  uint16_t *r0_, *r1_;
  qopt_interp_geom g_;
  int32_t row0_, row1_;
};

// Source step per output step; a single output row or column samples position 0.
float step(int32_t in_size, int32_t out_size, bool align_corners) {
  if (align_corners)
    return out_size > 1 ? static_cast<float>(in_size - 1) / static_cast<float>(out_size - 1) : 0.0f;
  return static_cast<float>(in_size) / static_cast<float>(out_size);
}

}  // namespace

int32_t qopt_ops_interp_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (in->h == out->h && in->w == out->w) {
    if (in != out) copy_to(in, out);
    // The copy carries the input's values, so it also keeps the input's quantisation: the
    // forward function's commit after the layer then changes nothing.
    set_out_quant(out, in->zero_point, in->min, in->max, in->scale);
    commit_out_quant(out);
    return 0;
  }
  if (out->c != in->c || out->n > in->n || in->h < 1 || in->w < 1 || out->w < 1)
    return ZNRT_E_INVALID_ARG;
  const bool align = param != nullptr && param->align_corners != 0;
  qopt_interp_geom g;
  g.in_zp = in->zero_point;
  g.out_zp = out->out_zero_point;
  if (g.in_zp != g.out_zp) {
    const float si = in->scale, so = out->out_scale;
    const float G =
        (so * 0.5f + so * static_cast<float>(g.out_zp)) - si * static_cast<float>(g.in_zp);
    g.map = qopt_affine_derive(si, G, so);
  }
  g.sx = step(in->w, out->w, align);
  g.sy = step(in->h, out->h, align);
  g.nc = in->c;
  g.in_w = in->w;
  g.in_h = in->h;
  g.out_w = out->w;
  const int32_t tasks = net->nthread < 1 ? 1 : net->nthread;
  const int64_t row = static_cast<int64_t>(out->w) * out->c;  // uint16 per row buffer
  const int64_t bytes = static_cast<int64_t>(tasks) * row * 4;
  if (bytes > INT32_MAX) return ZNRT_E_INVALID_ARG;
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  uint16_t* scratch = y && bytes > 0
                          ? static_cast<uint16_t*>(mem_alloc(net, static_cast<int32_t>(bytes)))
                          : nullptr;
  if (y == nullptr || (bytes > 0 && scratch == nullptr)) return ZNRT_E_OUT_OF_MEMORY;
  int32_t st = 0;
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const uint8_t* xb = x + batch_offset_nhwc(in, b);
    uint8_t* yb = y + batch_offset_nhwc(out, b);
    st = qopt_run_split(net, out->h, tasks, [&](int32_t i, int32_t r0, int32_t r1) {
      uint16_t* rows = scratch + 2 * row * i;
      return new (std::nothrow) qopt_ops_interp_nhwc_task(xb, yb, rows, rows + row, g, r0, r1);
    });
  }
  mem_free(net, scratch);
  if (st != 0) return st;
  commit_out_quant(out);
  return 0;
}
