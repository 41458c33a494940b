// bmp_debug.h: the engine's second set of debug writers: any KAZ_IMAGE as a scaled-down 24-bit
// top-down BMP, prepared-buffer BMP writers, a 16-to-8-bit grey conversion and images over a
// plain block with a chosen stride. Nothing here logs or keeps state; files go only where the
// caller's path points.
#ifndef KAZ_REFOCUS_BMP_DEBUG_H
#define KAZ_REFOCUS_BMP_DEBUG_H

#include <stdint.h>

#include "kaz_luma_veil.h"

// Top-down BMP (negative height) of a buffer whose rows are already rowBytes =
// ((bitsPerPixel x width / 8) + 3) / 4 x 4 bytes apart, written as one block; 8 bits per pixel
// take the caller's 1024-byte palette, other depths a 54-byte header. 1 written; 0 for a null or
// empty buffer, a missing palette at 8 bits, sizes that do not fit the header, or a file that
// cannot be opened (a symbolic link at the path is not followed, for every writer here).
int32_t WriteBmp(const uint8_t* pixels, int32_t width, int32_t height, const char* path,
                 int32_t bitsPerPixel, const uint8_t* palette);
// "<name>.bmp": 54-byte header, positive height (the buffer's first row is the bottom row), then
// width x height x 4 bytes. 0 written; -1 for a null argument, an empty or oversized image, a path
// longer than 127 characters, or a file that cannot be opened.
int32_t WriteBmp32(const uint8_t* pixels, int32_t width, int32_t height, const char* name);
// "<folder>/<name>.bmp": the image scaled to (width / scale) x (height / scale) as 24-bit B, G, R
// (grey 9, NV21 18 and YV12 20 directly, NV12 17 black, element formats 21..25 stretched from
// [min(65535, smallest), max(0, largest)] to 0..255; other formats black). Always 0; nothing is
// written for a null image or plane, a scale below 1, an empty result or a path longer than 255
// characters.
int32_t DumpImageBmp(const KAZ_IMAGE* image, const char* name, int32_t scale, const char* folder);
// DumpImageBmp into the folder "result/android" (relative to the working directory).
int32_t DumpImageBmpDefault(const KAZ_IMAGE* image, const char* name, int32_t scale);
// dst(y, x) = src(y, x) >> 8 (the high byte), each with its own stride. 0; 3 unless src is format
// 24 and dst format 9 of the same sides with planes and strides that hold them.
int32_t Image16ToGray8(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// Format, width and height set; planes in one malloc block (release it with free(data[0])) whose
// row step is max(stride, bytes per pixel x width); 4:2:0 formats (8, 17, 18, 20) take 1.5 times
// the luma rows and need even sides (odd: no planes). All zero for another format, a negative
// side, a size that does not fit or a failed allocation.
KAZ_IMAGE CreateImageStrided(int32_t width, int32_t height, int32_t format, int32_t stride);

#endif
