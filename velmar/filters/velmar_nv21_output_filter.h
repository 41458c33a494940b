// velmar_nv21_output_filter.h: VelmarNV21OutputFilter, which lays an image out as NV21 bytes in an
// RGBA target so that one glReadPixels brings back luma and chroma: the left half of target row r
// holds luma row r (4 bytes a texel), the right half of row r < height / 2 the interleaved V,U row
// r. The target is height rows of ceil(width / 4) * 2 texels; for a width that is a multiple of 4
// that is half the width, and a wider target (width 4n + 2) still receives every column.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_NV21_OUTPUT_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_NV21_OUTPUT_FILTER_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarNV21OutputFilter : public VelmarFilter {
 public:
  // Texels per row of the packing target for an image width.
  static int32_t targetWidth(int32_t imageWidth) { return ((imageWidth + 3) / 4) * 2; }

  bool initWithContext(GLContext* context) override;
  // Packs input (the image, its size given) into target. The luma pass fills the left half of
  // the target, the chroma pass the lower half of its right half; chroma rows blend the two
  // image rows they span (linear filtering).
  bool run(FramebufferInfo input, FramebufferInfo target) override;
  using VelmarFilter::run;
  void release() override;

  uint8_t bInputRGBA = 1;  // 1: input holds RGB; 0: YUV in r, g, b
  GLProgram* m_chromaProgram = nullptr;
};

}  // namespace velmar

#endif
