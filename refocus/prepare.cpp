// prepare.cpp: input preparation of the back-camera calls: padding to multiples of 16, compact
// copies on the pool, the crop back into the caller's image, the even-side RGBA copy and two
// small plane splits.
#include "refocus/prepare.h"

#include <string.h>

#include <algorithm>

#include "base/kaz_image.h"
#include "cpufilters/labeling.h"
#include "cpufilters/pool_batch.h"
#include "refocus/refocus_internal.h"
#include "refocus/work_memory.h"

namespace {

// Row bytes and rows of each plane of a format at w x h; planes = 0 for a format that the
// preparation does not lay out itself.
struct Layout {
  int planes = 0;
  int64_t rowBytes[3] = {0, 0, 0};
  int32_t rows[3] = {0, 0, 0};
};

Layout LayoutOf(int32_t format, int32_t w, int32_t h) {
  Layout l;
  switch (format) {
    case KAZ_FMT_GRAY:
      l.planes = 1;
      break;
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
      l.planes = 2;
      l.rowBytes[1] = w;
      l.rows[1] = h / 2;
      break;
    case KAZ_FMT_YV12:
      l.planes = 3;
      l.rowBytes[1] = l.rowBytes[2] = w / 2;
      l.rows[1] = l.rows[2] = h / 2;
      break;
    default:
      return l;
  }
  l.rowBytes[0] = w;
  l.rows[0] = h;
  return l;
}

bool Is420(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12; }

// Sides that the format can hold: at least 1, and even for the 4:2:0 formats.
bool SidesOk(int32_t format, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  return !Is420(format) || (w % 2 == 0 && h % 2 == 0);
}

bool PlanesOk(const KAZ_IMAGE& img, const Layout& l) {
  for (int p = 0; p < l.planes; ++p)
    if (img.data[p] == nullptr || img.stride[p] < l.rowBytes[p]) return false;
  return true;
}

bool Compact(const KAZ_IMAGE& img, const Layout& l) {
  for (int p = 0; p < l.planes; ++p)
    if (img.stride[p] != l.rowBytes[p]) return false;
  return true;
}

uint8_t* RowOf(const KAZ_IMAGE& img, int p, int32_t y) {
  return img.data[p] + static_cast<int64_t>(y) * img.stride[p];
}

// Destination rows [y0, y1) of every plane (chroma rows y0 / 2 .. y1 / 2; y0 and y1 even for
// the 4:2:0 formats): each from the source row at the same place, the last one below the source;
// the row's last byte (interleaved chroma: its last pair) over the right margin. Bands write
// disjoint rows and read only the source, so they may run at once.
void PadRows(const KAZ_IMAGE& src, const KAZ_IMAGE& dst, int32_t y0, int32_t y1) {
  const int32_t f = src.format, w = src.width, h = src.height, W = dst.width;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = RowOf(src, 0, std::min(y, h - 1));
    uint8_t* d = RowOf(dst, 0, y);
    memcpy(d, s, static_cast<size_t>(w));
    memset(d + w, s[w - 1], static_cast<size_t>(W - w));
  }
  if (f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21) {
    for (int32_t y = y0 / 2; y < y1 / 2; ++y) {
      const uint8_t* s = RowOf(src, 1, std::min(y, h / 2 - 1));
      uint8_t* d = RowOf(dst, 1, y);
      memcpy(d, s, static_cast<size_t>(w));
      for (int32_t x = w; x < W; x += 2) {
        d[x] = s[w - 2];
        d[x + 1] = s[w - 1];
      }
    }
  } else if (f == KAZ_FMT_YV12) {
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = y0 / 2; y < y1 / 2; ++y) {
        const uint8_t* s = RowOf(src, p, std::min(y, h / 2 - 1));
        uint8_t* d = RowOf(dst, p, y);
        memcpy(d, s, static_cast<size_t>(w / 2));
        memset(d + w / 2, s[w / 2 - 1], static_cast<size_t>(W / 2 - w / 2));
      }
  }
}

// The checks of PadImageToSize: 0 or 3.
int32_t CheckPad(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  if (src == nullptr || dst == nullptr) return kRefocusInvalid;
  const int32_t f = src->format;
  const int32_t w = src->width, h = src->height, W = dst->width, H = dst->height;
  const Layout ls = LayoutOf(f, w, h);
  if (ls.planes == 0 || !SidesOk(f, w, h) || w > W || h > H || !SidesOk(f, W, H))
    return kRefocusInvalid;
  const Layout ld = LayoutOf(f, W, H);
  if (!PlanesOk(*src, ls) || !PlanesOk(*dst, ld)) return kRefocusInvalid;
  return kRefocusOk;
}

// PadImageToSize in bands of even rows on pool (the calling thread without one).
int32_t PadImageOnPool(kazBaseVer_1_1_91_kazThreadPool* pool, const KAZ_IMAGE* src,
                       KAZ_IMAGE* dst) {
  const int32_t st = CheckPad(src, dst);
  if (st != kRefocusOk) return st;
  const int32_t pairs = dst->height / 2, rows = dst->height;
  return RunPoolBatch(pool, [src, dst, pairs, rows](int32_t i, int32_t n) -> int32_t {
    const int32_t y0 = 2 * BatchBandStart(pairs, i, n);
    const int32_t y1 = i + 1 == n ? rows : 2 * BatchBandStart(pairs, i + 1, n);
    PadRows(*src, *dst, y0, y1);
    return kRefocusOk;
  });
}

enum class Shape { kKeep, kCopy, kPad };

// What the preparation of source needs (0), or its refusal (3, 4; 4 also for a format the copy
// does not handle, found only after the image was made).
int32_t ShapeOf(const KAZ_IMAGE* source, Shape* shape, int32_t* W, int32_t* H) {
  if (source == nullptr || source->data[0] == nullptr) return kRefocusInvalid;
  const int32_t f = source->format, w = source->width, h = source->height;
  if (w < 1 || h < 1) return kRefocusInvalid;
  const Layout l = LayoutOf(f, w, h);
  if (l.planes > 0 && !PlanesOk(*source, l)) return kRefocusInvalid;
  if (w % 16 == 0 && h % 16 == 0) {
    // Every plane compact, not only the first: the kernels address chroma at the luma's width.
    *shape = l.planes > 0 && Compact(*source, l) ? Shape::kKeep : Shape::kCopy;
    *W = w;
    *H = h;
    return kRefocusOk;
  }
  const int64_t w16 = (int64_t{w} + 15) / 16 * 16, h16 = (int64_t{h} + 15) / 16 * 16;
  if (w16 > INT32_MAX || h16 > INT32_MAX) return kRefocusUnsupported;
  *shape = Shape::kPad;
  *W = static_cast<int32_t>(w16);
  *H = static_cast<int32_t>(h16);
  return kRefocusOk;
}

// The first steps of both preparations: the refusals, then the record kept as it is or a new image
// of the prepared shape (its bytes not written yet).
int32_t MakePrepared(const KAZ_IMAGE* source, KAZ_IMAGE& prepared, Shape* shape) {
  int32_t W, H;
  const int32_t st = ShapeOf(source, shape, &W, &H);
  if (st != kRefocusOk) return st;
  if (*shape == Shape::kKeep) {
    prepared = *source;
    return kRefocusOk;
  }
  // The 4:2:0 and grey forms are the large ones: their blocks are kept between calls.
  const int32_t f = source->format;
  const bool kept = f == KAZ_FMT_GRAY || Is420(f);
  prepared = kept ? CreateWorkImage(W, H, f) : kazImageCreate(W, H, f);
  return prepared.data[0] != nullptr ? kRefocusOk : kRefocusNoMemory;
}

}  // namespace

int32_t PadImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  const int32_t st = CheckPad(src, dst);
  if (st != kRefocusOk) return st;
  PadRows(*src, *dst, 0, dst->height);
  return kRefocusOk;
}

int32_t CropImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return CropImageToSize(src, dst, nullptr);
}

int32_t CropImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst,
                        kazBaseVer_1_1_91_kazThreadPool* pool) {
  if (src == nullptr || dst == nullptr) return kRefocusInvalid;
  const int32_t f = src->format;
  const int32_t W = src->width, H = src->height, w = dst->width, h = dst->height;
  const Layout ls = LayoutOf(f, W, H);
  if (ls.planes == 0 || !SidesOk(f, w, h) || W < w || H < h) return kRefocusInvalid;
  const Layout ld = LayoutOf(f, w, h);
  if (!PlanesOk(*src, ls) || !PlanesOk(*dst, ld)) return kRefocusInvalid;
  return RunPoolBatch(pool, [src, dst, &ld](int32_t i, int32_t n) -> int32_t {
    for (int p = 0; p < ld.planes; ++p)
      for (int32_t y = BatchBandStart(ld.rows[p], i, n); y < BatchBandStart(ld.rows[p], i + 1, n);
           ++y)
        memcpy(RowOf(*dst, p, y), RowOf(*src, p, y), static_cast<size_t>(ld.rowBytes[p]));
    return kRefocusOk;
  });
}

void PadImageToEvenRGBA(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (src == nullptr || dst == nullptr || src->format != KAZ_FMT_RGBA) return;
  const int32_t w = src->width, h = src->height;
  if (w < 1 || h < 1 || dst->width != w + (w & 1) || dst->height != h + (h & 1)) return;
  const int64_t rowBytes = int64_t{w} * 4;
  if (src->data[0] == nullptr || dst->data[0] == nullptr || src->stride[0] < rowBytes ||
      dst->stride[0] < int64_t{dst->width} * 4)
    return;
  for (int32_t y = 0; y < h; ++y)
    memcpy(RowOf(*dst, 0, y), RowOf(*src, 0, y), static_cast<size_t>(rowBytes));
  if (h & 1) memcpy(RowOf(*dst, 0, h), RowOf(*src, 0, h - 1), static_cast<size_t>(rowBytes));
  if (w & 1)
    for (int32_t y = 0; y < dst->height; ++y) {
      uint8_t* d = RowOf(*dst, 0, y);
      memcpy(d + rowBytes, d + rowBytes - 4, 4);
    }
}

int32_t PreprocessImageAndDepthSizeOne(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE& prepared,
                                       const KAZ_IMAGE* source) {
  Shape shape;
  const int32_t st = MakePrepared(source, prepared, &shape);
  if (st != kRefocusOk || shape == Shape::kKeep) return st;
  if (shape == Shape::kCopy) {
    // The copy is one task; the batch's other slots return at once.
    return RunPoolBatch(pool, [&prepared, source](int32_t i, int32_t) -> int32_t {
      return i == 0 ? CopyImageSameFormat(&prepared, source) : kRefocusOk;
    });
  }
  // In row bands on the pool: the bytes are those of PadImageToSize; the first touch of the new
  // pages, the larger part of the cost, is shared out.
  return PadImageOnPool(pool, source, &prepared);
}

int32_t PrepareOutputImage(KAZ_IMAGE& prepared, const KAZ_IMAGE* output) {
  // A format that the preparation could not fill is refused before anything is made.
  if (output != nullptr && output->data[0] != nullptr &&
      LayoutOf(output->format, 2, 2).planes == 0)
    return kRefocusUnsupported;
  Shape shape;
  return MakePrepared(output, prepared, &shape);
}

int32_t PreprocessImages(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE* preparedInput,
                         KAZ_IMAGE* preparedOutput, KAZ_IMAGE* preparedDepth,
                         const KAZ_IMAGE* input, const KAZ_IMAGE* output, const KAZ_IMAGE* depth) {
  if (preparedInput == nullptr || preparedOutput == nullptr || preparedDepth == nullptr)
    return kRefocusInvalid;
  int32_t st = PreprocessImageAndDepthSizeOne(pool, *preparedInput, input);
  if (st != kRefocusOk) return st;
  st = PreprocessImageAndDepthSizeOne(pool, *preparedOutput, output);
  if (st != kRefocusOk) return st;
  return PreprocessImageAndDepthSizeOne(pool, *preparedDepth, depth);
}

void ReleasePreprocessedImages(KAZ_IMAGE* preparedInput, KAZ_IMAGE* preparedOutput,
                               KAZ_IMAGE* preparedDepth, const KAZ_IMAGE* input,
                               const KAZ_IMAGE* output, const KAZ_IMAGE* depth) {
  KAZ_IMAGE* prepared[3] = {preparedInput, preparedOutput, preparedDepth};
  const KAZ_IMAGE* sources[3] = {input, output, depth};
  for (int k = 0; k < 3; ++k) {
    if (prepared[k] == nullptr) continue;
    const uint8_t* own = sources[k] != nullptr ? sources[k]->data[0] : nullptr;
    if (prepared[k]->data[0] != own) FreeWorkImage(prepared[k]);
  }
}

void SplitImageToMats4(Mat& m0, Mat& m1, Mat& m2, Mat& m3, const KAZ_IMAGE* src) {
  Mat* m[4] = {&m0, &m1, &m2, &m3};
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = RowOf(*src, 0, y);
    for (int k = 0; k < 4; ++k) {
      uint8_t* d = m[k]->data + static_cast<int64_t>(y) * m[k]->step;
      for (int32_t x = 0; x < src->width; ++x) d[x] = s[4 * x + k];
    }
  }
}

void ImageToGrayMat(const KAZ_IMAGE* src, Mat& dst) {
  // The weights sum to 128, so the truncated mean never exceeds 255; a 16-bit sum holds it.
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* s = RowOf(*src, 0, y);
    uint8_t* d = dst.data + static_cast<int64_t>(y) * dst.step;
    for (int32_t x = 0; x < src->width; ++x)
      d[x] = static_cast<uint8_t>((38 * s[4 * x] + 75 * s[4 * x + 1] + 15 * s[4 * x + 2]) >> 7);
  }
}
