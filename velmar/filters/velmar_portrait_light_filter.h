// velmar_portrait_light_filter.h: the portrait-light effects for light types 0, 1 and 2 at three
// complexities. Each renders one full-screen pass over the input, fed by reduced-size mask passes:
//   - complexity 0, VelmarPortraitLightFilter: face mask (warped onto the outline meshes), a
//     Gaussian of the input for luma detail, and the portrait (body) mask eroded, blurred, its edge
//     band and a very coarse blur;
//   - complexity 1, VelmarPortraitLightSmp2Filter: the face mask only;
//   - complexity 2, VelmarPortraitLightSmp3Filter: a skin mask inside the face rectangles and, for
//     light type 2, the light-direction mask over the rectangles; no outlines needed.
// Light types 0 and 1 warp the standard face mask, type 2 the light-direction mask (mirrored by
// the light direction). The face-light weight of complexities 0 and 1 follows the face contrast
// score (VelmarFaceUtils::getFaceContrastScore), at once on the first frame of a context and by a
// ramp on later frames. Results are written as YUV, or RGB with the RGBA output type; the input as
// seen at the render size goes to the second colour output for the reduced-size wrapper.
//
// run answers false when a pass could not be made (a target or a member filter failed), so that
// a failed effect reaches the caller.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_PORTRAIT_LIGHT_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_PORTRAIT_LIGHT_FILTER_H

#include <stdint.h>

#include "velmar/filters/velmar_effect_passes.h"
#include "velmar/filters/velmar_face_mask_filter.h"
#include "velmar/filters/velmar_face_mesh_filter.h"
#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/filters/velmar_utility_filters.h"

namespace velmar {

// Shader constants of one light type at one complexity.
struct PortraitLightConstants {
  float fBlack, fReverse, fLightMaskDown, fLightMaskUp, fLightMaskMixOri1, fLightMaskMixOri2;
  float fDeepMaskDown, fDeepMaskUp, fDeepMaskMixOri1, fDeepMaskMixOri2, fSat;
};

// The constants of light type 0..2 at complexity 0..2; null for any other pair. Complexity 2
// leaves the mix constants 0 (its shader has none) and type 0 its shadow constants 0 (not read).
const PortraitLightConstants* portraitLightConstants(int32_t complexity, int32_t type);

// Face-light weight from the face contrast score: complexity 0 gives 0 below -70, 0.5 below 0,
// else 1; complexity 1 gives 0 below -70, 0.5 below 0, 0.75 below 20, else 1.
float faceLightTarget(int32_t complexity, float score);

// The face-light uniforms of complexity 0 or 1 at face-light weight a (light type for the shadow
// weight of complexity 1).
struct FaceLightAlphas {
  float fLutAlpha, fFaceLightAlpha, fFaceDeepAlpha;
};
FaceLightAlphas faceLightAlphas(int32_t complexity, int32_t type, float a);

// The face-light weight ramp: the weight takes a new target at once on the first frame of a
// context; later a new target must hold for 5 frames before the weight ramps towards it by
// min(frame ms x 0.003, 0.15) a frame, ignoring new targets while it ramps.
struct FaceLightRamp {
  uint8_t bRamping = 0;
  int32_t nCount = 0;
  float fCurrent = 1.0f;
  float fTarget = 1.0f;
  void reset() { *this = FaceLightRamp(); }
  void update(float value, bool firstFrame, double frameMs);
};

// What the three portrait-light effects share: the colour LUT, the light type and the start of
// the main pass.
class VelmarPortraitLightBase : public VelmarFaceMeshFilter {
 public:
  explicit VelmarPortraitLightBase(int32_t typeLight);

  int32_t m_nLutSize = 0;
  int32_t m_nLutImageHeight = 0;
  uint32_t m_texLut3D = 0;
  int32_t m_typeLight;
  // The LUT initWithContext uploads (the embedded colour LUT unless set before).
  const uint8_t* m_pLut3DPixels;

 protected:
  // The LUT texture (kept when it exists); false when it cannot be made.
  bool initLut();
  // Viewport, clear and program of the main pass, the input (OES when flagged), the input and
  // output forms, LUT sampling and texture, and the per-type constants of the complexity (the
  // unsupported-type message when there are none).
  void beginMainPass(int32_t complexity, const FramebufferInfo& input,
                     const FramebufferInfo& output);
};

// Complexities 0 and 1 also share the face filter over the outline meshes and the face-light
// weight ramp.
class VelmarPortraitLightMeshBase : public VelmarPortraitLightBase {
 public:
  using VelmarPortraitLightBase::VelmarPortraitLightBase;
  ~VelmarPortraitLightMeshBase() override;

  VelmarFaceMaskFilter* m_faceFilter = nullptr;
  FaceLightRamp m_ramp;
  // The standard mask of the face filter (the embedded one of the light type unless set before).
  const uint8_t* m_pFaceMaskPixels = nullptr;

 protected:
  // The face filter of the light type (the unsupported-type message of the complexity and false
  // when it has none), initialised; the ramp reset.
  bool initFaceFilter(GLContext* context, int32_t complexity);
  // The face filter into a 320-wide target of the input's aspect, locked in targets; black when
  // it cannot run.
  GLuint renderFaceMask(const FramebufferInfo& input, PassTargets* targets, bool* ok);
  void releaseMeshMembers();
};

class VelmarPortraitLightFilter : public VelmarPortraitLightMeshBase {
 public:
  explicit VelmarPortraitLightFilter(int32_t typeLight);
  ~VelmarPortraitLightFilter() override;
  // Program, member filters, LUT texture and face filter; false when any fails, and for a light
  // type outside 0..2 (logged, no face filter).
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  VelmarMinMaxFilter m_minFilter{0};
  VelmarGaussFilter m_gaussFilter;
  VelmarDualInputFilter m_dualFilter{0};
};

class VelmarPortraitLightSmp2Filter : public VelmarPortraitLightMeshBase {
 public:
  explicit VelmarPortraitLightSmp2Filter(int32_t typeLight)
      : VelmarPortraitLightMeshBase(typeLight) {}
  ~VelmarPortraitLightSmp2Filter() override;
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  VelmarYMinCrossFilter m_crossFilter;  // built, not run
};

class VelmarPortraitLightSmp3Filter : public VelmarPortraitLightBase {
 public:
  explicit VelmarPortraitLightSmp3Filter(int32_t typeLight);
  ~VelmarPortraitLightSmp3Filter() override;
  // With the OES-input flag the program samples an external OES input. A light type outside 0..2
  // is logged and initialisation goes on (no face-rect warp, shadow mode unchanged); the warp's
  // own result does not count.
  bool initWithContext(GLContext* context) override;
  using VelmarFaceMeshFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  VelmarGaussOptiFilter m_gaussOptiFilter;
  VelmarWarpFaceRectSkinLutFilter* m_skinFilter = nullptr;
  VelmarLightDirectWarpFaceRectFilter* m_lightDirFilter = nullptr;
  VelmarYMinCrossFilter m_crossFilter;  // built, not run
  int32_t nFaceDeepMask = 0;
};

// Shared by the effect filters: a 33^3 LUT texture (0 when it cannot be made); the input and
// output form uniforms of an effect pass (the UV texture, or the black one, bound to
// inputTextureUV); the LUT sampling uniforms fLutAlpha1 = 1 - 1/(n - 1), fLutAlpha2 = 0.5/(n - 1).
uint32_t createEffectLut3D(const uint8_t* pixels);
void setEffectInputUniforms(GLProgram* program, GlobalConfig& cfg);
void setLutSamplingUniforms(GLProgram* program, int32_t lutSize);

}  // namespace velmar

#endif
