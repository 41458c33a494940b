// velmar_features_filter_manager.cpp: the feature views.
#include "velmar/velmar_features_filter_manager.h"

#include <new>

#include "velmar/filters/velmar_face_mask_filter.h"
#include "velmar/filters/velmar_lut3d_filter.h"
#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/log.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"

namespace velmar {

namespace {

// The view filter of a view type; null for a type without one.
VelmarFilter* createView(int32_t kType) {
  switch (kType) {
    case 0:
      return new (std::nothrow) VelmarLut3DFilter(getSkinLut3DData(), getSkinLut3DWidth(),
                                                  getSkinLut3DHeight(), 3, getSkinLut3DWidth());
    case 1:
    case 4:
      return new (std::nothrow) VelmarFilter();
    case 2:
      return new (std::nothrow) VelmarFaceMaskFilter(getFaceMaskStdData(), getFaceMaskStdWidth(),
                                                     getFaceMaskStdHeight(), 3);
    case 3:
      return new (std::nothrow) VelmarGaussFilter();
    default:
      return nullptr;
  }
}

}  // namespace

bool VelmarFeaturesFilterManager::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  VELMAR_LOGI("VelmarFeaturesFilterManager::initWithContext, ALL num: %d\n", kViewCount);
  m_context = context;
  m_kType = config().m_filterPara.nFeatureType;
  if (m_kType < 0 || m_kType >= kViewCount) {
    VELMAR_LOGE("Fail to VelmarFeaturesFilterManager::init(), wrong m_kType = %d \n", m_kType);
    return false;
  }
  m_viewFilter = createView(m_kType);
  if (m_viewFilter == nullptr) return false;
  bool ok = VelmarFilter::initWithContext(context);
  ok = m_viewFilter->initWithContext(context) && ok;
  ok = m_yuv2rgbWithUV.initWithContext(context) && ok;
  ok = m_rgb2yuv.initWithContext(context) && ok;
  ok = m_yuv2rgb.initWithContext(context) && ok;
  return ok;
}

bool VelmarFeaturesFilterManager::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_viewFilter == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  Framebuffer* rgbIn = nullptr;
  Framebuffer* rgbOut = nullptr;
  FramebufferInfo viewIn = input;
  FramebufferInfo viewOut = output;
  if (cfg.m_nInputType == 1) {
    rgbIn = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
    if (rgbIn == nullptr) return false;
    if (cfg.m_texInputUV.textureID != 0) {
      m_yuv2rgbWithUV.m_texInput02 = cfg.m_texInputUV;
      m_yuv2rgbWithUV.run(input, rgbIn->info());
    } else {
      m_yuv2rgb.run(input, rgbIn->info());
    }
    viewIn = FramebufferInfo{0, rgbIn->width, rgbIn->height, rgbIn->textureID};
  }
  if (cfg.m_nOutputType == 1) {
    rgbOut = m_context->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
    if (rgbOut == nullptr) {
      if (rgbIn != nullptr) rgbIn->unlock();
      return false;
    }
    viewOut = rgbOut->info();
  }
  switch (m_kType) {
    case 0: {
      VelmarLut3DFilter* lut = static_cast<VelmarLut3DFilter*>(m_viewFilter);
      if (cfg.m_nInputType == 1 && cfg.m_texInputUV.textureID != 0) {
        lut->m_texInputUV = cfg.m_texInputUV;
      }
      VELMAR_LOGD("SkinMask TextureID = %d, width = %d, height = %d, using skin lut\n",
                  static_cast<int>(lut->m_texLut.textureID), lut->m_texLut.nWidth,
                  lut->m_texLut.nHeight);
      break;
    }
    case 1: {
      const TextureInfo mask = cfg.m_texPortraitMask.textureID != 0
                                   ? cfg.m_texPortraitMask
                                   : cfg.m_fbBlack.texture();
      viewIn = FramebufferInfo{0, mask.nWidth, mask.nHeight, mask.textureID};
      VELMAR_LOGD("PortraitMask TextureID = %d, width = %d, height = %d\n",
                  static_cast<int>(mask.textureID), mask.nWidth, mask.nHeight);
      break;
    }
    case 2: {
      const NativeFace& faces = cfg.m_faceOutlineUsed;
      VELMAR_LOGD("NativeFace faceNum = %d, imageWidth = %d, imageHeight = %d\n", faces.faceNum,
                  static_cast<int>(faces.imageWidth), static_cast<int>(faces.imageHeight));
      for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
        const NativeFaceEntry& f = faces.faces[k];
        if (f.pOutline == nullptr || f.nOutlineNum < 1) continue;
        VELMAR_LOGD("OutlineNum = %d, roll = %d, pOutline[0] = {%f, %f} \n", f.nOutlineNum,
                    f.roll, f.pOutline[0], f.pOutline[1]);
      }
      break;
    }
    default:
      break;
  }
  const bool ok = m_viewFilter->run(viewIn, viewOut);
  if (rgbOut != nullptr) m_rgb2yuv.run(rgbOut->info(), output);
  if (rgbOut != nullptr) rgbOut->unlock();
  if (rgbIn != nullptr) rgbIn->unlock();
  return ok;
}

void VelmarFeaturesFilterManager::release() {
  VelmarFilter::release();
  m_yuv2rgbWithUV.release();
  m_yuv2rgb.release();
  m_rgb2yuv.release();
  if (m_viewFilter != nullptr) {
    m_viewFilter->release();
    delete m_viewFilter;
    m_viewFilter = nullptr;
  }
}

}  // namespace velmar
