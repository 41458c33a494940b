// velmar_portrait_light_filter_manager.h: VelmarPortraitLightFilterManager, the top filter of the
// light effects (filter types 0 to 4 and 10). It creates the effect filter of its type at the
// configured complexity:
//   types 0, 1, 2: VelmarPortraitLightFilter / Smp2 / Smp3 (complexity 0 / 1 / 2);
//   type 3 (rainbow): VelmarRainbowMaskFilter (0, 1) or VelmarRainbowSkinFilter (2);
//   type 4 (grey background): VelmarPortraitGrayFilter; type 10 (face light): VelmarFaceLightFilter;
// and runs it at the render scale fPortraitLight_scale of the filter parameters: above 0.99999
// directly into the output, otherwise through VelmarMinifySpeedupMRTFilter, which renders it at
// the reduced size and restores the detail at full size (a scale below 0.15 is corrected to 0.15
// with a warning, and the correction is stored). With output ION mode 1 the result is written
// straight into the YUV output, in its (Y, V, U) order, unless the frame packs its result into
// NV21 bytes (GlobalConfig's NV21 target set), whose output is an ordinary texture.
#ifndef KAZ_VELMAR_PORTRAIT_LIGHT_FILTER_MANAGER_H
#define KAZ_VELMAR_PORTRAIT_LIGHT_FILTER_MANAGER_H

#include "velmar/filters/velmar_filter.h"
#include "velmar/filters/velmar_io_filters.h"
#include "velmar/filters/velmar_minify_speedup_filter.h"

namespace velmar {

class VelmarPortraitLightFilterManager : public VelmarTopFilter {
 public:
  explicit VelmarPortraitLightFilterManager(int32_t type) : m_nType(type) {}
  ~VelmarPortraitLightFilterManager() override;

  // The effect filter of the type and complexity, then base, effect and wrapper initialisation;
  // false when any of them fails or the type has no effect filter.
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  // The effect's result: false when the effect or the wrapper failed.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;
  int32_t getInputIONSupport() override { return 2; }
  int32_t getOutputIONSupport() override { return 1; }

  // The effect filter of a type at a complexity (0..2), or null for a type without one.
  static VelmarFilter* createEffectFilter(int32_t type, int32_t complexity);

  VelmarMinifySpeedupMRTFilter m_minifyFilter;
  VelmarFilter* m_effectFilter = nullptr;
  int32_t m_nType;
  // Output ION mode 1 at full scale: the effect's result into the YUV target.
  VelmarOutputIONFilter* m_outputConverter = nullptr;
};

}  // namespace velmar

#endif
