// boxblur_v1.cpp: the second box blur's entries: the 16-bit row-range blur, the grey strip driver
// on a per-call task pool, and the 3 x 3 mean of 8-bit planes.
#include "src/imgproc/kaz_boxblur_v1.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "base/kaz_log.h"
#include "base/kaz_task_pool.h"
#include "src/imgproc/box_rows.h"

namespace {

// Computes box means for grey and 16-bit images. The 16-bit path keeps one row of running 32-bit
// sums, seeds it for the first row asked for and then slides it down one source row at a time, so
// a row range can be blurred on its own. Grey images go to kazBoxBlur, and the threaded entry may
// cut them into strips that run through the same row entry. Status 3 is a refused argument, 4 a
// size or radius that does not fit, 5 a missing sum buffer. The 3 x 3 functions take bare byte
// planes and share no state with the rest.
constexpr int32_t kFormatS16 = 22;
constexpr int32_t kFormatU16 = 24;
constexpr int32_t kMaxStrips = 8;

// Where the 16-bit paths report a missing prefix row, as the library has always reported it.
const char kBlurPath[] = "src/imgproc/kaz_boxblurV1";
struct MissingLines {
  int32_t ptr;
  int32_t ret;
};
constexpr MissingLines kU16Lines = {1074, 1096};
constexpr MissingLines kS16Lines = {1428, 1450};

bool SameSize(const KAZ_IMAGE* a, const KAZ_IMAGE* b) {
  return a->width == b->width && a->height == b->height;
}

// Largest sample magnitude of each 16-bit format; the window sum must stay below 2^31.
bool RadiusFits(int32_t format, int64_t window) {
  // For unsigned samples the widest window is 181 (radius 90): 181 * 181 * 65535 = 2146992135,
  // just below 2^31. For signed ones it is 255 (radius 127).
  const int64_t top = format == kFormatU16 ? 65535 : 32767;
  return window * window * top < (int64_t{1} << 31);
}

template <typename T>
T* Row16(const KAZ_IMAGE* img, int64_t y) {
  // The stride counts bytes, so it is halved to step in samples; the caller has already refused
  // odd strides. The 64-bit y keeps the product from overflowing.
  return reinterpret_cast<T*>(img->data[0]) + y * (img->stride[0] / 2);
}

template <typename T>
void Accumulate(uint32_t* p, const T* add, const T* sub, int32_t w, int32_t r);
template <>
void Accumulate<uint16_t>(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                          int32_t r) {
  kazBoxAccumulateU16(p, add, sub, w, r);
}
template <>
void Accumulate<int16_t>(uint32_t* p, const int16_t* add, const int16_t* sub, int32_t w,
                         int32_t r) {
  kazBoxAccumulateS16(p, add, sub, w, r);
}
void MeanRow(const uint32_t* p, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  kazBoxMeanRowU16(p, out, w, r, m);
}
void MeanRow(const uint32_t* p, int16_t* out, int32_t w, int32_t r, uint32_t m) {
  kazBoxMeanRowS16(p, out, w, r, m);
}

// The 16-bit rows on checked arguments.
template <typename T>
int32_t Blur16(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t r, int32_t row0, int32_t row1,
               MissingLines lines) {
  const int32_t w = src->width, h = src->height;
  if (row0 == row1) return 0;
  const int64_t entries = kazBoxPrefixEntries(w, r);
  // A count of zero or less leaves p null and ends like a failed allocation, with status 5.
  uint32_t* p = entries > 0 ? static_cast<uint32_t*>(iacMalloc(static_cast<int32_t>(entries * 4)))
                            : nullptr;
  if (!p) {
    KAZ_LOG_DBG("%s %d ptr=%p\n", kBlurPath, lines.ptr, static_cast<const void*>(p));
    KAZ_LOG_DBG("%s %d ret=%d\n", kBlurPath, lines.ret, 5);
    return 5;
  }
  memset(p, 0, static_cast<size_t>(entries) * 4);
  // Seeds the sums with the 2r + 1 rows around row0, repeating the edge rows. With row0 = 0 and r
  // = 2 the rows added are 0, 0, 0, 1, 2.
  for (int64_t y = int64_t{row0} - r; y <= int64_t{row0} + r; ++y)
    Accumulate<T>(p, Row16<T>(src, std::clamp<int64_t>(y, 0, h - 1)), nullptr, w, r);
  // m = floor(2^31 / (2r+1)^2): the doubling high-half multiply's constant, 2^31 for r = 0.
  const uint32_t n = static_cast<uint32_t>((2 * r + 1) * (2 * r + 1));
  // For r = 1, n is 9 and m is 238609294.
  const uint32_t m = 0x80000000u / n;
  for (int64_t y = row0; y < row1; ++y) {
    // Slides the window by one row: r = 2 and y = 1 add row 3 and drop row 0, leaving 0, 0, 1, 2,
    // 3. The clamps must match those of the seeding loop, or the sums drift. The dropped row lies
    // above y, so dst must not overlap src: that row would already be overwritten.
    if (y > row0)
      Accumulate<T>(p, Row16<T>(src, std::min<int64_t>(y + r, h - 1)),
                    Row16<T>(src, std::max<int64_t>(y - r - 1, 0)), w, r);
    MeanRow(p, Row16<T>(dst, y), w, r, m);
  }
  iacFree(p);
  return 0;
}

// A strip with its own status: the ring pool ignores what a task returns.
struct Strip {
  kazBoxBlurTask task;
  int32_t status;
  // Set after status, and read by the submitting thread only once the pool is gone or was never
  // made.
  int32_t ran;
};

int32_t RunStrip(void* arg) {
  Strip* s = static_cast<Strip*>(arg);
  s->status = kazBoxBlurV1Task(&s->task);
  s->ran = 1;
  return s->status;
}

}  // namespace

int32_t kazBoxBlurV1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t row0,
                         int32_t row1) {
  if (!src || !dst || radius < 0) return 3;
  const int64_t window = 2 * int64_t{radius} + 1;
  // The width may equal the window but the height must exceed it: radius 2 needs at least 5
  // columns and 6 rows.
  if (src->width < window || src->height <= window) return 4;
  const int32_t format = src->format;
  // Grey leaves here, ahead of the 16-bit plane, stride and range tests; kazBoxBlur receives the
  // row range as given.
  if (format == KAZ_FMT_GRAY) {
    if (dst->format != KAZ_FMT_GRAY || !SameSize(src, dst)) return 3;
    return kazBoxBlur(src, dst, radius, row0, row1);
  }
  if (format != kFormatU16 && format != kFormatS16) return 3;
  if (dst->format != format || !SameSize(src, dst)) return 3;
  if (!RadiusFits(format, window)) return 4;
  const int64_t rowBytes = 2 * int64_t{src->width};
  if (!src->data[0] || !dst->data[0] || src->stride[0] < rowBytes || dst->stride[0] < rowBytes ||
      src->stride[0] % 2 != 0 || dst->stride[0] % 2 != 0)
    return 3;
  if (row0 < 0 || row0 > row1 || row1 > src->height) return 3;
  if (format == kFormatU16) return Blur16<uint16_t>(src, dst, radius, row0, row1, kU16Lines);
  return Blur16<int16_t>(src, dst, radius, row0, row1, kS16Lines);
}

int32_t kazBoxBlurV1Task(void* task) {
  if (!task) return 3;
  const kazBoxBlurTask* t = static_cast<const kazBoxBlurTask*>(task);
  return kazBoxBlurV1Rows(t->src, t->dst, t->radius, t->row0, t->row1);
}

// Accepts grey only, unlike the row entry. A thread count below 2 runs the whole image on the
// calling thread.
int32_t kazBoxBlurV1(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t radius, int32_t threads) {
  const int32_t n = std::min(threads, kMaxStrips);
  if (!src || !dst || radius < 0) return 3;
  if (src->format != KAZ_FMT_GRAY || dst->format != KAZ_FMT_GRAY || !SameSize(src, dst)) return 3;
  const int64_t window = 2 * int64_t{radius} + 1;
  const int32_t h = src->height;
  if (src->width < window || h <= window) return 4;
  // Each strip must be taller than the window. With radius 2 and 8 threads, 48 rows split into
  // strips of 6, while 47 rows give 5 and run as one call.
  if (n < 2 || h / n <= window) return kazBoxBlurV1Rows(src, dst, radius, 0, h);

  Strip strips[kMaxStrips];
  const int32_t rows = h / n;
  // The last strip takes the remainder: 100 rows in 8 strips give seven of 12 and a last one of
  // 16, rows 84 to 99.
  for (int32_t i = 0; i < n; ++i)
    strips[i] = {{src, dst, radius, i * rows, i == n - 1 ? h : (i + 1) * rows}, 0, 0};
  kazTaskPool* pool = kazTaskPoolCreateOnBigCores(nullptr, n);
  if (pool) {
    int32_t ids[kMaxStrips];
    for (int32_t i = 0; i < n; ++i) ids[i] = kazTaskPoolSubmit(pool, RunStrip, &strips[i]);
    // A negative id marks a strip that was not queued, so there is nothing to wait for; the loop
    // after the pool runs it here.
    for (int32_t i = 0; i < n; ++i)
      if (ids[i] >= 0) kazTaskPoolWait(pool, ids[i]);
    // Destroy joins the workers: afterwards a strip either ran or never will.
    kazTaskPoolDestroy(pool);
  }
  int32_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!strips[i].ran) RunStrip(&strips[i]);
    // Statuses are merged bitwise, so 3 and 4 together give 7. Zero still means that every strip
    // succeeded.
    status |= strips[i].status;
  }
  return status;
}

void kazBoxBlur3x3Row(const uint8_t* src, int32_t width, int32_t srcStride, uint8_t* dst,
                      int32_t firstRow, int32_t lastRow) {
  // The edge row stands in for its missing neighbour; in a plane of one row all three inputs are
  // src.
  const uint8_t* up = firstRow ? src : src - srcStride;
  const uint8_t* down = lastRow ? src : src + srcStride;
  kazBox3x3Row(up, src, down, dst, width);
}

int32_t kazBoxBlur3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1) {
  if (!src || !dst || width < 1 || height < 1 || srcStride < width || dstStride < width) return 3;
  // Ranges are clamped to the plane; an empty range writes nothing.
  const int32_t first = std::max(row0, 0), end = std::min(row1, height);
  // The edge flags depend on the plane, not on the range, so a range starting in the middle still
  // reads the real row above it. That row is read after its own output is written, so dst must not
  // be src.
  for (int64_t y = first; y < end; ++y)
    kazBoxBlur3x3Row(src + y * srcStride, width, srcStride, dst + y * dstStride, y == 0,
                     y == height - 1);
  return 0;
}
