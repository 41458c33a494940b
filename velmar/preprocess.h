// preprocess.h: VelmarPreprocess, a self-contained light-direction vote on a CPU image (format 19
// or 20) with face rectangles, reached through VelmarFilterInterface::runPre.
#ifndef KAZ_VELMAR_PREPROCESS_H
#define KAZ_VELMAR_PREPROCESS_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "velmar/face_records.h"
#include "velmar/types.h"

namespace velmar {

// The request of one vote.
struct VelmarPreprocessPara {
  KAZ_IMAGE* image;     // format 19 or 20
  KAZ_IMAGE* skinMask;  // optional, format 9
  int32_t orientation;
  DetectedFace* faces;
  int32_t faceNum;
  int32_t width;
  int32_t height;
  int32_t lightDirection;  // result
};

struct VelmarPreprocess {
  ExternalImage miniY;
  ExternalImage miniChroma;  // scratch
  ExternalImage miniYUV444;  // Y, U, V planes of 320 x h stacked
  ExternalImage miniSkinMask;
  NativeFace face;

  // 0 with para->lightDirection = 1 when the A halves are not brighter than the B halves, else 0;
  // 2 (logged) for a missing or unsupported image or mini images that cannot be made.
  static int32_t getLightDirByFaceRect(VelmarPreprocess* pre, VelmarPreprocessPara* para);
  // 320 x h luma (h = trunc(320 x height / width) rounded down to a multiple of 4).
  static ExternalImage* getMiniY(VelmarPreprocess* pre, const KAZ_IMAGE* image);
  static ExternalImage* getMiniSkinMask(VelmarPreprocess* pre, const KAZ_IMAGE* image,
                                        const KAZ_IMAGE* skinMask);
  static ExternalImage* getMiniYUV444(VelmarPreprocess* pre, const KAZ_IMAGE* image);
  // Frees the four images and the face record.
  static void release(VelmarPreprocess* pre);
};

}  // namespace velmar

#endif
