// velmar_y_skin_mask_ion_filter.cpp: luma and skin mask side by side.
#include "velmar/filters/velmar_y_skin_mask_ion_filter.h"

#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"

namespace velmar {

void VelmarYSkinMaskIONFilter::expectedOutputSize(int32_t inputWidth, int32_t inputHeight,
                                                  int32_t* width, int32_t* height) {
  *width = 320;
  const int64_t h = inputWidth > 0 ? int64_t(320) * inputHeight / inputWidth : 0;
  *height = static_cast<int32_t>((2 * h) & ~int64_t(7));
}

bool VelmarYSkinMaskIONFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader, kStrYFragmentShader);
  }
  m_skinProgram = context->fetchGLProgram(kStrDefaultVertexShader, kStrSkinLutFragmentShader);
  if (m_texLut3D == 0) {
    const int32_t n = getSkinLut3DWidth();
    m_texLut3D = VelmarGlutils::createTexture3D(getSkinLut3DData(), n, n, n, GL_RGB);
    m_nLutImageHeight = getSkinLut3DHeight();
  }
  m_nLutSize = 33;
  bool ok = VelmarFilter::initWithContext(context) && m_program != nullptr &&
            m_skinProgram != nullptr && m_texLut3D != 0;
  if (config().m_nInputIONMode == 2) ok = m_inputOES.initWithContext(context) && ok;
  return ok;
}

bool VelmarYSkinMaskIONFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_skinProgram == nullptr || m_context == nullptr) return false;
  int32_t ew = 0, eh = 0;
  expectedOutputSize(input.nWidth, input.nHeight, &ew, &eh);
  if (output.nWidth != ew || output.nHeight != eh) {
    VELMAR_LOGE("Fail to VelmarYSkinMaskIONFilter::run, output fbo size {%d, %d}, should be "
                "{%d, %d}\n",
                output.nWidth, output.nHeight, ew, eh);
  }
  GlobalConfig& cfg = config();
  Framebuffer* converted = nullptr;
  if (cfg.m_nInputIONMode == 2) {
    converted = m_context->fetchFramebuffer(output.nWidth, output.nHeight / 2, 0, false);
    if (converted != nullptr) {
      m_inputOES.run(input, converted->info());
      input = FramebufferInfo{0, converted->width, converted->height, converted->textureID};
    }
  }
  const int32_t half = output.nHeight / 2;
  beginPass(output);
  glViewport(0, 0, output.nWidth, half);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  m_program->setUniform1f("bInputRGBA", cfg.m_nInputType == 0 ? 1.0f : 0.0f);
  drawQuad(m_program);

  glViewport(0, half, output.nWidth, half);
  m_skinProgram->use();
  m_skinProgram->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  const bool rgba = cfg.m_nInputType == 0;
  const bool uv = !rgba && cfg.m_texInputUV.textureID != 0;
  m_skinProgram->setUniform1f("bInputRGBA", rgba ? 1.0f : 0.0f);
  m_skinProgram->setUniform1f("bInputTextureUV", uv ? 1.0f : 0.0f);
  // Bound in every case so that the sampler never reads an unbound unit.
  m_skinProgram->setUniformTexture2D(
      "inputTextureUV", uv ? cfg.m_texInputUV.textureID : cfg.m_fbBlack.textureID,
      GL_TEXTURE_2D);
  const float n1 = static_cast<float>(m_nLutSize - 1);
  m_skinProgram->setUniform1f("fSkinLutAlpha1", 1.0f - 1.0f / n1);
  m_skinProgram->setUniform1f("fSkinLutAlpha2", 0.5f / n1);
  m_skinProgram->setUniformTexture3D("skinLutTexture", m_texLut3D);
  drawQuad(m_skinProgram);
  if (converted != nullptr) converted->unlock();
  return true;
}

void VelmarYSkinMaskIONFilter::release() {
  VelmarFilter::release();
  if (m_texLut3D != 0) glDeleteTextures(1, &m_texLut3D);
  m_texLut3D = 0;
  m_skinProgram = nullptr;
  m_inputOES.release();
}

}  // namespace velmar
