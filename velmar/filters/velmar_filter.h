// velmar_filter.h: VelmarFilter, the base of every GPU pass of the framework, and VelmarTopFilter,
// the base of the filters VelmarFilterInterface builds for a filter type.
//
// A filter holds a program fetched from its GLContext's cache and draws the unit quad from an
// input texture into an output framebuffer. Writing a filter:
//   - construct with everything zero; owners set flags and members before initWithContext;
//   - initWithContext(context, vertex, fragment) fetches m_program (once) and runs the default
//     initialisation (context, copy program, inited flag); a filter that needs an extension header
//     fetches m_program itself first (context->fetchGLProgram(v, f, header));
//   - the base run() is the full-screen pass: beginPass (viewport, bind, clear to (0, 0, 0, 1)),
//     use the program, bind "inputTexture" (OES when m_bInputOES), _setUniform, drawQuad. A filter
//     with more uniforms overrides _setUniform; one with more passes overrides run and borrows
//     intermediate targets from context()->fetchRenderTarget, unlocking them before it returns;
//   - release() clears the inited flag; programs belong to the context's cache and are never
//     deleted by a filter, textures a filter made itself are.
// Filters return false only from initWithContext (a program that did not build, a bad member)
// and from run when a target it needs could not be had or the derived class says so. A failed
// program fetch leaves m_program null and makes initWithContext answer false.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_FILTER_H

#include <GLES3/gl31.h>
#include <stdint.h>

#include <string>

#include "velmar/framebuffer.h"
#include "velmar/gl_context.h"
#include "velmar/types.h"

namespace velmar {

class VelmarFilter {
 public:
  VelmarFilter() = default;
  virtual ~VelmarFilter() = default;
  VelmarFilter(const VelmarFilter&) = delete;
  VelmarFilter& operator=(const VelmarFilter&) = delete;

  // Stores the context, sets the inited flag and fetches the copy program; false when that did
  // not build.
  virtual bool initWithContext(GLContext* context);
  // Fetches m_program from the two sources unless it is set already (debug line "m_program has
  // been inited!\n"), then the one-argument form; false when either program is missing.
  virtual bool initWithContext(GLContext* context, const char* vertexSource,
                               const char* fragmentSource);
  // The full-screen pass with m_program (or the copy program when it is null).
  virtual bool run(FramebufferInfo input, FramebufferInfo output);
  virtual void release();
  // Uniforms of the pass beyond "inputTexture"; output describes the render target.
  virtual void _setUniform(GLProgram* program, const Framebuffer& output);

  // Argument conversions; each calls the virtual run. A texture or a framebuffer as input is
  // passed as texture only (fbo 0).
  bool run(const FramebufferInfo& input, const Framebuffer& output);
  bool run(const TextureInfo& input, const Framebuffer& output);
  bool run(const Framebuffer& input, const Framebuffer& output);
  // Draws input's texture into output with the copy program.
  bool copy(const Framebuffer& input, const Framebuffer& output);

  GLContext* context() const { return m_context; }
  GlobalConfig& config() const { return m_context->getGlobalConfig(); }

  uint8_t m_bInputOES = 0;   // the input is sampled as GL_TEXTURE_EXTERNAL_OES
  uint8_t m_bOutputYUV = 0;  // write into a YUV render target (derived classes that can)
  GLProgram* m_defaultProgram = nullptr;  // copy program
  GLProgram* m_program = nullptr;         // the filter's own program
  uint8_t m_bInited = 0;
  std::string m_name;
  GLContext* m_context = nullptr;  // not owned

 protected:
  // Viewport (0, 0, output size), output bound and, when clear, cleared to (0, 0, 0, 1).
  static void beginPass(const FramebufferInfo& output, bool clear = true);
  // The unit quad through program's "position" and "inputTextureCoordinate", as GL_TRIANGLES.
  void drawQuad(GLProgram* program);
  // A Framebuffer record describing output (not locked, owns nothing).
  static Framebuffer describe(const FramebufferInfo& output);
  // The program the pass uses: m_program, else the copy program.
  GLProgram* passProgram() const { return m_program != nullptr ? m_program : m_defaultProgram; }
};

// Base of the filters that VelmarFilterInterface builds for a filter type. The answers tell the
// interface which conversions it must add: getInputIONSupport non-zero when the filter reads the
// external (ION) input itself, getOutputIONSupport non-zero when it writes the YUV target itself.
class VelmarTopFilter : public VelmarFilter {
 public:
  virtual int32_t getInputIONSupport() = 0;
  virtual int32_t getOutputIONSupport() = 0;
};

}  // namespace velmar

#endif
