// znrt_im2col.cpp: the image-to-column and column-to-image transforms and the eight-at-a-time
// accumulate helpers of the 8-bit column-to-image form.
#include <string.h>

#include <algorithm>

#include "znrt/znrt_numeric.h"

namespace {

struct Geometry {
  int32_t c, h, w, kh, kw, dh, dw, pt, pl, pb, pr, sh, sw;
  int32_t oh = 0, ow = 0;
};

// out = (pad_a + in + pad_b - ((k - 1) * dilation + 1)) / stride + 1, the division truncating;
// false when nothing is to be written (out - 1 negative, or a stride that is not positive).
bool out_extent(int32_t in, int32_t pad_a, int32_t pad_b, int32_t k, int32_t dilation,
                int32_t stride, int32_t* out) {
  if (stride <= 0) return false;
  int64_t span = static_cast<int64_t>(k - 1) * dilation + 1;
  int64_t q = (static_cast<int64_t>(pad_a) + in + pad_b - span) / stride;
  if (q < 0 || q >= 0x7FFFFFFF) return false;
  *out = static_cast<int32_t>(q + 1);
  return true;
}

bool setup(Geometry* g) {
  if (g->c <= 0 || g->kh <= 0 || g->kw <= 0) return false;
  return out_extent(g->h, g->pt, g->pb, g->kh, g->dh, g->sh, &g->oh) &&
         out_extent(g->w, g->pl, g->pr, g->kw, g->dw, g->sw, &g->ow);
}

inline bool inside(int64_t v, int32_t limit) { return v >= 0 && v < limit; }

inline uint8_t add_clamped(uint8_t pixel, int32_t zero_point, uint8_t value) {
  int32_t v = static_cast<int32_t>(pixel) - zero_point + value;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <class T>
void im2col_nchw(const T* src, Geometry g, T* dst, T pad) {
  if (!setup(&g)) return;
  for (int32_t c = 0; c < g.c; ++c)
    for (int32_t i = 0; i < g.kh; ++i)
      for (int32_t j = 0; j < g.kw; ++j)
        for (int32_t y = 0; y < g.oh; ++y) {
          int64_t iy = static_cast<int64_t>(y) * g.sh - g.pt + static_cast<int64_t>(i) * g.dh;
          const T* row =
              inside(iy, g.h) ? src + (static_cast<int64_t>(c) * g.h + iy) * g.w : nullptr;
          for (int32_t x = 0; x < g.ow; ++x) {
            int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
            *dst++ = (row && inside(ix, g.w)) ? row[ix] : pad;
          }
        }
}

// For each output pixel, for each kernel offset: the channel vector of the input pixel.
template <class T>
void im2col_nhwc(const T* src, Geometry g, int32_t first_row, int32_t end_row, T* dst, T pad) {
  const size_t c = static_cast<size_t>(g.c);
  for (int32_t y = first_row; y < end_row; ++y)
    for (int32_t x = 0; x < g.ow; ++x)
      for (int32_t i = 0; i < g.kh; ++i) {
        int64_t iy = static_cast<int64_t>(y) * g.sh - g.pt + static_cast<int64_t>(i) * g.dh;
        for (int32_t j = 0; j < g.kw; ++j) {
          int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
          if (inside(iy, g.h) && inside(ix, g.w))
            memcpy(dst, src + (iy * g.w + ix) * g.c, c * sizeof(T));
          else
            std::fill(dst, dst + c, pad);
          dst += c;
        }
      }
}

template <class Add>
void col2im_nchw(const uint8_t* col_u8, const float* col_f, Geometry g, Add add) {
  for (int32_t c = 0; c < g.c; ++c)
    for (int32_t i = 0; i < g.kh; ++i)
      for (int32_t j = 0; j < g.kw; ++j)
        for (int32_t y = 0; y < g.oh; ++y) {
          int64_t iy = static_cast<int64_t>(y) * g.sh - g.pt + static_cast<int64_t>(i) * g.dh;
          int64_t base = (static_cast<int64_t>(c) * g.h + iy) * g.w;
          add(base, iy, j, col_u8, col_f);
          if (col_u8) col_u8 += g.ow;
          if (col_f) col_f += g.ow;
        }
}

Geometry make_geometry(int32_t c, int32_t h, int32_t w, int32_t kh, int32_t kw, int32_t dh,
                       int32_t dw, int32_t pt, int32_t pl, int32_t pb, int32_t pr, int32_t sh,
                       int32_t sw) {
  Geometry g;
  g.c = c, g.h = h, g.w = w, g.kh = kh, g.kw = kw, g.dh = dh, g.dw = dw;
  g.pt = pt, g.pl = pl, g.pb = pb, g.pr = pr, g.sh = sh, g.sw = sw;
  return g;
}

template <int Stride>
void add8(uint8_t* img, const uint8_t* values, int32_t zero_point) {
  for (int k = 0; k < 8; ++k) img[k * Stride] = add_clamped(img[k * Stride], zero_point, values[k]);
}

}  // namespace

#define ZNRT_GEOMETRY                                                                         \
  make_geometry(channels, height, width, kernel_h, kernel_w, dilation_h, dilation_w, pad_top, \
                pad_left, pad_bottom, pad_right, stride_h, stride_w)

void im2col_nchw_f32(const float* src, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* dst) {
  im2col_nchw<float>(src, ZNRT_GEOMETRY, dst, 0.0f);
}

void im2col_nchw_u8(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad) {
  im2col_nchw<uint8_t>(src, ZNRT_GEOMETRY, dst, pad);
}

void im2col_nchw_16(const uint16_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint16_t* dst, uint16_t pad) {
  im2col_nchw<uint16_t>(src, ZNRT_GEOMETRY, dst, pad);
}

void im2col_nhwc_f32(const float* src, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* dst) {
  Geometry g = ZNRT_GEOMETRY;
  if (setup(&g)) im2col_nhwc<float>(src, g, 0, g.oh, dst, 0.0f);
}

void im2col_nhwc_u8(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad) {
  Geometry g = ZNRT_GEOMETRY;
  if (setup(&g)) im2col_nhwc<uint8_t>(src, g, 0, g.oh, dst, pad);
}

void im2col_nhwc_u8_rows(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                         int32_t kernel_h, int32_t kernel_w, int32_t first_row, int32_t end_row,
                         int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                         int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad) {
  Geometry g = make_geometry(channels, height, width, kernel_h, kernel_w, 1, 1, pad_top, pad_left,
                             0, pad_right, stride_h, stride_w);
  if (channels <= 0 || kernel_h <= 0 || kernel_w <= 0 || stride_h <= 0) return;
  if (!out_extent(width, pad_left, pad_right, kernel_w, 1, stride_w, &g.ow)) return;
  if (first_row < 0) first_row = 0;
  size_t row_bytes = static_cast<size_t>(g.ow) * kernel_h * kernel_w * channels;
  im2col_nhwc<uint8_t>(src, g, first_row, end_row, dst + first_row * row_bytes, pad);
}

void col2im_nchw_f32(const float* col, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* img) {
  Geometry g = ZNRT_GEOMETRY;
  if (channels > 0 && height > 0 && width > 0)
    std::fill(img, img + static_cast<size_t>(channels) * height * width, 0.0f);
  if (!setup(&g)) return;
  col2im_nchw(
      nullptr, col, g, [&](int64_t base, int64_t iy, int32_t j, const uint8_t*, const float* v) {
        if (!inside(iy, g.h)) return;
        for (int32_t x = 0; x < g.ow; ++x) {
          int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
          if (inside(ix, g.w)) img[base + ix] += v[x];
        }
      });
}

void col2im_nchw_u8(const uint8_t* col, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* img, uint8_t zero_point) {
  Geometry g = ZNRT_GEOMETRY;
  if (channels > 0 && height > 0 && width > 0)
    memset(img, zero_point, static_cast<size_t>(channels) * height * width);
  if (!setup(&g)) return;
  const int32_t z = zero_point;
  col2im_nchw(
      col, nullptr, g, [&](int64_t base, int64_t iy, int32_t j, const uint8_t* v, const float*) {
        if (!inside(iy, g.h)) return;
        for (int32_t x = 0; x < g.ow;) {
          int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
          // Eight values at once when all eight positions lie inside the row; the order of the
          // updates is the element-by-element order, so the clamps give the same bytes.
          if (g.sw >= 1 && g.sw <= 4 && x + 8 <= g.ow && ix >= 0 && ix + 7 * g.sw < g.w) {
            uint8_t* p = img + base + ix;
            if (g.sw == 1)
              col2im_add8_s1(p, v + x, z);
            else
              col2im_add8_by_stride[g.sw - 2](p, v + x, z);
            x += 8;
            continue;
          }
          if (inside(ix, g.w)) img[base + ix] = add_clamped(img[base + ix], z, v[x]);
          ++x;
        }
      });
}

void col2im_nhwc_f32(const float* col, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* img) {
  Geometry g = ZNRT_GEOMETRY;
  if (channels > 0 && height > 0 && width > 0)
    std::fill(img, img + static_cast<size_t>(channels) * height * width, 0.0f);
  if (!setup(&g)) return;
  for (int32_t y = 0; y < g.oh; ++y)
    for (int32_t x = 0; x < g.ow; ++x)
      for (int32_t i = 0; i < g.kh; ++i)
        for (int32_t j = 0; j < g.kw; ++j, col += g.c) {
          int64_t iy = static_cast<int64_t>(y) * g.sh - g.pt + static_cast<int64_t>(i) * g.dh;
          int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
          if (!inside(iy, g.h) || !inside(ix, g.w)) continue;
          float* p = img + (iy * g.w + ix) * g.c;
          for (int32_t c = 0; c < g.c; ++c) p[c] += col[c];
        }
}

void col2im_nhwc_u8(const uint8_t* col, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* img, uint8_t zero_point) {
  Geometry g = ZNRT_GEOMETRY;
  if (channels > 0 && height > 0 && width > 0)
    memset(img, zero_point, static_cast<size_t>(channels) * height * width);
  if (!setup(&g)) return;
  for (int32_t y = 0; y < g.oh; ++y)
    for (int32_t x = 0; x < g.ow; ++x)
      for (int32_t i = 0; i < g.kh; ++i)
        for (int32_t j = 0; j < g.kw; ++j, col += g.c) {
          int64_t iy = static_cast<int64_t>(y) * g.sh - g.pt + static_cast<int64_t>(i) * g.dh;
          int64_t ix = static_cast<int64_t>(x) * g.sw - g.pl + static_cast<int64_t>(j) * g.dw;
          if (!inside(iy, g.h) || !inside(ix, g.w)) continue;
          uint8_t* p = img + (iy * g.w + ix) * g.c;
          for (int32_t c = 0; c < g.c; ++c) p[c] = add_clamped(p[c], zero_point, col[c]);
        }
}

void col2im_add8_s1(uint8_t* img, const uint8_t* values, int32_t zero_point) {
  add8<1>(img, values, zero_point);
}
void col2im_add8_s2(uint8_t* img, const uint8_t* values, int32_t zero_point) {
  add8<2>(img, values, zero_point);
}
void col2im_add8_s3(uint8_t* img, const uint8_t* values, int32_t zero_point) {
  add8<3>(img, values, zero_point);
}
void col2im_add8_s4(uint8_t* img, const uint8_t* values, int32_t zero_point) {
  add8<4>(img, values, zero_point);
}

const col2im_add8_fn col2im_add8_by_stride[3] = {&col2im_add8_s2, &col2im_add8_s3, &col2im_add8_s4};
