// descriptors.h: local gradient descriptors of the outline engine: gradient planes of a grey crop,
// patch placement, the 128-value descriptors of the part cascades with their regression product,
// the 72-value patch descriptors of the outline scores, linear scores, and the descriptor variants
// that the capture path leaves unused. Read kazfo_internal.h first.
//
// Planes: magnitude in quarter grey levels (0..1442) and orientation in whole degrees (0..359,
// from +x towards +y, y down), int16, of the grey plane's size. Descriptors are Q15 parts of a
// unit vector (0..32767); a descriptor vector lays them point after point and ends with 32767.
#ifndef KAZ_FACEOUTLINE_DESCRIPTORS_H
#define KAZ_FACEOUTLINE_DESCRIPTORS_H

#include <stdint.h>

#include "faceoutline/kazfo_internal.h"

enum {
  KAZFO_DESC128 = 128,
  KAZFO_DESC72 = 72,
  KAZFO_DESC_BIAS = 32767,  // the constant term that ends every descriptor vector
  KAZFO_PATCH32 = 32,
  KAZFO_PATCH24 = 24,
  KAZFO_PATCH15 = 15
};

// The geometry tables the part steps pass (cell centres in half pixels, bin centres in half
// degrees); the descriptor routines only check them for presence.
extern const int32_t kKazfoCellCentres[4];  // 7, 23, 39, 55
extern const int32_t kKazfoBinCentres[8];   // 45, 135, ..., 675

// Constant look-up tables, filled once on first use.
struct KazfoGradientTables {
  uint16_t magnitude[65536];     // index |dx| + 256 |dy|: round(4 sqrt(dx^2 + dy^2))
  uint16_t orientation[130816];  // index (dx + 255) + 511 |dy|: round(atan2(|dy|, dx)) degrees
  uint16_t magnitudeUnit[65536]; // index |dy| + 256 |dx|: round(sqrt(dx^2 + dy^2))
  uint8_t binA[360];             // first bin of a direction
  uint8_t binB[360];             // (binA + 1) mod 8
  uint8_t weightA[360];          // weight of binA, odd 1..89; binB gets 90 - weightA
};
const KazfoGradientTables& kazfoGradientTables();

// Fills the two int16 planes from the 8-bit plane (all three of the same size): border rows and
// columns 0, interior pixels from central differences through the tables.
void kazfoGradientPlanes(const OutlinePlane* grey, OutlinePlane* magnitude,
                         OutlinePlane* orientation);

// rect = {left, top, patchWidth, patchHeight} when the patch around (x, y) and a one-pixel margin
// lie inside the plane; 0, else -1 with rect untouched.
int32_t kazfoPlacePatch(int32_t patchWidth, int32_t patchHeight, int32_t planeWidth,
                        int32_t planeHeight, int32_t rect[4], float x, float y);

// 128 sums (4 x 4 cells, 8 bins) of the 32 x 32 rectangle. 0; 1 for a missing plane or output,
// or a rectangle that leaves a plane.
int32_t kazfoHistogram128(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                          const int32_t rect[4], int32_t side, uint32_t sums[128]);
// One point's descriptor. 0; -1 when the patch does not fit (out all zero); 1 for a missing
// output; the histogram's status otherwise.
int32_t kazfoDescriptor128(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                           const int32_t* cellCentres1, const int32_t* cellCentres2,
                           const int32_t* binCentres, int16_t out[128], float x, float y);
// Descriptors of n points into out[0 .. n 128], then out[n 128] = 32767. 0; 2 unless the sizes
// are 32, 32, 4, 128 or when n is negative; 1 for a missing pointer. Nothing written on 1 or 2.
int32_t kazfoLandmarkDescriptors(const float* points, int32_t n, int32_t patchWidth,
                                 int32_t patchHeight, const int32_t* cellCentres1,
                                 const int32_t* cellCentres2, const int32_t* binCentres,
                                 int32_t cellsPerSide, int32_t length,
                                 const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                 int16_t* out);

// Normalisation of sums to int16 Q15 (all-zero sums give all-zero values). length values.
void kazfoNormalizeSums(int16_t* out, const uint32_t* sums, int32_t length);

// out[r] = sum over columns of matrix[r][j] * vector[j] for the 2n rows, wrapping int32. 0; 2 for
// n below 1 or a missing pointer. columns <= 0 gives zeros.
int32_t kazfoRegressionProduct(const int16_t* matrix, const int16_t* vector, int32_t* out,
                               int32_t n, int32_t columns);

// 72 sums (3 x 3 cells, 8 bins) of the 24 x 24 rectangle; the first length sums are cleared
// first (length up to 72). 0; 1 for a missing plane or output, or a rectangle that leaves a
// plane.
int32_t kazfoHistogram72(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                         const int32_t rect[4], int32_t length, uint32_t* sums);
// 0; 2 when length is not 72 (nothing written).
int32_t kazfoNormalize72(int16_t out[72], const uint32_t sums[72], int32_t length);
// 72-value descriptors of n points, then out[n 72] = 32767. 0; 2 unless the patch is 24 x 24 and
// the length 72, for a missing pointer or n below 1 (nothing written).
int32_t kazfoPatchDescriptors72(const float* points, int32_t n, int32_t patchWidth,
                                int32_t patchHeight, int32_t cellsPerSide, int32_t length,
                                const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                int16_t* out);

// score = (sum of weight * value in 64 bits) * 2^-25; set to 0 first. 0; 1 for missing arrays or
// count 0 (a negative count gives 0 and score 0).
int32_t kazfoLinearScore(const int16_t* weights, const int16_t* values, int32_t count, float* score);

// ---------------------------------------------------------------------------------------------
// Variants that nothing on the capture path calls.

// Magnitude in whole grey levels (0..361) from magnitudeUnit; both planes zeroed first; each
// plane's own width is its row length.
void kazfoGradientPlanesUnit(const OutlinePlane* grey, OutlinePlane* magnitude,
                             OutlinePlane* orientation);
// Exactly 26 points, constant term at 3328. 0; 2 for a missing pointer.
int32_t kazfoLandmarkDescriptors26(const float* points, const int32_t* cellCentres1,
                                   const int32_t* cellCentres2, const int32_t* binCentres,
                                   const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                   int16_t* out);
// Normalisation in groups of four for length up to 128. 0 (nothing written below 1); 2 above
// 128 or for missing arrays.
int32_t kazfoNormalizeDescriptor(int16_t* out, const uint32_t* sums, int32_t length);
// rows x columns product, wrapping. 0 (nothing written for rows below 1); 1 for a missing
// pointer.
int32_t kazfoMatVec(const int16_t* matrix, const int16_t* vector, int32_t* out, int32_t rows,
                    int32_t columns);

int32_t kazfoPatchDescriptor72(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                               int32_t patchWidth, int32_t patchHeight, int32_t cells,
                               int32_t length, uint32_t work[72], int16_t out[72], float x,
                               float y);
// 15 x 15 patch, 3 x 3 cells of 5 x 5 pixels. 0; -1 for a missing plane or output, or a
// rectangle that leaves a plane.
int32_t kazfoHistogram15(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                         const int32_t rect[4], int32_t binsPerCell, uint32_t sums[72]);
int32_t kazfoDescriptor15(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                          int16_t out[72], float x, float y);
int32_t kazfoPatchDescriptors15(const float* points, int32_t n, int32_t patchWidth,
                                int32_t patchHeight, int32_t cells, int32_t length,
                                const OutlinePlane* magnitude, const OutlinePlane* orientation,
                                int16_t* out);
// Table-driven descriptors with integer normalisation (int32 values 0..32768).
int32_t kazfoTableDescriptors(const float* points, int32_t n, int32_t patchWidth,
                              int32_t patchHeight, int32_t cells, int32_t length,
                              const OutlinePlane* magnitude, const OutlinePlane* orientation,
                              int32_t* out);
int32_t kazfoTableDescriptor(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                             int32_t patchWidth, int32_t patchHeight, int32_t cells,
                             int32_t length, int32_t* out, float x, float y);
// table: side pairs {left cell, weight of the left cell}. -1 for a missing plane or output.
int32_t kazfoTableHistogram(const OutlinePlane* magnitude, const OutlinePlane* orientation,
                            const int32_t rect[4], const int32_t* table, int32_t unit,
                            int32_t cells, int32_t bins, int32_t length, int32_t* sums);
// -1 for a missing pointer, n below 1 or an all-zero vector.
int32_t kazfoNormalizeInt(int32_t* values, int32_t n);

// ---------------------------------------------------------------------------------------------
// Kernels with a vector form (descriptors_simd.cpp) and a scalar twin (descriptors_ref.cpp).

// Interior pixels x0 .. x1 - 1 of one row: up, mid and down are the grey rows y - 1, y, y + 1.
void kazfoGradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int16_t* mag,
                      int16_t* ori, int32_t x0, int32_t x1);
// Wrapping int32 dot product of n int16 pairs.
int32_t kazfoDotS16(const int16_t* a, const int16_t* b, int32_t n);
// Exact int64 dot product of n int16 pairs.
int64_t kazfoDotS16Wide(const int16_t* a, const int16_t* b, int32_t n);

namespace ref {
void kazfoGradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int16_t* mag,
                      int16_t* ori, int32_t x0, int32_t x1);
int32_t kazfoDotS16(const int16_t* a, const int16_t* b, int32_t n);
int64_t kazfoDotS16Wide(const int16_t* a, const int16_t* b, int32_t n);
}  // namespace ref

#endif
