// velmar_two_pass_filter.cpp: the two-pass driver and its members.
#include "velmar/filters/velmar_two_pass_filter.h"

#include "velmar/log.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarTwoPassFilter::initWithContext(GLContext* context) {
  return VelmarFilter::initWithContext(context);
}

bool VelmarTwoPassFilter::initWithContext(GLContext* context, const char* vertexSource,
                                          const char* fragmentSource) {
  return initWithContext(context, vertexSource, fragmentSource, vertexSource, fragmentSource);
}

bool VelmarTwoPassFilter::initWithContext(GLContext* context, const char* vertex1,
                                          const char* fragment1, const char* vertex2,
                                          const char* fragment2) {
  if (context == nullptr) return false;
  m_secondProgram = context->fetchGLProgram(vertex2, fragment2);
  const bool ok = VelmarFilter::initWithContext(context, vertex1, fragment1);
  return ok && m_secondProgram != nullptr;
}

void VelmarTwoPassFilter::setPassUniforms(GLProgram* program, float dx, float dy) {
  program->setUniform1i("radius", m_nRadius);
  program->setUniform2f("offset", dx, dy);
}

void VelmarTwoPassFilter::_setUniform(GLProgram* program, const Framebuffer& target) {
  setPassUniforms(program, m_fOffset / static_cast<float>(target.width), 0.0f);
}

void VelmarTwoPassFilter::_setUniformSecond(GLProgram* program, const Framebuffer& output) {
  setPassUniforms(program, 0.0f, m_fOffset / static_cast<float>(output.height));
}

bool VelmarTwoPassFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_secondProgram == nullptr || m_context == nullptr) return false;
  Framebuffer* t = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
  if (t == nullptr) return false;
  beginPass(t->info());
  m_program->use();
  _setUniform(m_program, *t);
  m_program->setUniformTexture2D("inputTexture", input.textureID, firstInputTarget());
  drawQuad(m_program);

  beginPass(output);
  m_secondProgram->use();
  _setUniformSecond(m_secondProgram, describe(output));
  m_secondProgram->setUniformTexture2D("inputTexture", t->textureID, GL_TEXTURE_2D);
  drawQuad(m_secondProgram);
  t->unlock();
  return true;
}

void VelmarTwoPassFilter::release() {
  VelmarFilter::release();
  m_secondProgram = nullptr;
}

bool VelmarGaussFilter::initWithContext(GLContext* context) {
  return VelmarTwoPassFilter::initWithContext(context, kStrDefaultVertexShader,
                                              kStrGaussFragmentShader);
}

void VelmarGaussFilter::setPassUniforms(GLProgram* program, float dx, float dy) {
  VelmarTwoPassFilter::setPassUniforms(program, dx, dy);
  program->setUniform1f("sigma", 0.5f * static_cast<float>(m_nRadius));
}

bool VelmarBoxBlurFilter::initWithContext(GLContext* context) {
  return VelmarTwoPassFilter::initWithContext(context, kStrDefaultVertexShader,
                                              kStrBoxBlurFragmentShader);
}

bool VelmarMinMaxFilter::initWithContext(GLContext* context) {
  const char* fragment;
  switch (m_kMinMaxType) {
    case 0: fragment = kStrMinFragmentShader; break;
    case 1: fragment = kStrMaxFragmentShader; break;
    default:
      // The kind is printed as a number ("%d"), so that the line shows which value was refused.
      VELMAR_LOGE("Fail to VelmarMinMaxFilter::initWithContext, m_kMinMaxType=%d is not exit \n",
                  m_kMinMaxType);
      return false;
  }
  return VelmarTwoPassFilter::initWithContext(context, kStrDefaultVertexShader, fragment);
}

bool VelmarMaskGaussFilter::initWithContext(GLContext* context) {
  return VelmarTwoPassFilter::initWithContext(context, kStrDefaultVertexShader,
                                              kStrMaskGaussFragmentShader);
}

void VelmarMaskGaussFilter::setPassUniforms(GLProgram* program, float dx, float dy) {
  VelmarTwoPassFilter::setPassUniforms(program, dx, dy);
  program->setUniform1f("sigma", 0.5f * static_cast<float>(m_nRadius));
  program->setUniformTexture2D("maskTexture", m_texMask, GL_TEXTURE_2D);
}

bool VelmarGaussOptiFilter::initWithContext(GLContext* context) {
  if (m_nRadius != 2) {
    VELMAR_LOGE("Fail to VelmarGaussOptiFilter::initWithContext, m_nRadius=%d is not support \n",
                m_nRadius);
    return false;
  }
  if (context == nullptr) return false;
  if (!m_bInputOES) {
    return VelmarTwoPassFilter::initWithContext(context, kStrGaussOptiVertexShader,
                                                kStrGaussOptiFragmentShader);
  }
  // The first pass reads the external texture, the second the intermediate 2D target.
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(kStrGaussOptiVertexShader, kStrGaussOptiFragmentShader,
                                        kStrExtensionInputOES);
  }
  m_secondProgram = context->fetchGLProgram(kStrGaussOptiVertexShader, kStrGaussOptiFragmentShader);
  const bool ok = VelmarFilter::initWithContext(context);
  return ok && m_program != nullptr && m_secondProgram != nullptr;
}

}  // namespace velmar
