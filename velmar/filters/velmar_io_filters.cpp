// velmar_io_filters.cpp: input and output converters.
#include "velmar/filters/velmar_io_filters.h"

#include "velmar/log.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarInputOESFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader, kStrInputOESFragmentShader,
                                        kStrExtensionInputOES);
  }
  return VelmarFilter::initWithContext(context) && m_program != nullptr;
}

bool VelmarInputIONFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader, kStrInputIONFragmentShader,
                                        kStrExtensionInputYUV);
  }
  // The image is bound where the context keeps external YUV images.
  m_bInputOES = context->yuvImageTarget() == GL_TEXTURE_EXTERNAL_OES ? 1 : 0;
  return VelmarFilter::initWithContext(context) && m_program != nullptr;
}

bool VelmarOutputIONFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader, kStrOutputIONFragmentShader,
                                        kStrExtensionOutputYUV);
  }
  if (m_program == nullptr) {
    VELMAR_LOGE("Fail to VelmarOutputIONFilter::initWithContext, kStrOutputIONFragmentShader is "
                "wrong!");
  }
  return VelmarFilter::initWithContext(context) && m_program != nullptr;
}

bool VelmarOutputIONFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  m_program->setUniform1f("bInputYUV", config().m_nOutputType == 1 ? 1.0f : 0.0f);
  drawQuad(m_program);
  glFinish();
  return true;
}

}  // namespace velmar
