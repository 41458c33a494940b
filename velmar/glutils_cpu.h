// glutils_cpu.h: the CPU routines of VelmarGlutils: plane dumps, NV21 and YV12 image creation
// and conversion, and the detail transfer that restores full-size detail after a reduced-size
// run. No GL needed.
#ifndef KAZ_VELMAR_GLUTILS_CPU_H
#define KAZ_VELMAR_GLUTILS_CPU_H

#include <stdint.h>

#include "kaz_luma_veil.h"

namespace velmar {
namespace VelmarGlutils {

// Appends the image's planes to path (created when missing, never through a symbolic link): formats 1, 2, 4, 6, 7, 9, 19, 21..24 height x
// stride[0] bytes; 17, 18 plane 0 and height x stride[1] / 2 bytes of plane 1; 8, 20 plane 0 and
// height x stride / 2 bytes of planes 1 and 2. 0; 18 open failure or short write; 4 other formats;
// 3 a null record or plane.
int32_t _DumpFile(const KAZ_IMAGE* img, const char* path);

// Zero-filled NV21 (format 18) image in one block (release with kazImageFree): sides rounded down
// to even, both strides the width rounded up to a multiple of 4. An all-zero record when the sides
// are below 2 or the block cannot be had.
KAZ_IMAGE createNV21Image(int32_t width, int32_t height);
// Zero-filled YV12 (format 20) image in one block: luma stride the width rounded up to a multiple
// of 4, chroma strides half the width rounded up to a multiple of 4; plane 1 (V) follows the luma,
// plane 2 (U) follows height / 2 rows of plane 1.
KAZ_IMAGE createYV12Image(int32_t width, int32_t height);
// Luma copied; each V,U pair of the NV21 chroma split into plane 1 (V) and plane 2 (U). 0; 3 for
// null planes or different sizes (logged, nothing copied).
int32_t NV212YV12(const KAZ_IMAGE* nv21, KAZ_IMAGE* yv12);

// dst = clamp(src - blur + dst, 0, 255) over width bytes of rows rows. 0 (also for rows < 1);
// 3 a null plane; 4 a stride below the width.
int32_t detailTransferPlane(const uint8_t* src, const uint8_t* blur, uint8_t* dst, int32_t width,
                            int32_t rows, int32_t srcStride, int32_t blurStride,
                            int32_t dstStride);
// The plane routine on the luma plane (height rows) and the interleaved chroma plane (height / 2
// rows, width bytes) of three 4:2:0 images of one size; the two answers OR-ed. 3 for null records
// or different sizes.
int32_t detailTransfer(const KAZ_IMAGE* src, const KAZ_IMAGE* blur, KAZ_IMAGE* dst);

}  // namespace VelmarGlutils
}  // namespace velmar

#endif
