// velmar_lut3d_filter.cpp: 3D LUT colour mapping.
#include "velmar/filters/velmar_lut3d_filter.h"

#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarLut3DFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr && m_bInputOES) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader, kStrLut3DFragmentShader,
                                        kStrExtensionInputOES);
  }
  bool ok =
      VelmarFilter::initWithContext(context, kStrDefaultVertexShader, kStrLut3DFragmentShader);
  if (m_texLut.textureID != 0) return ok;
  if (m_pLutPixels == nullptr) {
    const TextureInfo t = VelmarGlutils::createTextureInfoFromFile(m_strFileName.c_str());
    m_texLut = t;
    if (t.textureID == 0) {
      VELMAR_LOGE("Fail to VelmarLut3DFilter::initWithContext : m_texLut.textureID=0 \n");
      return false;
    }
    return ok;
  }
  const int32_t n = m_nLutSize;
  if (n < 2 || m_nImageWidth != n || m_nImageHeight != n * n) {
    VELMAR_LOGE("Fail to VelmarLut3DFilter::initWithContext, image size={%d,%d} is not support\n",
                m_nImageWidth, m_nImageHeight);
    return false;
  }
  GLenum format;
  switch (m_nLutChannel) {
    case 4: format = GL_RGBA; break;
    case 3: format = GL_RGB; break;
    case 1: format = GL_LUMINANCE; break;  // refused by createTexture3D (logged)
    default:
      VELMAR_LOGE("Fail to VelmarLut3DFilter::initWithContext : m_nLutChannel = %d is not "
                  "support \n",
                  m_nLutChannel);
      return false;
  }
  m_texLut = TextureInfo{n, n * n, VelmarGlutils::createTexture3D(m_pLutPixels, n, n, n, format)};
  return ok && m_texLut.textureID != 0;
}

void VelmarLut3DFilter::_setUniform(GLProgram* program, const Framebuffer& output) {
  (void)output;
  const float n1 = static_cast<float>(m_nLutSize - 1);
  program->setUniform1f("fAlpha1", 1.0f - 1.0f / n1);
  program->setUniform1f("fAlpha2", 0.5f / n1);
  program->setUniformTexture3D("lutTexture", m_texLut.textureID);
  program->setUniform1f("bInputRGBA", bInputRGBA ? 1.0f : 0.0f);
  const bool uv = m_texInputUV.textureID != 0;
  program->setUniform1f("bInputTextureUV", uv ? 1.0f : 0.0f);
  program->setUniformTexture2D("inputTextureUV",
                               uv ? m_texInputUV.textureID : config().m_fbBlack.textureID,
                               GL_TEXTURE_2D);
}

void VelmarLut3DFilter::release() {
  VelmarFilter::release();
  if (m_texLut.textureID != 0) glDeleteTextures(1, &m_texLut.textureID);
  m_texLut = TextureInfo{};
}

}  // namespace velmar
