// edge_detect.h: the toolkit's Q7 Gaussian blur and its two edge detectors: a gradient detector
// with interpolating suppression and histogram hysteresis, and a fixed-point Canny detector with
// its steps, kernel builder, angle and integer square root. Planes are packed 8-bit rows (stride =
// width) unless said otherwise; scalar reference forms of the vector passes are in namespace ref.
#ifndef KAZ_CPUFILTERS_EDGE_DETECT_H
#define KAZ_CPUFILTERS_EDGE_DETECT_H

#include <stdint.h>

// ---- Q7 Gaussian blur (gauss_q7.cpp) ----

// *n = 2r + 1 normalised single-precision taps in a malloc'ed array the caller frees. 0; 3 for a
// null pointer or r outside 0 .. 2^30 - 1 (kernel null, n not written); 5 when the array cannot
// be had (n written, kernel null).
int32_t MakeGaussianKernelRadius(int32_t r, float** kernel, int32_t* n, float sigma);
// Separable blur of src into dst (same size, may be the same buffer) by n odd Q7 taps: where the
// window leaves the plane the taps inside are renormalised ((S mod 2^16) / (W mod 2^8), 0 for a
// zero weight), elsewhere ((S mod 2^16) >> 7) mod 2^8. 0; 3 for a null pointer, a side below 1
// or an even or non-positive n; 5 when the work plane cannot be had (dst untouched then).
int32_t GaussianBlurQ7(const uint8_t* src, int32_t width, int32_t height, const uint8_t* kernel,
                       int32_t n, uint8_t* dst);
// Taps 2 ceil(3 sigma) + 1, quantised by truncation with the loss added to the centre tap. Writes
// nothing for a negative or NaN sigma, more than 255 taps, bad planes or a failed allocation.
void GaussianBlurQ7Sigma(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                         double sigma);
// 2 radius + 1 taps from sigma, quantised likewise. The blur's status; 3 for a radius outside
// 0..127 or a negative or NaN sigma; 5 when the float kernel cannot be had.
int32_t GaussianBlurQ7Radius(const uint8_t* src, int32_t width, int32_t height, int32_t radius,
                             uint8_t* dst, double sigma);

// ---- Gradient edge detector (edge_gradient.cpp) ----

// Q7 smoothing by sigma, central differences, rounded magnitude, interpolating non-maximum
// suppression and hysteresis with histogram thresholds: dst holds 255 on edges, else 0. thigh is
// the share of candidates below the high threshold, tlow the low threshold's ratio to it. Nothing
// is written for bad planes or when a work image cannot be had.
void GradientEdgeDetector(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                          double sigma, double tlow, double thigh);
// gx = s(x+1) - s(x-1) in columns 1 .. width-2, gy = s(y+1) - s(y-1) in rows 1 .. height-2;
// other entries are not written.
void CentralGradients(const uint8_t* src, int32_t width, int32_t height, int32_t* gx,
                      int32_t* gy);
// trunc(sqrt(gx^2 + gy^2) + 0.5) in double precision.
void GradientMagnitude(const int32_t* gx, const int32_t* gy, int32_t width, int32_t height,
                       int32_t* mag);
// 128 where the magnitude is at least both values interpolated along the gradient, else 0; the
// border ring is 0.
void SuppressNonMaxima(const int32_t* mag, const int32_t* gx, const int32_t* gy, int32_t width,
                       int32_t height, uint8_t* dst);
// Thresholds from the magnitudes of the pixels marked 128 (magnitudes beyond 0..1023 count at
// the nearer end), seeds at the high one, chains at the low one; dst ends holding 255 / 0.
void ApplyHysteresis(const int32_t* mag, int32_t width, int32_t height, uint8_t* dst, double tlow,
                     double thigh);
void HysteresisThresholds(const int32_t* mag, int32_t width, int32_t height, int32_t* high,
                          int32_t* low, const uint8_t* marks, double thigh, double tlow);
// Follows one path of 128 marks with magnitude >= low from the seed, marking it 255. Every 128
// mark must lie off the plane's border ring (as SuppressNonMaxima leaves them).
void TraceEdgeChain(int32_t row, int32_t column, int32_t low, uint8_t* marks, const int32_t* mag,
                    int32_t width);

// ---- Canny edge detector (edge_canny.cpp) ----
// Statuses: 0 success; -1 a work image or buffer cannot be had (the message, where the detector
// has one, goes to standard error); 3 a null plane, a side below 1 or an even or non-positive
// tap count. The work images come from AlignedMalloc (AlignedFree them).

// Edge image: 16 on edges, else 0; dirs (optional): 255 / 0 by slope at the edge pixels, other
// bytes kept. Fixed 7-tap kernel 1, 38, 244, 453, 244, 38, 1 with a boost of 90.
int32_t CannyEdgeDetector(const uint8_t* image, int32_t rows, int32_t cols, int32_t lowQ10,
                          int32_t highQ10, uint8_t* edge, uint8_t* dirs);
// Separable smoothing into 16-bit out (x 90 in the vertical pass); border columns and rows divide
// by the taps inside the plane, the others scale by 1 / (sum of taps) in single precision.
int32_t CannySmooth(const uint8_t* src, int32_t cols, int32_t rows, const uint16_t* kernel,
                    int32_t n, uint16_t* out);
// A new rows x cols 16-bit image in *out smoothed with the fixed kernel.
int32_t CannySmoothImage(const uint8_t* src, int32_t rows, int32_t cols, uint16_t** out);
// New dx and dy images: central differences, one-sided at the first and last column and row (0
// along a side of 1). A failed allocation leaves that pointer null (dy null when dx failed).
void CannyDerivatives(const uint16_t* smoothed, int32_t rows, int32_t cols, int16_t** dx,
                      int16_t** dy);
// A new magnitude image in *magnitude (also returned): trunc(FRECPE(FRSQRTE(dx^2 + dy^2)) + 0.5)
// saturated to 16 bits. Null after the message when it cannot be had.
uint16_t* CannyMagnitude(const int16_t* dx, const int16_t* dy, int32_t rows, int32_t cols,
                         uint16_t** magnitude);
// Q10 interpolation in eight direction cases: 128 for local maxima, else 0; border ring 0.
void CannyNonMaxSuppression(const uint16_t* magnitude, const int16_t* dx, const int16_t* dy,
                            int32_t rows, int32_t cols, uint8_t* edge);
// Thresholds from the 32768-bin histogram of the candidates, seeds followed at the low one; edge
// ends holding 16 / 0. 0, or -1 when the histogram cannot be had (edge all 0 then).
int32_t CannyHysteresis(const uint16_t* magnitude, uint8_t* edge, int32_t rows, int32_t cols,
                        int32_t lowQ10, int32_t highQ10);
// Marks 16 every 128 candidate connected to the seed through candidates whose magnitude is above
// low (signed 16-bit comparison). No 128 mark may lie on the border ring.
void CannyFollowEdges(uint8_t* edgeAt, const uint16_t* magnitudeAt, int32_t low, int32_t cols);
// dirs = EdgeDirectionMark(dx (negated for xtag 1), dy (negated for ytag -1)) where edge != 0.
void CannyEdgeDirections(const uint8_t* edge, const int16_t* dx, const int16_t* dy, int32_t rows,
                         int32_t cols, uint8_t* dirs, int32_t xtag, int32_t ytag);
// 255 for (0, 0) and for slopes (y x 1000) / x within -2747 .. 2748; else 0.
uint8_t EdgeDirectionMark(int16_t x, int16_t y);
// *n = 2 ceil(2.5 sigma) + 1 normalised taps (AlignedMalloc, alignment 64). 0; -1 after the
// message when the array cannot be had; 3 for a null pointer or a count that is not a number,
// below 1 or beyond int32 (kernel null).
int32_t MakeGaussianKernelCanny(float** kernel, int32_t* n, float sigma);
// Angle of (x, y) in [0, 2 pi); 0 for (0, 0).
double AngleRadians(double x, double y);
// floor(sqrt(v)).
uint32_t IntegerSqrt(uint32_t v);

namespace ref {
// One pixel at a time; the vector forms above equal these byte for byte.
int32_t GaussianBlurQ7(const uint8_t* src, int32_t width, int32_t height, const uint8_t* kernel,
                       int32_t n, uint8_t* dst);
// The Canny smoothing with the vertical interior formula taken per column as the vector form
// takes it: columns below (cols & ~7) as S x (inv x 90), the rest as (S x 90) x inv.
int32_t CannySmooth(const uint8_t* src, int32_t cols, int32_t rows, const uint16_t* kernel,
                    int32_t n, uint16_t* out);
void CannyMagnitudeRows(const int16_t* dx, const int16_t* dy, int32_t count, uint16_t* mag);
}  // namespace ref

#endif
