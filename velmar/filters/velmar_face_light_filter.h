// velmar_face_light_filter.h: the further top-level effects of the portrait-light manager:
//   - VelmarFaceLightFilter (type 10): a soft light on the faces only, the standard face mask's
//     brightening and shadow, luma detail kept and chroma smoothed where the light mask is high;
//   - VelmarRainbowMaskFilter (type 3, complexities 0 and 1) and VelmarRainbowSkinFilter (type 3,
//     complexity 2): the subject lit as in portrait light and a rainbow picture screen-blended
//     over it through the rainbow LUT, placed by orientation, frame shape and light direction;
//   - VelmarPortraitGrayFilter (type 4): colour kept on the subject (the portrait mask refined by
//     a guided filter on the image), grey elsewhere; all grey without faces.
// Input and output forms and the second colour output as in velmar_portrait_light_filter.h. run
// answers false when a pass could not be made.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_FACE_LIGHT_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_FACE_LIGHT_FILTER_H

#include <stdint.h>

#include "velmar/filters/velmar_face_mask_filter.h"
#include "velmar/filters/velmar_face_mesh_filter.h"
#include "velmar/filters/velmar_lut3d_filter.h"
#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/filters/velmar_utility_filters.h"

namespace velmar {

class VelmarFaceLightFilter : public VelmarFaceMeshFilter {
 public:
  VelmarFaceLightFilter();
  ~VelmarFaceLightFilter() override;
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  int32_t m_nLutSize = 33;
  int32_t m_nLutImageHeight = 1089;
  uint32_t m_texLut3D = 0;
  float fFaceAlpha = 1.0f;
  VelmarMaskGaussFilter m_maskGaussFilter;
  VelmarGaussOptiFilter m_gaussOptiFilter;
  VelmarFaceMaskFilter* m_faceFilter = nullptr;
};

// The centred crop of the rainbow picture whose long-to-short side ratio is ratio: (x, y, width,
// height) inside the 564 x 752 picture.
void rainbowCrop(float ratio, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// What both rainbow filters share: the rainbow LUT, the cropped rainbow texture (rebuilt when the
// frame's aspect ratio changes) and the placement uniforms.
class VelmarRainbowBase : public VelmarFaceMeshFilter {
 public:
  void release() override;
  int32_t m_nRainbowLutSize = 33;
  int32_t m_nRainbowLutImageHeight = 1089;
  uint32_t m_texRainbowLut3D = 0;
  int32_t m_nCropWidth = 0;
  int32_t m_nCropHeight = 0;
  uint32_t m_texRainbow = 0;

 protected:
  bool initRainbow();
  // The crop for an output of w x h; false when its texture cannot be made.
  bool updateRainbowCrop(int32_t w, int32_t h);
  // lightDir, fChangeAlpha, fVH, fHeightLong, matRotation for an output of w x h.
  void setPlacementUniforms(GLProgram* program, int32_t w, int32_t h);
  // With faces: the crop and the placement (the program in use).
  void prepareRainbow(bool hasFace, int32_t w, int32_t h, bool* ok);
  // The main pass up to the effect's own uniforms: target, input, forms, LUT sampling, bHasFace,
  // fRainbowAlpha (the largest presence of the five slots), fLightMaskUp 0.1 and the rainbow
  // textures (the black one and texture 0 without faces).
  void beginRainbowPass(bool hasFace, const FramebufferInfo& input, const FramebufferInfo& output);
};

class VelmarRainbowMaskFilter : public VelmarRainbowBase {
 public:
  VelmarRainbowMaskFilter();
  ~VelmarRainbowMaskFilter() override;
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  float fFaceAlpha = 1.0f;
  VelmarGaussFilter m_gaussFilter;
  VelmarMinMaxFilter m_minFilter{0};
  VelmarFaceMaskFilter* m_faceFilter = nullptr;
};

class VelmarRainbowSkinFilter : public VelmarRainbowBase {
 public:
  VelmarRainbowSkinFilter();
  ~VelmarRainbowSkinFilter() override;
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  VelmarGaussOptiFilter m_gaussOptiFilter;
  VelmarLut3DFilter* m_skinLutFilter = nullptr;
};

class VelmarPortraitGrayFilter : public VelmarFaceMeshFilter {
 public:
  VelmarPortraitGrayFilter();
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  VelmarGuidedSimpleFilter m_guidedFilter;
};

}  // namespace velmar

#endif
