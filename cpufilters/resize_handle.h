// resize_handle.h: the format layer of the resize engine: a handle with one plan for the
// full-size plane and one for the half-size chroma planes of a fixed pair of image shapes, the
// engine's version text, and two operations that append a raw buffer to a file.
#ifndef KAZ_CPUFILTERS_RESIZE_HANDLE_H
#define KAZ_CPUFILTERS_RESIZE_HANDLE_H

#include <stdint.h>

#include "cpufilters/resize_engine.h"
#include "kaz_luma_veil.h"

// Owns both plans; chroma is null for grey images.
struct ResizeHandle {
  ResizePlan* full;
  ResizePlan* chroma;
  int32_t format;
};

// src and dst of one format among 8, 9, 17, 18, 20 (format, width and height are read); the
// chroma plan has half of each side (truncated), two buffers for 17 and 18. Null for a null
// record, another or a mismatched format, or a plan that cannot be built (nothing stays
// allocated then).
ResizeHandle* CreateResizeHandle(const KAZ_IMAGE* src, const KAZ_IMAGE* dst);
// Resizes every plane of src into dst. 0; 3 for a null handle or record, a format other than the
// handle's, sides other than the handle's, a null plane or a stride narrower than its plan's width
// (interleaved chroma: twice the width, and an even stride). Planes are done in order, so a
// failure on plane 1 or 2 leaves the earlier planes of dst written.
int32_t RunResizeHandle(ResizeHandle* handle, const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// Releases both plans and the handle. 0, or 3 for a null handle.
int32_t FreeResizeHandle(ResizeHandle* handle);

// "Version 1-1-1-1. Compiled at " plus the build's date and time.
const char* ResizeVersionText();

// Appends count items of size bytes to path. The first call of the process (and the first after
// a failed open) empties the file first, whatever the path; later calls only append. The status
// of closing the file; -1 when the file cannot be opened (a symbolic link is not followed), an
// argument is unusable or fewer items were written. The 64-bit form keeps a state of its own.
int32_t AppendRawDump(const void* buffer, int32_t size, int32_t count, const char* path);
int32_t AppendRawDump64(const void* buffer, int64_t size, int64_t count, const char* path);

#endif
