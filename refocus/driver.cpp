// driver.cpp: the "BokehBack" driver.
#include "refocus/driver.h"

int32_t RunBokehBack(DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                     KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount,
                     const int32_t* rolls, const KAZ_RECT* rects, const uint8_t* extra,
                     bool refineDepth) {
  // The refocus pipelines are not part of this library yet: the blur road reports that it cannot
  // render the photo, and the output stays as it was.
  return kRefocusUnsupported;
}
