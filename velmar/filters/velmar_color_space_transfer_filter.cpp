// velmar_color_space_transfer_filter.cpp: colour-space conversions.
#include "velmar/filters/velmar_color_space_transfer_filter.h"

#include "velmar/log.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarColorSpaceTransferFilter::initWithContext(GLContext* context) {
  const char* fragment;
  switch (m_kColorSpaceType) {
    case 0: fragment = kStrColorSpaceRGB2YUVFragmentShader; break;
    case 1: fragment = kStrColorSpaceYUV2RGBFragmentShader; break;
    case 2: fragment = kStrColorSpaceRGB2VUFragmentShader; break;
    case 3: fragment = kStrColorSpaceYAndVU2RGBFragmentShader; break;
    default:
      // The type is printed as a number ("%d"), so that the line shows which value was refused.
      VELMAR_LOGE("Fail to VelmarColorSpaceTransferFilter::initWithContext, m_kColorSpaceType=%d "
                  "is not exit \n",
                  m_kColorSpaceType);
      return false;
  }
  return VelmarFilter::initWithContext(context, kStrDefaultVertexShader, fragment);
}

void VelmarColorSpaceTransferFilter::_setUniform(GLProgram* program, const Framebuffer& output) {
  (void)output;
  if (m_texInput02.textureID != 0) {
    program->setUniformTexture2D("inputTexture02", m_texInput02.textureID, GL_TEXTURE_2D);
  }
}

}  // namespace velmar
