// box3x3.h: the 3x3 box mean of an 8-bit plane, whole or by output row bands.
#ifndef KAZ_CPUFILTERS_BOX3X3_H
#define KAZ_CPUFILTERS_BOX3X3_H

#include <stdint.h>

// Output rows [row0, row1) of the 3x3 mean of src into dst (different buffers, width x height).
// Rows 0 and height-1 sum the replicated window and truncate (sum / 9); the rows between round
// (S x 3640 + 16384) >> 15, where a missing left or right neighbour is the centre row's edge pixel
// in all three rows. Reads rows row0-1 .. row1 (clamped), writes only its own rows; the range is
// clamped to [0, height]. Always 0.
int32_t BoxFilter3x3Rows(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                         uint8_t* dst, int32_t dstStride, int32_t row0, int32_t row1);
// All rows. Always 0.
int32_t BoxFilter3x3(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                     uint8_t* dst, int32_t dstStride);

#endif
