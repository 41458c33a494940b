// velmar_y_skin_mask_ion_filter.h: VelmarYSkinMaskIONFilter, the top filter of type 99, which
// renders a 320-wide image for CPU analysis: the input's luma in the lower half and its skin
// likelihood (the 33^3 skin LUT) in the upper half, both in the red channel.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_Y_SKIN_MASK_ION_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_Y_SKIN_MASK_ION_FILTER_H

#include "velmar/filters/velmar_filter.h"
#include "velmar/filters/velmar_io_filters.h"

namespace velmar {

class VelmarYSkinMaskIONFilter : public VelmarTopFilter {
 public:
  // The output size the filter expects for an input: 320 wide and
  // (2 x trunc(320 x height / width)) rounded down to a multiple of 8 high.
  static void expectedOutputSize(int32_t inputWidth, int32_t inputHeight, int32_t* width,
                                 int32_t* height);

  bool initWithContext(GLContext* context) override;
  // Any other output size is logged and the pass still runs.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;
  int32_t getInputIONSupport() override { return 2; }
  int32_t getOutputIONSupport() override { return 0; }

  int32_t m_nLutSize = 33;
  int32_t m_nLutImageHeight = 1089;
  uint32_t m_texLut3D = 0;
  GLProgram* m_skinProgram = nullptr;
  VelmarInputOESFilter m_inputOES;
};

}  // namespace velmar

#endif
