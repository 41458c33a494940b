// velmar_features_filter_manager.h: VelmarFeaturesFilterManager, the top filter of type 100, which
// shows one intermediate feature of the framework for inspection, chosen by nFeatureType of the
// filter parameters (m_kType): 0 the skin likelihood of the 33^3 skin LUT, 1 the portrait mask,
// 2 the standard face mask warped onto the faces, 3 a Gaussian blur, 4 a plain copy. YUV input is
// converted to RGB first (from the Y texture and the UV texture when one is set) and the view's
// RGB result back to YUV for YUV output, so view 4 with YUV in and out returns the input.
#ifndef KAZ_VELMAR_FEATURES_FILTER_MANAGER_H
#define KAZ_VELMAR_FEATURES_FILTER_MANAGER_H

#include "velmar/filters/velmar_color_space_transfer_filter.h"
#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarFeaturesFilterManager : public VelmarTopFilter {
 public:
  static constexpr int32_t kViewCount = 5;

  // False (logged) for a view type outside 0..4, or a view or converter that does not build.
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  // The view's result (false also without a view).
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;
  int32_t getInputIONSupport() override { return 0; }
  int32_t getOutputIONSupport() override { return 0; }

  VelmarFilter* m_viewFilter = nullptr;  // owned
  int32_t m_kType = 0;
  VelmarColorSpaceTransferFilter m_yuv2rgbWithUV{3};
  VelmarColorSpaceTransferFilter m_yuv2rgb{1};
  VelmarColorSpaceTransferFilter m_rgb2yuv{0};
};

}  // namespace velmar

#endif
