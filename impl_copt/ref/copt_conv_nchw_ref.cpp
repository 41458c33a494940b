// copt_conv_nchw_ref.cpp: scalar reference of the float NCHW depthwise routine, one value at a
// time. Which of three forms a value takes follows the routine on purpose (the forms differ in
// the last bit): a clipped window summed from 0 and the bias added last; a vector column of a band
// (four inner rows whose windows lie inside the input) starting from the bias, taps column by
// column for 3x3 stride 1, else row by row; a vector column of any other row starting from the
// bias over the rows inside the input.
#include <algorithm>

#include "impl_copt/ref/copt_ops_ref.h"
#include "znrt/libznrt.h"

namespace ref {

int32_t copt_ops_depthwiseconv_nchw(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  const float* x = f32(in, 1, 0);
  float* y = f32(out, 1, 0);
  const float* w = f32(weights, 1, 0);
  const float* b = bias != nullptr ? f32(bias, 1, 0) : nullptr;
  if (x == nullptr || y == nullptr || w == nullptr) return -1;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w, kh = weights->h, kw = weights->w;
  const int64_t sh = p->stride_h, sw = p->stride_w, pt = p->pad_top, pl = p->pad_left;
  const int64_t pr = p->pad_right, pb = p->pad_bottom;
  const bool k3 = kh == 3 && kw == 3;
  const int64_t inner = ow - pl - pr, vs = pl, ve = pl + 4 * (inner / 4);
  auto fits_x = [&](int64_t stride) {
    return inner >= 4 && pl >= 0 && vs * stride - pl >= 0 && (ve - 1) * stride - pl + kw <= iw;
  };
  const bool band_vector = ow > 32 && (sw == 1 || (sw == 2 && k3 && pl == 0)) && fits_x(sw);
  const bool column_taps = sw == 1 && k3 && sh == 1;
  const bool row_vector = ow >= 33 && sw == 1 && fits_x(1);
  const int64_t R = pt >= 0 && oh - pt - pb >= 4 ? 4 * ((oh - pt - pb) / 4) : 0;
  auto in_band = [&](int64_t oy) {
    if (R < 4 || oy < pt || oy >= std::min(pt + R, oh)) return false;
    const int64_t y0 = pt + (oy - pt) / 4 * 4;
    if (y0 + 4 > std::min(pt + R, oh)) return false;
    for (int64_t r = 0; r < 4; ++r) {
      const int64_t iy0 = (y0 + r) * sh - pt;
      if (iy0 < 0 || iy0 + kh > ih) return false;
    }
    return kh >= 1 && kw >= 1;
  };
  for (int64_t q = 0; q < static_cast<int64_t>(out->n) * out->c; ++q) {
    const int64_t o = q % out->c, n = q / out->c;
    const float* xp = x + (n * in->c + o) * ih * iw;
    const float* wp = w + o * kh * kw;
    const float bo = b != nullptr ? b[o] : 0.0f;
    for (int64_t oy = 0; oy < oh; ++oy) {
      const int64_t iy0 = oy * sh - pt;
      const bool band = in_band(oy);
      const int64_t ky0 = band ? 0 : std::max<int64_t>(0, -iy0);
      const int64_t ky1 = band ? kh : std::min<int64_t>(kh, ih - iy0);
      for (int64_t ox = 0; ox < ow; ++ox) {
        const int64_t ix0 = ox * sw - pl;
        const bool vec = ox >= vs && ox < ve && (band ? band_vector : row_vector);
        auto tap = [&](int64_t ky, int64_t kx) {
          return xp[(iy0 + ky) * iw + ix0 + kx] * wp[ky * kw + kx];
        };
        float v;
        if (vec && band && column_taps) {
          v = bo;
          for (int64_t kx = 0; kx < kw; ++kx)
            for (int64_t ky = 0; ky < kh; ++ky) v = v + tap(ky, kx);
        } else if (vec) {
          v = bo;
          for (int64_t ky = ky0; ky < ky1; ++ky)
            for (int64_t kx = 0; kx < kw; ++kx) v = v + tap(ky, kx);
        } else {
          const int64_t kx0 = std::max<int64_t>(0, -ix0), kx1 = std::min<int64_t>(kw, iw - ix0);
          float s = 0.0f;
          for (int64_t ky = ky0; ky < ky1; ++ky)
            for (int64_t kx = kx0; kx < kx1; ++kx) s = s + tap(ky, kx);
          v = s + bo;
        }
        y[(q * oh + oy) * ow + ox] = v;
      }
    }
  }
  return 0;
}

}  // namespace ref
