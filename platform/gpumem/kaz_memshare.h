// kaz_memshare.h: stand-in for the maker's closed shared GPU-memory library (C names), and its test
// controls. The real library shares one NV21 buffer between the GPU, which renders into it as an
// external YUV target, and the CPU. This stand-in shares nothing: a buffer is an ordinary RGBA
// texture that the GPU framework renders (Y, V, U) into, one pixel per image pixel (r = Y,
// g = V, b = U), and kazMemShareGetData reads it back and packs it to NV21 on the CPU. Every call
// needs the GL context in which the buffer was created to be current.
#ifndef KAZ_PLATFORM_MEMSHARE_H
#define KAZ_PLATFORM_MEMSHARE_H

#include <stdint.h>

#include "kaz_luma_veil.h"

extern "C" {

// A buffer for a width x height image of format 18 (NV21, even sides), or null for other formats,
// odd or non-positive sides, sides above the GPU's texture limit, no current GL context, no memory,
// or when a test made it fail.
void* kazMemShareCreate(int32_t width, int32_t height, int32_t format);
// The texture that backs the buffer (a GL_TEXTURE_2D in this stand-in); 0 for a null buffer.
uint32_t kazMemShareGetTextureID(void* buffer);
// Delivers the buffer's image into out (format 18, the buffer's size, any strides of at least
// the width): luma from r; each V,U pair from the rounded means of g and of b over its 2 x 2
// block. 0; 3 for a null buffer or a record that does not fit; 1 when the read-back fails.
int32_t kazMemShareGetData(void* buffer, KAZ_IMAGE* out);
// Releases the texture and the buffer; 0, or 3 for null.
int32_t kazMemShareDestroy(void* buffer);

// Test controls: the next n creations fail; the number of buffers not yet destroyed.
void kazMemShareTestFailCreates(int32_t n);
int32_t kazMemShareTestLiveBuffers(void);

}  // extern "C"

#endif
