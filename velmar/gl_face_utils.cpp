// gl_face_utils.cpp: the VelmarFaceUtils form that takes the chain's GLContext.
#include "velmar/face_utils.h"
#include "velmar/gl_context.h"
#include "velmar/log.h"

namespace velmar {
namespace VelmarFaceUtils {

void getAutoContrastInFace(GLContext* context, float* offset, float* gain) {
  int32_t low = 0, high = 255;
  if (context != nullptr) {
    GlobalConfig& config = context->getGlobalConfig();
    const ExternalImage& y = config.m_exImgInputY;
    if (y.bReady && y.pData != nullptr) {
      const ExternalImage* miniY = config.getMiniInputY(kMiniWidth);
      const ExternalImage* mask = config.getMiniFaceMask(kMiniWidth);
      if (!getAutoContrastWithMask(miniY, mask, &low, &high)) {
        low = 0;
        high = 255;
      }
    } else {
      VELMAR_LOGE("Fail to VelmarFaceUtils::getAutoContrastInFace, exImgInputY is not ready!");
    }
  }
  if (offset != nullptr) *offset = static_cast<float>(low) / 255.0f;
  if (gain != nullptr) *gain = 255.0f / static_cast<float>(high - low);
}

}  // namespace VelmarFaceUtils
}  // namespace velmar
