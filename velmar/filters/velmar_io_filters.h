// velmar_io_filters.h: the converters VelmarFilterInterface puts around its top filter: from an
// external OES texture or an external YUV image into an RGBA texture, and from a texture into an
// external YUV render target.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_IO_FILTERS_H
#define KAZ_VELMAR_FILTERS_VELMAR_IO_FILTERS_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

// Copies an external OES texture into an RGBA texture (alpha 1).
class VelmarInputOESFilter : public VelmarFilter {
 public:
  VelmarInputOESFilter() { m_bInputOES = 1; }
  bool initWithContext(GLContext* context) override;
};

// Copies the raw Y, U, V of an external YUV image into a YUV-in-RGBA texture. Without
// GL_EXT_YUV_target the "external image" is an ordinary texture that holds Y, U, V already.
class VelmarInputIONFilter : public VelmarFilter {
 public:
  bool initWithContext(GLContext* context) override;
};

// Writes (Y, V, U) into an external YUV render target: the input as YUV when the output type
// parameter is 1 (YUV), else converted from RGB. Ends with glFinish.
class VelmarOutputIONFilter : public VelmarFilter {
 public:
  bool initWithContext(GLContext* context) override;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
};

}  // namespace velmar

#endif
