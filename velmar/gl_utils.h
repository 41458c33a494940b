// gl_utils.h: VelmarGlutils, the GL utility functions of the framework: textures (2D from CPU
// memory with any row stride, empty, several at once, 3D colour tables), framebuffers (plain,
// with a depth-stencil renderbuffer, on external YUV textures), read-back into CPU memory or a
// pixel-pack buffer, shader programs, the unit quad and extension checks. Every function needs
// the caller's GL context current. The CPU routines of VelmarGlutils are in glutils_cpu.h.
#ifndef KAZ_VELMAR_GL_UTILS_H
#define KAZ_VELMAR_GL_UTILS_H

#include <GLES3/gl31.h>
#include <stdint.h>

#include "velmar/framebuffer.h"
#include "velmar/glutils_cpu.h"
#include "velmar/types.h"

#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif

namespace velmar {

// The unit quad of every full-screen pass: positions (x, y, z), texture coordinates (s, t) and
// the two triangles' indices.
extern const float kQuadPositions[12];
extern const float kQuadTexCoords[8];
extern const uint32_t kQuadIndices[6];

namespace VelmarGlutils {

// True when the current context lists the extension (GL_NUM_EXTENSIONS / glGetStringi).
bool isExtensionSupported(const char* name);

// GL_TEXTURE_2D of width x height from pixels whose rows are stride bytes apart (0: tightly
// packed); formats GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA with 8-bit components;
// linear filtering, clamp to edge. 0 (logged, no texture) for any other format.
GLuint createTexture2D(const uint8_t* pixels, int32_t width, int32_t height, GLenum format,
                       int32_t stride);
// The same upload over the whole of an existing texture, which stays bound.
void updateTexture2D(GLuint texture, const uint8_t* pixels, int32_t width, int32_t height,
                     GLenum format, int32_t stride);
GLuint createEmptyTexture2D(int32_t width, int32_t height, GLenum format);
void createTexture2DMulti(GLuint* textures, int32_t n, int32_t width, int32_t height,
                          GLenum format);
// GL_TEXTURE_3D from GL_RGB or GL_RGBA pixels; 0 (logged) for other formats.
GLuint createTexture3D(const uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                       GLenum format);
// Texture-from-file hooks: the framework reads no files, so both answer 0.
GLuint createTextureFromFile(const char* fileName, int32_t* width, int32_t* height);
TextureInfo createTextureInfoFromFile(const char* fileName);

// Framebuffer on texture (attachment 0) and up to nMRT further textures; the previous binding
// is restored on success. 0 when incomplete (logged; GL_FRAMEBUFFER is then left unbound).
GLuint createFramebuffer(GLuint texture, int32_t width, int32_t height,
                         const GLuint* mrtTextures = nullptr, int32_t nMRT = 0);
// The same with a GL_DEPTH24_STENCIL8 renderbuffer of width x height stored in *renderbuffer.
GLuint createFramebuffer(GLuint texture, int32_t width, int32_t height, GLuint* renderbuffer,
                         const GLuint* mrtTextures, int32_t nMRT);
// Texture target of external YUV buffers: GL_TEXTURE_EXTERNAL_OES where GL_EXT_YUV_target lets
// them be framebuffer attachments, else GL_TEXTURE_2D (buffers are then ordinary textures, as
// the shared GPU-memory stand-in's are).
GLenum externalImageTarget();
// The same with attachments of external YUV buffers (externalImageTarget).
GLuint createFramebufferION(GLuint texture, int32_t width, int32_t height,
                            const GLuint* mrtTextures = nullptr, int32_t nMRT = 0);
// Re-attaches textures to an existing framebuffer; false (logged) for 0 names or incomplete.
bool bindFramebuffer(GLuint fbo, GLuint texture, const GLuint* mrtTextures = nullptr,
                     int32_t nMRT = 0);
bool bindFramebufferION(GLuint fbo, GLuint texture, const GLuint* mrtTextures = nullptr,
                        int32_t nMRT = 0);

// width x height RGBA bytes of fbo into pixels; viewport and binding restored.
void readFramebuffer(uint8_t* pixels, GLuint fbo, int32_t width, int32_t height);
// The same into the pixel-pack buffer pbo (offset 0), unbound afterwards.
void readFramebufferByPBO(GLuint pbo, GLuint fbo, int32_t width, int32_t height);
// Allocating forms: a new width x height x 4 byte array (free() it), null for sizes below 1 or
// no memory. The texture forms read through a temporary framebuffer.
uint8_t* readFramebuffer(GLuint fbo, int32_t width, int32_t height);
uint8_t* readFramebuffer(const Framebuffer& framebuffer);
uint8_t* readFramebuffer(const TextureInfo& texture);
uint8_t* readFramebufferExternal(const TextureInfo& texture);

// GL errors that the framework's checks (VELMAR_CHECK_GL_ERROR) have read on this thread. A
// check clears the error it reads and goes on, so a frame asks this count whether one of its
// steps failed: a context is current on one thread, and so are its errors.
uint32_t glErrorsRead();
void countGlErrorRead();

// Compiles and links the two sources. 0 when a shader does not compile or the program does not
// link (the info log is logged; nothing is left behind).
GLuint createProgram(const char* vertexSource, const char* fragmentSource);
// The unit quad in a vertex array object with the program's "position" and
// "inputTextureCoordinate" attributes; always 1.
int32_t createImageVAO(GLuint program, GLuint* vao, GLuint* positionBuffer,
                       GLuint* texCoordBuffer, GLuint* indexBuffer);

}  // namespace VelmarGlutils

// Watches the GL errors that checks read on this thread from its construction on: a step that
// failed on the GPU (no memory for a texture or buffer, a failed draw or read) fails the frame
// even when a later check read and cleared its error.
class GLErrorWatch {
 public:
  GLErrorWatch() : m_nStart(VelmarGlutils::glErrorsRead()) {}
  bool errorsRead() const { return VelmarGlutils::glErrorsRead() != m_nStart; }

 private:
  uint32_t m_nStart;
};

}  // namespace velmar

// Logs the framework's GL error line when glGetError reports one, and counts the error for the
// frame's watch (GLErrorWatch).
#define VELMAR_CHECK_GL_ERROR(func, line)                                               \
  do {                                                                                  \
    const GLenum velmarGlErr = glGetError();                                            \
    if (velmarGlErr != GL_NO_ERROR) {                                                   \
      ::velmar::VelmarGlutils::countGlErrorRead();                                      \
      VELMAR_LOGE(VELMAR_GL_ERROR_FORMAT, func, line, static_cast<int>(velmarGlErr));   \
    }                                                                                   \
  } while (0)

#endif
