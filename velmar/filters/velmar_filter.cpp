// velmar_filter.cpp: the VelmarFilter base pass.
#include "velmar/filters/velmar_filter.h"

#include "velmar/log.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  m_context = context;
  m_bInited = 1;
  m_defaultProgram = context->fetchGLProgram(kStrDefaultVertexShader, kStrCopyFragmentShader);
  return m_defaultProgram != nullptr;
}

bool VelmarFilter::initWithContext(GLContext* context, const char* vertexSource,
                                   const char* fragmentSource) {
  if (context == nullptr) return false;
  if (m_program == nullptr) {
    m_program = context->fetchGLProgram(vertexSource, fragmentSource);
  } else {
    VELMAR_LOGD("m_program has been inited!\n");
  }
  const bool ok = VelmarFilter::initWithContext(context);
  return ok && m_program != nullptr;
}

void VelmarFilter::beginPass(const FramebufferInfo& output, bool clear) {
  glViewport(0, 0, output.nWidth, output.nHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
  if (clear) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

void VelmarFilter::drawQuad(GLProgram* program) {
  if (m_context != nullptr) m_context->drawQuad(program);
}

Framebuffer VelmarFilter::describe(const FramebufferInfo& output) {
  Framebuffer fb;
  fb.fbo = output.fbo;
  fb.textureID = output.textureID;
  fb.width = output.nWidth;
  fb.height = output.nHeight;
  return fb;
}

bool VelmarFilter::run(FramebufferInfo input, FramebufferInfo output) {
  GLProgram* program = passProgram();
  if (program == nullptr || m_context == nullptr) return false;
  beginPass(output);
  program->use();
  program->setUniformTexture2D("inputTexture", input.textureID,
                               m_bInputOES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D);
  _setUniform(program, describe(output));
  drawQuad(program);
  return true;
}

void VelmarFilter::release() { m_bInited = 0; }

void VelmarFilter::_setUniform(GLProgram* program, const Framebuffer& output) {
  (void)program;
  (void)output;
}

bool VelmarFilter::run(const FramebufferInfo& input, const Framebuffer& output) {
  return run(input, output.info());
}

bool VelmarFilter::run(const TextureInfo& input, const Framebuffer& output) {
  return run(FramebufferInfo{0, input.nWidth, input.nHeight, input.textureID}, output.info());
}

bool VelmarFilter::run(const Framebuffer& input, const Framebuffer& output) {
  return run(FramebufferInfo{0, input.width, input.height, input.textureID}, output.info());
}

bool VelmarFilter::copy(const Framebuffer& input, const Framebuffer& output) {
  if (m_defaultProgram == nullptr || m_context == nullptr) return false;
  beginPass(output.info());
  m_defaultProgram->use();
  m_defaultProgram->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  drawQuad(m_defaultProgram);
  return true;
}

}  // namespace velmar
