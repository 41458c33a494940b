// resample2x.h: fixed-ratio kernels on 8-bit planes: 2x bilinear (9:3:3:1) upsample by row bands,
// 2x corner-aligned linear upsample (one and three channels), 2x and 4x rounded box downsample.
// Widths and heights are in source pixels, strides in bytes; no allocation, no state.
#ifndef KAZ_CPUFILTERS_RESAMPLE2X_H
#define KAZ_CPUFILTERS_RESAMPLE2X_H

#include <stdint.h>

// For each source row i < rows writes output rows 2i-1 (from source rows i-1 and i) and 2i
// (relative to dst): so src row -1 is read and output row -1 written. Columns 0 and 2w-1 copy the
// nearer row's edge pixel.
void UpScale2BilinearRows(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                          int32_t srcStep, int32_t dstStep);
// A band of `height` source rows starting at src; dst is at output row 2 x (band's first row).
// firstBand makes output row 0 (source row 0 doubled), lastBand output row 2 x height - 1;
// without them the band reads the row above and writes output rows [-1, 2 x height - 1).
void UpScale2Bilinear(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                      int32_t srcStep, int32_t dstStep, int32_t firstBand, int32_t lastBand);
// UpScale2Bilinear with both flags set.
void UpScale2BilinearWhole(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height,
                           int32_t srcStep, int32_t dstStep);

// (srcWidth / 2) x (srcHeight / 2) outputs, each (sum of its 2x2 block + 2) >> 2.
void DownScale2Average(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t srcStep, int32_t dstStep);
void DownScale2AverageTwin(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                           int32_t srcStep, int32_t dstStep);
// (srcWidth / 4) x (srcHeight / 4) outputs: rounded average of the four rounded 2x2 averages.
void DownScale4Average(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                       int32_t srcStep, int32_t dstStep);
// DownScale2Average per channel of three-byte pixels; srcWidthBytes = 3 x an even pixel count.
void DownScale2AverageC3(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                         int32_t srcHeight, int32_t srcStep, int32_t dstStep);
void DownScale2AverageC3Twin(uint8_t* dst, const uint8_t* src, int32_t srcWidthBytes,
                             int32_t srcHeight, int32_t srcStep, int32_t dstStep);

// Corner-aligned 2x: o(2i, 2x) = s(i, x), the others rounded means of the right, lower and
// lower-right neighbours (last column replicated). Reads rows + 1 source rows: the caller supplies
// the row below the last one, or finishes with UpScale2LinearC3LastRow.
void UpScale2LinearC1(const uint8_t* src, uint8_t* dst, int32_t width, int32_t rows,
                      int32_t srcStep, int32_t dstStep);
// The same per channel of three-byte pixels; widthBytes = 3 x pixels.
void UpScale2LinearC3(const uint8_t* src, uint8_t* dst, int32_t widthBytes, int32_t rows,
                      int32_t srcStep, int32_t dstStep);
// One three-channel source row without a row below: two equal output rows at dst and
// dst + dstStep. The fourth argument is not read.
void UpScale2LinearC3LastRow(const uint8_t* src, uint8_t* dst, int32_t widthBytes,
                             int32_t unused, int32_t dstStep);

#endif
