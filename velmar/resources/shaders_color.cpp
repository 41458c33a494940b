// shaders_color.cpp: texts of the colour-space and 3D LUT filters (shaders.h), with the
// framework's full-range BT.601 constants and chroma offset 0.50196.
#include "velmar/resources/shaders.h"

namespace velmar {

const char* const kStrColorSpaceRGB2YUVFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  gl_FragColor = vec4(dot(c, vec3(0.299, 0.587, 0.114)),
                      dot(c, vec3(-0.16875, -0.33126, 0.5)) + 0.50196,
                      dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.50196, 1.0);
}
)";

const char* const kStrColorSpaceYUV2RGBFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  float u = c.g - 0.50196;
  float v = c.b - 0.50196;
  gl_FragColor = vec4(c.r + 1.402 * v, c.r - 0.34413 * u - 0.71414 * v, c.r + 1.772 * u, 1.0);
}
)";

const char* const kStrColorSpaceRGB2VUFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  gl_FragColor = vec4(dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.50196, 0.0, 0.0,
                      dot(c, vec3(-0.16875, -0.33126, 0.5)) + 0.50196);
}
)";

const char* const kStrColorSpaceYAndVU2RGBFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D inputTexture02;
void main() {
  float y = texture2D(inputTexture, textureCoordinate).r;
  vec4 vu = texture2D(inputTexture02, textureCoordinate);
  float u = vu.a - 0.50196;
  float v = vu.r - 0.50196;
  gl_FragColor = vec4(y + 1.402 * v, y - 0.34413 * u - 0.71414 * v, y + 1.772 * u, 1.0);
}
)";

const char* const kStrLut3DFragmentShader = R"(
in highp vec2 textureCoordinate;
#ifdef KAZ_INPUT_TEXTURE_OES
uniform mediump samplerExternalOES inputTexture;
#else
uniform sampler2D inputTexture;
#endif
uniform sampler2D inputTextureUV;
uniform sampler3D lutTexture;
uniform float bInputRGBA;
uniform float bInputTextureUV;
uniform float fAlpha1;
uniform float fAlpha2;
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
  gl_FragColor = vec4(texture3D(lutTexture, rgb * fAlpha1 + fAlpha2).rgb, 1.0);
}
)";

}  // namespace velmar
