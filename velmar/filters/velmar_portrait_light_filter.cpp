// velmar_portrait_light_filter.cpp: the portrait-light effects at complexities 0, 1 and 2.
#include "velmar/filters/velmar_portrait_light_filter.h"

#include <math.h>

#include <new>

#include "velmar/face_utils.h"
#include "velmar/filters/velmar_effect_passes.h"
#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace velmar {

namespace {

// fBlack, fReverse, fLightMaskDown, fLightMaskUp, fLightMaskMixOri1, fLightMaskMixOri2,
// fDeepMaskDown, fDeepMaskUp, fDeepMaskMixOri1, fDeepMaskMixOri2, fSat; per light type.
const PortraitLightConstants kConstants[3][3] = {
    {{0.04f, 1.08f, 0.4f, 0.8f, 0.6f, 0.4f, 0.3f, 0.7f, 0.8f, 0.2f, 0.1f},
     {0.06f, 1.09f, 0.75f, 0.8f, 0.6f, 0.4f, 0.9f, 0.7f, 0.5f, 0.5f, 0.1f},
     {0.06f, 1.1f, 0.55f, 0.8f, 0.6f, 0.4f, 0.8f, 1.0f, 0.3f, 0.7f, 0.1f}},
    {{0.04f, 1.08f, 0.1f, 0.8f, 0.6f, 0.4f, 0.3f, 0.7f, 0.8f, 0.2f, 0.4f},
     {0.05f, 1.09f, 0.25f, 0.8f, 0.6f, 0.4f, 0.8f, 0.8f, 0.5f, 0.5f, 0.4f},
     {0.04f, 1.08f, 0.25f, 0.8f, 0.6f, 0.4f, 0.8f, 1.0f, 0.3f, 0.7f, 0.5f}},
    {{0.05f, 1.09f, 0.05f, 0.75f, 0.8f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f},
     {0.06f, 1.05f, 0.1f, 0.45f, 1.0f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.1f},
     {0.06f, 1.05f, 0.1f, 0.55f, 0.9f, 0.1f, 0.35f, 0.6f, 0.0f, 0.0f, 0.1f}},
};

const char* const kUnsupported[3] = {
    "Fail to VelmarPortraitLightFilter::run, m_typeLight = %d is not support",
    "Fail to VelmarPortraitLightSmp2Filter::run, m_typeLight = %d is not support",
    "Fail to VelmarPortraitLightSmp3Filter::run, m_typeLight = %d is not support"};

// The per-type uniforms of a complexity (the shadow mix constants only where its shader has
// them, the shadow strengths of complexity 2 only for the types that read them).
void setConstants(GLProgram* program, int32_t complexity, const PortraitLightConstants& c,
                  int32_t type) {
  program->setUniform1f("fBlack", c.fBlack);
  program->setUniform1f("fReverse", c.fReverse);
  program->setUniform1f("fLightMaskDown", c.fLightMaskDown);
  program->setUniform1f("fLightMaskUp", c.fLightMaskUp);
  program->setUniform1f("fLightMaskMixOri1", c.fLightMaskMixOri1);
  program->setUniform1f("fLightMaskMixOri2", c.fLightMaskMixOri2);
  if (complexity < 2 || type != 0) {
    program->setUniform1f("fDeepMaskDown", c.fDeepMaskDown);
    program->setUniform1f("fDeepMaskUp", c.fDeepMaskUp);
  }
  if (complexity < 2) {
    program->setUniform1f("fDeepMaskMixOri1", c.fDeepMaskMixOri1);
    program->setUniform1f("fDeepMaskMixOri2", c.fDeepMaskMixOri2);
  }
  program->setUniform1f("fSat", c.fSat);
}

// The face filter of light types 0..2 at complexities 0 and 1; null for other types.
VelmarFaceMaskFilter* createMeshFaceFilter(int32_t type, const uint8_t* pixels) {
  const int32_t w = getFaceMaskStdWidth(), h = getFaceMaskStdHeight();
  VelmarFaceMaskFilter* f = nullptr;
  if (type == 0 || type == 1) {
    f = new (std::nothrow) VelmarFaceMaskFilter(pixels != nullptr ? pixels : getFaceMaskStdData(),
                                                w, h, 3);
  } else if (type == 2) {
    f = new (std::nothrow) VelmarLightDirectWarpFilter(
        pixels != nullptr ? pixels : getLightDirectMaskData(), w, h, 3);
  }
  if (f != nullptr) f->setClearColor(0.0f, 0.0f, 0.5f);
  return f;
}

}  // namespace

const PortraitLightConstants* portraitLightConstants(int32_t complexity, int32_t type) {
  if (complexity < 0 || complexity > 2 || type < 0 || type > 2) return nullptr;
  return &kConstants[complexity][type];
}

float faceLightTarget(int32_t complexity, float score) {
  if (score < -70.0f) return 0.0f;
  if (score < 0.0f) return 0.5f;
  if (complexity == 1 && score < 20.0f) return 0.75f;
  return 1.0f;
}

FaceLightAlphas faceLightAlphas(int32_t complexity, int32_t type, float a) {
  FaceLightAlphas r;
  r.fFaceLightAlpha = a < 0.5f ? 0.4f * a + 0.5f : 0.6f * a + 0.4f;
  if (complexity == 0) {
    r.fLutAlpha = a < 0.5f ? a + 0.5f : 1.0f;
    r.fFaceDeepAlpha = a;
    return r;
  }
  r.fLutAlpha = 0.5f * a + 0.5f;
  if (a < 0.5f) {
    r.fFaceDeepAlpha = 0.5f * a;
  } else if (type == 0) {
    r.fFaceDeepAlpha = 1.5f * a - 0.5f;
  } else {
    r.fFaceDeepAlpha = a < 0.75f ? 1.4f * a - 0.45f : 1.6f * a - 0.6f;
  }
  return r;
}

void FaceLightRamp::update(float value, bool firstFrame, double frameMs) {
  if (firstFrame) {
    fCurrent = fTarget = value;
    bRamping = 0;
    nCount = 0;
    return;
  }
  if (!bRamping) {
    if (fabsf(value - fTarget) <= 1e-6f) return;
    if (nCount < 5) {
      ++nCount;
      return;
    }
    fTarget = value;
    bRamping = 1;
  }
  double s = frameMs * 0.003;
  if (s > 0.15) s = 0.15;
  const float step = static_cast<float>(s);
  if (fCurrent < fTarget) {
    fCurrent = fCurrent + step < fTarget ? fCurrent + step : fTarget;
  } else {
    fCurrent = fCurrent - step > fTarget ? fCurrent - step : fTarget;
  }
  if (fabsf(fCurrent - fTarget) <= 1e-6f) {
    fCurrent = fTarget;
    bRamping = 0;
    nCount = 0;
  }
}

uint32_t createEffectLut3D(const uint8_t* pixels) {
  const int32_t n = getEffectLut3DWidth();
  return VelmarGlutils::createTexture3D(pixels, n, n, n, GL_RGB);
}

void setEffectInputUniforms(GLProgram* program, GlobalConfig& cfg) {
  const bool uv = cfg.m_texInputUV.textureID != 0;
  program->setUniform1f("bInputTextureUV", uv ? 1.0f : 0.0f);
  program->setUniformTexture2D("inputTextureUV",
                               uv ? cfg.m_texInputUV.textureID : cfg.m_fbBlack.textureID,
                               GL_TEXTURE_2D);
  program->setUniform1f("bInputRGBA", cfg.m_nInputType == 0 ? 1.0f : 0.0f);
  program->setUniform1f("bOutputRGBA", cfg.m_nOutputType == 0 ? 1.0f : 0.0f);
}

void setLutSamplingUniforms(GLProgram* program, int32_t lutSize) {
  const float n1 = static_cast<float>(lutSize - 1);
  program->setUniform1f("fLutAlpha1", 1.0f - 1.0f / n1);
  program->setUniform1f("fLutAlpha2", 0.5f / n1);
}

// --- shared parts

VelmarPortraitLightBase::VelmarPortraitLightBase(int32_t typeLight)
    : m_typeLight(typeLight), m_pLut3DPixels(getColorLut3DData()) {}

bool VelmarPortraitLightBase::initLut() {
  m_nLutSize = getEffectLut3DWidth();
  m_nLutImageHeight = getEffectLut3DHeight();
  if (m_texLut3D == 0) m_texLut3D = createEffectLut3D(m_pLut3DPixels);
  return m_texLut3D != 0;
}

void VelmarPortraitLightBase::beginMainPass(int32_t complexity, const FramebufferInfo& input,
                                            const FramebufferInfo& output) {
  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID,
                                 m_bInputOES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D);
  setEffectInputUniforms(m_program, config());
  setLutSamplingUniforms(m_program, m_nLutSize);
  m_program->setUniformTexture3D("inputTextureLut3D", m_texLut3D);
  const PortraitLightConstants* c = portraitLightConstants(complexity, m_typeLight);
  if (c != nullptr) {
    setConstants(m_program, complexity, *c, m_typeLight);
  } else {
    VELMAR_LOGE(kUnsupported[complexity], m_typeLight);
  }
}

VelmarPortraitLightMeshBase::~VelmarPortraitLightMeshBase() { delete m_faceFilter; }

bool VelmarPortraitLightMeshBase::initFaceFilter(GLContext* context, int32_t complexity) {
  m_ramp.reset();
  if (m_faceFilter == nullptr) m_faceFilter = createMeshFaceFilter(m_typeLight, m_pFaceMaskPixels);
  if (m_faceFilter == nullptr) {
    VELMAR_LOGE(kUnsupported[complexity], m_typeLight);
    return false;
  }
  return m_faceFilter->initWithContext(context);
}

GLuint VelmarPortraitLightMeshBase::renderFaceMask(const FramebufferInfo& input,
                                                   PassTargets* targets, bool* ok) {
  Framebuffer* face = targets->fetch(320, aspectHeight(320.0f, input.nWidth, input.nHeight), ok);
  if (face == nullptr || m_faceFilter == nullptr) {
    *ok = false;
    return config().m_fbBlack.textureID;
  }
  *ok = m_faceFilter->run(input, face->info()) && *ok;
  return face->textureID;
}

void VelmarPortraitLightMeshBase::releaseMeshMembers() {
  VelmarFilter::release();
  releaseOwned(&m_faceFilter);
  deleteTexture(&m_texLut3D);
}

// --- complexity 0

VelmarPortraitLightFilter::VelmarPortraitLightFilter(int32_t typeLight)
    : VelmarPortraitLightMeshBase(typeLight) {
  m_minFilter.m_nRadius = 2;
  m_minFilter.m_fOffset = 1.0f;
  m_gaussFilter.m_nRadius = 4;
  m_gaussFilter.m_fOffset = 1.0f;
}

VelmarPortraitLightFilter::~VelmarPortraitLightFilter() {
  if (m_bInited) release();
}

bool VelmarPortraitLightFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrDefaultVertexShader,
                                                  kStrPortraitLightFragmentShader);
  m_minFilter.m_nRadius = 2;
  m_gaussFilter.m_nRadius = 4;
  ok = m_minFilter.initWithContext(context) && ok;
  ok = m_gaussFilter.initWithContext(context) && ok;
  ok = m_dualFilter.initWithContext(context) && ok;
  ok = initLut() && ok;
  return initFaceFilter(context, 0) && ok;
}

bool VelmarPortraitLightFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  const NativeFace& faces = cfg.m_faceOutlineUsed;
  const bool hasFace = faces.faceNum > 0 && m_faceFilter != nullptr;
  const GLuint black = cfg.m_fbBlack.textureID;
  GLuint texFace = black, texGauss = black, texMask = black, texEdge = black, texBlur = black;
  FaceLightAlphas alphas = {1.0f, 1.0f, 1.0f};
  bool ok = true;
  PassTargets targets(m_context);
  if (hasFace) {
    m_ramp.update(faceLightTarget(0, VelmarFaceUtils::getFaceContrastScore(&cfg)),
                  cfg.m_nFrameCount == 0, cfg.m_dFrameDuration);
    alphas = faceLightAlphas(0, m_typeLight, m_ramp.fCurrent);
    const int32_t w = output.nWidth, h = output.nHeight;
    // 1: face mask; 2: luma detail.
    texFace = renderFaceMask(input, &targets, &ok);
    Framebuffer* gauss = targets.fetch(w, h, &ok);
    if (gauss != nullptr) {
      ok = m_gaussFilter.run(input, gauss->info()) && ok;
      texGauss = gauss->textureID;
    }
    // 3..7: the portrait mask eroded and blurred, its edge band and a coarse blur.
    const FramebufferInfo mask = asInput(cfg.m_texPortraitMask);
    const float mw = static_cast<float>(w < 320 ? w : 320) * 0.75f;
    const float mh = static_cast<float>(h) * mw / static_cast<float>(w);
    Framebuffer* eroded = targets.fetch(truncSide(mw), truncSide(mh), &ok);
    Framebuffer* blurred = targets.fetch(truncSide(mw), truncSide(mh), &ok);
    Framebuffer* band = targets.fetch(truncSide(mw * 0.5f), truncSide(mh * 0.5f), &ok);
    Framebuffer* edge = targets.fetch(truncSide(mw), truncSide(mh), &ok);
    Framebuffer* coarse = targets.fetch(truncSide(mw * 0.1f), truncSide(mh * 0.1f), &ok);
    if (eroded != nullptr && blurred != nullptr && band != nullptr && edge != nullptr &&
        coarse != nullptr) {
      ok = m_minFilter.run(mask, eroded->info()) && ok;
      ok = m_gaussFilter.run(*eroded, *blurred) && ok;
      m_dualFilter.m_texInput02 = eroded->texture();
      ok = m_dualFilter.run(mask, band->info()) && ok;
      ok = m_gaussFilter.run(*band, *edge) && ok;
      ok = m_gaussFilter.run(mask, coarse->info()) && ok;
      texMask = blurred->textureID;
      texEdge = edge->textureID;
      texBlur = coarse->textureID;
    }
  }

  beginMainPass(0, input, output);
  m_program->setUniform1f("fBodyAlpha", hasFace ? largestPresence(cfg, faces.faceNum) : 0.0f);
  m_program->setUniform1f("bHasFace", hasFace ? 1.0f : 0.0f);
  m_program->setUniform1f("fLutAlpha", alphas.fLutAlpha);
  m_program->setUniform1f("fFaceLightAlpha", alphas.fFaceLightAlpha);
  m_program->setUniform1f("fFaceDeepAlpha", alphas.fFaceDeepAlpha);
  m_program->setUniformTexture2D("inputTextureFaceMask", texFace, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTextureGauss", texGauss, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTexturePortraitMask", texMask, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTexturePortraitMaskEdge", texEdge, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTexturePortraitMaskBlur", texBlur, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarPortraitLightFilter::release() {
  releaseMeshMembers();
  m_minFilter.release();
  m_gaussFilter.release();
  m_dualFilter.release();
}

// --- complexity 1

VelmarPortraitLightSmp2Filter::~VelmarPortraitLightSmp2Filter() {
  if (m_bInited) release();
}

bool VelmarPortraitLightSmp2Filter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrDefaultVertexShader,
                                                  kStrPortraitLightSmp2FragmentShader);
  ok = m_crossFilter.initWithContext(context) && ok;
  ok = initLut() && ok;
  return initFaceFilter(context, 1) && ok;
}

bool VelmarPortraitLightSmp2Filter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  const bool first = cfg.m_nFrameCount == 0;
  if (first || cfg.m_faceOutlineUsed.faceNum > 0) {
    m_ramp.update(faceLightTarget(1, VelmarFaceUtils::getFaceContrastScore(&cfg)), first,
                  cfg.m_dFrameDuration);
  }
  bool ok = true;
  PassTargets targets(m_context);
  const GLuint texFace = renderFaceMask(input, &targets, &ok);
  FaceLightAlphas alphas = faceLightAlphas(1, m_typeLight, m_ramp.fCurrent);
  if (portraitLightConstants(1, m_typeLight) == nullptr) alphas = {1.0f, 1.0f, 1.0f};

  beginMainPass(1, input, output);
  m_program->setUniform1f("fLutAlpha", alphas.fLutAlpha);
  m_program->setUniform1f("fFaceLightAlpha", alphas.fFaceLightAlpha);
  m_program->setUniform1f("fFaceDeepAlpha", alphas.fFaceDeepAlpha);
  m_program->setUniformTexture2D("inputTextureFaceMask", texFace, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarPortraitLightSmp2Filter::release() {
  releaseMeshMembers();
  m_crossFilter.release();
}

// --- complexity 2

VelmarPortraitLightSmp3Filter::VelmarPortraitLightSmp3Filter(int32_t typeLight)
    : VelmarPortraitLightBase(typeLight) {
  m_gaussOptiFilter.m_nRadius = 2;
  m_gaussOptiFilter.m_fOffset = 1.0f;
}

VelmarPortraitLightSmp3Filter::~VelmarPortraitLightSmp3Filter() {
  if (m_bInited) release();
  delete m_skinFilter;
  delete m_lightDirFilter;
}

bool VelmarPortraitLightSmp3Filter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr && m_bInputOES) {
    m_program = context->fetchGLProgram(kStrDefaultVertexShader,
                                        kStrPortraitLightSmp3FragmentShader, kStrExtensionInputOES);
  }
  bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrDefaultVertexShader,
                                                  kStrPortraitLightSmp3FragmentShader);
  m_gaussOptiFilter.m_nRadius = 2;
  ok = m_gaussOptiFilter.initWithContext(context) && ok;
  ok = m_crossFilter.initWithContext(context) && ok;
  ok = initLut() && ok;
  const int32_t side = getFaceRectMaskWidth();
  if (m_typeLight == 2 && m_lightDirFilter == nullptr) {
    m_lightDirFilter = new (std::nothrow)
        VelmarLightDirectWarpFaceRectFilter(getFaceRectMaskData(), side, side, 3);
    if (m_lightDirFilter != nullptr) {
      m_lightDirFilter->setClearColor(0.0f, 0.5f, 0.5f);
      // A light-direction warp that fails leaves its clear colour, a neutral shadow mask.
      m_lightDirFilter->initWithContext(context);
    }
  }
  if (m_skinFilter == nullptr) {
    m_skinFilter = new (std::nothrow)
        VelmarWarpFaceRectSkinLutFilter(getFaceRectMaskData(), side, side, 3);
  }
  if (m_skinFilter == nullptr) {
    ok = false;
  } else {
    m_skinFilter->m_bInputOES = m_bInputOES;
    m_skinFilter->setClearColor(0.3f, 0.3f, 0.3f);
    ok = m_skinFilter->initWithContext(context) && ok;
  }
  if (m_typeLight >= 0 && m_typeLight <= 2) {
    nFaceDeepMask = m_typeLight;
  } else {
    VELMAR_LOGE(kUnsupported[2], m_typeLight);
  }
  return ok;
}

bool VelmarPortraitLightSmp3Filter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr || m_skinFilter == nullptr) return false;
  GlobalConfig& cfg = config();
  const int32_t wi = input.nWidth, hi = input.nHeight;
  const float mw = static_cast<float>(output.nWidth < 320 ? output.nWidth : 320);
  bool ok = true;
  PassTargets targets(m_context);
  GLuint texDeep = cfg.m_fbBlack.textureID;
  if (m_typeLight == 2 && m_lightDirFilter != nullptr) {
    Framebuffer* deep = targets.fetch(truncSide(mw), aspectHeight(mw, wi, hi), &ok);
    if (deep != nullptr) {
      ok = m_lightDirFilter->run(input, deep->info()) && ok;
      texDeep = deep->textureID;
    }
  }
  const float sw = mw * 0.25f;
  if (cfg.m_nInputType == 0) {
    m_skinFilter->bInputRGBA = 1;
    m_skinFilter->m_texInputUV = TextureInfo{};
  } else {
    m_skinFilter->bInputRGBA = 0;
    m_skinFilter->m_texInputUV =
        cfg.m_texInputUV.textureID != 0 ? cfg.m_texInputUV : TextureInfo{};
  }
  GLuint texSkin = cfg.m_fbBlack.textureID;
  Framebuffer* skin = targets.fetch(truncSide(sw), aspectHeight(sw, wi, hi), &ok);
  if (skin != nullptr) {
    ok = m_skinFilter->run(input, skin->info()) && ok;
    texSkin = skin->textureID;
    if (cfg.m_faceRectUsed.faceNum > 0) {
      Framebuffer* blurred = targets.fetch(skin->width, skin->height, &ok);
      if (blurred != nullptr) {
        ok = m_gaussOptiFilter.run(*skin, *blurred) && ok;
        texSkin = blurred->textureID;
      }
    }
  }

  beginMainPass(2, input, output);
  m_program->setUniform1f("fLutAlpha", 1.0f);
  m_program->setUniform1f("fFaceLightAlpha", 1.0f);
  m_program->setUniform1f("nFaceDeepMask", static_cast<float>(nFaceDeepMask));
  m_program->setUniformTexture2D("inputTextureSkinMask", texSkin, GL_TEXTURE_2D);
  m_program->setUniformTexture2D("inputTextureFaceDeepMask", texDeep, GL_TEXTURE_2D);
  drawQuad(m_program);
  return ok;
}

void VelmarPortraitLightSmp3Filter::release() {
  VelmarFilter::release();
  m_gaussOptiFilter.release();
  m_crossFilter.release();
  releaseOwned(&m_skinFilter);
  releaseOwned(&m_lightDirFilter);
  deleteTexture(&m_texLut3D);
}

}  // namespace velmar
