// shaders_utility.cpp: texts of the utility filters (shaders_effects.h): detail restore of the
// reduced-size wrappers, guided filter, difference and cross minimum. Chroma offset 0.50196.
#include "velmar/resources/shaders_effects.h"

namespace velmar {

#define KAZ_GLSL_DETAIL_HEAD                           \
  "in highp vec2 textureCoordinate;\n"                 \
  "#ifdef KAZ_INPUT_TEXTURE_OES\n"                     \
  "uniform mediump samplerExternalOES inputTexture;\n" \
  "#else\n"                                            \
  "uniform sampler2D inputTexture;\n"                  \
  "#endif\n"                                           \
  "uniform sampler2D miniInputTexture;\n"              \
  "uniform sampler2D miniOutputTexture;\n"             \
  "uniform float bOutputION;\n"                        \
  "uniform float bOutput2YUV;\n"                       \
  "vec4 detailOutput(vec3 c) {\n"                      \
  "  if (bOutputION > 0.5) {\n"                        \
  "    if (bOutput2YUV > 0.5) {\n"                     \
  "      c = vec3(dot(c, vec3(0.299, 0.587, 0.114)),\n" \
  "               dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.50196,\n" \
  "               dot(c, vec3(-0.16875, -0.33126, 0.5)) + 0.50196);\n" \
  "    } else {\n"                                     \
  "      c = c.rbg;\n"                                 \
  "    }\n"                                            \
  "  }\n"                                              \
  "  return vec4(c, 1.0);\n"                           \
  "}\n"

const char* const kStrMinifyDetailFragmentShader = KAZ_GLSL_DETAIL_HEAD R"(
void main() {
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb -
           texture2D(miniInputTexture, textureCoordinate).rgb +
           texture2D(miniOutputTexture, textureCoordinate).rgb;
  gl_FragColor = detailOutput(c);
}
)";

const char* const kStrMinifyDetailYFragmentShader = KAZ_GLSL_DETAIL_HEAD R"(
uniform float b3Channel;
void main() {
  float d = texture2D(inputTexture, textureCoordinate).r -
            texture2D(miniInputTexture, textureCoordinate).r;
  vec3 o = texture2D(miniOutputTexture, textureCoordinate).rgb;
  vec3 c = b3Channel > 0.5 ? vec3(d) + o : vec3(d + o.r, o.g, o.b);
  gl_FragColor = detailOutput(c);
}
)";

const char* const kStrGuidedMomentsFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D inputTexture02;
void main() {
  float i = dot(texture2D(inputTexture, textureCoordinate).rgb, vec3(0.299, 0.587, 0.114));
  float q = dot(texture2D(inputTexture02, textureCoordinate).rgb, vec3(0.299, 0.587, 0.114));
  gl_FragColor = vec4(i, q, i * i, i * q);
}
)";

const char* const kStrGuidedOutputFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D inputTextureMean;
uniform float bInputRGBA;
void main() {
  vec4 m = texture2D(inputTextureMean, textureCoordinate);
  float varI = m.b - m.r * m.r;
  float covIP = m.a - m.r * m.g;
  vec3 c = texture2D(inputTexture, textureCoordinate).rgb;
  float I = bInputRGBA > 0.5 ? dot(c, vec3(0.299, 0.587, 0.114)) : c.r;
  float r = clamp(covIP / (varI + 0.16) * (I - m.r) + m.g, 0.0, 1.0);
  gl_FragColor = vec4(r, r, r, 1.0);
}
)";

const char* const kStrDualInputFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D inputTexture02;
void main() {
  gl_FragColor = vec4(clamp(texture2D(inputTexture, textureCoordinate).rgb -
                            texture2D(inputTexture02, textureCoordinate).rgb, 0.0, 1.0), 1.0);
}
)";

const char* const kStrYMinCrossVertexShader = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 inputTextureCoordinate;
uniform highp vec2 offset;
out highp vec2 textureCoordinate;
out highp vec2 leftCoordinate;
out highp vec2 rightCoordinate;
out highp vec2 topCoordinate;
out highp vec2 bottomCoordinate;
void main() {
  textureCoordinate = inputTextureCoordinate;
  leftCoordinate = inputTextureCoordinate - vec2(offset.x, 0.0);
  rightCoordinate = inputTextureCoordinate + vec2(offset.x, 0.0);
  topCoordinate = inputTextureCoordinate - vec2(0.0, offset.y);
  bottomCoordinate = inputTextureCoordinate + vec2(0.0, offset.y);
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

const char* const kStrYMinCrossFragmentShader = R"(
in highp vec2 textureCoordinate;
in highp vec2 leftCoordinate;
in highp vec2 rightCoordinate;
in highp vec2 topCoordinate;
in highp vec2 bottomCoordinate;
uniform sampler2D inputTexture;
void main() {
  float m = texture2D(inputTexture, textureCoordinate).r;
  m = min(m, texture2D(inputTexture, leftCoordinate).r);
  m = min(m, texture2D(inputTexture, rightCoordinate).r);
  m = min(m, texture2D(inputTexture, topCoordinate).r);
  m = min(m, texture2D(inputTexture, bottomCoordinate).r);
  gl_FragColor = vec4(m, m, m, 1.0);
}
)";

}  // namespace velmar
