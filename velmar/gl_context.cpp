// gl_context.cpp: GLProgram, Mesh and the GLContext caches.
#include "velmar/gl_context.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "velmar/gl_utils.h"
#include "velmar/log.h"

namespace velmar {

namespace {

#define VELMAR_FRAGMENT_COMMON                    \
  "#define texture2D texture\n"                   \
  "#define texture3D texture\n"                   \
  "#define gl_FragColor fragColor\n"              \
  "precision mediump float;\n"                    \
  "precision mediump sampler2D;\n"                \
  "precision highp sampler3D;\n"

const char* const kFragmentOutputChoice =
    "#ifdef KAZ_OUTPUT_LOCATION_YUV\n"
    "layout(yuv) out vec4 fragColor;\n"
    "#else\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "#endif\n";

}  // namespace

const char* const kStrVertexShaderPrelude =
    "#version 310 es\n"
    "#define texture2D texture\n";
const char* const kStrFragmentShaderPrelude =
    "#version 310 es\n" VELMAR_FRAGMENT_COMMON "layout(location = 0) out vec4 fragColor;\n";
const char* const kStrExtensionOutputYUV =
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "#extension GL_EXT_YUV_target : require\n"
    "#define KAZ_OUTPUT_LOCATION_YUV\n";
const char* const kStrExtensionInputOES =
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "#define KAZ_INPUT_TEXTURE_OES\n";
const char* const kStrExtensionInputYUV =
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "#extension GL_EXT_YUV_target : require\n"
    "#define KAZ_INPUT_LOCATION_YUV\n";

const char* const kStrExtensionOutputYUVEmulated = "#define KAZ_OUTPUT_YUV_EMULATED\n";
const char* const kStrExtensionInputYUVEmulated = "#define KAZ_INPUT_YUV_EMULATED\n";

// --- GLProgram

GLProgram::GLProgram(const char* vertexSource, const char* fragmentSource)
    : m_program(VelmarGlutils::createProgram(vertexSource, fragmentSource)) {}

void GLProgram::use() { glUseProgram(m_program); }

GLint GLProgram::uniform(const char* name, const char* setter) {
  const GLint loc = glGetUniformLocation(m_program, name);
  if (loc < 0) {
    VELMAR_LOGE("Fail to %s \"%s\" in program \"%d\" \n", setter, name,
                static_cast<int>(m_program));
  }
  return loc;
}

bool GLProgram::setUniform1f(const char* name, float v) {
  const GLint loc = uniform(name, "setUniform1f");
  if (loc < 0) return false;
  glUniform1f(loc, v);
  return true;
}

bool GLProgram::setUniform1i(const char* name, int32_t v) {
  const GLint loc = uniform(name, "setUniform1i");
  if (loc < 0) return false;
  glUniform1i(loc, v);
  return true;
}

bool GLProgram::setUniform2f(const char* name, float v0, float v1) {
  const GLint loc = uniform(name, "setUniform2f");
  if (loc < 0) return false;
  glUniform2f(loc, v0, v1);
  return true;
}

bool GLProgram::setUniform3f(const char* name, float v0, float v1, float v2) {
  const GLint loc = uniform(name, "setUniform3f");
  if (loc < 0) return false;
  glUniform3f(loc, v0, v1, v2);
  return true;
}

bool GLProgram::setUniform4f(const char* name, float v0, float v1, float v2, float v3) {
  const GLint loc = uniform(name, "setUniform4f");
  if (loc < 0) return false;
  glUniform4f(loc, v0, v1, v2, v3);
  return true;
}

bool GLProgram::setUniformMat2x2(const char* name, const float* m) {
  const GLint loc = uniform(name, "setUniformMat2x2");
  if (loc < 0) return false;
  glUniformMatrix2fv(loc, 1, GL_FALSE, m);
  return true;
}

bool GLProgram::setUniformTexture2D(const char* name, GLuint texture, GLenum target) {
  const GLint loc = uniform(name, "setUniformTexture2D");
  if (loc < 0) return false;
  auto it = m_mapSamplerUnit.find(name);
  if (it == m_mapSamplerUnit.end()) it = m_mapSamplerUnit.emplace(name, m_nNextUnit++).first;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(it->second));
  glBindTexture(target, texture);
  glUniform1i(loc, it->second);
  return true;
}

bool GLProgram::setUniformTexture3D(const char* name, GLuint texture) {
  const GLint loc = uniform(name, "setUniformTexture3D");
  if (loc < 0) return false;
  auto it = m_mapSamplerUnit.find(name);
  if (it == m_mapSamplerUnit.end()) it = m_mapSamplerUnit.emplace(name, m_nNextUnit++).first;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(it->second));
  glBindTexture(GL_TEXTURE_3D, texture);
  glUniform1i(loc, it->second);
  return true;
}

bool GLProgram::setVertexAttribPointerF(const char* name, int32_t size, int32_t stride,
                                        const float* data) {
  const GLint loc = glGetAttribLocation(m_program, name);
  if (loc < 0) {
    VELMAR_LOGE("Fail to setVertexAttribPointerF \"%s\" in program \"%d\" \n", name,
                static_cast<int>(m_program));
    return false;
  }
  // A client pointer is an offset while an array buffer is bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(static_cast<GLuint>(loc), size, GL_FLOAT, GL_FALSE,
                        stride * static_cast<GLsizei>(sizeof(float)), data);
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  return true;
}

bool GLProgram::setVertexAttribPointerF(const char* name, int32_t size, int32_t stride,
                                        Mesh* mesh) {
  const GLint loc = glGetAttribLocation(m_program, name);
  if (loc < 0 || mesh == nullptr) {
    VELMAR_LOGE("Fail to setVertexAttribPointerF \"%s\" in program \"%d\" \n", name,
                static_cast<int>(m_program));
    return false;
  }
  mesh->bind(GL_ARRAY_BUFFER);
  glVertexAttribPointer(static_cast<GLuint>(loc), size, GL_FLOAT, GL_FALSE,
                        stride * static_cast<GLsizei>(sizeof(float)), nullptr);
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  return true;
}

bool GLProgram::disableVertexAttribPointer(const char* name) {
  const GLint loc = glGetAttribLocation(m_program, name);
  if (loc < 0) {
    VELMAR_LOGE("Fail to disableVertexAttribPointer \"%s\" in program \"%d\" \n", name,
                static_cast<int>(m_program));
    return false;
  }
  glDisableVertexAttribArray(static_cast<GLuint>(loc));
  return true;
}

void GLProgram::release() {
  m_mapSamplerUnit.clear();
  m_nNextUnit = 0;
  if (m_program != 0) glDeleteProgram(m_program);
  m_program = 0;
}

int32_t GLProgram::textureUnit(const std::string& name) const {
  auto it = m_mapSamplerUnit.find(name);
  return it == m_mapSamplerUnit.end() ? -1 : it->second;
}

// --- Mesh

Mesh::Mesh(const void* data, uint32_t size, uint32_t length, GLenum t, GLenum u, GLenum target)
    : pData(data), nSize(size), nLength(length), type(t), usage(u), buffer(0) {
  glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  glBufferData(target, static_cast<GLsizeiptr>(nLength), pData, usage);
  VELMAR_CHECK_GL_ERROR("Vertices", 49);
}

Mesh::~Mesh() {
  if (buffer != 0) glDeleteBuffers(1, &buffer);
}

void Mesh::bind(GLenum target) {
  glBindBuffer(target, buffer);
  if (usage == GL_STREAM_DRAW) glBufferData(target, static_cast<GLsizeiptr>(nLength), pData, usage);
}

// --- GLContext

GLContext::GLContext() = default;

GLContext::~GLContext() {
  if (!m_bReleased) release();
}

std::string GLContext::framebufferKey(int32_t width, int32_t height, int32_t nMRT,
                                      bool bRenderbuffer) {
  return "nWidth:" + std::to_string(width) + ";nHeight:" + std::to_string(height) +
         ";nMRT:" + std::to_string(nMRT) +
         ";bRenderbuffer:" + std::to_string(bRenderbuffer ? 1 : 0);
}

std::string GLContext::meshKey(const void* data, uint32_t nSize, uint32_t nLength, GLenum usage,
                               GLenum target) {
  char key[160];
  snprintf(key, sizeof(key), "nLength:%d;nSize:%d;pMesh:%p;kModel:%d;kTarget:%d ",
           static_cast<int>(nLength), static_cast<int>(nSize), data, static_cast<int>(usage),
           static_cast<int>(target));
  return key;
}

Framebuffer* GLContext::fetchFramebuffer(int32_t width, int32_t height, int32_t nMRT,
                                         bool bRenderbuffer) {
  const std::string key = framebufferKey(width, height, nMRT, bRenderbuffer);
  auto it = m_mapFramebuffer.find(key);
  if (it != m_mapFramebuffer.end()) {
    for (Framebuffer* fb : it->second) {
      if (fb->nRefCount == 0) {
        fb->lock();
        return fb;
      }
    }
  }
  // The list has room for the new framebuffer before it exists: once made, storing it cannot
  // fail (a map or list that finds no memory raises std::bad_alloc with nothing made).
  std::vector<Framebuffer*>& list = it != m_mapFramebuffer.end() ? it->second : m_mapFramebuffer[key];
  list.reserve(list.size() + 1);
  Framebuffer* fb = new (std::nothrow) Framebuffer();
  if (fb == nullptr) return nullptr;
  fb->init(width, height, nMRT, bRenderbuffer);
  // init leaves a record of size 0 x 0 as it is: it is handed out locked all the same, so that
  // its unlock balances.
  if (fb->nRefCount == 0) fb->lock();
  m_bReleased = 0;
  list.push_back(fb);
  if (it == m_mapFramebuffer.end()) {
    if (m_mapFramebuffer.size() > 20) {
      VELMAR_LOGE("Warning GLContext::fetchFramebuffer, m_mapFramebuffer.size() > 20 \n");
    }
  } else if (list.size() > 20) {
    VELMAR_LOGE("Warning GLContext::fetchFramebuffer, fboVector->size() > 20 \n");
  }
  return fb;
}

Framebuffer* GLContext::fetchRenderTarget(int32_t width, int32_t height, int32_t nMRT,
                                          bool bRenderbuffer) {
  Framebuffer* fb = fetchFramebuffer(width, height, nMRT, bRenderbuffer);
  if (fb == nullptr || (fb->fbo != 0 && fb->textureID != 0)) return fb;
  fb->unlock();
  return nullptr;
}

GLProgram* GLContext::fetchProgramByKey(const std::string& vertex, const std::string& fragment,
                                        const char* warning) {
  const std::string key = "vertexShader:" + vertex + ";fragmentShader:" + fragment;
  auto it = m_mapProgram.find(key);
  if (it != m_mapProgram.end()) return it->second;
  // The entry is made before the program, so that a map that finds no memory (std::bad_alloc)
  // leaves no program behind; it is taken out again when no program comes.
  it = m_mapProgram.emplace(key, nullptr).first;
  GLProgram* program = new (std::nothrow) GLProgram(vertex.c_str(), fragment.c_str());
  if (program == nullptr || program->program() == 0) {
    // Compile and link errors are logged; a failed program is no program.
    delete program;
    m_mapProgram.erase(it);
    return nullptr;
  }
  m_bReleased = 0;
  it->second = program;
  if (m_mapProgram.size() > 50) VELMAR_LOGE("%s", warning);
  return program;
}

GLProgram* GLContext::fetchGLProgram(const char* vertexShader, const char* fragmentShader) {
  if (vertexShader == nullptr || fragmentShader == nullptr) return nullptr;
  return fetchProgramByKey(std::string(kStrVertexShaderPrelude) + vertexShader,
                           std::string(kStrFragmentShaderPrelude) + fragmentShader,
                           "Warning GLContext::fetchGLProgram, m_mapProgram.size() > 50 \n");
}

GLProgram* GLContext::fetchGLProgram(const char* vertexShader, const char* fragmentShader,
                                     const char* extensionHeader) {
  if (vertexShader == nullptr || fragmentShader == nullptr) return nullptr;
  if (extensionHeader != nullptr && !hasYUVTarget()) {
    if (strcmp(extensionHeader, kStrExtensionOutputYUV) == 0) {
      extensionHeader = kStrExtensionOutputYUVEmulated;
    } else if (strcmp(extensionHeader, kStrExtensionInputYUV) == 0) {
      extensionHeader = kStrExtensionInputYUVEmulated;
    }
  }
  std::string fragment = "#version 310 es\n";
  if (extensionHeader != nullptr) fragment += extensionHeader;
  fragment += VELMAR_FRAGMENT_COMMON;
  fragment += kFragmentOutputChoice;
  fragment += fragmentShader;
  return fetchProgramByKey(
      std::string(kStrVertexShaderPrelude) + vertexShader, fragment,
      "Warning GLContext::fetchGLProgram Extension, m_mapProgram.size() > 50 \n");
}

bool GLContext::hasYUVTarget() {
  if (m_nYUVTarget < 0) {
    m_nYUVTarget = VelmarGlutils::isExtensionSupported("GL_EXT_YUV_target") ? 1 : 0;
  }
  return m_nYUVTarget == 1;
}

Mesh* GLContext::fetchMeshes(const void* data, uint32_t nSize, uint32_t nLength, GLenum type,
                             GLenum usage, GLenum target) {
  std::string key;
  if (usage != GL_STREAM_DRAW && usage != GL_STATIC_DRAW) {
    VELMAR_LOGE("Fail to GLContext::fetchMeshes, unsupport bo model = %d",
                static_cast<int>(usage));
  } else {
    key = meshKey(data, nSize, nLength, usage, target);
  }
  auto it = m_mapMesh.find(key);
  if (it != m_mapMesh.end()) {
    it->second->pData = data;
    return it->second;
  }
  // A pass cannot draw without its buffer: a record that finds no memory raises std::bad_alloc
  // rather than let the pass skip its draw. The entry is made first, as for programs.
  it = m_mapMesh.emplace(key, nullptr).first;
  Mesh* mesh = new (std::nothrow) Mesh(data, nSize, nLength, type, usage, target);
  if (mesh == nullptr) {
    m_mapMesh.erase(it);
    throw std::bad_alloc();
  }
  m_bReleased = 0;
  it->second = mesh;
  return mesh;
}

Mesh* GLContext::fetchArrayBuffer(const void* data, uint32_t nSize, uint32_t nLength,
                                  GLenum type, GLenum usage) {
  return fetchMeshes(data, nSize, nLength, type, usage, GL_ARRAY_BUFFER);
}

void GLContext::drawElements(const void* indices, int32_t count, uint32_t nLength, GLenum type,
                             GLenum usage, GLenum mode) {
  Mesh* mesh = fetchMeshes(indices, static_cast<uint32_t>(count), nLength, type, usage,
                           GL_ELEMENT_ARRAY_BUFFER);
  mesh->bind(GL_ELEMENT_ARRAY_BUFFER);
  glDrawElements(mode, count, type, nullptr);
}

void GLContext::drawQuad(GLProgram* program) {
  if (program == nullptr) return;
  Mesh* positions =
      fetchArrayBuffer(kQuadPositions, 3, sizeof(kQuadPositions), GL_FLOAT, GL_STATIC_DRAW);
  Mesh* coords =
      fetchArrayBuffer(kQuadTexCoords, 2, sizeof(kQuadTexCoords), GL_FLOAT, GL_STATIC_DRAW);
  program->setVertexAttribPointerF("position", 3, 3, positions);
  program->setVertexAttribPointerF("inputTextureCoordinate", 2, 2, coords);
  drawElements(kQuadIndices, 6, sizeof(kQuadIndices), GL_UNSIGNED_INT, GL_STATIC_DRAW,
               GL_TRIANGLES);
  program->disableVertexAttribPointer("position");
  program->disableVertexAttribPointer("inputTextureCoordinate");
}

void GLContext::release() {
  m_globalConfig.release();
  for (auto& entry : m_mapFramebuffer) {
    for (Framebuffer* fb : entry.second) {
      if (fb->nRefCount > 0) {
        VELMAR_LOGE("Fail to GLContext::release framebuffer, info={ fbo : %d, textureID : %d, "
                    "width : %d, height : %d }\n",
                    static_cast<int>(fb->fbo), static_cast<int>(fb->textureID), fb->width,
                    fb->height);
      }
      fb->destory();
      delete fb;
    }
  }
  m_mapFramebuffer.clear();
  for (auto& entry : m_mapProgram) {
    // Deleted rather than left to the context, which a host may keep using.
    entry.second->release();
    delete entry.second;
  }
  m_mapProgram.clear();
  for (auto& entry : m_mapMesh) delete entry.second;
  m_mapMesh.clear();
  m_nYUVTarget = -1;
  m_bReleased = 1;
}

}  // namespace velmar
