// kaz_image_v1.h: padded image records: a KAZ_IMAGE laid out inside one block with a margin of
// padX columns left and right and padY rows above and below, taken from a caller's buffer, an arena
// pool or the guarded allocator; rectangle views; and the small owning image class kazImageV1.
//
// Per format: bytes per pixel b and size factor f (block = f * P * Q * b bytes):
//   9: 1,1   1 2 33: 3,1   22 24 41 44: 2,1   4 6 7 21 23 25 43: 4,1   36 42: 8,1   38 45: 12,1
//   39: 16,1   8 20: 1,1.5 planar   17 18: 1,1.5 semi-planar   10 11: 2,1.5   40: 4,1.5
//   19 34 35: 1,3 three full planes   37: 4,3 (size only, no layout)   others: 1,1 (no layout).
// P = width when padX is 0, else width + 2 padX rounded up to a multiple of 8; Q = height + 2 padY.
#ifndef KAZ_IMGPROC_IMAGE_V1_H
#define KAZ_IMGPROC_IMAGE_V1_H

#include <stdint.h>

#include "base/kaz_mem_pool.h"
#include "kaz_luma_veil.h"

#ifdef __cplusplus
#include <atomic>

extern "C" {
#endif

// Exact block size in bytes, in 64 bits; 0 when a side or pad is negative, when a 4:2:0 format
// (f = 1.5) has an odd side, or when P or Q leave int32 or the size int64. Fills whichever of P,
// Q, b, f are not null (P and Q are 0 when a side or pad is negative or too large).
int64_t kazImageSizeV1(int32_t width, int32_t height, int32_t format, int32_t padX, int32_t padY,
                       int32_t* P, int32_t* Q, int32_t* b, float* f);

// Lays the record out in buffer (bufferSize bytes), or in a new iacMalloc block when buffer is
// null. The image's planes skip the margin; frame, when given, describes the whole padded block
// (planes at the block start, width + 2 padX by Q). A record with only format, width and height
// (also copied to frame) when the size is 0 or above INT32_MAX, the buffer is too small, the
// format has no layout, or no block is obtained; no memory is kept then.
KAZ_IMAGE kazImageCreateInBufferV1(int32_t width, int32_t height, int32_t format, int32_t padX,
                                   int32_t padY, KAZ_IMAGE* frame, void* buffer,
                                   int32_t bufferSize);

// As kazImageCreateInBufferV1 over a block from kazMemPoolAlloc(pool, size) (null pool: the
// guarded allocator). Release a record without margin with kazImageFreeV1 on it, a record with a
// margin with kazImageFreeV1 on its frame.
KAZ_IMAGE kazImageCreateV1(kazMemPool* pool, int32_t width, int32_t height, int32_t format,
                           int32_t padX, int32_t padY, KAZ_IMAGE* frame);

// 3 for a null record or data[0]; otherwise kazMemPoolFree(pool, data[0]), data[0] = null, 0.
int32_t kazImageFreeV1(kazMemPool* pool, KAZ_IMAGE* image);

// 0 when [x0, x1) x [y0, y1) lies inside image (and, for 8, 17 and 18, every corner coordinate is
// even); else 3, with a "val=" report for the first bad bound. A null image answers 3.
int32_t kazImageCheckRoiV1(const KAZ_IMAGE* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// *out becomes a view over the rectangle of source (same memory, valid while source lives), or
// all zero when the rectangle or the format is refused (reported). A null out does nothing.
void kazImageRoiV1(KAZ_IMAGE* out, const KAZ_IMAGE* source, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1);

// kazMemPoolFree(pool, block): how a shared block goes back when its last owner lets go.
void kazImageV1ReleaseBlock(kazMemPool* pool, void* block);

#ifdef __cplusplus
}

// Shared ownership of one pool block: copies share it, the last one to let go returns it with
// kazImageV1ReleaseBlock. May be released from any thread. The count lives in a small iacMalloc
// record; when that cannot be had, the block is returned at once and the owner stays empty.
class kazImageV1Block {
 public:
  kazImageV1Block() = default;
  kazImageV1Block(kazMemPool* pool, void* block);
  kazImageV1Block(const kazImageV1Block& other);
  kazImageV1Block(kazImageV1Block&& other) noexcept;
  kazImageV1Block& operator=(const kazImageV1Block& other);
  kazImageV1Block& operator=(kazImageV1Block&& other) noexcept;
  ~kazImageV1Block() { reset(); }

  void* get() const { return shared_ ? shared_->block : nullptr; }
  // Owners of the block, 0 when empty.
  int32_t useCount() const { return shared_ ? shared_->refs.load(std::memory_order_acquire) : 0; }
  void reset();

 private:
  struct Shared {
    std::atomic<int32_t> refs;
    kazMemPool* pool;
    void* block;
  };
  Shared* shared_ = nullptr;
};

// Takes a block of the size of width x height x format without margin from pool, hands it to
// *owner, and lays *image out in it. Without a block (or its owner record) *owner is empty and
// *image keeps only format, width and height.
void kazImageV1Alloc(kazImageV1Block* owner, kazMemPool* pool, int32_t width, int32_t height,
                     int32_t format, KAZ_IMAGE* image);

// An image record with optional shared ownership of its block. Copies share the block.
class kazImageV1 {
 public:
  KAZ_IMAGE image;
  kazMemPool* pool;
  int32_t owns;

  kazImageV1();
  kazImageV1(int32_t width, int32_t height, int32_t format);
  kazImageV1(kazMemPool* pool, int32_t width, int32_t height, int32_t format);
  // A non-owning copy of the record (a null pointer gives the empty object).
  explicit kazImageV1(const KAZ_IMAGE& record);
  explicit kazImageV1(const KAZ_IMAGE* record);
  // A non-owning view of [x0, x1) x [y0, y1) of source; empty when the rectangle is refused
  // (reported).
  kazImageV1(const KAZ_IMAGE& source, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  kazImageV1(const kazImageV1&) = default;
  kazImageV1& operator=(const kazImageV1&) = default;
  ~kazImageV1();

  const kazImageV1Block& block() const { return block_; }

 private:
  void clear();
  kazImageV1Block block_;
};

// The record, pool and owns flag of an image, never owning anything.
class kazImageV1View {
 public:
  KAZ_IMAGE image;
  kazMemPool* pool;
  int32_t owns;

  kazImageV1View();
  explicit kazImageV1View(const KAZ_IMAGE& record);
  void clear();
};
#endif

#endif
