// resize_passes.h: horizontal and vertical passes of the x-table resize kernels, in vector form
// (resize_passes_simd.cpp) and as the scalar reference (resize_passes_ref.cpp, namespace ref).
// Both forms give the same bytes for every input; the vector form hands its row tail to ref. One
// declaration list serves both namespaces.
// x0, x1, w are the x-table's left column, right column and right weight (0..255) per output.
#ifndef KAZ_IMGPROC_RESIZE_PASSES_H
#define KAZ_IMGPROC_RESIZE_PASSES_H

#include <stdint.h>

#define KAZ_RESIZE_PASSES()                                                                  \
  /* Three 16-bit values per column: (256-w)*p[3*x0+c] + w*p[3*x1+c]. */                          \
  void kazHResizeBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,             \
                     const uint16_t* x1, const uint16_t* w);                                       \
  /* The same from R, G, B, A pixels, taking bytes 2, 1, 0 (B, G, R out); alpha dropped. */        \
  void kazHResizeRGBAToBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,       \
                           const uint16_t* x1, const uint16_t* w);                                 \
  /* (2^shift - w)*p[x0] + w*p[x1] into 32 bits, no clamping. */                                   \
  void kazHResize32(const uint8_t* src, uint32_t* out, int32_t n, const uint16_t* x0,              \
                    const uint16_t* x1, const uint16_t* w, int32_t shift);                         \
  /* (2^shift - w)*p[c0] + w*p[c1] into 16 bits, c0, c1 = x0, x1 clamped to 0..srcW-1. */          \
  void kazHResizeClamped(const uint8_t* src, int32_t srcW, uint16_t* out, int32_t n,               \
                         const uint16_t* x0, const uint16_t* x1, const uint16_t* w, int32_t shift); \
  /* min(255, (a*(256-wy) + b*wy + 32768) >> 16). */                                               \
  void kazVResizeRound(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy); \
  /* min(255, (a*(256-wy) + b*wy) >> 16). */                                                       \
  void kazVResizeTrunc(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy); \
  /* min(255, (a*(4096-wy) + b*wy) >> 24) from 32-bit rows. */                                     \
  void kazVResize12(const uint32_t* a, const uint32_t* b, uint8_t* out, int32_t n, int32_t wy);    \
  /* (a*(256-w) + b*w + 128) >> 8 from 8-bit rows, w in 0..256. */                                \
  void kazVBlend8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t w);         \
  /* 16-bit elements: (256-w)*p[x0] + w*p[x1] into 32 bits (format 22 sign-extended), and the */   \
  /* truncating blend (a*(256-wy) + b*wy) >> 16 back to 16 bits (floor for format 22). */          \
  void kazHResizeU16(const uint16_t* src, uint32_t* out, int32_t n, const uint16_t* x0,            \
                     const uint16_t* x1, const uint16_t* w);                                       \
  void kazHResizeS16(const int16_t* src, int32_t* out, int32_t n, const uint16_t* x0,              \
                     const uint16_t* x1, const uint16_t* w);                                       \
  void kazVResizeU16(const uint32_t* a, const uint32_t* b, uint16_t* out, int32_t n, int32_t wy);  \
  void kazVResizeS16(const int32_t* a, const int32_t* b, int16_t* out, int32_t n, int32_t wy);

KAZ_RESIZE_PASSES()

namespace ref {
KAZ_RESIZE_PASSES()
}  // namespace ref

#undef KAZ_RESIZE_PASSES

// kazHResizeClamped with shift 8 prepared once for many rows. Per block of 8 outputs: the start of
// a 32- or 64-byte window of the source row that holds every clamped column of the block (kind 0
// when none fits inside the row), and 16 byte offsets into it, left and right column of each
// output in turn. The planned pass gives the same values as the clamped pass.
struct kazHPlan {
  int32_t n, srcW;
  const uint16_t *x0, *x1, *w;
  uint8_t* offsets;  // 16 per block
  uint16_t* base;    // per block
  uint8_t* kind;     // per block: 0, 32 or 64
};
// Bytes of plan arrays for n outputs (laid out by kazPlanHResize in that much caller memory).
int64_t kazHPlanBytes(int32_t n);
void kazPlanHResize(kazHPlan* plan, const uint16_t* x0, const uint16_t* x1, const uint16_t* w,
                    int32_t n, int32_t srcW, uint8_t* memory);
void kazHResizePlanned(const uint8_t* src, uint16_t* out, const kazHPlan& plan);
// Both rows through the planned pass into h0 and h1, and their vertical blend into out: the same
// bytes as two planned passes followed by kazVResizeRound (round) or kazVResizeTrunc.
void kazHVResizePlanned(const uint8_t* s0, const uint8_t* s1, uint16_t* h0, uint16_t* h1,
                        uint8_t* out, int32_t wy, bool round, const kazHPlan& plan);

#endif
