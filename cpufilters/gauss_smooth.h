// gauss_smooth.h: separable Gaussian smoothing of packed 8-bit planes with Q12 taps: the float
// kernel, the horizontal and vertical passes, and the two drivers (task-queue pool, and two
// short-lived two-thread kazTaskPool groups).
#ifndef KAZ_CPUFILTERS_GAUSS_SMOOTH_H
#define KAZ_CPUFILTERS_GAUSS_SMOOTH_H

#include <stdint.h>

class kazBaseVer_1_1_91_kazThreadPool;

// taps = 2 ceil(3 sigma) + 1 single-precision values normalised to sum 1, in a malloc'ed array
// the caller frees. 0; 5 when the array cannot be allocated; 3 when the tap count is not a number,
// below 1 or beyond int32 (kernel null and taps 0 in both failures).
int32_t MakeGaussianKernel(float** kernel, int32_t* taps, float sigma);
// The Q12 taps of sigma (sum exactly 4096, the rounding loss on the centre tap) into q[256].
// 0; 4 when 256 taps or more are needed; 3 or 5 as MakeGaussianKernel.
int32_t MakeGaussianKernelQ12(double sigma, uint16_t* q, int32_t* taps);

// Smooths the width x height plane src (row stride width) into dst by sigma. width and height
// must be at least the tap count (9 for sigma 1.2). 0; 3 for a null plane or a plane smaller than
// the kernel; 4 for 256 taps or more; 5 when a buffer cannot be allocated; otherwise the OR of the
// task results. dst is not written on failure.
int32_t GaussianBlurSigmaPool(kazBaseVer_1_1_91_kazThreadPool* pool, const uint8_t* src,
                              int32_t width, int32_t height, uint8_t* dst, double sigma);
// The same on the two thread groups "kazBokeh_GaussHor" and "kazBokeh_GaussVer".
int32_t GaussianBlurSigma(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                          double sigma);

// Drivers over given taps (1 .. 255): horizontal pass into a temporary plane with half = taps / 2
// margin rows, margins filled, vertical pass into dst. Statuses as above (null pool: the calling
// thread).
int32_t KAZ_GausianSmooth_Neon_u8_KernelU16Thread(kazBaseVer_1_1_91_kazThreadPool* pool,
                                                  const uint8_t* src, int32_t width, int32_t height,
                                                  const uint16_t* kernel, int32_t taps,
                                                  uint8_t* dst);
int32_t GaussianSmoothThreads(const uint8_t* src, int32_t width, int32_t height,
                              const uint16_t* kernel, int32_t taps, uint8_t* dst);

// Horizontal pass over rows rows: the first and last half columns use the taps that fall inside
// the row, renormalised by their sum (integer division); the middle min(trunc(acc x scale), 255),
// 8 columns per vector step.
void GaussRowsH(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                int32_t taps, uint8_t* dst, float scale);
// Vertical pass of rows output rows: src is the temporary plane's row of the first output row,
// rows -half .. rows + half - 1 around it readable (no renormalisation).
void GaussRowsVDirect(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale);

// Margins of the temporary plane around mid: the rows above are copies of image rows 0 .. half-1
// (in order), every row below a copy of the last image row.
void GaussFillMargins(uint8_t* mid, int32_t width, int32_t height, int32_t half);

// One half of a thread-group pass; the task functions take a GaussPass and return 0.
struct GaussPass {
  const uint8_t* src;
  int32_t width;
  int32_t rows;
  const uint16_t* kernel;
  int32_t taps;
  uint8_t* dst;
  float scale;
};
int32_t GaussRowsHTask(void* pass);
int32_t GaussRowsV(void* pass);
// Top half (height / 2 rows) and bottom half (the rest) of one pass on a two-thread group; a half
// that cannot be queued runs on the calling thread. 0, or 3 when a wait fails.
int32_t GaussHorGroup(const uint8_t* src, int32_t width, int32_t height, const uint16_t* kernel,
                      int32_t taps, uint8_t* mid, float scale);
int32_t GaussVerGroup(const uint8_t* mid, int32_t width, int32_t height, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale);

namespace ref {
// The passes one sample at a time.
void GaussRowsH(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                int32_t taps, uint8_t* dst, float scale);
void GaussRowsVDirect(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale);
}  // namespace ref

#endif
