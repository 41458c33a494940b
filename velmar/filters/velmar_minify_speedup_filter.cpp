// velmar_minify_speedup_filter.cpp: the reduced-size wrappers.
#include "velmar/filters/velmar_minify_speedup_filter.h"

#include <new>
#include <string>

#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/log.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace velmar {

namespace {

// A detail program with the headers the flags ask for (the output-YUV header in its emulated
// form on a context without YUV targets).
GLProgram* fetchDetailProgram(GLContext* context, const char* fragment, bool oes, bool yuv) {
  if (!oes && !yuv) return context->fetchGLProgram(kStrDefaultVertexShader, fragment);
  if (!yuv) return context->fetchGLProgram(kStrDefaultVertexShader, fragment, kStrExtensionInputOES);
  if (!oes) return context->fetchGLProgram(kStrDefaultVertexShader, fragment, kStrExtensionOutputYUV);
  const std::string both =
      std::string(kStrExtensionInputOES) +
      (context->hasYUVTarget() ? kStrExtensionOutputYUV : kStrExtensionOutputYUVEmulated);
  return context->fetchGLProgram(kStrDefaultVertexShader, fragment, both.c_str());
}

// The detail pass: input, mini input and mini output into the output, already bound.
void drawDetail(GLContext* context, GLProgram* program, bool lumaOnly, bool b3Channel,
                GLuint input, bool oes, GLuint miniIn, GLuint miniOut, bool outputION,
                bool output2YUV) {
  program->use();
  if (lumaOnly) program->setUniform1f("b3Channel", b3Channel ? 1.0f : 0.0f);
  program->setUniform1f("bOutputION", outputION ? 1.0f : 0.0f);
  program->setUniform1f("bOutput2YUV", outputION && output2YUV ? 1.0f : 0.0f);
  program->setUniformTexture2D("inputTexture", input, oes ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D);
  program->setUniformTexture2D("miniInputTexture", miniIn, GL_TEXTURE_2D);
  program->setUniformTexture2D("miniOutputTexture", miniOut, GL_TEXTURE_2D);
  context->drawQuad(program);
}

}  // namespace

int32_t minifiedSide(float scale, int32_t side) {
  const int32_t s = static_cast<int32_t>(scale * static_cast<float>(side));
  return s < 1 ? 1 : s;
}

// --- two-attachment wrapper

bool VelmarMinifySpeedupMRTFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = true;
  if (m_filter == nullptr) {
    VELMAR_LOGE("Fail to VelmarMinifySpeedupMRTFilter::initWithContext : m_filter = NULL, need "
                "setFilter first! ");
    ok = false;
  }
  const bool oes = m_bInputOES != 0, yuv = m_bOutputYUV != 0;
  if (m_program == nullptr) {
    m_program = fetchDetailProgram(context, kStrMinifyDetailFragmentShader, oes, yuv);
  }
  m_programY = fetchDetailProgram(context, kStrMinifyDetailYFragmentShader, oes, yuv);
  m_programPlain = fetchDetailProgram(context, kStrMinifyDetailFragmentShader, oes, false);
  m_programYPlain = fetchDetailProgram(context, kStrMinifyDetailYFragmentShader, oes, false);
  ok = VelmarFilter::initWithContext(context) && ok;
  return ok && m_program != nullptr && m_programY != nullptr && m_programPlain != nullptr &&
         m_programYPlain != nullptr;
}

bool VelmarMinifySpeedupMRTFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_filter == nullptr || m_context == nullptr || m_program == nullptr ||
      m_programY == nullptr || m_programPlain == nullptr || m_programYPlain == nullptr) {
    return false;
  }
  Framebuffer* mini = m_context->fetchRenderTarget(minifiedSide(m_fScale, output.nWidth),
                                                   minifiedSide(m_fScale, output.nHeight), 1,
                                                   false);
  if (mini == nullptr) return false;
  const bool ok = m_filter->run(input, mini->info());
  // A frame packed into NV21 bytes renders into an ordinary texture, never a YUV target.
  const bool yuvTarget = m_bOutputYUV && config().m_nv21Target.fbo == 0;
  GLProgram* program = m_bProgramY ? (yuvTarget ? m_programY : m_programYPlain)
                                   : (yuvTarget ? m_program : m_programPlain);
  beginPass(output);
  drawDetail(m_context, program, m_bProgramY != 0, b3Channel != 0, input.textureID,
             m_bInputOES != 0, mini->mrtTextures[0], mini->textureID, yuvTarget,
             bOutput2YUV != 0);
  mini->unlock();
  if (yuvTarget) glFinish();
  return ok;
}

void VelmarMinifySpeedupMRTFilter::release() {
  VelmarFilter::release();
  m_programY = m_programPlain = m_programYPlain = nullptr;
}

// --- older wrapper with a minifying pass

VelmarMinifySpeedupFilter::~VelmarMinifySpeedupFilter() { delete m_minifyFilter; }

bool VelmarMinifySpeedupFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = true;
  if (m_filter == nullptr) {
    VELMAR_LOGE("Fail to VelmarMinifySpeedupFilter::initWithContext : m_filter = NULL, need "
                "setFilter first! ");
    ok = false;
  }
  if (m_minifyFilter == nullptr) {
    switch (m_type) {
      case 0: m_minifyFilter = new (std::nothrow) VelmarFilter(); break;
      case 1: m_minifyFilter = new (std::nothrow) VelmarGaussFilter(); break;
      default:
        // The type is printed as a number ("%d"), so that the line shows which value was refused.
        VELMAR_LOGE("Fail to VelmarMinifySpeedupFilter::initWithContext, m_type=%d is not exit \n",
                    m_type);
        return false;
    }
  }
  const bool oes = m_bInputOES != 0;
  if (m_program == nullptr) {
    m_program = fetchDetailProgram(context, kStrMinifyDetailFragmentShader, oes, false);
  }
  m_programY = fetchDetailProgram(context, kStrMinifyDetailYFragmentShader, oes, false);
  ok = m_minifyFilter != nullptr && m_minifyFilter->initWithContext(context) && ok;
  ok = VelmarFilter::initWithContext(context) && ok;
  return ok && m_program != nullptr && m_programY != nullptr;
}

bool VelmarMinifySpeedupFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_filter == nullptr || m_minifyFilter == nullptr || m_context == nullptr ||
      m_program == nullptr || m_programY == nullptr) {
    return false;
  }
  const int32_t w = minifiedSide(m_fScale, output.nWidth), h = minifiedSide(m_fScale, output.nHeight);
  Framebuffer* miniIn = m_context->fetchRenderTarget(w, h, 0, false);
  Framebuffer* miniOut = m_context->fetchRenderTarget(w, h, 0, false);
  bool ok = miniIn != nullptr && miniOut != nullptr;
  if (ok) {
    ok = m_minifyFilter->run(input, miniIn->info());
    ok = m_filter->run(FramebufferInfo{0, w, h, miniIn->textureID}, miniOut->info()) && ok;
    beginPass(output);
    drawDetail(m_context, m_bProgramY ? m_programY : m_program, m_bProgramY != 0, b3Channel != 0,
               input.textureID, m_bInputOES != 0, miniIn->textureID, miniOut->textureID, false,
               false);
  }
  if (miniIn != nullptr) miniIn->unlock();
  if (miniOut != nullptr) miniOut->unlock();
  return ok;
}

void VelmarMinifySpeedupFilter::release() {
  VelmarFilter::release();
  m_programY = nullptr;
  if (m_minifyFilter != nullptr) m_minifyFilter->release();
}

}  // namespace velmar
