// kaz_resize_v1.h: the second-generation resamplers beside kazResizeUVRows (kaz_resize_uv.h): the
// grey bilinear resize with a reusable context and the two-plane 4:2:0 resize, exact 5x and 4x
// upscales and 1/4 downscales of grey, chroma, two-plane, packed 8-bit and float images, the general
// bilinear resizes of packed 8-bit and float images, and the 32-bit integer resize with the
// four-byte row primitives.
//
// Every entry takes (src, dst, row0, row1), reads only width, height, the planes it needs and
// stride[0] (the chroma plane of a two-plane record uses stride[0] too), and writes destination rows
// [row0, row1) unless its comment gives another row rule. Statuses: 0; 3 a null record or plane, an
// odd side of a two-plane or pair record, a side below 1, sizes that do not match a fixed ratio, a
// stride too short for a row, a row range outside the destination, or a source beyond the 16-bit
// limits of tables and row tags; 5 working memory missing (logged "%s %d ptr=%p\n"). An entry that
// returns 3 writes nothing; with 5 the plane whose memory was missing is not written. An empty
// range (row0 >= row1) writes nothing and answers 0, except where the comment says that first and
// last rows are still written.
// Float and 32-bit planes: samples are 4-byte aligned and the row pitch is stride[0] / 4 samples.
#ifndef KAZ_IMGPROC_RESIZE_V1_H
#define KAZ_IMGPROC_RESIZE_V1_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Grey bilinear with a reusable context; two-plane 4:2:0 resize ----

// x-table of (srcW, dstW) with the two row buffers inside it and the tags of the source rows they
// hold (0xFFFF: empty). One context serves one source image and one thread at a time.
typedef struct kazResizeGrayCtx {
  uint16_t* table;  // kazBuildXTable block; null when it could not be built
  uint16_t tagA;
  uint16_t tagB;
  uint16_t* rowA;  // byte 2*dstW of table
  uint16_t* rowB;  // byte 4*dstW of table
  int32_t srcW;    // the widths the table was built for
  int32_t dstW;
  int32_t rowKind;  // the kernel whose rows the buffers hold; another kernel empties the cache
} kazResizeGrayCtx;

// Null when the context cannot be allocated or a width is outside 1..65535; a context whose table
// could not be built has a null table, which the kernels report with 5.
kazResizeGrayCtx* kazResizeGrayCtxCreate(int32_t srcW, int32_t dstW);
// Rows [row0, row1) of a grey resize through ctx (16-bit kernel). 3 also when the records' widths
// are not the context's.
int32_t kazResizeGrayCtxRows(kazResizeGrayCtx* ctx, const KAZ_IMAGE* src, KAZ_IMAGE* dst,
                             int32_t row0, int32_t row1);
// 5 for a null context (logged); else frees the table and the context, 0.
int32_t kazResizeGrayCtxFree(kazResizeGrayCtx* ctx);
// One-shot grey resize: context, 16-bit kernel, free.
int32_t kazResizeGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
// Two-plane 4:2:0 (formats 17, 18): luma rows [row0 & ~1, row1 & ~1), chroma rows
// [row0 >> 1, row1 >> 1). All four sides even.
int32_t kazResizeNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 5x upscale of grey planes (destination exactly 5x the source) ----

int32_t kazUpscale5xGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 4x upscale of grey, chroma and two-plane images (destination exactly 4x) ----
// Bounds are lowered to multiples of 4 (r0, r1); a call writes rows [r0 + 2, r1 + 2), plus rows 0
// and 1 when r0 is 0, and ends at the last row when r1 is the destination height, so strips cut at
// multiples of 4 tile the destination. Rows 0, 1 and the last two rows are written even when the
// lowered range is empty.

int32_t kazUpscale4xGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
// Chroma rows of the halved bounds, with first/last taken on the chroma plane.
int32_t kazUpscale4xNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
// Chroma plane alone: width is the byte width of a row (twice the pairs), all sides even.
int32_t kazUpscale4xUVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 1/4 downscale of grey, chroma and two-plane images (destination = source / 4) ----
// Each sample is the truncated mean of the central 2x2 samples of its 4x4 block.

int32_t kazDownscale4GrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
// Luma rows [row0 & ~1, row1 & ~1), chroma rows [row0 >> 1, row1 >> 1); all sides even.
int32_t kazDownscale4NVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
// Chroma plane alone (width in bytes, all sides even); rows [row0 & ~1, row1 & ~1).
int32_t kazDownscale4UVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Bilinear resize of signed 32-bit planes ----
// Blends in 64-bit arithmetic, so every int32 sample is safe; equal sizes reproduce the source.
int32_t kazResizeInt32Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- General bilinear resize of three- and four-byte pixels ----
// Rows are made in pairs; an odd count makes row row1 - 2 twice (same bytes).
int32_t kazResizeC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazResizeC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- General bilinear resize of float images ----
// F1 one float per pixel; FNV a full plane (data[0]) and a pair plane of half width and height
// (data[1]), both at stride[0]; F2 one plane of float pairs (width counts pairs); F3, F4 three or
// four floats per pixel. FNV and F2 need even sides and lower both bounds to even rows.
int32_t kazResizeF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazResizeFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazResizeF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazResizeF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazResizeF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 4x upscale of three- and four-byte pixels (destination exactly 4x) ----
// The row rule of the grey 4x upscale.
int32_t kazUpscale4xC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazUpscale4xC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 4x upscale of float images (destination exactly 4x) ----
// Layouts as for the bilinear resize, but the F2 record's width counts floats (two per pair).
// F1, F3, F4 make every row of the range by itself; FNV and F2 lower the bounds to multiples of 4.
int32_t kazUpscale4xF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazUpscale4xFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazUpscale4xF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazUpscale4xF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazUpscale4xF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

// ---- Fixed 1/4 downscale of packed 8-bit and float images (destination = source / 4) ----
// Means of a 2x2 group from source rows 4y + 1 and 4y + 2: columns 4x, 4x + 1 for the packed 8-bit
// (truncated) and three- and four-float members, 4x + 1, 4x + 2 for the one-float and pair kernels.
// The F2 record's width counts floats. FNV and F2 lower both bounds to even rows.
int32_t kazDownscale4xC3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xC4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xF1Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xFNVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xF2Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xF3Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);
int32_t kazDownscale4xF4Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t row0, int32_t row1);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

// Plane kernels behind the entries. They trust their arguments (the entries check them); pointers
// are at row 0 of their planes unless said otherwise, strides in bytes, pitches in samples.

// Grey kernels on a context; dst points at destination row row0. 5 when the context has no table
// (logged), else 0. The 8-bit form rounds the horizontal value to 8 bits first.
int32_t kazResizeGrayPlaneRows(kazResizeGrayCtx* ctx, const uint8_t* src, int32_t srcW,
                               int32_t srcH, int32_t srcStride, uint8_t* dst, int32_t dstW,
                               int32_t dstH, int32_t dstStride, int32_t row0, int32_t row1);
int32_t kazResizeGrayPlaneRows8(kazResizeGrayCtx* ctx, const uint8_t* src, int32_t srcW,
                                int32_t srcH, int32_t srcStride, uint8_t* dst, int32_t dstW,
                                int32_t dstH, int32_t dstStride, int32_t row0, int32_t row1);
// out[i] = src[x0[i]] * (256 - w[i]) + src[x1[i]] * w[i]; srcW bounds the row (windowed loads).
void kazBilinearRowGray(const uint8_t* src, int32_t srcW, uint16_t* out, int32_t dstW,
                        const uint16_t* x0, const uint16_t* x1, const uint16_t* w);
// The same rounded to 8 bits: (... + 128) >> 8.
void kazBilinearRowGray8(const uint8_t* src, uint8_t* out, int32_t dstW, const uint16_t* x0,
                         const uint16_t* x1, const uint16_t* w);

// 5x upscale. rowLen limits the right neighbour of a column (the source width). dst points at
// destination row row0 (drivers) or rStart (block kernels). The first driver starts its five-row
// blocks at rows = 2 (mod 5), the aligned driver at rows = 0 (mod 5); rows outside whole blocks go
// to the edge-row routine. Inside blocks, columns of the 40-wide vector blocks (dstW >= 82) use
// 8-bit intermediates; every other sample is rounded once.
int32_t kazUpscale5xGrayPlaneRows(const uint8_t* src, int32_t srcH, int32_t srcStride,
                                  int32_t rowLen, uint8_t* dst, int32_t dstW, int32_t dstStride,
                                  int32_t row0, int32_t row1);
int32_t kazUpscale5xGrayPlaneRowsAligned(const uint8_t* src, int32_t srcH, int32_t srcStride,
                                         int32_t rowLen, uint8_t* dst, int32_t dstW,
                                         int32_t dstStride, int32_t row0, int32_t row1);
int32_t kazUpscale5xBlockRows(const uint8_t* src, uint8_t* dst, int32_t dstW, int32_t srcH,
                              int32_t srcStride, int32_t rowLen, int32_t dstStride, int32_t rStart,
                              int32_t rEnd);
int32_t kazUpscale5xBlockRowsAligned(const uint8_t* src, uint8_t* dst, int32_t dstW, int32_t srcH,
                                     int32_t srcStride, int32_t rowLen, int32_t dstStride,
                                     int32_t rStart, int32_t rEnd);
// One destination row from the upper and lower source rows with vertical weight wy, rounded once.
int32_t kazUpscale5xEdgeRow(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t wy,
                            int32_t dstW, int32_t rowLen);

// 4x upscale kernels over the lowered bounds r0, r1 (srcW in samples or pairs).
void kazUpscale4xGrayPlaneRows(const uint8_t* src, uint8_t* dst, int32_t srcW, int32_t srcStride,
                               int32_t dstStride, int32_t r0, int32_t r1, int32_t first,
                               int32_t last);
void kazUpscale4xUVPlaneRows(const uint8_t* src, uint8_t* dst, int32_t srcW, int32_t srcStride,
                             int32_t dstStride, int32_t r0, int32_t r1, int32_t first,
                             int32_t last);
// The two pixels at dstColumn of destination row y >= 2, blended vertically from srcColumn.
void kazUpscale4xEdgePairC3(const uint8_t* srcColumn, uint8_t* dstColumn, int32_t y,
                            int32_t srcStride, int32_t dstStride);
void kazUpscale4xEdgePairC4(const uint8_t* srcColumn, uint8_t* dstColumn, int32_t y,
                            int32_t srcStride, int32_t dstStride);

// 1/4 downscale kernels over destination rows [row0, row1) (srcW in samples or pairs).
void kazDownscale4GrayPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                                int32_t srcStride, int32_t dstStride, int32_t row0, int32_t row1);
void kazDownscale4UVPlaneRows(uint8_t* dst, const uint8_t* src, int32_t srcW, int32_t srcH,
                              int32_t srcStride, int32_t dstStride, int32_t row0, int32_t row1);

// Four-byte row primitives (the 32-bit forms wrap like 32-bit hardware arithmetic):
// out[i] = S[x0[i]] * (256 - w[i]) + S[x1[i]] * w[i];
void kazBilinearRowInt32(const int32_t* src, int32_t* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const int32_t* w);
// out[i] = (A[i] * 256 + (B[i] - A[i]) * wy + 32768) >> 16, A[i] * 256 saturated to int32 in the
// first 4 * (n / 4) samples;
void kazLerpRowsInt32(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, int32_t wy);
// out[i] = (1 - w[i]) * S[x0[i]] + w[i] * S[x1[i]], as S[x0] + w * (S[x1] - S[x0]) in the first
// 4 * (n / 4) samples;
void kazBilinearRowFloat(const float* src, float* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const float* w);
// out[i] = A[i] + (B[i] - A[i]) * w, as (1 - w) * A + w * B in the first 4 * (n / 4) samples.
void kazLerpRowsFloat(const float* a, const float* b, float* out, int32_t n, float w);

// Packed horizontal passes: out[ch*i + c] = src[x0[i] + c] * (2^shift - w[i]) + src[x1[i] + c] *
// w[i], x0 and x1 byte offsets.
void kazBilinearRowC3(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift);
void kazBilinearRowC4(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift);

// Float bilinear kernels; 0, or 5 when working memory is missing (logged, nothing written).
int32_t kazResizeF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstW, int32_t dstH, int32_t dstPitch,
                             int32_t row0, int32_t row1);
int32_t kazResizeF2PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstW, int32_t dstH, int32_t dstPitch,
                             int32_t row0, int32_t row1);
// out[ch*i + c] = srcRow[x0[i] + c] * (1 - w[i]) + srcRow[x1[i] + c] * w[i], x0, x1 in floats.
void kazBilinearRowF2(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w);
void kazBilinearRowF3(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w);
void kazBilinearRowF4(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const float* w);

// Float 4x upscale plane kernels (width of a 4 * srcW plane; pairs for the F2 form).
void kazUpscale4xF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcH,
                             int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1);
void kazUpscale4xF2PlaneRows(float* dst, const float* src, int32_t pairs, int32_t srcH,
                             int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1);

// Float 1/4 downscale plane kernels.
void kazDownscale4xF1PlaneRows(float* dst, const float* src, int32_t srcW, int32_t srcPitch,
                               int32_t dstPitch, int32_t row0, int32_t row1);
void kazDownscale4xF2PlaneRows(float* dst, const float* src, int32_t pairs, int32_t srcH,
                               int32_t srcPitch, int32_t dstPitch, int32_t row0, int32_t row1);

#endif  // __cplusplus

#endif
