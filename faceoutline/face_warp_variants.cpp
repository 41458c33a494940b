// face_warp_variants.cpp: the face crops that the capture path leaves unused: warps through a
// similarity fitted to point pairs (vector, pixel-by-pixel and grey forms), the pixel-by-pixel
// twin of the normalised crop, the square and rectangular grey crops with 3 x 3 means, the band
// eraser of 16-bit planes and the chroma sampler they use.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/kaz_image.h"
#include "faceoutline/crops.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/face_warp_rows.h"
#include "faceoutline/face_variants.h"
#include "faceoutline/normface.h"

namespace {

bool PlaneOk(const OutlinePlane* p) {
  return p != nullptr && p->data != nullptr && p->width >= 1 && p->height >= 1;
}

bool ImageOk(const KAZ_IMAGE* img, int32_t bpp) {
  return img != nullptr && img->data[0] != nullptr && img->width >= 1 && img->height >= 1 &&
         int64_t(img->stride[0]) >= int64_t(img->width) * bpp;
}

bool IsNv(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21; }

int32_t Reflect101(int32_t p, int32_t n) {
  int32_t out;
  kazfoBorderIndex(p, n, KAZFO_BORDER_REFLECT101, &out);
  return out;
}

// The inverse of a fitted similarity: crop pixel (j, i) to its source position, in double.
struct SimilarityMap {
  double a, b, tx, ty, d;
  explicit SimilarityMap(const float t[4])
      : a(t[0]), b(t[1]), tx(t[2]), ty(t[3]), d(double(t[0]) * t[0] + double(t[1]) * t[1]) {}
  void At(int32_t i, int32_t j, double* X, double* Y) const {
    *X = (a * (j - tx) + b * (i - ty)) / d;
    *Y = (a * (i - ty) - b * (j - tx)) / d;
  }
};

void SimilarityRow(const void* ctx, int32_t i, int32_t j0, int32_t n, float* xs, float* ys) {
  const auto* m = static_cast<const SimilarityMap*>(ctx);
  for (int32_t k = 0; k < n; ++k) {
    double X, Y;
    m->At(i, j0 + k, &X, &Y);
    xs[k] = float(X);
    ys[k] = float(Y);
  }
}

// Fits T with crop ~ T(source) and writes it; false (status 3) for a degenerate fit.
bool FitOrRefuse(const float* srcPts, const float* cropPts, int32_t n, float t[4]) {
  if (t == nullptr) return false;
  kazfoFitSimilarity(cropPts, srcPts, n, t);
  return double(t[0]) * t[0] + double(t[1]) * t[1] > 1e-6;
}

// Bilinear value of channel k of an interleaved source at (X, Y): the four neighbours inside the
// image, else columns x0 and trunc(X + 1) and rows y0 and trunc(Y + 1) reflected (code 4).
double BlendReflected(const KAZ_IMAGE* src, int32_t step, int32_t k, double X, double Y) {
  const int32_t w = src->width, h = src->height;
  const double x0 = trunc(X), y0 = trunc(Y), fx = X - x0, fy = Y - y0;
  int32_t c0 = int32_t(x0), c1 = c0 + 1, r0 = int32_t(y0), r1 = r0 + 1;
  if (!(X >= 0 && X < w - 1 && Y >= 0 && Y < h - 1)) {
    c0 = Reflect101(int32_t(x0), w);
    c1 = Reflect101(int32_t(trunc(X + 1)), w);
    r0 = Reflect101(int32_t(y0), h);
    r1 = Reflect101(int32_t(trunc(Y + 1)), h);
  }
  const uint8_t* p = src->data[0];
  const int64_t s = src->stride[0];
  auto v = [&](int32_t r, int32_t c) { return double(p[r * s + int64_t(c) * step + k]); };
  return (1 - fy) * ((1 - fx) * v(r0, c0) + fx * v(r0, c1)) +
         fy * ((1 - fx) * v(r1, c0) + fx * v(r1, c1));
}

// The BGR24 similarity crop: every pixel a blend, borders reflected, never black.
void WarpBgrBySimilarity(const KAZ_IMAGE* src, const SimilarityMap& m, KAZ_IMAGE* dst) {
  for (int32_t i = 0; i < dst->height; ++i) {
    uint8_t* d = dst->data[0] + int64_t(i) * dst->stride[0];
    for (int32_t j = 0; j < dst->width; ++j) {
      double X, Y;
      m.At(i, j, &X, &Y);
      for (int32_t k = 0; k < 3; ++k) d[3 * j + k] = uint8_t(BlendReflected(src, 3, k, X, Y));
    }
  }
}

// The NV12 / NV21 source resampled pixel by pixel into a temporary of its format, then converted
// with the 20-bit conversion; the temporary's release status.
int32_t WarpNvScalar(const KAZ_IMAGE* src, KazfoRowPositions pos, const void* ctx, KAZ_IMAGE* dst) {
  const int32_t W = dst->width, H = dst->height;
  if ((W & 1) != 0 || (H & 1) != 0 || src->data[1] == nullptr || src->width < 2 ||
      src->height < 2)
    return 3;
  KAZ_IMAGE tmp = kazImageCreate(W, H, src->format);
  if (tmp.data[0] == nullptr) return 5;
  const float maxX = float(src->width - 2), maxY = float(src->height - 2);
  std::vector<float> xs(static_cast<size_t>(W)), ys(static_cast<size_t>(W));
  for (int32_t i = 0; i < H; ++i) {
    pos(ctx, i, 0, W, xs.data(), ys.data());
    uint8_t* ty = tmp.data[0] + int64_t(i) * tmp.stride[0];
    uint8_t* tc = tmp.data[1] + int64_t(i / 2) * tmp.stride[1];
    for (int32_t j = 0; j < W; ++j) {
      const float X = xs[size_t(j)], Y = ys[size_t(j)];
      uint8_t* pair = tc + (j & ~1);
      if (X >= 0.0f && Y >= 0.0f && X <= maxX && Y <= maxY) {
        ty[j] = uint8_t(sample_plane(src->data[0], src->stride[0], src->height, 1, 0, X, Y));
        // On even rows each pixel writes its pair, so the odd column's value is the one that stays.
        if ((i & 1) == 0)
          for (int32_t k = 0; k < 2; ++k)
            pair[k] = uint8_t(SampleBilinearChroma(src->data[1], src->stride[1], src->height, k, X, Y));
      } else {
        ty[j] = 0;
        pair[0] = pair[1] = 128;
      }
    }
  }
  if (src->format == KAZ_FMT_NV12)
    nv12_to_bgr(&tmp, dst);
  else
    nv21_to_bgr(&tmp, dst);
  return kazImageFree(&tmp);
}

// Shared checks and format dispatch of the two colour similarity warps.
int32_t WarpColourBySimilarity(KAZ_IMAGE* dst, const KAZ_IMAGE* src, const float* srcPts,
                               const float* cropPts, int32_t n, float t[4], bool vector) {
  if (srcPts == nullptr || cropPts == nullptr || !FitOrRefuse(srcPts, cropPts, n, t)) return 3;
  if (src == nullptr || dst == nullptr || dst->data[0] == nullptr) return 3;
  const int32_t f = src->format;
  if (f != KAZ_FMT_BGR24 && !IsNv(f) && f != KAZ_FMT_YV12) return 3;
  if (IsNv(f) && ((dst->width & 1) != 0 || (dst->height & 1) != 0)) return 3;
  if (!ImageOk(src, f == KAZ_FMT_BGR24 ? 3 : 1) || dst->width < 1 || dst->height < 1 ||
      int64_t(dst->stride[0]) < 3 * int64_t(dst->width))
    return 3;
  const SimilarityMap m(t);
  if (f == KAZ_FMT_BGR24) {
    WarpBgrBySimilarity(src, m, dst);
    return 0;
  }
  if (f == KAZ_FMT_YV12) return kazfoWarpYv12(src, SimilarityRow, &m, dst);
  return vector ? kazfoWarpNv(src, SimilarityRow, &m, dst) : WarpNvScalar(src, SimilarityRow, &m, dst);
}

}  // namespace

int32_t WarpFaceBySimilarity(KAZ_IMAGE* dst, const KAZ_IMAGE* src, const float* srcPts,
                             const float* cropPts, int32_t n, float t[4]) {
  return WarpColourBySimilarity(dst, src, srcPts, cropPts, n, t, true);
}

int32_t WarpFaceBySimilarityScalar(KAZ_IMAGE* dst, const KAZ_IMAGE* src, const float* srcPts,
                                   const float* cropPts, int32_t n, float t[4]) {
  return WarpColourBySimilarity(dst, src, srcPts, cropPts, n, t, false);
}

int32_t WarpFaceBySimilarityGray(OutlinePlane* dst, const KAZ_IMAGE* src, const float* srcPts,
                                 const float* cropPts, int32_t n, float t[4]) {
  if (srcPts == nullptr || cropPts == nullptr || !FitOrRefuse(srcPts, cropPts, n, t)) return 3;
  if (src == nullptr || !PlaneOk(dst)) return 3;
  const int32_t f = src->format;
  const bool luma = f == KAZ_FMT_I420 || f == KAZ_FMT_GRAY || IsNv(f) || f == KAZ_FMT_YV12;
  if (f != KAZ_FMT_BGR24 && !luma) return 3;
  if (!ImageOk(src, luma ? 1 : 3)) return 3;
  const SimilarityMap m(t);
  for (int32_t i = 0; i < dst->height; ++i)
    for (int32_t j = 0; j < dst->width; ++j) {
      double X, Y;
      m.At(i, j, &X, &Y);
      double v;
      if (luma) {
        v = BlendReflected(src, 1, 0, X, Y);
      } else {
        v = 0.114 * BlendReflected(src, 3, 0, X, Y) + 0.587 * BlendReflected(src, 3, 1, X, Y) +
            0.299 * BlendReflected(src, 3, 2, X, Y);
      }
      dst->u8()[size_t(i) * dst->width + j] = uint8_t(v);
    }
  return 0;
}

namespace {

// The position of crop pixel (j, i) under theta, the orientation and the normface square, each
// pixel on its own (single precision, as the vector warp's first pixel).
struct NormFacePixels {
  float t[6], c, s, left, top, width, height;
  int32_t W, H;
  void At(int32_t i, int32_t j, float* X, float* Y) const {
    const float u = 2.0f * float(j) / float(W) - 1.0f, v = 2.0f * float(i) / float(H) - 1.0f;
    const float a = 32.0f * (t[3] * v + t[4] * u + t[5]);
    const float b = 32.0f * (t[0] * v + t[1] * u + t[2]);
    *X = left + (32.0f + a * c + b * s) * width / 64.0f;
    *Y = top + (32.0f - a * s + b * c) * height / 64.0f;
  }
};

void NormFaceRow(const void* ctx, int32_t i, int32_t j0, int32_t n, float* xs, float* ys) {
  const auto* m = static_cast<const NormFacePixels*>(ctx);
  for (int32_t k = 0; k < n; ++k) m->At(i, j0 + k, xs + k, ys + k);
}

}  // namespace

int32_t WarpNormFaceScalar(const KAZ_IMAGE* src, const float theta[6], const int32_t box[4],
                           int32_t code, KAZ_IMAGE* dst) {
  if (src == nullptr || theta == nullptr || box == nullptr || dst == nullptr) return 3;
  // The BGR24 and YV12 paths are those of the normalised crop itself.
  if (!IsNv(src->format)) return get_normface_bili(src, theta, box, code, dst);
  if (dst->width < 1 || dst->height < 1) return 0;
  if (!ImageOk(src, 1) || dst->data[0] == nullptr || int64_t(dst->stride[0]) < 3 * int64_t(dst->width))
    return 3;
  NormFacePixels m;
  memcpy(m.t, theta, sizeof m.t);
  const float angle = code == 2 ? 1.5707964f : code == 3 ? 4.712389f : code == 4 ? 3.1415927f : 0.0f;
  m.c = cosf(angle);
  m.s = sinf(angle);
  m.left = float(box[0]), m.top = float(box[1]), m.width = float(box[2]), m.height = float(box[3]);
  m.W = dst->width, m.H = dst->height;
  return WarpNvScalar(src, NormFaceRow, &m, dst);
}

int32_t CropFaceSquareGray(OutlinePlane* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                           int32_t h, float* points, int32_t box[4], float* scale, int32_t flag) {
  const int32_t origin[2] = {x, y}, size[2] = {w, h};
  // The square eyebrow crop is this crop; only its refusal of a luma source it cannot sample
  // differs (here the crop simply stays clear).
  const int32_t st = kazfoCropEyebrowSquare(dst, src, origin, size, points, box, scale, flag);
  return st == 2 ? 0 : st;
}

int32_t CropPartSquareGray(OutlinePlane* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                           int32_t h, int32_t mode, int32_t box[4], float* scale, int32_t noOffset,
                           int32_t code, float f) {
  const int32_t origin[2] = {x, y}, size[2] = {w, h};
  return kazfoCropPartSquare(dst, src, origin, size, mode, box, scale, noOffset, code, f);
}

int32_t CropRegionGray(OutlinePlane* dst, const OutlinePlane* src, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t unused, int32_t box[4], float* scale) {
  const int32_t origin[2] = {x, y}, size[2] = {w, h};
  const int32_t st = kazfoCropRegion(dst, src, origin, size, unused, box, scale);
  return st == 3 ? 3 : 0;
}

int32_t ClearLineBand(OutlinePlane* plane, float x0, float y0, float x1, float y1) {
  if (!PlaneOk(plane)) return 0;
  int16_t* d = plane->s16();
  const int32_t W = plane->width, H = plane->height;
  const float dx = x1 - x0, dy = y1 - y0;
  if (fabsf(dy) > fabsf(dx)) {
    // Steep: one band of at most five elements per row, from two before the line's column,
    // never reaching the last column.
    const double slope = double(dx) / (double(dy) + 1e-6);
    int64_t pos = int64_t(llround((double(x0) - double(y0) * slope) * 65536.0));
    const int64_t step = int64_t(llround(slope * 65536.0));
    for (int32_t r = 0; r < H; ++r, pos += step) {
      const int64_t c = pos >> 16;
      if (c < 0 || c >= W) continue;
      const int64_t from = std::max<int64_t>(c - 2, 0), to = std::min<int64_t>(from + 5, W - 1);
      for (int64_t k = from; k < to; ++k) d[size_t(r) * W + size_t(k)] = 0;
    }
  } else {
    const double slope = double(dy) / (double(dx) + 1e-7);
    int64_t pos = int64_t(llround((double(y0) - double(x0) * slope) * 65536.0));
    const int64_t step = int64_t(llround(slope * 65536.0));
    for (int32_t c = 0; c < W; ++c, pos += step) {
      const int64_t r = pos >> 16;
      if (r < 0 || r >= H) continue;
      const int64_t from = std::max<int64_t>(r - 2, 0), to = std::min<int64_t>(from + 5, H - 1);
      for (int64_t k = from; k < to; ++k) d[size_t(k) * W + size_t(c)] = 0;
    }
  }
  return 0;
}

int32_t ClearQuadEdgeBands(OutlinePlane* plane, const float points[8]) {
  if (!PlaneOk(plane) || points == nullptr) return 1;
  for (int32_t e = 0; e < 4; ++e) {
    const int32_t a = e, b = (e + 1) % 4;
    ClearLineBand(plane, points[2 * a], points[2 * a + 1], points[2 * b], points[2 * b + 1]);
  }
  return 0;
}

double SampleBilinearChroma(const uint8_t* chroma, int32_t stride, int32_t lumaHeight, int32_t byte,
                            float x, float y) {
  return sample_uv(chroma, stride, lumaHeight, byte, x, y);
}

int32_t ConvertBGRToGrayScalar(OutlinePlane* gray, const KAZ_IMAGE* bgr) {
  if (gray == nullptr || bgr == nullptr || gray->data == nullptr || bgr->data[0] == nullptr)
    return 3;
  const int32_t w = bgr->width, h = bgr->height;
  if (w < 1 || h < 1) return 0;
  if (int64_t(w) * h > int64_t(gray->width) * gray->height) return 3;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* s = bgr->data[0] + int64_t(i) * bgr->stride[0];
    uint8_t* d = gray->u8() + int64_t(i) * w;
    for (int32_t j = 0; j < w; ++j)
      d[j] = uint8_t((117 * s[3 * j] + 601 * s[3 * j + 1] + 306 * s[3 * j + 2]) >> 10);
  }
  return 0;
}
