// refocus_internal.h: what the files of the back-camera refocus engine share: the options record,
// face normalisation and the image copy of the entry, and the stage kernels (tone curves, row
// integrals, VU plane utilities, mask operations, body rectangles, the final composition with its
// 2x upscale-and-blend kernels, the texture tile overlay).
#ifndef KAZ_REFOCUS_REFOCUS_INTERNAL_H
#define KAZ_REFOCUS_REFOCUS_INTERNAL_H

#include <stdint.h>

#include "base/simd.h"
#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

class kazBaseVer_1_1_91_kazThreadPool;

enum {
  kRefocusOk = 0,
  kRefocusInvalid = 3,      // invalid parameter or size mismatch
  kRefocusUnsupported = 4,  // unsupported format or size
  kRefocusNoMemory = 5,
};

// ---- Entry (entry.cpp, faces.cpp) ----

// Options of one blur call, filled by the entry; the driver, the pipelines and the composition
// read it and rewrite some fields. Field order is kept as the pipelines copy it into their tasks.
struct DepthOfFieldOptions {
  int32_t blurLevel;         // radius / 5
  int32_t shineGain;         // multiplier of the highlight term
  int32_t reserved0;
  int32_t reserved1;
  float focusLevel;
  int32_t maskBoxRadius;     // box blur over the whole blend mask
  int32_t maskSmoothRadius;  // box blur inside each body rectangle
  int32_t maskThreshold;     // mask values above it become 255
  float faceAreaRatio;       // largest face area / image area, set by the driver
  bool captureEffectFirst;
  int32_t trailing;
};

// Process-wide defaults that the entry reads on every call.
extern int32_t gMaskThresholdDefault;     // 80
extern int32_t gMaskSmoothRadiusDefault;  // 5
extern int32_t gMaskBoxRadiusDefault;     // 2

// Drops faces whose roll lies outside 0..359, snaps the others to the nearest right angle, clamps
// the rectangles to 0..width and 0..height and drops the empty ones; the survivors keep their
// order, vacated slots are zeroed and *count becomes the number of survivors.
void NormalizeFaces(int32_t* count, int32_t* rolls, KAZ_RECT* rects, int32_t width,
                    int32_t height);

// Copies src into dst (same format and size; each plane at its own stride). 0; 3 for a null record
// or plane, a format or size mismatch, or a stride below the row's bytes; 4 for a format other than
// 7, 17, 18 and 20 (nothing copied then).
int32_t CopyImage(KAZ_IMAGE* dst, const KAZ_IMAGE* src);

// Per face, the body rectangle of the normalised face (rounded down to multiples of 4) into
// outRects[0 .. n-1], n the number of faces left after NormalizeFaces.
void BodyRectsFromFaces(KAZ_RECT* outRects, int32_t width, int32_t height, int32_t faceCount,
                        const int32_t* rolls, const KAZ_RECT* rects);

// Appends rows x step bytes of the plane to "<name>_<cols>x<rows>_<bits>Bit.gray"; the first dump
// of the process empties the file first. A name that does not fit 256 bytes writes nothing.
void DumpGrayRaw(const Mat* plane, const char* name);

// vsnprintf into a 256-byte buffer.
void FormatText256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Tone curves (tone_curves.cpp) ----

struct ToneCurves {
  float g;  // first exponent
  float s;  // logistic strength
  float p;  // second exponent
  float forward[257];
  float inverse[257];
  int32_t forwardInt[256];
  int32_t inverseInt[256];
  uint8_t outputCurve[4096];
};

// Fills every table of the record from g, s and p.
void BuildToneCurves(ToneCurves* curves);

// ---- Weighted row integrals (row_integrals.cpp) ----
// Integral planes are int32 Mats padded by pad on every side; their row stride in elements is the
// first output plane's step / 4. Input planes are addressed with the first value plane's step.
// Row y + pad holds the inclusive prefix sums at columns pad .. W + pad - 1 and the row total in
// the right pad; the left pad and the pad rows are not written. Sums wrap at 32 bits.

void BuildWeightedRowIntegrals3(const Mat& v, const Mat& s, const Mat& k, const Mat& wt,
                                int32_t y0, int32_t y1, int32_t pad);
void BuildWeightedRowIntegrals2(const Mat& p0, const Mat& p1, const Mat& s0, const Mat& s1,
                                const Mat& k, const Mat& wt, int32_t y0, int32_t y1, int32_t pad);
void BuildWeightedRowIntegrals3Plane(const Mat& v, const Mat& s, const Mat& k, const Mat& wt,
                                     int32_t pad);
void BuildWeightedRowIntegrals2Plane(const Mat& p0, const Mat& p1, const Mat& s0, const Mat& s1,
                                     const Mat& k, const Mat& wt, int32_t pad);

// Eight-pixel building blocks: each running total ends holding its last output.
void PrefixSum8(const uint8_t* v, int32_t* total, int32_t* out);
void PrefixSumProduct8(const uint8_t* a, const uint8_t* b, int32_t* total, int32_t* out);
void WeightedPrefix8(const uint8_t* v, const uint8_t* w, int32_t* tw, int32_t* tv, int32_t* outW,
                     int32_t* outV);
void WeightedPrefix8x2(const uint8_t* a, const uint8_t* b, const uint8_t* w, int32_t* tw,
                       int32_t* ta, int32_t* tb, int32_t* outW, int32_t* outA, int32_t* outB);
// m[i] = flags[i] where test[i] > threshold, else 0; prefix of m (from tc) and of values x m.
void MaskedWeightedPrefix8(const uint8_t* values, const uint8_t* test, const uint8_t* flags,
                           int32_t threshold, int32_t* tc, int32_t* ts, int32_t* outC,
                           int32_t* outS);
// MaskedWeightedPrefix8 over the groups of eight of values[0..n): returns the pixels taken (n
// rounded down to a multiple of 8), tc and ts the totals after them.
int32_t MaskedWeightedPrefixGroups(const uint8_t* values, const uint8_t* test,
                                   const uint8_t* flags, int32_t threshold, int32_t n,
                                   int32_t* tc, int32_t* ts, int32_t* outC, int32_t* outS);

// ---- VU plane and scaling utilities (vu_utils.cpp) ----

// a[y w + x] = src[y 2sp + 2x + 1], b[y w + x] = src[y 2sp + 2x] (NV21: a = U, b = V).
void SplitVU(uint8_t* a, uint8_t* b, const uint8_t* src, int32_t w, int32_t h, int32_t sp);
// The inverse: dst[y 2dp + 2x] = b, dst[y 2dp + 2x + 1] = a.
void MergeVU(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t w, int32_t h, int32_t dp);
// Zeroes the border of width p (Half: p / 2) of a plane of r rows of c elements of e bytes, rows
// packed.
void ClearPaddedBorder(uint8_t* data, int32_t c, int32_t r, int32_t e, int32_t p);
void ClearPaddedBorderHalf(uint8_t* data, int32_t c, int32_t r, int32_t e, int32_t p);
// 128 gives 2; any other s gives clamp((32768 + L x 257 x s) >> 16, 0, 255).
void DepthToRadiusMap(const Mat& src, Mat& dst, int32_t level);
void DepthToRadiusMapEx(const Mat& src, Mat& dst, int32_t, int32_t, int32_t, int32_t level);
// The nearest value[p] > threshold with mask[p] = 0, left of x first, then right; else value[x].
uint8_t FindUnmaskedValue(int32_t x, int32_t n, int32_t threshold, const uint8_t* mask,
                          const uint8_t* value);
// minMax[0] = smallest, minMax[1] = largest pixel (255 and 0 for an empty plane).
void PlaneMinMax(const Mat& plane, float* minMax);
// dst[0] = dst[1] = src[0], dst[2k] = dst[2k + 1] = src[k - 1] for k = 1 .. n-1.
void UpsampleRow2xShifted(const uint8_t* src, uint8_t* dst, int32_t n);
// (b (256 - a) + c a) >> 8 per lane.
uint8x8_t BlendU8x8(uint8x8_t a, uint8x8_t b, uint8x8_t c);
void BlendU8x8Store(const uint8_t* b, uint8_t* out, uint8x8_t a, uint8x8_t c);

// ---- Mask box blur and mask operations (mask_ops.cpp) ----

// kazBoxBlur of the band [row0, row1) of two one-channel planes; its status (3 or 4 refusals).
int32_t MatBoxBlur(const Mat& src, Mat& dst, int32_t radius, int32_t row0, int32_t row1);
// Blurs the crop src (rect's size) and writes it into dst at rect. 0; 3 when the rectangle does not
// fit dst or src; the blur's 4; 5 without memory. dst changes only on success.
int32_t MatBoxBlurToRect(const Mat& src, Mat& dst, const KAZ_RECT* rect, int32_t radius,
                         int32_t row0, int32_t row1);
// Mask values above t become 255 on rows [row0, row1); t = maskThreshold, halved when the
// mask's shorter side is below 512.
void ThresholdMaskRows(Mat& mask, const DepthOfFieldOptions& options, int32_t row0,
                       int32_t row1);
// The threshold that ThresholdMaskRows and the composition use for a mask of these sides.
int32_t MaskThresholdFor(const DepthOfFieldOptions& options, int32_t cols, int32_t rows);
// Blurs rect of src into rect of dst. 0; 3 when rect is empty or outside a plane; the blur's 4;
// 5 without memory.
int32_t MatBoxBlurRect(const Mat& src, Mat& dst, const KAZ_RECT* rect, int32_t radius,
                       int32_t row0, int32_t row1);
// Body rectangles of faces / 4 in mask, tightened to the mask's content, at twice its scale.
void BodyRectsByMask(KAZ_RECT* out, const Mat& mask, int32_t n, const int32_t* orientations,
                     const KAZ_RECT* faces);
// Threshold, box blur with maskBoxRadius, and maskSmoothRadius inside the body rectangles found in
// smallMask. 0; the blur's 3 or 4; 5 without memory.
int32_t SoftenMaskWithBodyRects(Mat& mask, const Mat& smallMask,
                                const DepthOfFieldOptions& options, int32_t n,
                                const int32_t* orientations, const KAZ_RECT* faces);
// 1 when the image is flat over rect >> 1: the rounded mean Sobel magnitude at the pixels where
// the mask is above 80 is below 22 (or there is no such pixel); 0 otherwise and when a crop or a
// gradient plane cannot be had (mask_flat.cpp).
int32_t MaskRegionIsFlat(const Mat& mask, const Mat& image, const KAZ_RECT* rect);

// ---- Face and body rectangles (body_rects.cpp) ----

// MatCrop with the rectangle as a KAZ_RECT: its coordinates are rounded down to even numbers in
// place and dst becomes the owner of the copy. 0, 3 (empty or outside src), 5.
int32_t CropToRect(Mat& dst, const Mat& src, KAZ_RECT* rect);

// Body rectangle of a face (mask coordinates) by orientation; with one face its long sides are
// widened where the mask holds a 0 along them.
void BodyRectFromFace(KAZ_RECT* out, const Mat* mask, KAZ_RECT face, int32_t n,
                      int32_t orientation);
// Columns and rows holding a value below 220 (right and bottom inclusive); values of 220 or more
// that the walks pass are set to 255.
void MaskBoundingBox(Mat* mask, KAZ_RECT* out);
// Tightens each rectangle to the mask's content, returned at 4 (scale set) or 2 times the mask's
// scale; a rectangle whose crop fails stays as it is.
void RefineRectsByMask(int32_t count, const Mat* mask, KAZ_RECT* rects, bool scale);
// Test seam: while set, RefineRectsByMask leaves every rectangle as it is, as when its crops fail.
void SetRectRefinementSkipped(bool skipped);

// ---- 2x upscale-and-blend (upscale_blend.cpp; scalar forms in upscale_blend_ref.cpp) ----
// Output rows and columns lie at source j / 2 - 1/4: 9:3:3:1 weights rounded (v + 8) >> 4. Inner
// pixels blend (u a + p (256 - a)) >> 8, the first and last output rows of a plane
// (u a + p (255 - a) + 128) >> 8. Output column 0 and the last column take the edge pixel of the
// nearer source row, blended under their alpha. A band of source rows [r0, r1) writes output
// rows 2 r0 - 1 .. 2 r1 - 2 (the first band from row 0, the last band also row 2R - 1); pointers
// are at source row r0 and output row 2 r0.

// 0, or 5 for a null dst or when the temporary row cannot be had (nothing written then).
int32_t UpScale2RefineYRows(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                            uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                            int32_t alphaStep, int32_t sharpStep, int32_t dstStep,
                            int32_t firstBand, int32_t lastBand);
// c: odd bytes (U of NV21), d: even bytes; alpha at the chroma plane's size (one per pair).
int32_t UpScale2RefineUVRows(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                             const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                             int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                             int32_t dstStep, int32_t firstBand, int32_t lastBand);
// Output rows 2k - 1 and 2k for source rows k = 0 .. rows-1; reads source row -1.
void UpScale2RefineYInner(const uint8_t* src, uint8_t* dst, int32_t w, int32_t rows,
                          int32_t srcStep, int32_t dstStep, const uint8_t* alpha,
                          int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep);
void UpScale2RefineUVInner(const uint8_t* c, const uint8_t* d, uint8_t* dst, int32_t w,
                           int32_t rows, int32_t planeStep, int32_t dstStep, const uint8_t* alpha,
                           int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep);
// dst = (dst a + sharp (255 - a) + 128) >> 8. 0, or 5 for a null dst or alpha.
int32_t BlendRowsY(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                   const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows);
// The edge-row blend of whole VU rows from packed planes c (odd bytes) and d (even bytes).
void BlendRowsVU(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                 const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows,
                 const uint8_t* c, const uint8_t* d);

// Arguments of one band, for the task functions of the two-band stage functions; the task also
// leaves the kernel's status in the record (the pool drops task results).
struct UpScale2RefineYArgs {
  const uint8_t* src;
  const uint8_t* alpha;
  const uint8_t* sharp;
  uint8_t* dst;
  int32_t w, rows, srcStep, alphaStep, sharpStep, dstStep, firstBand, lastBand;
  int32_t status;
};
struct UpScale2RefineUVArgs {
  const uint8_t* c;
  const uint8_t* d;
  const uint8_t* alpha;
  const uint8_t* sharp;
  uint8_t* dst;
  int32_t w, rows, planeStep, alphaStep, sharpStep, dstStep, firstBand, lastBand;
  int32_t status;
};
int32_t UpScale2RefineYTask(void* args);
int32_t UpScale2RefineUVTask(void* args);
// The kernel in two bands on a 2-thread kazTaskPool (bands on the calling thread when the pool or
// a submit fails). The first failing band's status, else the pool's destroy status.
int32_t kazBokeh_UpScale2RefileY(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                                 uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                                 int32_t alphaStep, int32_t sharpStep, int32_t dstStep);
int32_t kazBokeh_UpScale2RefineUV(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                                  const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                                  int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                                  int32_t dstStep);

namespace ref {
// One pixel at a time, in the kernels' arithmetic order; the kernels above equal these.
void UpScale2RefineYInner(const uint8_t* src, uint8_t* dst, int32_t w, int32_t rows,
                          int32_t srcStep, int32_t dstStep, const uint8_t* alpha,
                          int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep);
void UpScale2RefineUVInner(const uint8_t* c, const uint8_t* d, uint8_t* dst, int32_t w,
                           int32_t rows, int32_t planeStep, int32_t dstStep, const uint8_t* alpha,
                           int32_t alphaStep, const uint8_t* sharp, int32_t sharpStep);
int32_t BlendRowsY(uint8_t* dst, int32_t dstStep, const uint8_t* sharp, int32_t sharpStep,
                   const uint8_t* alpha, int32_t alphaStep, int32_t width, int32_t rows);
int32_t UpScale2RefineYRows(const uint8_t* src, const uint8_t* alpha, const uint8_t* sharp,
                            uint8_t* dst, int32_t w, int32_t rows, int32_t srcStep,
                            int32_t alphaStep, int32_t sharpStep, int32_t dstStep,
                            int32_t firstBand, int32_t lastBand);
int32_t UpScale2RefineUVRows(const uint8_t* c, const uint8_t* d, const uint8_t* alpha,
                             const uint8_t* sharp, uint8_t* dst, int32_t w, int32_t rows,
                             int32_t planeStep, int32_t alphaStep, int32_t sharpStep,
                             int32_t dstStep, int32_t firstBand, int32_t lastBand);
}  // namespace ref

// ---- Final composition (composition.cpp) ----

// Composes the blurred planes with the sharp in into out (17, 18 or 20; other formats get the luma
// only) on the pool's band tasks (the calling thread without a pool). mask (H/2 x W/2) is
// thresholded, softened in the body rectangles and, on success, replaced by the box-blurred blend
// mask; blurY is H/2 x W/2 or H/4 x W/4; blurU and blurV are H/4 x W/4 with one step on the half
// path; maskQuarter (H/4 x W/4) receives the mask for format 20. 0; 3 for records outside this
// contract (also in and out of different formats); 4 when the mask is too small for its blur;
// 5 without memory; otherwise a stage's ORed statuses.
int32_t RefineResult(kazBaseVer_1_1_91_kazThreadPool* pool, DepthOfFieldOptions& options,
                     Mat& mask, Mat& blurY, Mat& blurU, Mat& blurV, KAZ_IMAGE* out,
                     KAZ_IMAGE* in, KAZ_RECT* faces, int32_t faceCount, Mat maskQuarter,
                     KAZ_RECT* bodyRects);

// ---- Texture tile overlay (texture_overlay.cpp) ----
// The tile (TW x TH signed luma bytes, then TH/2 rows of TW signed chroma bytes in the image's
// pair order) is laid over an NV12 or NV21 image like wallpaper, turned by 180 degrees in even tile
// columns, and added where the weights are non-zero. Other formats, null arguments and weight
// planes smaller than the image (luma) or its chroma plane are left alone.

// Four row bands (multiples of TH) on four threads; a band whose thread cannot start runs on the
// calling thread.
void BlendTextureThreaded(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                          const int8_t* texture, int32_t tw, int32_t th);
// Rows [row0, row1) of the image, tiles placed from row0.
void BlendTextureBand(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                      const int8_t* texture, int32_t tw, int32_t th, int32_t row0, int32_t row1);
// One piece of pw x ph pixels of tile column c; pointers at the piece's first pixel and pair.
void BlendTextureTile(uint8_t* luma, uint8_t* chroma, const uint8_t* lumaWeights,
                      const uint8_t* chromaWeights, const int8_t* texture, int32_t lumaStride,
                      int32_t chromaStride, int32_t lumaWeightStride, int32_t chromaWeightStride,
                      int32_t tw, int32_t th, int32_t c, int32_t pw, int32_t ph);
// The whole image as one band on the calling thread.
void BlendTextureImage(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                       const int8_t* texture, int32_t tw, int32_t th);

// ---- Depth refinement by the colour guided filter (guided_refine.cpp) ----

// kazGuidedFilterColorPlanes over format-9 views of one-channel 8-bit Mats (guides g0, g1, g2,
// input in, output outPlane; rows read packed at g0's width). Its status; 3 for a plane that is
// missing or not one-channel 8-bit.
int32_t GuidedFilterMats(Mat g0, Mat g1, Mat g2, Mat in, Mat outPlane, int32_t radius,
                         int32_t subsample, float eps);
// Depth filtered under the R, G, B planes of the photo's y, u, v (radius 10, subsample 2, eps
// 0.001), then a 3x3 median; the result goes into ref (row by row) and, resized, into out. depth,
// y, u and v have ref's size. 0; 3 for planes that are missing, not one-channel 8-bit or of
// another size; 5 when a working plane cannot be had; otherwise the filter's or the resize's
// status.
int32_t GuidedfilterBGR_Median(Mat depth, Mat ref, Mat out, Mat y, Mat u, Mat v);

#endif
