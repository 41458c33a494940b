// velmar_lut3d_filter.h: VelmarLut3DFilter, colour mapping through an N^3 look-up table stored as
// an N x (N x N) image (resources.h gives the layout). RGBA input is looked up as it is; YUV input
// (bInputRGBA 0) is converted first, its chroma from the UV texture (an NV21 chroma plane: U in
// .a, V in .r) when one is set, else from the input's g and b. The result's RGB, alpha 1.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_LUT3D_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_LUT3D_FILTER_H

#include <string>

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarLut3DFilter : public VelmarFilter {
 public:
  // pixels (not owned) of a width x height image of channels bytes a pixel, for a LUT of edge n.
  VelmarLut3DFilter(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                    int32_t n)
      : m_nLutSize(n), m_pLutPixels(pixels), m_nImageHeight(height), m_nImageWidth(width),
        m_nLutChannel(channels) {}
  // The file form: the framework reads no files, so initialisation fails.
  explicit VelmarLut3DFilter(const char* fileName)
      : m_strFileName(fileName != nullptr ? fileName : "") {}

  // Uploads the LUT; false (logged) for an image that is not n x n^2, a channel count other than
  // 4 or 3, or no texture.
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  void _setUniform(GLProgram* program, const Framebuffer& output) override;
  void release() override;

  int32_t m_nLutSize = 0;
  TextureInfo m_texLut = {};
  TextureInfo m_texInputUV = {};
  uint8_t bInputRGBA = 1;
  const uint8_t* m_pLutPixels = nullptr;
  int32_t m_nImageHeight = 0;
  int32_t m_nImageWidth = 0;
  int32_t m_nLutChannel = 0;
  std::string m_strFileName;
};

}  // namespace velmar

#endif
