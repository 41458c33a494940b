// velmar_face_light_filter.cpp: face light, rainbow and grey background.
#include "velmar/filters/velmar_face_light_filter.h"

#include <math.h>

#include <new>

#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/filters/velmar_effect_passes.h"
#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace velmar {

namespace {

VelmarFaceMaskFilter* createMaskFilter(const uint8_t* pixels, float r, float g, float b) {
  VelmarFaceMaskFilter* f = new (std::nothrow)
      VelmarFaceMaskFilter(pixels, getFaceMaskStdWidth(), getFaceMaskStdHeight(), 3);
  if (f != nullptr) f->setClearColor(r, g, b);
  return f;
}

}  // namespace

// --- face light

VelmarFaceLightFilter::VelmarFaceLightFilter() {
  m_gaussOptiFilter.m_nRadius = 2;
  m_maskGaussFilter.m_nRadius = 5;
}

VelmarFaceLightFilter::~VelmarFaceLightFilter() {
  if (m_bInited) release();
  delete m_faceFilter;
}

bool VelmarFaceLightFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrDefaultVertexShader,
                                                  kStrFaceLightBlendFragmentShader);
  if (!ok) {
    VELMAR_LOGE("Fail to VelmarFaceLightFilter::initWithContext, kStrFaceLightBlendFragmentShader "
                "is wrong");
  }
  m_gaussOptiFilter.m_nRadius = 2;
  ok = m_gaussOptiFilter.initWithContext(context) && ok;
  ok = m_maskGaussFilter.initWithContext(context) && ok;
  m_nLutSize = getEffectLut3DWidth();
  m_nLutImageHeight = getEffectLut3DHeight();
  if (m_texLut3D == 0) m_texLut3D = createEffectLut3D(getColorLut3DData());
  ok = m_texLut3D != 0 && ok;
  if (m_faceFilter == nullptr) m_faceFilter = createMaskFilter(getFaceMaskStdData(), 0.0f, 0.0f, 0.5f);
  ok = m_faceFilter != nullptr && m_faceFilter->initWithContext(context) && ok;
  return ok;
}

bool VelmarFaceLightFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr || m_faceFilter == nullptr) return false;
  GlobalConfig& cfg = config();
  bool ok = true;
  PassTargets targets(m_context);
  const GLuint black = cfg.m_fbBlack.textureID;
  GLuint texFace = black, texGauss = black, texGaussUV = black;
  Framebuffer* face =
      targets.fetch(320, aspectHeight(320.0f, input.nWidth, input.nHeight), &ok);
  if (face != nullptr) {
    ok = m_faceFilter->run(input, face->info()) && ok;
    texFace = face->textureID;
  }
  Framebuffer* gauss = targets.fetch(output.nWidth, output.nHeight, &ok);
  if (gauss != nullptr) {
    ok = m_gaussOptiFilter.run(input, gauss->info()) && ok;
    texGauss = gauss->textureID;
  }
  // Chroma smoothed where the face region and light mask are high.
  Framebuffer* gaussUV = targets.fetch(output.nWidth, output.nHeight, &ok);
  if (gaussUV != nullptr) {
    m_maskGaussFilter.m_nRadius = 5;
    m_maskGaussFilter.m_texMask = texFace;
    ok = m_maskGaussFilter.run(asInput(cfg.m_texInputUV), gaussUV->info()) && ok;
    texGaussUV = gaussUV->textureID;
  }

  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  setEffectInputUniforms(m_program, cfg);
  setLutSamplingUniforms(m_program, m_nLutSize);
  m_program->setUniformTexture2D("inputTextureGauss", texGauss, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTextureFaceMask", texFace, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTextureGaussUV", texGaussUV, GL_TEXTURE_2D);
  m_program->setUniformTexture3D("inputTextureLut3D", m_texLut3D);
  m_program->setUniform1f("fBlack", 0.04f);
  m_program->setUniform1f("fReverse", 1.08f);
  m_program->setUniform1f("fAlphaLut3D", 0.0f);
  m_program->setUniform1f("fLightMaskUp", 0.4f);
  m_program->setUniform1f("fLightMaskMixOri1", 0.6f);
  m_program->setUniform1f("fLightMaskMixOri2", 0.4f);
  m_program->setUniform1f("fDeepMaskDown", 0.0f);
  m_program->setUniform1f("fDeepMaskUp", 0.3f);
  m_program->setUniform1f("fDeepMaskMixOri1", 0.8f);
  m_program->setUniform1f("fDeepMaskMixOri2", 0.2f);
  m_program->setUniform1f("fSat", 0.0f);
  m_program->setUniform1f("fFaceAlpha", fFaceAlpha);
  drawQuad(m_program);
  return ok;
}

void VelmarFaceLightFilter::release() {
  VelmarFilter::release();
  m_gaussOptiFilter.release();
  m_maskGaussFilter.release();
  releaseOwned(&m_faceFilter);
  deleteTexture(&m_texLut3D);
}

// --- rainbow

void rainbowCrop(float ratio, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const int32_t iw = getRainbowImageWidth(), ih = getRainbowImageHeight();
  if (ratio > static_cast<float>(ih) / static_cast<float>(iw)) {
    const float cw = static_cast<float>(ih) / ratio;
    *width = cw < static_cast<float>(iw) ? static_cast<int32_t>(cw) : iw;
    *height = ih;
  } else {
    const float ch = static_cast<float>(iw) * ratio;
    *width = iw;
    *height = ch < static_cast<float>(ih) ? static_cast<int32_t>(ch) : ih;
  }
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
  *x = (iw - *width) / 2;
  *y = (ih - *height) / 2;
}

bool VelmarRainbowBase::initRainbow() {
  m_nRainbowLutSize = getEffectLut3DWidth();
  m_nRainbowLutImageHeight = getEffectLut3DHeight();
  if (m_texRainbowLut3D == 0) m_texRainbowLut3D = createEffectLut3D(getRainbowLut3DData());
  if (m_texRainbow == 0) {
    m_nCropWidth = getRainbowImageWidth();
    m_nCropHeight = getRainbowImageHeight();
    m_texRainbow = VelmarGlutils::createTexture2D(getRainbowImageData(), m_nCropWidth,
                                                  m_nCropHeight, GL_RGB, 0);
  }
  return m_texRainbowLut3D != 0 && m_texRainbow != 0;
}

bool VelmarRainbowBase::updateRainbowCrop(int32_t w, int32_t h) {
  const float r = w > h ? static_cast<float>(w) / static_cast<float>(h)
                        : static_cast<float>(h) / static_cast<float>(w);
  const float current = m_nCropWidth > 0 ? static_cast<float>(m_nCropHeight) /
                                               static_cast<float>(m_nCropWidth)
                                         : 0.0f;
  if (m_texRainbow != 0 && fabsf(r - current) <= 1e-6f) return true;
  deleteTexture(&m_texRainbow);
  int32_t x = 0, y = 0;
  rainbowCrop(r, &x, &y, &m_nCropWidth, &m_nCropHeight);
  const int32_t iw = getRainbowImageWidth();
  const uint8_t* first = getRainbowImageData() + (static_cast<size_t>(y) * iw + x) * 3;
  m_texRainbow = VelmarGlutils::createTexture2D(first, m_nCropWidth, m_nCropHeight, GL_RGB, iw * 3);
  return m_texRainbow != 0;
}

void VelmarRainbowBase::setPlacementUniforms(GLProgram* program, int32_t w, int32_t h) {
  GlobalConfig& cfg = config();
  const int32_t o = cfg.m_nOrientation;
  float c, s;
  switch (o) {
    case 0: c = 1.0f, s = 0.0f; break;
    case 90: c = 0.0f, s = 1.0f; break;
    case 180: c = -1.0f, s = 0.0f; break;
    case 270: c = 0.0f, s = -1.0f; break;
    default: {
      const float a = static_cast<float>(o) * 3.14159265f / 180.0f;
      c = cosf(a);
      s = sinf(a);
    }
  }
  // Column-major: columns (cos, -sin) and (sin, cos), applied to a row vector.
  const float m[4] = {c, -s, s, c};
  program->setUniformMat2x2("matRotation", m);
  program->setUniform1f("fVH", o == 0 || o == 180 ? 1.0f : 0.0f);
  program->setUniform1f("fHeightLong", h > w ? 1.0f : 0.0f);
  float changeAlpha = 0.0f;
  const int32_t dir = cfg.getLightDirection(&changeAlpha);
  program->setUniform1f("lightDir", static_cast<float>(dir));
  program->setUniform1f("fChangeAlpha", changeAlpha);
}

void VelmarRainbowBase::prepareRainbow(bool hasFace, int32_t w, int32_t h, bool* ok) {
  m_program->use();
  if (!hasFace) return;
  *ok = updateRainbowCrop(w, h) && *ok;
  setPlacementUniforms(m_program, w, h);
}

void VelmarRainbowBase::beginRainbowPass(bool hasFace, const FramebufferInfo& input,
                                         const FramebufferInfo& output) {
  GlobalConfig& cfg = config();
  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID,
                                 m_bInputOES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D);
  setEffectInputUniforms(m_program, cfg);
  setLutSamplingUniforms(m_program, m_nRainbowLutSize);
  m_program->setUniform1f("bHasFace", hasFace ? 1.0f : 0.0f);
  m_program->setUniform1f("fRainbowAlpha", largestPresence(cfg, kVelmarMaxFaces));
  m_program->setUniform1f("fLightMaskUp", 0.1f);
  m_program->setUniformTexture2D("rainbowTexture",
                                 hasFace ? m_texRainbow : cfg.m_fbBlack.textureID, GL_TEXTURE_2D);
  m_program->setUniformTexture3D("lut3DRainbowTexture", hasFace ? m_texRainbowLut3D : 0);
}

void VelmarRainbowBase::release() {
  VelmarFilter::release();
  deleteTexture(&m_texRainbowLut3D);
  deleteTexture(&m_texRainbow);
  m_nCropWidth = m_nCropHeight = 0;
}

VelmarRainbowMaskFilter::VelmarRainbowMaskFilter() { m_minFilter.m_nRadius = 1; }

VelmarRainbowMaskFilter::~VelmarRainbowMaskFilter() {
  if (m_bInited) release();
  delete m_faceFilter;
}

bool VelmarRainbowMaskFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrRainbowVertexShader,
                                                  kStrRainbowMaskFragmentShader);
  ok = m_gaussFilter.initWithContext(context) && ok;
  m_minFilter.m_nRadius = 1;
  ok = m_minFilter.initWithContext(context) && ok;
  if (m_faceFilter == nullptr) m_faceFilter = createMaskFilter(getRainbowFaceMaskData(), 0.0f, 0.0f, 0.0f);
  ok = m_faceFilter != nullptr && m_faceFilter->initWithContext(context) && ok;
  return initRainbow() && ok;
}

bool VelmarRainbowMaskFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr || m_faceFilter == nullptr) return false;
  GlobalConfig& cfg = config();
  const bool hasFace = cfg.m_faceOutlineUsed.faceNum > 0;
  const int32_t w = output.nWidth, h = output.nHeight;
  bool ok = true;
  PassTargets targets(m_context);
  const GLuint black = cfg.m_fbBlack.textureID;
  GLuint texFace = black, texMask = black, texBlur = black;
  float down = 0.125f;
  prepareRainbow(hasFace, w, h, &ok);
  if (hasFace) {
    Framebuffer* face =
        targets.fetch(320, aspectHeight(320.0f, input.nWidth, input.nHeight), &ok);
    if (face != nullptr) {
      ok = m_faceFilter->run(input, face->info()) && ok;
      texFace = face->textureID;
    }
    if (cfg.m_texPortraitMask.textureID != 0) {
      const FramebufferInfo mask = asInput(cfg.m_texPortraitMask);
      const float mw = static_cast<float>(w < 320 ? w : 320) * 0.75f;
      const float mh = static_cast<float>(h) * mw / static_cast<float>(w);
      Framebuffer* eroded = targets.fetch(truncSide(mw), truncSide(mh), &ok);
      Framebuffer* blurred = targets.fetch(truncSide(mw), truncSide(mh), &ok);
      Framebuffer* coarse =
          targets.fetch(truncSide(mw * 0.1f), truncSide(mh * 0.1f), &ok);
      if (eroded != nullptr && blurred != nullptr && coarse != nullptr) {
        m_minFilter.m_nRadius = 1;
        ok = m_minFilter.run(mask, eroded->info()) && ok;
        m_gaussFilter.m_nRadius = 2;
        ok = m_gaussFilter.run(*eroded, *blurred) && ok;
        m_gaussFilter.m_nRadius = 3;
        ok = m_gaussFilter.run(mask, coarse->info()) && ok;
        texMask = blurred->textureID;
        texBlur = coarse->textureID;
      }
      down = 0.35f;
    } else {
      texMask = cfg.m_fbWhite.textureID;
    }
  }

  beginRainbowPass(hasFace, input, output);
  m_program->setUniform1f("fLightMaskDown", down);
  m_program->setUniform1f("fFaceAlpha", 1.0f);
  m_program->setUniformTexture2D("faceLightMaskTexture", texFace, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("portraitMaskTexture", texMask, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("portraitMaskBlurTexture", texBlur, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarRainbowMaskFilter::release() {
  VelmarRainbowBase::release();
  m_gaussFilter.release();
  m_minFilter.release();
  releaseOwned(&m_faceFilter);
}

VelmarRainbowSkinFilter::VelmarRainbowSkinFilter() { m_gaussOptiFilter.m_nRadius = 2; }

VelmarRainbowSkinFilter::~VelmarRainbowSkinFilter() {
  if (m_bInited) release();
  delete m_skinLutFilter;
}

bool VelmarRainbowSkinFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr && m_bInputOES) {
    m_program = context->fetchGLProgram(kStrRainbowVertexShader, kStrRainbowSkinFragmentShader,
                                        kStrExtensionInputOES);
  }
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrRainbowVertexShader,
                                                  kStrRainbowSkinFragmentShader);
  m_gaussOptiFilter.m_nRadius = 2;
  ok = m_gaussOptiFilter.initWithContext(context) && ok;
  if (m_skinLutFilter == nullptr) {
    m_skinLutFilter = new (std::nothrow) VelmarLut3DFilter(
        getSkinLut3DData(), getSkinLut3DWidth(), getSkinLut3DHeight(), 3, getSkinLut3DWidth());
  }
  if (m_skinLutFilter != nullptr) m_skinLutFilter->m_bInputOES = m_bInputOES;
  ok = m_skinLutFilter != nullptr && m_skinLutFilter->initWithContext(context) && ok;
  return initRainbow() && ok;
}

bool VelmarRainbowSkinFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr || m_skinLutFilter == nullptr) return false;
  GlobalConfig& cfg = config();
  const bool hasFace = cfg.m_faceRectUsed.faceNum > 0;
  const int32_t w = output.nWidth, h = output.nHeight;
  bool ok = true;
  PassTargets targets(m_context);
  const GLuint black = cfg.m_fbBlack.textureID;
  GLuint texSkin = black;
  prepareRainbow(hasFace, w, h, &ok);
  if (hasFace) {
    const float sw = static_cast<float>(w < 320 ? w : 320) * 0.25f;
    m_skinLutFilter->bInputRGBA = cfg.m_nInputType == 0 ? 1 : 0;
    m_skinLutFilter->m_texInputUV =
        cfg.m_nInputType != 0 && cfg.m_texInputUV.textureID != 0 ? cfg.m_texInputUV : TextureInfo{};
    Framebuffer* skin =
        targets.fetch(truncSide(sw), aspectHeight(sw, input.nWidth, input.nHeight), &ok);
    Framebuffer* blurred = targets.fetch(truncSide(sw), aspectHeight(sw, w, h), &ok);
    if (skin != nullptr && blurred != nullptr) {
      ok = m_skinLutFilter->run(input, skin->info()) && ok;
      ok = m_gaussOptiFilter.run(*skin, *blurred) && ok;
      texSkin = blurred->textureID;
    }
  }

  beginRainbowPass(hasFace, input, output);
  m_program->setUniform1f("fLightMaskDown", 0.125f);
  m_program->setUniformTexture2D("skinMaskTexture", texSkin, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarRainbowSkinFilter::release() {
  VelmarRainbowBase::release();
  m_gaussOptiFilter.release();
  releaseOwned(&m_skinLutFilter);
}

// --- grey background

VelmarPortraitGrayFilter::VelmarPortraitGrayFilter() {
  m_guidedFilter.m_nRadius = 3;
  m_guidedFilter.bInputRGBA = 0;
}

bool VelmarPortraitGrayFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrDefaultVertexShader,
                                                  kStrPortraitGrayFragmentShader);
  m_guidedFilter.m_nRadius = 3;
  return m_guidedFilter.initWithContext(context) && ok;
}

bool VelmarPortraitGrayFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  bool ok = true;
  PassTargets targets(m_context);
  GLuint texMask = cfg.m_fbBlack.textureID;
  if (cfg.m_faceOutlineUsed.faceNum > 0) {
    Framebuffer* refined = targets.fetch(output.nWidth, output.nHeight, &ok);
    if (refined != nullptr) {
      m_guidedFilter.m_texInput02 = cfg.m_texPortraitMask;
      ok = m_guidedFilter.run(input, refined->info()) && ok;
      texMask = refined->textureID;
    }
  }
  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  setEffectInputUniforms(m_program, cfg);
  m_program->setUniformTexture2D("portraitMaskTexture", texMask, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarPortraitGrayFilter::release() {
  VelmarFilter::release();
  m_guidedFilter.release();
}

}  // namespace velmar
