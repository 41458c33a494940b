// image_v1.cpp: padded image records, rectangle views and the owning image class.
#include <string.h>

#include <new>

#include "base/kaz_alloc.h"
#include "base/kaz_log.h"
#include "src/imgproc/kaz_copy.h"
#include "src/imgproc/kaz_image_v1.h"

namespace {

// Where the rectangle reports say they come from; callers match these texts and lines.
const char kSourcePath[] = "././../../src/imgproc/kaz_ImageCreateV1.cpp";
enum {
  kLineX0 = 395,
  kLineX1 = 396,
  kLineY0 = 397,
  kLineY1 = 398,
  kLineRoiCheck = 419,
  kLineRoiFormat = 420,
  kLineCtorCheck = 447
};

enum class Layout { kNone, kOnePlane, kPlanar420, kSemiPlanar, kThreePlanes };

struct FormatShape {
  int32_t b;    // bytes per pixel
  int32_t num;  // size factor f = num / den
  int32_t den;
  Layout layout;
};

// clang-format off
FormatShape ShapeOf(int32_t format) {
  switch (format) {
    case 9: return {1, 1, 1, Layout::kOnePlane};
    case 1: case 2: case 33: return {3, 1, 1, Layout::kOnePlane};
    case 22: case 24: case 41: case 44: return {2, 1, 1, Layout::kOnePlane};
    case 4: case 6: case 7: case 21: case 23: case 25: case 43:
      return {4, 1, 1, Layout::kOnePlane};
    case 36: case 42: return {8, 1, 1, Layout::kOnePlane};
    case 38: case 45: return {12, 1, 1, Layout::kOnePlane};
    case 39: return {16, 1, 1, Layout::kOnePlane};
    case 8: case 20: return {1, 3, 2, Layout::kPlanar420};
    case 17: case 18: return {1, 3, 2, Layout::kSemiPlanar};
    case 10: case 11: return {2, 3, 2, Layout::kSemiPlanar};
    case 40: return {4, 3, 2, Layout::kSemiPlanar};
    case 19: case 34: case 35: return {1, 3, 1, Layout::kThreePlanes};
    case 37: return {4, 3, 1, Layout::kNone};
    default: return {1, 1, 1, Layout::kNone};
  }
}
// clang-format on

KAZ_IMAGE BareRecord(int32_t width, int32_t height, int32_t format) {
  KAZ_IMAGE r;
  memset(&r, 0, sizeof r);
  r.format = format;
  r.width = width;
  r.height = height;
  return r;
}

KAZ_IMAGE Bare(const KAZ_IMAGE& r, KAZ_IMAGE* frame) {
  if (frame) *frame = r;
  return r;
}

// The size the creators can hand to an int32 allocator, or 0.
int32_t UsableSize(int64_t size) { return size > 0 && size <= INT32_MAX ? int32_t(size) : 0; }

}  // namespace

int64_t kazImageSizeV1(int32_t width, int32_t height, int32_t format, int32_t padX, int32_t padY,
                       int32_t* P, int32_t* Q, int32_t* b, float* f) {
  const FormatShape s = ShapeOf(format);
  if (b) *b = s.b;
  if (f) *f = float(s.num) / float(s.den);
  if (P) *P = 0;
  if (Q) *Q = 0;
  if (width < 0 || height < 0 || padX < 0 || padY < 0) return 0;
  int64_t p = width;
  if (padX != 0) p = (int64_t(width) + 2 * int64_t(padX) + 7) & ~int64_t(7);
  const int64_t q = int64_t(height) + 2 * int64_t(padY);
  if (p > INT32_MAX || q > INT32_MAX) return 0;
  if (P) *P = int32_t(p);
  if (Q) *Q = int32_t(q);
  if (s.den == 2 && ((width | height) & 1) != 0) return 0;
  // P * Q < 2^62; the factor of up to 16 * 3 could still leave int64, which is refused. For
  // f = 1.5, P and Q are even, so the half is exact.
  const int64_t pq = p * q;
  if (pq > INT64_MAX / (int64_t(s.b) * s.num)) return 0;
  return pq * s.b * s.num / s.den;
}

KAZ_IMAGE kazImageCreateInBufferV1(int32_t width, int32_t height, int32_t format, int32_t padX,
                                   int32_t padY, KAZ_IMAGE* frame, void* buffer,
                                   int32_t bufferSize) {
  KAZ_IMAGE img = BareRecord(width, height, format);
  int32_t P, Q, b;
  const int32_t size =
      UsableSize(kazImageSizeV1(width, height, format, padX, padY, &P, &Q, &b, nullptr));
  const Layout layout = ShapeOf(format).layout;
  if (size < 1 || layout == Layout::kNone) return Bare(img, frame);
  if (buffer != nullptr && size > bufferSize) return Bare(img, frame);
  uint8_t* B = static_cast<uint8_t*>(buffer);
  if (B == nullptr) {
    B = static_cast<uint8_t*>(iacMalloc(size));
    if (B == nullptr) return Bare(img, frame);
  }

  const int64_t s0 = int64_t(b) * P;  // <= size, so it fits int32
  const int64_t lumaSkip = int64_t(b) * padX + s0 * padY;
  int64_t skip[3] = {lumaSkip, 0, 0};
  int planes = 1;
  img.data[0] = B;
  img.stride[0] = int32_t(s0);
  switch (layout) {
    case Layout::kOnePlane:
      break;
    case Layout::kPlanar420:
      planes = 3;
      img.stride[1] = img.stride[2] = int32_t(s0 / 2);
      img.data[1] = B + s0 * Q;
      img.data[2] = img.data[1] + (s0 / 2) * (Q / 2);
      skip[1] = skip[2] = int64_t(b) * (padX / 2) + (s0 / 2) * (padY / 2);
      break;
    case Layout::kSemiPlanar:
      planes = 2;
      img.stride[1] = int32_t(s0);
      img.data[1] = B + s0 * Q;
      skip[1] = int64_t(b) * padX + s0 * (padY / 2);
      break;
    case Layout::kThreePlanes:
      planes = 3;
      img.stride[1] = img.stride[2] = P;
      img.data[1] = B + int64_t(P) * Q;
      img.data[2] = B + 2 * int64_t(P) * Q;
      skip[1] = skip[2] = lumaSkip;
      break;
    case Layout::kNone:
      break;
  }
  if (frame) {
    *frame = img;
    frame->width = width + 2 * padX;  // P and Q fit int32, so does this
    frame->height = Q;
  }
  for (int k = 0; k < planes; ++k) img.data[k] += skip[k];
  return img;
}

KAZ_IMAGE kazImageCreateV1(kazMemPool* pool, int32_t width, int32_t height, int32_t format,
                           int32_t padX, int32_t padY, KAZ_IMAGE* frame) {
  const KAZ_IMAGE bare = BareRecord(width, height, format);
  const int32_t size = UsableSize(
      kazImageSizeV1(width, height, format, padX, padY, nullptr, nullptr, nullptr, nullptr));
  // A format without a layout would leave a pool block that no record points at.
  if (size < 1 || ShapeOf(format).layout == Layout::kNone) return Bare(bare, frame);
  void* block = kazMemPoolAlloc(pool, size);
  if (block == nullptr) return Bare(bare, frame);
  return kazImageCreateInBufferV1(width, height, format, padX, padY, frame, block, size);
}

int32_t kazImageFreeV1(kazMemPool* pool, KAZ_IMAGE* image) {
  if (image == nullptr || image->data[0] == nullptr) return 3;
  kazMemPoolFree(pool, image->data[0]);
  image->data[0] = nullptr;
  return 0;
}

int32_t kazImageCheckRoiV1(const KAZ_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (image == nullptr) return 3;
  const auto refuse = [](int line, int32_t value) {
    KAZ_LOG_DBG("%s %d val=%d\n", kSourcePath, line, value);
    return 3;
  };
  if (x0 < 0 || x0 >= x1) return refuse(kLineX0, x0);
  if (x1 > image->width) return refuse(kLineX1, x1);
  if (y0 < 0 || y0 >= y1) return refuse(kLineY0, y0);
  if (y1 > image->height) return refuse(kLineY1, y1);
  const int32_t f = image->format;
  if ((f == 8 || f == 17 || f == 18) && ((x0 | y0 | x1 | y1) & 1) != 0) return 3;
  return 0;
}

void kazImageRoiV1(KAZ_IMAGE* out, const KAZ_IMAGE* source, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1) {
  if (out == nullptr) return;
  memset(out, 0, sizeof *out);
  int32_t st = kazImageCheckRoiV1(source, x0, y0, x1, y1);
  if (st != 0) {
    KAZ_LOG_DBG("%s %d ret=%d\n", kSourcePath, kLineRoiCheck, st);
    return;
  }
  int32_t planes, channels, bytes;
  st = kazImageFormatInfo(source, &planes, &channels, &bytes);
  if (st != 0) {
    KAZ_LOG_DBG("%s %d ret=%d\n", kSourcePath, kLineRoiFormat, st);
    return;
  }
  *out = *source;
  const int64_t pixel = int64_t(channels) * bytes;
  for (int k = 0; k < planes; ++k) {
    out->data[k] = source->data[k] + int64_t(y0) * source->stride[k] + x0 * pixel;
  }
  if (source->format == 18) {
    out->data[1] = source->data[1] + int64_t(y0 / 2) * source->stride[1] + (x0 & ~1) * pixel;
  }
  out->width = x1 - x0;
  out->height = y1 - y0;
}

void kazImageV1ReleaseBlock(kazMemPool* pool, void* block) { kazMemPoolFree(pool, block); }

// ---- kazImageV1Block

kazImageV1Block::kazImageV1Block(kazMemPool* pool, void* block) {
  if (block == nullptr) return;
  void* rec = iacMalloc(int32_t(sizeof(Shared)));
  if (rec == nullptr) {
    kazImageV1ReleaseBlock(pool, block);
    return;
  }
  shared_ = new (rec) Shared{{1}, pool, block};
}

kazImageV1Block::kazImageV1Block(const kazImageV1Block& other) : shared_(other.shared_) {
  if (shared_) shared_->refs.fetch_add(1, std::memory_order_relaxed);
}

kazImageV1Block::kazImageV1Block(kazImageV1Block&& other) noexcept : shared_(other.shared_) {
  other.shared_ = nullptr;
}

kazImageV1Block& kazImageV1Block::operator=(const kazImageV1Block& other) {
  if (other.shared_) other.shared_->refs.fetch_add(1, std::memory_order_relaxed);
  reset();
  shared_ = other.shared_;
  return *this;
}

kazImageV1Block& kazImageV1Block::operator=(kazImageV1Block&& other) noexcept {
  if (this != &other) {
    reset();
    shared_ = other.shared_;
    other.shared_ = nullptr;
  }
  return *this;
}

void kazImageV1Block::reset() {
  Shared* s = shared_;
  shared_ = nullptr;
  // acq_rel: the last owner must see every write the others made to the block before freeing it.
  if (s == nullptr || s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  kazImageV1ReleaseBlock(s->pool, s->block);
  s->~Shared();
  iacFree(s);
}

void kazImageV1Alloc(kazImageV1Block* owner, kazMemPool* pool, int32_t width, int32_t height,
                     int32_t format, KAZ_IMAGE* image) {
  KAZ_IMAGE img = BareRecord(width, height, format);
  kazImageV1Block taken;
  const int32_t size =
      UsableSize(kazImageSizeV1(width, height, format, 0, 0, nullptr, nullptr, nullptr, nullptr));
  if (size >= 1 && ShapeOf(format).layout != Layout::kNone) {
    taken = kazImageV1Block(pool, kazMemPoolAlloc(pool, size));
    if (taken.get() != nullptr) {
      img = kazImageCreateInBufferV1(width, height, format, 0, 0, nullptr, taken.get(), size);
    }
  }
  if (owner) *owner = std::move(taken);
  if (image) *image = img;
}

// ---- kazImageV1 and kazImageV1View

kazImageV1::kazImageV1() : pool(nullptr), owns(0) { memset(&image, 0, sizeof image); }

kazImageV1::kazImageV1(int32_t width, int32_t height, int32_t format)
    : kazImageV1(nullptr, width, height, format) {}

kazImageV1::kazImageV1(kazMemPool* pool_, int32_t width, int32_t height, int32_t format)
    : pool(pool_), owns(1) {
  kazImageV1Alloc(&block_, pool_, width, height, format, &image);
}

kazImageV1::kazImageV1(const KAZ_IMAGE& record) : image(record), pool(nullptr), owns(0) {}

kazImageV1::kazImageV1(const KAZ_IMAGE* record) : kazImageV1() {
  if (record) image = *record;
}

kazImageV1::kazImageV1(const KAZ_IMAGE& source, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    : kazImageV1() {
  const int32_t st = kazImageCheckRoiV1(&source, x0, y0, x1, y1);
  if (st != 0) {
    KAZ_LOG_DBG("%s %d ret=%d\n", kSourcePath, kLineCtorCheck, st);
    return;
  }
  image = source;
  kazImageRoiV1(&image, &source, x0, y0, x1, y1);
}

kazImageV1::~kazImageV1() { clear(); }

void kazImageV1::clear() {
  memset(&image, 0, sizeof image);
  owns = 0;
  block_.reset();
}

kazImageV1View::kazImageV1View() : pool(nullptr), owns(0) { memset(&image, 0, sizeof image); }

kazImageV1View::kazImageV1View(const KAZ_IMAGE& record) : image(record), pool(nullptr), owns(0) {}

void kazImageV1View::clear() {
  memset(&image, 0, sizeof image);
  pool = nullptr;
  owns = 0;
}
