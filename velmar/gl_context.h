// gl_context.h: the GL object caches of one filter chain. GLProgram (a linked program with its
// sampler units), Mesh (one buffer object over client data) and GLContext, which caches programs
// by their full source text, buffers by their client data and pooled, reference-counted
// Framebuffers (framebuffer.h) by size and layout, and owns the chain's GlobalConfig. Shader
// bodies are written without a version line or precision statements; fetchGLProgram completes
// them into GLSL ES 3.10. A cache's map or key that finds no memory raises std::bad_alloc with
// nothing made left behind; the portrait-light entry answers it with its out-of-memory status.
#ifndef KAZ_VELMAR_GL_CONTEXT_H
#define KAZ_VELMAR_GL_CONTEXT_H

#include <GLES3/gl31.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "velmar/framebuffer.h"
#include "velmar/gl_utils.h"
#include "velmar/global_config.h"

namespace velmar {

// Preludes put before the shader bodies.
extern const char* const kStrVertexShaderPrelude;
extern const char* const kStrFragmentShaderPrelude;
// Extension headers of the second fetchGLProgram form: writing into an external YUV target
// (defines KAZ_OUTPUT_LOCATION_YUV), sampling an external OES texture (KAZ_INPUT_TEXTURE_OES),
// sampling the raw values of an external YUV texture (KAZ_INPUT_LOCATION_YUV). The YUV ones need
// GL_EXT_YUV_target, which drivers may lack: check VelmarGlutils::isExtensionSupported.
extern const char* const kStrExtensionOutputYUV;
extern const char* const kStrExtensionInputOES;
extern const char* const kStrExtensionInputYUV;
// What fetchGLProgram uses in place of the two YUV headers on a context without
// GL_EXT_YUV_target: the same shader texts then write (Y, V, U) into an ordinary location-0
// output, and sample an ordinary texture holding Y, U, V, so the same road runs everywhere (the
// shared GPU-memory buffer then packs that output to NV21).
extern const char* const kStrExtensionOutputYUVEmulated;
extern const char* const kStrExtensionInputYUVEmulated;

class Mesh;

class GLProgram {
 public:
  // Compiles and links; program() is 0 when that failed.
  GLProgram(const char* vertexSource, const char* fragmentSource);
  GLuint program() const { return m_program; }
  void use();
  // Uniform setters: the location is looked up on every call; false (logged) when the program
  // has no such uniform.
  bool setUniform1f(const char* name, float v);
  bool setUniform1i(const char* name, int32_t v);
  bool setUniform2f(const char* name, float v0, float v1);
  bool setUniform3f(const char* name, float v0, float v1, float v2);
  bool setUniform4f(const char* name, float v0, float v1, float v2, float v3);
  bool setUniformMat2x2(const char* name, const float* m);
  // Binds texture to the sampler's unit (units handed out in order of first use) on target
  // (GL_TEXTURE_2D or GL_TEXTURE_EXTERNAL_OES).
  bool setUniformTexture2D(const char* name, GLuint texture, GLenum target = GL_TEXTURE_2D);
  bool setUniformTexture3D(const char* name, GLuint texture);
  // Float attribute from client memory (stride in floats).
  bool setVertexAttribPointerF(const char* name, int32_t size, int32_t stride,
                               const float* data);
  // Float attribute from a mesh's buffer (re-uploaded first for GL_STREAM_DRAW meshes).
  bool setVertexAttribPointerF(const char* name, int32_t size, int32_t stride,
                               Mesh* mesh);
  bool disableVertexAttribPointer(const char* name);
  // Clears the sampler units and deletes the program.
  void release();
  // Unit of a sampler, -1 when it has none yet.
  int32_t textureUnit(const std::string& name) const;

 private:
  GLint uniform(const char* name, const char* setter);
  GLuint m_program = 0;
  std::map<std::string, int32_t> m_mapSamplerUnit;
  int32_t m_nNextUnit = 0;
};

class Mesh {
 public:
  // Generates the buffer, binds it to target and uploads nLength bytes with usage.
  Mesh(const void* data, uint32_t nSize, uint32_t nLength, GLenum type, GLenum usage,
       GLenum target);
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  // Binds the buffer to target, uploading the data again for GL_STREAM_DRAW.
  void bind(GLenum target);

  const void* pData;
  uint32_t nSize;    // components per vertex, or index count
  uint32_t nLength;  // bytes
  GLenum type;       // GL_FLOAT or GL_UNSIGNED_INT
  GLenum usage;      // GL_STATIC_DRAW or GL_STREAM_DRAW
  GLuint buffer;
};

class GLContext {
 public:
  GLContext();
  virtual ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // A locked framebuffer: the first unlocked one of this size and layout, else a new one. The
  // caller unlocks it when its pass is done.
  Framebuffer* fetchFramebuffer(int32_t width, int32_t height, int32_t nMRT = 0,
                                bool bRenderbuffer = false);
  // The same for a pass that draws into it and samples it: null (and nothing left locked) when
  // the fetched framebuffer has no framebuffer object or texture, as when its storage could not
  // be had or the GL cannot render to it. A pass without its target fails its frame rather than
  // draw into whatever framebuffer is bound.
  Framebuffer* fetchRenderTarget(int32_t width, int32_t height, int32_t nMRT = 0,
                                 bool bRenderbuffer = false);
  // The cached program of the two bodies with the preludes; null when it does not compile or
  // link (not cached, so a later fetch tries again).
  GLProgram* fetchGLProgram(const char* vertexShader, const char* fragmentShader);
  // The same with an extension header put after the version line of the fragment shader (a YUV
  // header in its emulated form when the context lacks GL_EXT_YUV_target).
  GLProgram* fetchGLProgram(const char* vertexShader, const char* fragmentShader,
                            const char* extensionHeader);
  // Whether the current context has GL_EXT_YUV_target (asked once per context): external YUV
  // images can then be rendered into and sampled as such. Without it they are ordinary
  // GL_TEXTURE_2D textures (the emulated headers above).
  bool hasYUVTarget();
  // The texture target of an external YUV image on this context.
  GLenum yuvImageTarget() { return hasYUVTarget() ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D; }
  // The buffer of this client array (one per address, length, size, usage and target); never
  // null: a record that finds no memory raises std::bad_alloc, since its pass cannot draw.
  Mesh* fetchMeshes(const void* data, uint32_t nSize, uint32_t nLength, GLenum type,
                    GLenum usage, GLenum target);
  Mesh* fetchArrayBuffer(const void* data, uint32_t nSize, uint32_t nLength, GLenum type,
                         GLenum usage);
  // Draws count indices of type from the index buffer of data.
  void drawElements(const void* indices, int32_t count, uint32_t nLength, GLenum type,
                    GLenum usage, GLenum mode);
  // Draws the unit quad with program (its "position" and "inputTextureCoordinate" attributes),
  // the closing steps of every full-screen pass.
  void drawQuad(GLProgram* program);
  // Releases the GlobalConfig and frees every cached framebuffer (locked ones logged), program
  // and buffer. The GL context must still be current.
  void release();

  GlobalConfig& getGlobalConfig() { return m_globalConfig; }

  // Cache keys, as the maps hold them.
  static std::string framebufferKey(int32_t width, int32_t height, int32_t nMRT,
                                    bool bRenderbuffer);
  static std::string meshKey(const void* data, uint32_t nSize, uint32_t nLength, GLenum usage,
                             GLenum target);

  std::map<std::string, std::vector<Framebuffer*>> m_mapFramebuffer;
  std::map<std::string, GLProgram*> m_mapProgram;
  std::map<std::string, Mesh*> m_mapMesh;

 private:
  GLProgram* fetchProgramByKey(const std::string& vertex, const std::string& fragment,
                               const char* warning);
  GlobalConfig m_globalConfig;
  uint8_t m_bReleased = 0;
  int8_t m_nYUVTarget = -1;  // -1 not asked yet
};

}  // namespace velmar

#endif
