// velmar_minify_speedup_filter.h: the reduced-size wrappers, which run a wrapped filter at a
// fraction of the output size and restore full-resolution detail in one more pass:
// result = input - mini input + mini output (all channels), or, with m_bProgramY, only the luma
// detail (input.r - miniInput.r) on the mini output (on all three channels with b3Channel, else
// on its red channel only, chroma taken from the mini output).
//
// VelmarMinifySpeedupMRTFilter renders the wrapped filter once into a two-attachment target of
// scale x output size: its result in attachment 0 and its input as seen at that size (the effect
// shaders' downColor) in attachment 1. With the output-YUV flag the detail pass writes (Y, V, U)
// into a YUV target (converted from RGB when bOutput2YUV) and ends with glFinish; on a frame that
// packs its result into NV21 bytes instead (GlobalConfig's NV21 target set), the output is an
// ordinary RGBA texture that the packer reads as (Y, U, V) or RGB, so the pass writes the plain
// result there. VelmarMinifySpeedupFilter is the older form with a separate minifying pass.
// The wrapped filter is not owned, released or deleted by the wrappers.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_MINIFY_SPEEDUP_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_MINIFY_SPEEDUP_FILTER_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarMinifySpeedupMRTFilter : public VelmarFilter {
 public:
  // Builds the detail programs (OES input and YUV output variants as flagged); false (logged)
  // without a wrapped filter or when a program did not build.
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  // The wrapped filter's result reaches the caller: false when it failed or a target could not
  // be had.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  uint8_t m_bProgramY = 1;
  uint8_t b3Channel = 0;
  GLProgram* m_programY = nullptr;       // luma detail into the output target
  GLProgram* m_programPlain = nullptr;   // full colour into an ordinary target
  GLProgram* m_programYPlain = nullptr;  // luma detail into an ordinary target
  uint8_t bOutput2YUV = 0;
  VelmarFilter* m_filter = nullptr;
  float m_fScale = 0.25f;
};

class VelmarMinifySpeedupFilter : public VelmarFilter {
 public:
  ~VelmarMinifySpeedupFilter() override;
  // Needs the wrapped filter and m_type 0 (a plain copy minifies) or 1 (a Gaussian minifies).
  bool initWithContext(GLContext* context) override;
  using VelmarFilter::initWithContext;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  uint8_t m_bProgramY = 1;
  uint8_t b3Channel = 0;
  GLProgram* m_programY = nullptr;
  VelmarFilter* m_filter = nullptr;
  VelmarFilter* m_minifyFilter = nullptr;  // owned
  float m_fScale = 0.25f;
  int32_t m_type = 0;
};

// The reduced size of a wrapper at scale s: trunc(s x side), at least 1.
int32_t minifiedSide(float scale, int32_t side);

}  // namespace velmar

#endif
