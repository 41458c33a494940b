// velmar_utility_filters.cpp: guided filter, difference and cross minimum.
#include "velmar/filters/velmar_utility_filters.h"

#include "velmar/log.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace velmar {

bool VelmarGuidedSimpleFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  m_momentsProgram = context->fetchGLProgram(kStrDefaultVertexShader, kStrGuidedMomentsFragmentShader);
  m_boxBlur.m_nRadius = m_nRadius;
  bool ok = m_boxBlur.initWithContext(context);
  ok = VelmarFilter::initWithContext(context, kStrDefaultVertexShader,
                                     kStrGuidedOutputFragmentShader) && ok;
  return ok && m_momentsProgram != nullptr;
}

bool VelmarGuidedSimpleFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_momentsProgram == nullptr || m_context == nullptr) return false;
  if (m_texInput02.textureID == 0) {
    VELMAR_LOGE("Fail to VelmarGuidedSimpleFilter::run, m_texInput02.textureID = 0 !\n");
  }
  Framebuffer* moments = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
  if (moments == nullptr) return false;
  beginPass(moments->info());
  m_momentsProgram->use();
  m_momentsProgram->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  m_momentsProgram->setUniformTexture2D("inputTexture02", m_texInput02.textureID, GL_TEXTURE_2D);
  drawQuad(m_momentsProgram);

  Framebuffer* means = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
  if (means == nullptr) {
    moments->unlock();
    return false;
  }
  m_boxBlur.m_nRadius = m_nRadius;
  const bool ok = m_boxBlur.run(*moments, *means);
  moments->unlock();

  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTextureMean", means->textureID, GL_TEXTURE_2D);
  m_program->setUniform1f("bInputRGBA", bInputRGBA ? 1.0f : 0.0f);
  drawQuad(m_program);
  means->unlock();
  return ok;
}

void VelmarGuidedSimpleFilter::release() {
  VelmarFilter::release();
  m_boxBlur.release();
  m_momentsProgram = nullptr;
}

bool VelmarDualInputFilter::initWithContext(GLContext* context) {
  if (m_type != 0) {
    VELMAR_LOGE("Fail to %s, line:%d, m_type = %d is not support\n", "initWithContext", 37,
                m_type);
    return false;
  }
  return VelmarFilter::initWithContext(context, kStrDefaultVertexShader,
                                       kStrDualInputFragmentShader);
}

void VelmarDualInputFilter::_setUniform(GLProgram* program, const Framebuffer& output) {
  (void)output;
  if (m_texInput02.textureID == 0) {
    VELMAR_LOGE("Fail to %s, line:%d, m_texInput02.textureID = 0\n", "_setUniform", 46);
  }
  program->setUniformTexture2D("inputTexture02", m_texInput02.textureID, GL_TEXTURE_2D);
}

bool VelmarYMinCrossFilter::initWithContext(GLContext* context) {
  if (m_nRadius != 1) {
    // The radius is printed as a number ("%d"), so that the line shows which value was refused.
    VELMAR_LOGE("Fail to VelmarYMinCrossFilter::initWithContext, m_nRadius=%d is not support \n",
                m_nRadius);
    return false;
  }
  return VelmarFilter::initWithContext(context, kStrYMinCrossVertexShader,
                                       kStrYMinCrossFragmentShader);
}

void VelmarYMinCrossFilter::_setUniform(GLProgram* program, const Framebuffer& output) {
  program->setUniform2f("offset", m_fOffset / static_cast<float>(output.width),
                        m_fOffset / static_cast<float>(output.height));
}

}  // namespace velmar
