// velmar_nv21_output_filter.cpp: NV21 packing in two draws.
#include "velmar/filters/velmar_nv21_output_filter.h"

#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarNV21OutputFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  const bool ok =
      VelmarFilter::initWithContext(context, kStrDefaultVertexShader, kStrNV21LumaFragmentShader);
  m_chromaProgram = context->fetchGLProgram(kStrDefaultVertexShader, kStrNV21ChromaFragmentShader);
  return ok && m_chromaProgram != nullptr;
}

bool VelmarNV21OutputFilter::run(FramebufferInfo input, FramebufferInfo target) {
  if (m_program == nullptr || m_chromaProgram == nullptr || m_context == nullptr ||
      input.nWidth < 1 || target.nWidth < 2) {
    return false;
  }
  const float w = static_cast<float>(input.nWidth);
  const int32_t half = target.nWidth / 2;  // texels of each half
  const float xScale = 4.0f * static_cast<float>(half) / w;
  beginPass(target);

  glViewport(0, 0, half, target.nHeight);
  m_program->use();
  m_program->setUniform1f("bInputRGBA", bInputRGBA ? 1.0f : 0.0f);
  m_program->setUniform4f("xOffset", -1.5f / w, -0.5f / w, 0.5f / w, 1.5f / w);
  m_program->setUniform1f("xScale", xScale);
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  drawQuad(m_program);

  glViewport(half, 0, half, target.nHeight / 2);
  m_chromaProgram->use();
  m_chromaProgram->setUniform1f("bInputRGBA", bInputRGBA ? 1.0f : 0.0f);
  m_chromaProgram->setUniform2f("xOffsetUV", -1.5f / w, 0.5f / w);
  m_chromaProgram->setUniform1f("xScale", xScale);
  m_chromaProgram->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  drawQuad(m_chromaProgram);
  return true;
}

void VelmarNV21OutputFilter::release() {
  VelmarFilter::release();
  m_chromaProgram = nullptr;
}

}  // namespace velmar
