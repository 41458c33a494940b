// cli_yuv.h: the tool's host-side images: KAZ_IMAGE records over buffers of their own, and the
// conversions between packed RGBA or grey pixels and the formats the library takes.
#ifndef KAZ_TOOLS_CLI_YUV_H
#define KAZ_TOOLS_CLI_YUV_H

#include <stdint.h>

#include <vector>

#include "kaz_luma_veil.h"
#include "tools/cli_image.h"

namespace kazcli {

// A record whose planes live in buf: NV21 and NV12 as luma then interleaved chroma of half
// height, RGBA and grey as one plane; rows as long as the pixels need.
struct HostImage {
  KAZ_IMAGE rec = {};
  std::vector<uint8_t> buf;

  HostImage() = default;
  HostImage(int32_t format, int32_t width, int32_t height);
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;
  KAZ_IMAGE* get() { return &rec; }
};

// RGBA (4 channels) into format 18, 17 or 7 of the same (even, for 4:2:0) size: full-range
// BT.601, chroma from the mean of each 2 x 2 block.
void FromRgba(const Pixels& rgba, HostImage* dst);
// Back to RGBA (alpha 255 for 4:2:0 sources).
Pixels ToRgba(const KAZ_IMAGE& src);
// Grey pixels (1 channel) into a format 9 record of their size, and back.
void FromGrey(const Pixels& grey, HostImage* dst);
Pixels ToGrey(const KAZ_IMAGE& src);
// Copies every plane of src into dst (same format and size).
void CopyPlanes(const KAZ_IMAGE& src, KAZ_IMAGE* dst);

}  // namespace kazcli

#endif
