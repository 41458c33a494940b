// normface_lib.cpp: the normface library ("kaz_normface_1.0.5"): the 64 x 64 crop of a square
// twice the face box, its turn by orientation code, the per-face results and the engine's
// buffers, the samplers and the 20-bit YUV conversions. The network itself sits behind the
// kazNormFaceNet* seam.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "base/simd.h"
#include "faceoutline/crops.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/normface.h"

namespace {

void* Zeroed(int32_t bytes) {
  void* p = iacMalloc(bytes);
  if (p != nullptr) memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

inline uint8_t Clamp20(int32_t v) {
  if (v < 0) return 0;
  if (v > 268435455) return 255;
  return static_cast<uint8_t>(v >> 20);
}

}  // namespace

double kazfoSampleBilinear(const uint8_t* plane, int64_t pitch, int32_t width, int32_t height,
                      int32_t step, int32_t offset, float x, float y) {
  if (!(x >= 0.0f && y >= 0.0f)) return 0.0;
  const float fx0 = floorf(x), fy0 = floorf(y);
  if (fx0 > static_cast<float>(width - 1) || fy0 > static_cast<float>(height - 1)) return 0.0;
  const int32_t x0 = static_cast<int32_t>(fx0), y0 = static_cast<int32_t>(fy0);
  const double fx = static_cast<double>(x) - x0, fy = static_cast<double>(y) - y0;
  auto p = [&](int32_t a, int32_t b) -> double {
    return plane[offset + b * pitch + static_cast<int64_t>(a) * step];
  };
  const bool lastCol = x0 == width - 1, lastRow = y0 == height - 1;
  if (lastCol && lastRow) return p(x0, y0);
  if (lastCol) return (1 - fy) * p(x0, y0) + fy * p(x0, y0 + 1);
  if (lastRow) return (1 - fx) * p(x0, y0) + fx * p(x0 + 1, y0);
  return (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x0 + 1, y0)) +
         fy * ((1 - fx) * p(x0, y0 + 1) + fx * p(x0 + 1, y0 + 1));
}

namespace {

bool IsCropFormat(int32_t f) {
  return f == KAZ_FMT_BGR24 || f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12;
}

// Sizes shared by the 20-bit converters: the common area of source and destination, in whole
// 2 x 2 blocks. False for missing planes or rows that do not hold their pixels (chroma rows of
// chromaRow bytes per two pixels).
bool BlockArea(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, int32_t chromaRow, int32_t* w,
               int32_t* h) {
  if (src == nullptr || dst == nullptr || src->data[0] == nullptr || dst->data[0] == nullptr ||
      src->data[1] == nullptr || (chromaRow == 1 && src->data[2] == nullptr))
    return false;
  *w = std::min(src->width, dst->width) & ~1;
  *h = std::min(src->height, dst->height) & ~1;
  if (*w < 1 || *h < 1) return false;
  const int64_t cw = static_cast<int64_t>(*w) / 2 * chromaRow;
  return src->stride[0] >= *w && src->stride[1] >= cw && (chromaRow == 2 || src->stride[2] >= cw) &&
         dst->stride[0] >= 3 * static_cast<int64_t>(*w);
}

// One 2 x 2 block loop over an interleaved chroma plane; vFirst says which byte of a pair is V.
int32_t SemiPlanarToBgr20(const KAZ_IMAGE* src, KAZ_IMAGE* dst, bool vFirst) {
  int32_t w, h;
  if (!BlockArea(src, dst, 2, &w, &h)) return 0;
  for (int32_t i = 0; i < h; i += 2) {
    const uint8_t* c = src->data[1] + static_cast<int64_t>(i / 2) * src->stride[1];
    for (int32_t j = 0; j < w; j += 2) {
      const int32_t v = vFirst ? c[j] : c[j + 1];
      const int32_t u = vFirst ? c[j + 1] : c[j];
      for (int32_t r = 0; r < 2; ++r) {
        const uint8_t* y = src->data[0] + static_cast<int64_t>(i + r) * src->stride[0];
        uint8_t* d = dst->data[0] + static_cast<int64_t>(i + r) * dst->stride[0];
        kazYuvToBgr20(y[j], u, v, d + 3 * j);
        kazYuvToBgr20(y[j + 1], u, v, d + 3 * (j + 1));
      }
    }
  }
  return 0;
}

}  // namespace

void kazYuvToBgr20(int32_t y, int32_t u, int32_t v, uint8_t* bgr) {
  const int32_t yy = std::max(y - 16, 0) * 1220543;
  u -= 128;
  v -= 128;
  bgr[0] = Clamp20(yy + 2116026 * u + 524288);
  bgr[1] = Clamp20(yy - 852492 * v - 409993 * u + 524288);
  bgr[2] = Clamp20(yy + 1673527 * v + 524288);
}

double sample_plane(const uint8_t* plane, int32_t rowLength, int32_t height, int32_t step,
                    int32_t offset, float x, float y) {
  if (plane == nullptr) return 0.0;
  return kazfoSampleBilinear(plane, static_cast<int64_t>(rowLength) * step, rowLength, height, step,
                        offset, x, y);
}

double sample_uv(const uint8_t* plane, int32_t rowLength, int32_t lumaHeight, int32_t byte,
                 float x, float y) {
  if (plane == nullptr || !(x >= 0.0f && y >= 0.0f)) return 128.0;
  const float fx0 = floorf(x), fy0 = floorf(y);
  const int32_t rows = lumaHeight / 2;
  if (fx0 > static_cast<float>(rowLength - 1) || fy0 > static_cast<float>(lumaHeight - 1) ||
      rows < 1)
    return 128.0;
  const int32_t x0 = static_cast<int32_t>(fx0), y0 = static_cast<int32_t>(fy0);
  const double h = (static_cast<double>(x) - x0) / 2, fy = static_cast<double>(y) - y0;
  const int32_t p = 2 * (x0 / 2) + byte;
  const int32_t r0 = std::min(y0 / 2, rows - 1);
  // The last pair of a row and the last chroma row stand for their own neighbours.
  const int32_t q = p + 2 < rowLength ? p + 2 : p;
  const int32_t r1 = r0 + 1 < rows ? r0 + 1 : r0;
  if (p >= rowLength) return 128.0;
  auto c = [&](int32_t r, int32_t k) -> double {
    return plane[static_cast<int64_t>(r) * rowLength + k];
  };
  return (1 - fy) * ((1 - h) * c(r0, p) + h * c(r0, q)) + fy * ((1 - h) * c(r1, p) + h * c(r1, q));
}

int32_t nv12_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return SemiPlanarToBgr20(src, dst, false);
}

int32_t nv21_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return SemiPlanarToBgr20(src, dst, true);
}

int32_t yv12_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  int32_t w, h;
  if (!BlockArea(src, dst, 1, &w, &h)) return 0;
  for (int32_t i = 0; i < h; i += 2) {
    const uint8_t* vRow = src->data[1] + static_cast<int64_t>(i / 2) * src->stride[1];
    const uint8_t* uRow = src->data[2] + static_cast<int64_t>(i / 2) * src->stride[2];
    for (int32_t j = 0; j < w; j += 2) {
      for (int32_t r = 0; r < 2; ++r) {
        const uint8_t* y = src->data[0] + static_cast<int64_t>(i + r) * src->stride[0];
        uint8_t* d = dst->data[0] + static_cast<int64_t>(i + r) * dst->stride[0];
        kazYuvToBgr20(y[j], uRow[j / 2], vRow[j / 2], d + 3 * j);
        kazYuvToBgr20(y[j + 1], uRow[j / 2], vRow[j / 2], d + 3 * (j + 1));
      }
    }
  }
  return 0;
}

// 16 pixels of a row pair per step: the 20-bit arithmetic in 32-bit lanes, the rest one pair at a
// time through the scalar form.
int32_t nv21_to_bgr_neon(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  int32_t w, h;
  if (!BlockArea(src, dst, 2, &w, &h)) return 0;
  const int32x4_t k16 = vdupq_n_s32(16), k128 = vdupq_n_s32(128), kZero = vdupq_n_s32(0);
  const int32x4_t kRound = vdupq_n_s32(524288), kMax = vdupq_n_s32(268435455);
  // v > 268435455 gives 255, negative gives 0: clamp to [0, 2^28 - 1] before the shift.
  auto channel = [&](int32x4_t v) {
    return vshrq_n_s32(vminq_s32(vmaxq_s32(v, kZero), kMax), 20);
  };
  for (int32_t i = 0; i < h; i += 2) {
    const uint8_t* c = src->data[1] + static_cast<int64_t>(i / 2) * src->stride[1];
    int32_t j = 0;
    for (; j + 16 <= w; j += 16) {
      const uint8x8x2_t vu = vld2_u8(c + j);  // 8 pairs: V then U
      const int16x8_t v16 = vreinterpretq_s16_u16(vmovl_u8(vu.val[0]));
      const int16x8_t u16 = vreinterpretq_s16_u16(vmovl_u8(vu.val[1]));
      int32x4_t vv[2] = {vsubq_s32(vmovl_s16(vget_low_s16(v16)), k128),
                         vsubq_s32(vmovl_s16(vget_high_s16(v16)), k128)};
      int32x4_t uu[2] = {vsubq_s32(vmovl_s16(vget_low_s16(u16)), k128),
                         vsubq_s32(vmovl_s16(vget_high_s16(u16)), k128)};
      for (int32_t r = 0; r < 2; ++r) {
        const uint8_t* yRow = src->data[0] + static_cast<int64_t>(i + r) * src->stride[0] + j;
        uint8_t* d = dst->data[0] + static_cast<int64_t>(i + r) * dst->stride[0] + 3 * j;
        const uint8x8x2_t yy = vld2_u8(yRow);  // even and odd pixels of 8 blocks
        uint8x8_t out[2][3];
        for (int32_t e = 0; e < 2; ++e) {
          const int16x8_t y16 = vreinterpretq_s16_u16(vmovl_u8(yy.val[e]));
          uint16x4_t bgr[3][2];
          for (int32_t half = 0; half < 2; ++half) {
            int32x4_t y32 = half ? vmovl_s16(vget_high_s16(y16)) : vmovl_s16(vget_low_s16(y16));
            y32 = vmulq_n_s32(vmaxq_s32(vsubq_s32(y32, k16), kZero), 1220543);
            const int32x4_t b = vaddq_s32(vaddq_s32(y32, vmulq_n_s32(uu[half], 2116026)), kRound);
            const int32x4_t g = vaddq_s32(vsubq_s32(vsubq_s32(y32, vmulq_n_s32(vv[half], 852492)),
                                                    vmulq_n_s32(uu[half], 409993)),
                                          kRound);
            const int32x4_t rr = vaddq_s32(vaddq_s32(y32, vmulq_n_s32(vv[half], 1673527)), kRound);
            bgr[0][half] = vmovn_u32(vreinterpretq_u32_s32(channel(b)));
            bgr[1][half] = vmovn_u32(vreinterpretq_u32_s32(channel(g)));
            bgr[2][half] = vmovn_u32(vreinterpretq_u32_s32(channel(rr)));
          }
          for (int32_t k = 0; k < 3; ++k) out[e][k] = vmovn_u16(vcombine_u16(bgr[k][0], bgr[k][1]));
        }
        // Interleave even and odd pixels back into one row of 16 BGR pixels.
        uint8x8x3_t lo, hi;
        for (int32_t k = 0; k < 3; ++k) {
          const uint8x8x2_t z = vzip_u8(out[0][k], out[1][k]);
          lo.val[k] = z.val[0];
          hi.val[k] = z.val[1];
        }
        vst3_u8(d, lo);
        vst3_u8(d + 24, hi);
      }
    }
    for (; j < w; j += 2) {
      for (int32_t r = 0; r < 2; ++r) {
        const uint8_t* y = src->data[0] + static_cast<int64_t>(i + r) * src->stride[0];
        uint8_t* d = dst->data[0] + static_cast<int64_t>(i + r) * dst->stride[0];
        kazYuvToBgr20(y[j], c[j + 1], c[j], d + 3 * j);
        kazYuvToBgr20(y[j + 1], c[j + 1], c[j], d + 3 * (j + 1));
      }
    }
  }
  return 0;
}

int32_t mirror_image_rows(uint8_t* dst, const uint8_t* src, int32_t n, int32_t channels,
                          int32_t* index) {
  if (dst == nullptr || src == nullptr || index == nullptr || n < 1 || channels < 1) return 3;
  const int32_t row = n * channels;
  for (int32_t p = 0; p < n; ++p)
    for (int32_t c = 0; c < channels; ++c) index[p * channels + c] = (n - 1 - p) * channels + c;
  for (int32_t r = 0; r < n; ++r) {
    uint8_t* d = dst + static_cast<int64_t>(r) * row;
    if (d != src + static_cast<int64_t>(r) * row) memcpy(d, src + static_cast<int64_t>(r) * row, row);
    for (int32_t e = 0; e < row / 2; ++e) std::swap(d[e], d[index[e]]);
  }
  return 0;
}

int32_t flip_image_rows(uint8_t* dst, const uint8_t* src, int32_t rows, int32_t width,
                        int32_t channels) {
  if (dst == nullptr || src == nullptr || rows < 1 || width < 1 || channels < 1) return 3;
  const int64_t bytes = static_cast<int64_t>(width) * channels;
  for (int32_t k = 0; k < (rows + 1) / 2; ++k) {
    uint8_t* a = dst + k * bytes;
    uint8_t* b = dst + (rows - 1 - k) * bytes;
    const uint8_t* sa = src + k * bytes;
    const uint8_t* sb = src + (rows - 1 - k) * bytes;
    if (dst == src) {
      for (int64_t e = 0; e < bytes && a != b; ++e) std::swap(a[e], b[e]);
    } else {
      memcpy(a, sb, bytes);
      memcpy(b, sa, bytes);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The crop.

int32_t normface_crop(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t* box, float ratio) {
  if (dst == nullptr || src == nullptr || box == nullptr || dst->data[0] == nullptr ||
      src->data[0] == nullptr || dst->width < 1 || dst->height < 1 ||
      dst->stride[0] < 3 * static_cast<int64_t>(dst->width))
    return 3;
  const float rw = ratio * static_cast<float>(w);
  const float sq[4] = {static_cast<float>(x) - rw, static_cast<float>(y) - rw,
                       static_cast<float>(w) + 2 * rw, static_cast<float>(h) + 2 * rw};
  // A square that int32 cannot hold (or not a number) is refused before anything is written.
  for (float v : sq)
    if (!(fabsf(v) < 1073741824.0f)) return 3;
  const int32_t left0 = static_cast<int32_t>(sq[0]);
  const int32_t top0 = static_cast<int32_t>(sq[1]);
  const int32_t width0 = static_cast<int32_t>(sq[2]);
  const int32_t height0 = static_cast<int32_t>(sq[3]);
  box[0] = left0;
  box[1] = top0;
  box[2] = width0;
  box[3] = height0;

  const int32_t D = dst->width, DH = dst->height;
  for (int32_t r = 0; r < DH; ++r)
    memset(dst->data[0] + static_cast<int64_t>(r) * dst->stride[0], 0, static_cast<size_t>(3) * D);
  if (width0 < 1 || height0 < 1) return 3;  // an empty square covers nothing

  const float s = static_cast<float>(D) / static_cast<float>(width0);
  // Truncation into -1..limit: positions beyond the crop on either side sample nothing alike.
  auto index = [](float v, int32_t limit) {
    return v >= static_cast<float>(limit) ? limit : (v <= -1.0f ? -1 : static_cast<int32_t>(v));
  };
  const int64_t sw = src->width, sh = src->height;
  const int32_t c0 = index(s * static_cast<float>(std::max(-left0, 0)), D);
  const int32_t c1 = index(s * static_cast<float>(std::min<int64_t>(width0, sw - left0)) + 0.5f, D);
  const int32_t r0 = index(s * static_cast<float>(std::max(-top0, 0)), DH);
  const int32_t r1 =
      index(s * static_cast<float>(std::min<int64_t>(height0, sh - top0)) + 0.5f, DH);

  const int32_t format = src->format;
  if (!IsCropFormat(format)) return 3;
  // Every row of every plane must hold its pixels.
  const bool yv12 = format == KAZ_FMT_YV12;
  const int64_t lumaRow = format == KAZ_FMT_BGR24 ? 3 * sw : sw;
  if (src->stride[0] < lumaRow) return 3;
  if (format != KAZ_FMT_BGR24 &&
      (src->data[1] == nullptr || src->stride[1] < (yv12 ? sw / 2 : sw) ||
       (yv12 && (src->data[2] == nullptr || src->stride[2] < sw / 2))))
    return 3;

  const int64_t stepX = static_cast<int64_t>(width0) * 65536 / D;
  const int64_t stepY = static_cast<int64_t>(height0) * 65536 / DH;
  const int64_t baseX = static_cast<int64_t>(std::max(left0, 0)) * 65536 + 32768;
  const int64_t baseY = static_cast<int64_t>(std::max(top0, 0)) * 65536 + 32768;
  auto srcCol = [&](int32_t j) { return (baseX + (j - c0) * stepX) >> 16; };
  auto srcRow = [&](int32_t i) { return (baseY + (i - r0) * stepY) >> 16; };

  // The last covered row and column keep the cleared value on purpose: the crop's bytes follow it.
  if (format == KAZ_FMT_BGR24) {
    for (int32_t i = r0; i < r1 - 1; ++i) {
      const int64_t sy = srcRow(i);
      uint8_t* d = dst->data[0] + static_cast<int64_t>(i) * dst->stride[0];
      for (int32_t j = c0; j < c1 - 1; ++j) {
        const int64_t sx = srcCol(j);
        if (sx < 1 || sx > sw - 2 || sy < 1 || sy > sh - 2) continue;  // black
        for (int32_t k = 0; k < 3; ++k) {
          int32_t sum = 0;
          for (int32_t dy = -1; dy <= 1; ++dy) {
            const uint8_t* row = src->data[0] + static_cast<int64_t>(sy + dy) * src->stride[0];
            for (int32_t dx = -1; dx <= 1; ++dx) sum += row[3 * (sx + dx) + k];
          }
          d[3 * j + k] = static_cast<uint8_t>(sum / 9);
        }
      }
    }
    return 0;
  }

  KAZ_IMAGE tmp = kazImageCreate(D, DH, format);
  if (tmp.data[0] == nullptr) {
    kazImageFree(&tmp);
    return 5;
  }
  memset(tmp.data[0], 0, static_cast<size_t>(tmp.stride[0]) * DH);
  if (yv12) {
    memset(tmp.data[1], 0, static_cast<size_t>(tmp.stride[1]) * (DH / 2));
    memset(tmp.data[2], 0, static_cast<size_t>(tmp.stride[2]) * (DH / 2));
  } else {
    memset(tmp.data[1], 0, static_cast<size_t>(tmp.stride[1]) * (DH / 2));
  }
  for (int32_t i = r0; i < r1 - 1; ++i) {
    const int64_t sy = srcRow(i);
    uint8_t* ty = tmp.data[0] + static_cast<int64_t>(i) * tmp.stride[0];
    for (int32_t j = c0; j < c1 - 1; ++j) {
      const int64_t sx = srcCol(j);
      const bool inside = sx <= sw - 2 && sy <= sh - 2;
      ty[j] = inside ? static_cast<uint8_t>(sample_plane(src->data[0], src->stride[0], sh, 1, 0,
                                                         static_cast<float>(sx),
                                                         static_cast<float>(sy)))
                     : 0;
      if ((i & 1) != 0 || (j & 1) != 0) continue;
      if (yv12) {
        const int64_t at = static_cast<int64_t>(i / 2) * tmp.stride[1] + j / 2;
        const int64_t atU = static_cast<int64_t>(i / 2) * tmp.stride[2] + j / 2;
        tmp.data[1][at] =
            inside ? src->data[1][static_cast<int64_t>(sy / 2) * src->stride[1] + sx / 2] : 128;
        tmp.data[2][atU] =
            inside ? src->data[2][static_cast<int64_t>(sy / 2) * src->stride[2] + sx / 2] : 128;
      } else {
        // The source pair is read at the chroma plane's own stride.
        uint8_t* tc = tmp.data[1] + static_cast<int64_t>(i / 2) * tmp.stride[1] + 2 * (j / 2);
        for (int32_t k = 0; k < 2; ++k)
          tc[k] = inside ? static_cast<uint8_t>(sample_uv(src->data[1], src->stride[1], sh, k,
                                                          static_cast<float>(sx),
                                                          static_cast<float>(sy)))
                         : 128;
      }
    }
  }
  int32_t conv = 0;
  if (format == KAZ_FMT_NV12)
    nv12_to_bgr(&tmp, dst);
  else if (format == KAZ_FMT_NV21)
    conv = ConvertNV21ToBGR13(&tmp, dst);
  else
    yv12_to_bgr(&tmp, dst);
  const int32_t released = kazImageFree(&tmp);
  if (released != 0) return released;
  if (format == KAZ_FMT_NV21 && conv != 0) return 2;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Engine.

KAZ_VERSION kazNormFaceVersion() {
  KAZ_VERSION v;
  v.major = 1;
  v.minor = 0;
  v.revision = 5;
  v.reserved = 0;
  v.version = "kaz_normface_1.0.5";
  v.buildDate = "Jun  1 2020";
  return v;
}

NormFaceEngine* kazNormFaceCreate() {
  auto* e = static_cast<NormFaceEngine*>(Zeroed(sizeof(NormFaceEngine)));
  if (e == nullptr) return nullptr;
  bool ok = kazNormFaceNetCreate(e) == 0;
  if (ok) {
    e->inputWidth = KAZ_NORMFACE_INPUT;
    e->inputHeight = KAZ_NORMFACE_INPUT;
    e->input = kazImageCreate(e->inputWidth, e->inputHeight, KAZ_FMT_BGR24);
    e->indexBuffer = static_cast<uint8_t*>(Zeroed(e->inputWidth * 12));
    e->results = static_cast<NormFaceResult*>(Zeroed(KAZ_NORMFACE_FACES * sizeof(NormFaceResult)));
    ok = e->input.data[0] != nullptr && e->indexBuffer != nullptr && e->results != nullptr;
    for (int32_t k = 0; ok && k < KAZ_NORMFACE_FACES; ++k) {
      e->results[k].theta = static_cast<float*>(Zeroed(6 * sizeof(float)));
      e->results[k].box = static_cast<int32_t*>(Zeroed(16 * sizeof(int32_t)));
      e->results[k].status = -1;
      ok = e->results[k].theta != nullptr && e->results[k].box != nullptr;
    }
  }
  if (!ok) {
    kazNormFaceDestroy(e);
    return nullptr;
  }
  return e;
}

int32_t kazNormFaceDestroy(NormFaceEngine* engine) {
  if (engine == nullptr) return 0;
  kazNormFaceNetDestroy(engine);
  const int32_t status = kazImageFree(&engine->input);
  iacFree(engine->indexBuffer);
  if (engine->results != nullptr) {
    for (int32_t k = 0; k < KAZ_NORMFACE_FACES; ++k) {
      iacFree(engine->results[k].theta);
      iacFree(engine->results[k].box);
    }
    iacFree(engine->results);
  }
  iacFree(engine);
  return status;
}

namespace {

int32_t normface_face(NormFaceEngine* e, const KAZ_IMAGE* src, const NormFaceBoxList* list,
                    int32_t k) {
  const int32_t* b = list->boxes + 4 * k;
  const int32_t side = std::max(b[2], b[3]);
  NormFaceResult& res = e->results[k];
  if (normface_crop(&e->input, src, b[0], b[1], side, side, res.box, 0.5f) != 0) return 5;
  const int32_t code = list->orientations[k];
  // Codes 2, 3 and 4 turn the crop; any other code leaves it as cut (the turn would write nothing
  // and the crop would take the uninitialised pixels of the temporary).
  if (code >= 2 && code <= 4) {
    KAZ_IMAGE turned = kazImageCreate(e->inputWidth, e->inputHeight, KAZ_FMT_BGR24);
    if (turned.data[0] == nullptr) return 5;
    const int32_t rotated = kazfoRotateImageByCode(&turned, &e->input, code);
    if (rotated == 0)
      memcpy(e->input.data[0], turned.data[0],
             static_cast<size_t>(e->input.height) * e->input.stride[0]);
    if (kazImageFree(&turned) != 0 || rotated != 0) return 5;
  }
  float theta[6];
  if (kazNormFaceNetRun(e, e->input.data[0], e->inputWidth, e->inputHeight,
                                  e->input.stride[0], theta) != 0)
    return 5;
  memcpy(res.theta, theta, sizeof theta);
  return 0;
}

}  // namespace

int32_t kazNormFaceProcess(NormFaceEngine* engine, int32_t unused, const KAZ_IMAGE* src,
                           const NormFaceBoxList* boxes, NormFaceResult* out[KAZ_NORMFACE_FACES]) {
  if (engine == nullptr || boxes == nullptr || src == nullptr || out == nullptr ||
      engine->results == nullptr || boxes->count < 1 || boxes->boxes == nullptr ||
      boxes->orientations == nullptr || src->data[0] == nullptr || src->width < 1 ||
      src->height < 1)
    return 2;
  const int32_t n = std::min(boxes->count, static_cast<int32_t>(KAZ_NORMFACE_FACES));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t* b = boxes->boxes + 4 * k;
    if (b[0] < 0 || b[1] < 0 || b[2] >= src->width || b[3] >= src->height) return 2;
  }
  for (int32_t k = 0; k < KAZ_NORMFACE_FACES; ++k) {
    memset(engine->results[k].theta, 0, 6 * sizeof(float));
    engine->results[k].status = -1;
  }
  int32_t failed = 0;
  for (int32_t k = 0; k < n; ++k) {
    engine->results[k].status = normface_face(engine, src, boxes, k) == 0 ? 0 : 5;
    failed += engine->results[k].status == 5;
  }
  for (int32_t k = 0; k < KAZ_NORMFACE_FACES; ++k) out[k] = &engine->results[k];
  return failed == n ? 5 : 0;
}
