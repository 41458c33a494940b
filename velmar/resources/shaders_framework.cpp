// shaders_framework.cpp: the framework's own shader texts (shaders.h): quad vertex shader, copies,
// input and output converters, NV21 packing, the Y-plus-skin-mask passes and the face overlay.
// Texture coordinates are highp wherever they address single pixels: a mediump (16-bit)
// coordinate cannot tell neighbouring pixels apart beyond about 1000 pixels.
#include "velmar/resources/shaders.h"

namespace velmar {

const char* const kStrDefaultVertexShader = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 inputTextureCoordinate;
out vec2 textureCoordinate;
void main() {
  textureCoordinate = inputTextureCoordinate;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

const char* const kStrCopyFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() {
  gl_FragColor = texture2D(inputTexture, textureCoordinate);
}
)";

const char* const kStrInputOESFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform mediump samplerExternalOES inputTexture;
void main() {
  gl_FragColor = vec4(texture2D(inputTexture, textureCoordinate).rgb, 1.0);
}
)";

// With GL_EXT_YUV_target the sampler yields the raw Y, U, V of the external image; the emulated
// form of the header (no such extension) samples an ordinary texture that already holds them.
const char* const kStrInputIONFragmentShader = R"(
in highp vec2 textureCoordinate;
#ifdef KAZ_INPUT_LOCATION_YUV
uniform __samplerExternal2DY2YEXT inputTexture;
#else
uniform sampler2D inputTexture;
#endif
void main() {
  gl_FragColor = vec4(texture2D(inputTexture, textureCoordinate).rgb, 1.0);
}
)";

const char* const kStrOutputIONFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform float bInputYUV;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  if (bInputYUV > 0.5) {
    gl_FragColor = vec4(c.r, c.b, c.g, 1.0);
  } else {
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    float u = dot(c, vec3(-0.16875, -0.33126, 0.5)) + 0.50196;
    float v = dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.50196;
    gl_FragColor = vec4(y, v, u, 1.0);
  }
}
)";

// Texel i of a pass q texels wide covers input pixels 4i .. 4i + 3; xScale = 4 q / input width
// turns the texel's coordinate (i + 0.5) / q into the centre of that group, (4i + 2) / width, so a
// target rounded up past the image (width 4n + 2) still packs every pixel.
const char* const kStrNV21LumaFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform highp vec4 xOffset;
uniform highp float xScale;
uniform float bInputRGBA;
float lumaAt(highp float dx) {
  highp vec2 p = vec2(textureCoordinate.x * xScale + dx, textureCoordinate.y);
  vec3 c = texture2D(inputTexture, p).rgb;
  return bInputRGBA > 0.5 ? dot(c, vec3(0.299, 0.587, 0.114)) : c.r;
}
void main() {
  gl_FragColor = vec4(lumaAt(xOffset.x), lumaAt(xOffset.y), lumaAt(xOffset.z), lumaAt(xOffset.w));
}
)";

const char* const kStrNV21ChromaFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform highp vec2 xOffsetUV;
uniform highp float xScale;
uniform float bInputRGBA;
vec2 vuAt(highp float dx) {
  highp vec2 p = vec2(textureCoordinate.x * xScale + dx, textureCoordinate.y);
  vec3 c = texture2D(inputTexture, p).rgb;
  if (bInputRGBA > 0.5) {
    float u = dot(c, vec3(-0.16875, -0.33126, 0.5)) + 0.50196;
    float v = dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.50196;
    return vec2(v, u);
  }
  return vec2(c.b, c.g);
}
void main() {
  gl_FragColor = vec4(vuAt(xOffsetUV.x), vuAt(xOffsetUV.y));
}
)";

const char* const kStrYFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform float bInputRGBA;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  float y = bInputRGBA > 0.5 ? dot(c, vec3(0.299, 0.587, 0.114)) : c.r;
  gl_FragColor = vec4(y, 0.0, 0.0, 1.0);
}
)";

// RGB of the input (RGBA as is; YUV converted, chroma from the input's g, b or from an NV21 UV
// texture, U in .a and V in .r), looked up in the 33^3 skin LUT.
const char* const kStrSkinLutFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D inputTextureUV;
uniform sampler3D skinLutTexture;
uniform float bInputRGBA;
uniform float bInputTextureUV;
uniform float fSkinLutAlpha1;
uniform float fSkinLutAlpha2;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  vec3 rgb = c;
  if (bInputRGBA < 0.5) {
    vec2 uv = c.gb;
    if (bInputTextureUV > 0.5) {
      vec4 t = texture2D(inputTextureUV, textureCoordinate);
      uv = vec2(t.a, t.r);
    }
    float u = uv.x - 0.50196;
    float v = uv.y - 0.50196;
    rgb = vec3(c.r + 1.402 * v, c.r - 0.34413 * u - 0.71414 * v, c.r + 1.772 * u);
  }
  float s = texture3D(skinLutTexture, rgb * fSkinLutAlpha1 + fSkinLutAlpha2).r;
  gl_FragColor = vec4(s, 0.0, 0.0, 1.0);
}
)";

const char* const kStrFacePointsVertexShader = R"(
layout(location = 1) in vec2 inputTextureCoordinate;
void main() {
  gl_PointSize = 4.0;
  gl_Position = vec4(2.0 * inputTextureCoordinate - 1.0, 0.0, 1.0);
}
)";

const char* const kStrFacePointsFragmentShader = R"(
uniform vec3 fPointColor;
uniform float fAlpha;
uniform float bOutputION;
void main() {
  if (bOutputION > 0.5) {
    gl_FragColor = vec4(fPointColor.r, fPointColor.b, fPointColor.g, fAlpha);
  } else {
    gl_FragColor = vec4(fPointColor, fAlpha);
  }
}
)";

const char* const kStrFaceMeshVertexShader = R"(
layout(location = 1) in vec2 inputTextureCoordinate;
out vec2 textureCoordinate;
void main() {
  textureCoordinate = inputTextureCoordinate;
  gl_Position = vec4(2.0 * inputTextureCoordinate - 1.0, 0.0, 1.0);
}
)";

}  // namespace velmar
