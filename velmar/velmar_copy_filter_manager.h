// velmar_copy_filter_manager.h: VelmarCopyFilterManager, the top filter of type 101: a plain copy
// of the input into the output, from an external OES texture with input ION mode 2.
#ifndef KAZ_VELMAR_COPY_FILTER_MANAGER_H
#define KAZ_VELMAR_COPY_FILTER_MANAGER_H

#include "velmar/filters/velmar_filter.h"
#include "velmar/filters/velmar_io_filters.h"

namespace velmar {

class VelmarCopyFilterManager : public VelmarTopFilter {
 public:
  bool initWithContext(GLContext* context) override;
  // The copy's result (true unless a program is missing).
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;
  int32_t getInputIONSupport() override { return 2; }
  int32_t getOutputIONSupport() override { return 0; }

  VelmarInputOESFilter m_inputOES;
};

}  // namespace velmar

#endif
