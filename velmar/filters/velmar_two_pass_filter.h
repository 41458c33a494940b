// velmar_two_pass_filter.h: separable neighbourhood filters on one two-pass driver: a horizontal
// pass into a pooled intermediate target of the output size, then a vertical pass into the
// output. Both passes run at the output size, so a smaller output also resizes (the first pass
// samples the input at the output's coordinates with linear filtering). Taps are m_fOffset target
// pixels apart; m_nRadius taps on each side of the centre.
//
// Owners set m_nRadius (and the mask texture of VelmarMaskGaussFilter) before initWithContext.
// initWithContext answers false for a rejected kind or radius or a program that did not build.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_TWO_PASS_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_TWO_PASS_FILTER_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarTwoPassFilter : public virtual VelmarFilter {
 public:
  bool initWithContext(GLContext* context) override;
  // Both passes with the same program.
  bool initWithContext(GLContext* context, const char* vertexSource,
                       const char* fragmentSource) override;
  // First pass (the base's program) and second pass.
  virtual bool initWithContext(GLContext* context, const char* vertex1, const char* fragment1,
                               const char* vertex2, const char* fragment2);
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;
  // First-pass uniforms: "offset" = (m_fOffset / target width, 0).
  void _setUniform(GLProgram* program, const Framebuffer& target) override;
  // Second-pass uniforms: "offset" = (0, m_fOffset / output height).
  virtual void _setUniformSecond(GLProgram* program, const Framebuffer& output);

  int32_t m_nRadius = 4;
  float m_fOffset = 1.0f;
  GLProgram* m_secondProgram = nullptr;

 protected:
  // The uniforms both passes share ("radius" and the member's own); offset given.
  virtual void setPassUniforms(GLProgram* program, float dx, float dy);
  // Binds the first pass's input (OES when m_bInputOES).
  virtual GLenum firstInputTarget() const {
    return m_bInputOES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D;
  }
};

// Gaussian: "sigma" = 0.5 x radius.
class VelmarGaussFilter : public VelmarTwoPassFilter {
 public:
  using VelmarTwoPassFilter::initWithContext;
  bool initWithContext(GLContext* context) override;

 protected:
  void setPassUniforms(GLProgram* program, float dx, float dy) override;
};

// Box mean over 2 radius + 1 taps, all four channels.
class VelmarBoxBlurFilter : public VelmarTwoPassFilter {
 public:
  using VelmarTwoPassFilter::initWithContext;
  bool initWithContext(GLContext* context) override;
};

// Square erosion (kind 0, minimum) or dilation (kind 1, maximum) of side 2 radius + 1.
class VelmarMinMaxFilter : public VelmarTwoPassFilter {
 public:
  explicit VelmarMinMaxFilter(int32_t kind) : m_kMinMaxType(kind) {}
  using VelmarTwoPassFilter::initWithContext;
  bool initWithContext(GLContext* context) override;

  int32_t m_kMinMaxType;
};

// Gaussian weighted by a mask (maskTexture): pixels outside the mask keep their value and
// neighbours outside it do not bleed in. Its input is always a 2D texture.
class VelmarMaskGaussFilter : public VelmarTwoPassFilter {
 public:
  using VelmarTwoPassFilter::initWithContext;
  bool initWithContext(GLContext* context) override;

  uint32_t m_texMask = 0;

 protected:
  void setPassUniforms(GLProgram* program, float dx, float dy) override;
  GLenum firstInputTarget() const override { return GL_TEXTURE_2D; }
};

// Fixed five-tap Gaussian (weights 0.402620, 0.244201, 0.054489) with the tap coordinates from
// the vertex shader; the radius must be 2. With m_bInputOES the first pass samples an external
// OES texture.
class VelmarGaussOptiFilter : public VelmarTwoPassFilter {
 public:
  using VelmarTwoPassFilter::initWithContext;
  bool initWithContext(GLContext* context) override;
};

}  // namespace velmar

#endif
