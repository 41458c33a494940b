// outline_plane.h: the outline engine's two-dimensional buffer: one block holding this header and
// then width x height elements of 1 byte or int16 (as each use says); rows are width elements long
// and follow each other directly.
#ifndef KAZ_FACEOUTLINE_OUTLINE_PLANE_H
#define KAZ_FACEOUTLINE_OUTLINE_PLANE_H

#include <stdint.h>

struct OutlinePlane {
  int32_t width;
  int32_t height;
  void* data;
  uint8_t* u8() const { return static_cast<uint8_t*>(data); }
  int16_t* s16() const { return static_cast<int16_t*>(data); }
};

#endif
