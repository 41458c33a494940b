// velmar_portrait_light_filter_manager.cpp: the light effects' top filter.
#include "velmar/velmar_portrait_light_filter_manager.h"

#include <new>

#include "velmar/filters/velmar_face_light_filter.h"
#include "velmar/filters/velmar_portrait_light_filter.h"
#include "velmar/log.h"

namespace velmar {

VelmarPortraitLightFilterManager::~VelmarPortraitLightFilterManager() {
  delete m_effectFilter;
  delete m_outputConverter;
}

VelmarFilter* VelmarPortraitLightFilterManager::createEffectFilter(int32_t type,
                                                                   int32_t complexity) {
  switch (type) {
    case VELMAR_FILTER_PORTRAIT_LIGHT_0:
    case VELMAR_FILTER_PORTRAIT_LIGHT_1:
    case VELMAR_FILTER_PORTRAIT_LIGHT_2:
      if (complexity == 1) return new (std::nothrow) VelmarPortraitLightSmp2Filter(type);
      if (complexity == 2) return new (std::nothrow) VelmarPortraitLightSmp3Filter(type);
      return new (std::nothrow) VelmarPortraitLightFilter(type);
    case VELMAR_FILTER_RAINBOW:
      if (complexity == 2) return new (std::nothrow) VelmarRainbowSkinFilter();
      return new (std::nothrow) VelmarRainbowMaskFilter();
    case VELMAR_FILTER_GRAY_BACKGROUND:
      return new (std::nothrow) VelmarPortraitGrayFilter();
    case VELMAR_FILTER_FACE_LIGHT:
      return new (std::nothrow) VelmarFaceLightFilter();
    default:
      return nullptr;
  }
}

bool VelmarPortraitLightFilterManager::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  m_context = context;
  GlobalConfig& cfg = config();
  const int32_t complexity = cfg.m_nComplexity;
  if (m_effectFilter == nullptr) m_effectFilter = createEffectFilter(m_nType, complexity);
  if (cfg.m_nInputIONMode == 2) {
    if (complexity == 2 && m_nType < 5) {
      if (m_effectFilter != nullptr) m_effectFilter->m_bInputOES = 1;
      m_minifyFilter.m_bInputOES = 1;
    } else {
      VELMAR_LOGE("Fail to %s, line:%d, Input ION is not support yet! \n", "initWithContext",
                  m_nType == VELMAR_FILTER_FACE_LIGHT ? 104 : 108);
    }
  }
  bool ok = VelmarFilter::initWithContext(context);
  ok = m_effectFilter != nullptr && m_effectFilter->initWithContext(context) && ok;
  if (cfg.m_nOutputIONMode == 1) {
    m_minifyFilter.m_bOutputYUV = 1;
    m_minifyFilter.bOutput2YUV = cfg.m_nOutputType == 0 ? 1 : 0;
    // At full scale the effect renders without the wrapper; a YUV target then takes its result
    // through the output converter, which writes the target's (Y, V, U) order.
    if (m_outputConverter == nullptr) m_outputConverter = new (std::nothrow) VelmarOutputIONFilter();
    ok = m_outputConverter != nullptr && m_outputConverter->initWithContext(context) && ok;
  }
  m_minifyFilter.m_filter = m_effectFilter;
  ok = m_minifyFilter.initWithContext(context) && ok;
  return ok;
}

bool VelmarPortraitLightFilterManager::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_effectFilter == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  float s = cfg.m_filterPara.fPortraitLight_scale;
  if (cfg.m_nFrameCount == 0) {
    const int32_t sw = static_cast<int32_t>(s * static_cast<float>(input.nWidth));
    const int32_t sh = static_cast<int32_t>(s * static_cast<float>(input.nHeight));
    VELMAR_LOGD("Input size = (%d, %d), scaled size = (%d, %d), PortraitMask Blur size = (%d, %d) "
                "\n",
                input.nWidth, input.nHeight, sw, sh, sw, sh);
  }
  if (s > 0.99999f) {
    const bool yuvTarget = m_minifyFilter.m_bOutputYUV && cfg.m_nv21Target.fbo == 0 &&
                           m_outputConverter != nullptr;
    if (!yuvTarget) return m_effectFilter->run(input, output);
    Framebuffer* full = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
    if (full == nullptr) return false;
    const bool ok = m_effectFilter->run(input, full->info());
    m_outputConverter->run(*full, output);
    full->unlock();
    return ok;
  }
  if (s < 0.15f) {
    VELMAR_LOGE("Wrong in para.fPortraitLight_scale = %f, please set the right value [0.15, 1.0] "
                "for setParameter(VELMAR_PARAM_KEY_FILTER_PARA, para) ",
                static_cast<double>(s));
    s = 0.15f;
    cfg.m_filterPara.fPortraitLight_scale = s;
  }
  if (cfg.m_nInputType == 1) {
    m_minifyFilter.m_bProgramY = 1;
    m_minifyFilter.b3Channel = cfg.m_nOutputType == 0 ? 1 : 0;
  } else {
    m_minifyFilter.m_bProgramY = 0;
  }
  m_minifyFilter.m_fScale = s;
  return m_minifyFilter.run(input, output);
}

void VelmarPortraitLightFilterManager::release() {
  VelmarFilter::release();
  m_minifyFilter.release();
  if (m_outputConverter != nullptr) m_outputConverter->release();
  if (m_effectFilter != nullptr) {
    m_effectFilter->release();
    delete m_effectFilter;
    m_effectFilter = nullptr;
  }
  m_minifyFilter.m_filter = nullptr;
}

}  // namespace velmar
