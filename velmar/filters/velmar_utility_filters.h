// velmar_utility_filters.h: small single-purpose passes the effect filters combine: a guided
// filter (VelmarGuidedSimpleFilter), a clamped two-texture difference (VelmarDualInputFilter) and
// a cross-shaped minimum (VelmarYMinCrossFilter). Owners set the members before initWithContext
// (radius, type) or before run (second input).
#ifndef KAZ_VELMAR_FILTERS_VELMAR_UTILITY_FILTERS_H
#define KAZ_VELMAR_FILTERS_VELMAR_UTILITY_FILTERS_H

#include "velmar/filters/velmar_filter.h"
#include "velmar/filters/velmar_two_pass_filter.h"

namespace velmar {

// Guided filter of m_texInput02 (p, typically a mask) with the input as guide I, both taken by
// their luma: the moments (i, q, i^2, i q), their box means over radius, then
// clamp(cov(I, p) / (var(I) + 0.16) x (I - mean I) + mean p, 0, 1) in all three channels, where the
// last I is the input's red channel, or its luma with bInputRGBA.
class VelmarGuidedSimpleFilter : public VelmarFilter {
 public:
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  // Without m_texInput02 it logs and filters texture 0. False when a target cannot be had.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  uint8_t bInputRGBA = 0;
  int32_t m_nRadius = 5;
  GLProgram* m_momentsProgram = nullptr;
  TextureInfo m_texInput02 = {};
  VelmarBoxBlurFilter m_boxBlur;
};

// (clamp(input - m_texInput02, 0, 1), 1); m_type 0 is the only type.
class VelmarDualInputFilter : public VelmarFilter {
 public:
  explicit VelmarDualInputFilter(int32_t type) : m_type(type) {}
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  void _setUniform(GLProgram* program, const Framebuffer& output) override;

  int32_t m_type = 0;
  TextureInfo m_texInput02 = {};
};

// Minimum of the red channel over the centre and the four neighbours m_fOffset output pixels
// away, written to all three channels; the radius must be 1.
class VelmarYMinCrossFilter : public VelmarFilter {
 public:
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  void _setUniform(GLProgram* program, const Framebuffer& output) override;

  int32_t m_nRadius = 1;
  float m_fOffset = 1.0f;
};

}  // namespace velmar

#endif
