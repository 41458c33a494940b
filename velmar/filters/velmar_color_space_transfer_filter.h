// velmar_color_space_transfer_filter.h: VelmarColorSpaceTransferFilter, RGB/YUV conversions by
// m_kColorSpaceType: 0 RGB to YUV, 1 YUV to RGB, 2 RGB to a V,U pair (V in r, U in a), 3 a Y plane
// plus a V,U plane (m_texInput02, as an NV21 chroma texture) to RGB.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_COLOR_SPACE_TRANSFER_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_COLOR_SPACE_TRANSFER_FILTER_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarColorSpaceTransferFilter : public VelmarFilter {
 public:
  explicit VelmarColorSpaceTransferFilter(int32_t type) : m_kColorSpaceType(type) {}
  // False (logged) for a type outside 0..3.
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  // Binds "inputTexture02" when m_texInput02 is set.
  void _setUniform(GLProgram* program, const Framebuffer& output) override;

  int32_t m_kColorSpaceType;
  TextureInfo m_texInput02 = {};
};

}  // namespace velmar

#endif
