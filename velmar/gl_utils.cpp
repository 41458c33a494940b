// gl_utils.cpp: VelmarGlutils: textures, framebuffers, read-back, programs and the unit quad.
#include "velmar/gl_utils.h"

#include <stdlib.h>
#include <string.h>

#include "velmar/log.h"

namespace velmar {

const float kQuadPositions[12] = {1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f,
                                  -1.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f};
const float kQuadTexCoords[8] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
const uint32_t kQuadIndices[6] = {0, 1, 3, 1, 2, 3};

namespace VelmarGlutils {

namespace {

void setTextureParams(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Unpack row length (pixels) for a byte stride, and whether rows need alignment 1; false for
// formats the uploads do not take.
bool unpackLayout(GLenum format, int32_t width, int32_t stride, GLint* rowLength,
                  bool* align1) {
  int32_t bytesPerPixel;
  switch (format) {
    case GL_RGB: bytesPerPixel = 3; break;
    case GL_RGBA: bytesPerPixel = 4; break;
    case GL_LUMINANCE: bytesPerPixel = 1; break;
    case GL_LUMINANCE_ALPHA: bytesPerPixel = 2; break;
    default: return false;
  }
  *rowLength = stride == 0 ? width : stride / bytesPerPixel;
  *align1 = format != GL_RGBA;
  return true;
}

void restoreUnpack() {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void attachColour(GLenum textarget, GLuint texture, const GLuint* mrt, int32_t nMRT) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textarget, texture, 0);
  if (mrt != nullptr && nMRT >= 1) {
    GLenum buffers[8] = {GL_COLOR_ATTACHMENT0};
    if (nMRT > 7) nMRT = 7;
    for (int32_t i = 0; i < nMRT; ++i) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1 + i, textarget, mrt[i], 0);
      buffers[i + 1] = GL_COLOR_ATTACHMENT1 + i;
    }
    glDrawBuffers(nMRT + 1, buffers);
  }
}

GLuint makeFramebuffer(GLenum textarget, GLuint texture, int32_t width, int32_t height,
                       GLuint* renderbuffer, const GLuint* mrt, int32_t nMRT, bool ion) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  attachColour(textarget, texture, mrt, nMRT);
  if (renderbuffer != nullptr) {
    glGenRenderbuffers(1, renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              *renderbuffer);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (ion) {
      VELMAR_LOGE("Error in createFramebufferION: framebuffer is not complete! fbo = %d, "
                  "texture = %d, size = {%d, %d} \n",
                  static_cast<int>(fbo), static_cast<int>(texture), width, height);
    } else if (renderbuffer != nullptr) {
      VELMAR_LOGE("Error in createFramebuffer: framebuffer is not complete! fbo = %d, "
                  "texture = %d, size = {%d, %d} \n",
                  static_cast<int>(fbo), static_cast<int>(texture), width, height);
    } else {
      VELMAR_LOGE("Error in createFramebuffer: framebuffer is not complete! \n");
    }
    glDeleteFramebuffers(1, &fbo);
    if (renderbuffer != nullptr) {
      glDeleteRenderbuffers(1, renderbuffer);
      *renderbuffer = 0;
    }
    return 0;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return fbo;
}

bool rebind(GLenum textarget, GLuint fbo, GLuint texture, const GLuint* mrt, int32_t nMRT) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  attachColour(textarget, texture, mrt, nMRT);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    VELMAR_LOGE("Error in bindFramebuffer: framebuffer is not complete! \n");
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return true;
}

uint8_t* newPixels(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  return static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height * 4));
}

// Reads a texture through a temporary framebuffer.
uint8_t* readThroughFramebuffer(const TextureInfo& texture, bool external) {
  uint8_t* pixels = newPixels(texture.nWidth, texture.nHeight);
  if (pixels == nullptr) return nullptr;
  const GLuint fbo =
      external ? createFramebufferION(texture.textureID, texture.nWidth, texture.nHeight)
               : createFramebuffer(texture.textureID, texture.nWidth, texture.nHeight);
  if (fbo == 0) {
    free(pixels);
    return nullptr;
  }
  readFramebuffer(pixels, fbo, texture.nWidth, texture.nHeight);
  glDeleteFramebuffers(1, &fbo);
  return pixels;
}

GLuint compileShader(GLenum type, const char* source, const char* failFormat) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[2048] = {};
    glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
    VELMAR_LOGE(failFormat, info);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

thread_local uint32_t t_glErrorsRead = 0;

}  // namespace

uint32_t glErrorsRead() { return t_glErrorsRead; }

void countGlErrorRead() { ++t_glErrorsRead; }

bool isExtensionSupported(const char* name) {
  if (name == nullptr) return false;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const GLubyte* ext = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (ext != nullptr && strcmp(reinterpret_cast<const char*>(ext), name) == 0) return true;
  }
  return false;
}

GLuint createTexture2D(const uint8_t* pixels, int32_t width, int32_t height, GLenum format,
                       int32_t stride) {
  GLint rowLength = 0;
  bool align1 = false;
  if (!unpackLayout(format, width, stride, &rowLength, &align1)) {
    VELMAR_LOGE("Fail to VelmarGlutils::createTexture2D : wrong type");
    return 0;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  setTextureParams(GL_TEXTURE_2D);
  if (align1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
               GL_UNSIGNED_BYTE, pixels);
  restoreUnpack();
  VELMAR_CHECK_GL_ERROR("createTexture2D", 213);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void updateTexture2D(GLuint texture, const uint8_t* pixels, int32_t width, int32_t height,
                     GLenum format, int32_t stride) {
  GLint rowLength = 0;
  bool align1 = false;
  if (!unpackLayout(format, width, stride, &rowLength, &align1)) {
    VELMAR_LOGE("Fail to VelmarGlutils::updateTexture2D : wrong type");
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  if (align1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
  restoreUnpack();
  VELMAR_CHECK_GL_ERROR("updateTexture2D", 220);
}

GLuint createEmptyTexture2D(int32_t width, int32_t height, GLenum format) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  setTextureParams(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
               GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void createTexture2DMulti(GLuint* textures, int32_t n, int32_t width, int32_t height,
                          GLenum format) {
  if (textures == nullptr || n < 1) return;
  glGenTextures(n, textures);
  for (int32_t i = 0; i < n; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    setTextureParams(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                 GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  VELMAR_CHECK_GL_ERROR("createTexture2DMulti", 295);
}

GLuint createTexture3D(const uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                       GLenum format) {
  if (format != GL_RGBA && format != GL_RGB) {
    VELMAR_LOGE("Fail to VelmarGlutils::createTexture3D : wrong type");
    return 0;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  // R keeps the GL default wrap.
  setTextureParams(GL_TEXTURE_3D);
  if (format == GL_RGB) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(format), width, height, depth, 0, format,
               GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  VELMAR_CHECK_GL_ERROR("createTexture3D", 321);
  glBindTexture(GL_TEXTURE_3D, 0);
  return texture;
}

GLuint createTextureFromFile(const char* fileName, int32_t* width, int32_t* height) {
  (void)fileName;
  (void)width;
  (void)height;
  return 0;
}

TextureInfo createTextureInfoFromFile(const char* fileName) {
  (void)fileName;
  return TextureInfo{0, 0, 0};
}

GLuint createFramebuffer(GLuint texture, int32_t width, int32_t height,
                         const GLuint* mrtTextures, int32_t nMRT) {
  return makeFramebuffer(GL_TEXTURE_2D, texture, width, height, nullptr, mrtTextures, nMRT,
                         false);
}

GLuint createFramebuffer(GLuint texture, int32_t width, int32_t height, GLuint* renderbuffer,
                         const GLuint* mrtTextures, int32_t nMRT) {
  return makeFramebuffer(GL_TEXTURE_2D, texture, width, height, renderbuffer, mrtTextures, nMRT,
                         false);
}

GLenum externalImageTarget() {
  return isExtensionSupported("GL_EXT_YUV_target") ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D;
}

GLuint createFramebufferION(GLuint texture, int32_t width, int32_t height,
                            const GLuint* mrtTextures, int32_t nMRT) {
  return makeFramebuffer(externalImageTarget(), texture, width, height, nullptr, mrtTextures,
                         nMRT, true);
}

bool bindFramebuffer(GLuint fbo, GLuint texture, const GLuint* mrtTextures, int32_t nMRT) {
  if (fbo == 0 || texture == 0) {
    VELMAR_LOGE("Error in bindFramebuffer: fbo = %d, texture = %d! \n", static_cast<int>(fbo),
                static_cast<int>(texture));
    return false;
  }
  return rebind(GL_TEXTURE_2D, fbo, texture, mrtTextures, nMRT);
}

bool bindFramebufferION(GLuint fbo, GLuint texture, const GLuint* mrtTextures, int32_t nMRT) {
  if (fbo == 0) {
    VELMAR_LOGE("Error in bindFramebuffer: fbo = %d! \n", static_cast<int>(fbo));
    return false;
  }
  return rebind(externalImageTarget(), fbo, texture, mrtTextures, nMRT);
}

void readFramebuffer(uint8_t* pixels, GLuint fbo, int32_t width, int32_t height) {
  GLint viewport[4] = {};
  GLint previous = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glViewport(0, 0, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  VELMAR_CHECK_GL_ERROR("readFramebuffer", 499);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void readFramebufferByPBO(GLuint pbo, GLuint fbo, int32_t width, int32_t height) {
  GLint viewport[4] = {};
  GLint previous = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glViewport(0, 0, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  VELMAR_CHECK_GL_ERROR("readFramebufferByPBO", 517);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

uint8_t* readFramebuffer(GLuint fbo, int32_t width, int32_t height) {
  uint8_t* pixels = newPixels(width, height);
  if (pixels != nullptr) readFramebuffer(pixels, fbo, width, height);
  return pixels;
}

uint8_t* readFramebuffer(const Framebuffer& framebuffer) {
  return readFramebuffer(framebuffer.fbo, framebuffer.width, framebuffer.height);
}

uint8_t* readFramebuffer(const TextureInfo& texture) {
  return readThroughFramebuffer(texture, false);
}

uint8_t* readFramebufferExternal(const TextureInfo& texture) {
  return readThroughFramebuffer(texture, true);
}

GLuint createProgram(const char* vertexSource, const char* fragmentSource) {
  if (vertexSource == nullptr || fragmentSource == nullptr) return 0;
  const GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource,
                                  "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n %s \n");
  const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource,
                                  "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n %s \n");
  if (vs == 0 || fs == 0) {
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char info[2048] = {};
    glGetProgramInfoLog(program, sizeof(info), nullptr, info);
    VELMAR_LOGE("ERROR::SHADER::CONTEXT::LINKING_FAILED\n %s \n", info);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

int32_t createImageVAO(GLuint program, GLuint* vao, GLuint* positionBuffer,
                       GLuint* texCoordBuffer, GLuint* indexBuffer) {
  glGenVertexArrays(1, vao);
  glBindVertexArray(*vao);
  // One vertex buffer per attribute of the quad.
  auto attribute = [program](GLuint* buffer, const float* data, GLsizeiptr bytes,
                             const char* name, GLint size) {
    glGenBuffers(1, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, *buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    const GLint loc = glGetAttribLocation(program, name);
    if (loc < 0) return;
    glVertexAttribPointer(static_cast<GLuint>(loc), size, GL_FLOAT, GL_FALSE,
                          size * static_cast<GLsizei>(sizeof(float)), nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(loc));
  };
  attribute(positionBuffer, kQuadPositions, sizeof(kQuadPositions), "position", 3);
  attribute(texCoordBuffer, kQuadTexCoords, sizeof(kQuadTexCoords), "inputTextureCoordinate", 2);
  glGenBuffers(1, indexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  VELMAR_CHECK_GL_ERROR("createImageVAO", 643);
  return 1;
}

}  // namespace VelmarGlutils
}  // namespace velmar
