// normface.h: the normface library ("kaz_normface_1.0.5"): per-face theta and crop square from the
// normface network on a 64 x 64 crop of a square twice the face box; its records, the crop, the
// samplers and the 20-bit YUV conversions, and the seam to the network (normface_net.cpp).
#ifndef KAZ_FACEOUTLINE_NORMFACE_H
#define KAZ_FACEOUTLINE_NORMFACE_H

#include <stdint.h>

#include "kaz_luma_veil.h"

struct znrt_net;

struct NormFaceResult {
  float* theta;    // six floats
  int32_t* box;    // 16 int32; the first four: left, top, width, height of the crop square
  int32_t status;  // -1 not processed in this call, 0 done, 5 failed
};

struct NormFaceBoxList {
  int32_t* boxes;         // four int32 per face: left, top, width, height
  int32_t valuesPerBox;   // 4; not read
  int32_t count;          // only the first five are processed
  int32_t* orientations;  // one code per face: 1 upright, 2..4 the turns of kazfoRotateImageByCode
  int32_t* rolls;         // degrees; not read
};

enum { KAZ_NORMFACE_INPUT = 64, KAZ_NORMFACE_FACES = 5 };

struct NormFaceEngine {
  int32_t inputWidth;   // 64
  int32_t inputHeight;  // 64
  znrt_net* net;        // made and built by kazNormFaceNetCreate, else null
  KAZ_IMAGE input;      // 64 x 64 BGR24 crop fed to the network
  uint8_t* indexBuffer;  // inputWidth x 12 bytes for mirror_image_rows
  NormFaceResult* results;  // five records
};

KAZ_VERSION kazNormFaceVersion();
NormFaceEngine* kazNormFaceCreate();
// 0, or the status of releasing the input image (3 when it held no data); 0 for a null engine.
int32_t kazNormFaceDestroy(NormFaceEngine* engine);
// 2 bad arguments (records untouched); 5 when every processed face failed; else 0. On any result
// but 2 out[0..4] point to the engine's records.
int32_t kazNormFaceProcess(NormFaceEngine* engine, int32_t unused, const KAZ_IMAGE* src,
                           const NormFaceBoxList* boxes, NormFaceResult* out[KAZ_NORMFACE_FACES]);

// The 64 x 64 crop of a square of ratio r around (x, y, w, h) into dst; box receives the square.
// 0, 3 for an unsupported format, a missing plane or a stride shorter than its rows (after the
// square is stored and dst cleared) or a square beyond +-2^30 (nothing written), the temporary's
// release status, 2 for a failed NV21 conversion, 5 when the temporary cannot be made.
int32_t normface_crop(KAZ_IMAGE* dst, const KAZ_IMAGE* src, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t* box, float ratio);

// The network:
//   Create: znrt_init(1, 0, 0), a net made and built with create_net into engine->net, impl_init
//     with the network's callbacks and "QOPT", flags cleared, run_init_callback. 0 or a status
//     (engine->net may then be set; Destroy releases it).
//   Run: one pass on the three-channel image (w x h, stride bytes); theta[0..5] on success. 0, or
//     non-zero for a failed run or a missing output.
//   Destroy: release callback, impl_uninit, destroy_net and the storage when engine->net is set;
//     net nulled.
int32_t kazNormFaceNetCreate(NormFaceEngine* engine);
int32_t kazNormFaceNetRun(NormFaceEngine* engine, const uint8_t* bgr, int32_t w, int32_t h,
                          int32_t stride, float theta[6]);
void kazNormFaceNetDestroy(NormFaceEngine* engine);
// Runs the network on a caller's three-channel image of any size (the input tensor takes its
// height and width) and copies the output's c floats into out. 0; -1 when the output cannot be
// read.
int32_t normface_run_image(NormFaceEngine* engine, const uint8_t* image, int32_t w, int32_t h,
                           int32_t stride, float* out, int32_t capacity);

// Samplers and conversions of the normface library. sample_plane reads rows rowLength x step
// bytes apart; kazfoSampleBilinear is the same with its own row pitch. Both blend in one direction
// on the last column or row, give the pixel itself at the last pixel and 0 outside the plane.
double kazfoSampleBilinear(const uint8_t* plane, int64_t pitch, int32_t width, int32_t height,
                           int32_t step, int32_t offset, float x, float y);
double sample_plane(const uint8_t* plane, int32_t rowLength, int32_t height, int32_t step,
                    int32_t offset, float x, float y);
double sample_uv(const uint8_t* plane, int32_t rowLength, int32_t lumaHeight, int32_t byte, float x,
                 float y);
// 20 fractional bits; one chroma sample per 2 x 2 block; 0 (nothing written for missing planes
// or strides shorter than the rows).
int32_t nv12_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t nv21_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t nv21_to_bgr_neon(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t yv12_to_bgr(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// One pixel of the 20-bit conversion: bgr[0..2].
void kazYuvToBgr20(int32_t y, int32_t u, int32_t v, uint8_t* bgr);
int32_t mirror_image_rows(uint8_t* dst, const uint8_t* src, int32_t n, int32_t channels,
                          int32_t* index);
int32_t flip_image_rows(uint8_t* dst, const uint8_t* src, int32_t rows, int32_t width,
                        int32_t channels);

#endif
