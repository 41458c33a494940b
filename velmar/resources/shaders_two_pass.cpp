// shaders_two_pass.cpp: texts of the two-pass filter family (shaders.h). Each pass filters along
// one direction: "offset" is one tap step in texture coordinates, "radius" the taps on each side.
// Radius 0 gives the centre sample (the Gaussian guards its division by sigma = 0).
#include "velmar/resources/shaders.h"

namespace velmar {

// Gaussian: weights a exp(-i^2 / (2 s^2)) with a = 0.39894 / s, normalised; RGB, alpha 1.
const char* const kStrGaussFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform int radius;
uniform float sigma;
uniform highp vec2 offset;
void main() {
  vec3 centre = texture2D(inputTexture, textureCoordinate).rgb;
  if (radius < 1) {
    gl_FragColor = vec4(centre, 1.0);
    return;
  }
  float a = 0.39894 / sigma;
  vec3 sum = a * centre;
  float wsum = a;
  for (int i = 1; i <= radius; ++i) {
    float fi = float(i);
    float w = a * exp(-(fi * fi) / (2.0 * sigma * sigma));
    highp vec2 d = fi * offset;
    sum += w * (texture2D(inputTexture, textureCoordinate + d).rgb +
                texture2D(inputTexture, textureCoordinate - d).rgb);
    wsum += 2.0 * w;
  }
  gl_FragColor = vec4(sum / wsum, 1.0);
}
)";

// Box: the mean of the centre and its 2 radius neighbours, all four channels.
const char* const kStrBoxBlurFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform int radius;
uniform highp vec2 offset;
void main() {
  vec4 sum = texture2D(inputTexture, textureCoordinate);
  for (int i = 1; i <= radius; ++i) {
    highp vec2 d = float(i) * offset;
    sum += texture2D(inputTexture, textureCoordinate + d) +
           texture2D(inputTexture, textureCoordinate - d);
  }
  gl_FragColor = sum * (1.0 / float(2 * radius + 1));
}
)";

// Minimum and maximum: per channel over the centre and its 2 radius neighbours; RGB, alpha 1.
const char* const kStrMinFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform int radius;
uniform highp vec2 offset;
void main() {
  vec3 m = texture2D(inputTexture, textureCoordinate).rgb;
  for (int i = 1; i <= radius; ++i) {
    highp vec2 d = float(i) * offset;
    m = min(m, min(texture2D(inputTexture, textureCoordinate + d).rgb,
                 texture2D(inputTexture, textureCoordinate - d).rgb));
  }
  gl_FragColor = vec4(m, 1.0);
}
)";

const char* const kStrMaxFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform int radius;
uniform highp vec2 offset;
void main() {
  vec3 m = texture2D(inputTexture, textureCoordinate).rgb;
  for (int i = 1; i <= radius; ++i) {
    highp vec2 d = float(i) * offset;
    m = max(m, max(texture2D(inputTexture, textureCoordinate + d).rgb,
                 texture2D(inputTexture, textureCoordinate - d).rgb));
  }
  gl_FragColor = vec4(m, 1.0);
}
)";

// Mask-weighted Gaussian: curve(v) = clamp(1.5 (v - 0.6), 0, 1)^2. The centre weighs
// a curve(min(mask.r, mask.g)) + 0.0001, tap i curve(mask.g at the tap) w_i; the weighted mean of
// all four channels is mixed with the centre by f = curve(min(mask.r, mask.g)) at the centre, so
// pixels outside the mask stay and neighbours outside it do not bleed in.
const char* const kStrMaskGaussFragmentShader = R"(
in highp vec2 textureCoordinate;
uniform sampler2D inputTexture;
uniform sampler2D maskTexture;
uniform int radius;
uniform float sigma;
uniform highp vec2 offset;
float curve(float v) {
  float c = clamp(1.5 * (v - 0.6), 0.0, 1.0);
  return c * c;
}
void main() {
  vec4 centre = texture2D(inputTexture, textureCoordinate);
  vec4 m = texture2D(maskTexture, textureCoordinate);
  float f = curve(min(m.r, m.g));
  if (radius < 1) {
    gl_FragColor = centre;
    return;
  }
  float a = 0.39894 / sigma;
  float wc = a * f + 0.0001;
  vec4 sum = wc * centre;
  float wsum = wc;
  for (int i = 1; i <= radius; ++i) {
    float fi = float(i);
    float w = a * exp(-(fi * fi) / (2.0 * sigma * sigma));
    highp vec2 d = fi * offset;
    float wp = curve(texture2D(maskTexture, textureCoordinate + d).g) * w;
    float wm = curve(texture2D(maskTexture, textureCoordinate - d).g) * w;
    sum += wp * texture2D(inputTexture, textureCoordinate + d) +
           wm * texture2D(inputTexture, textureCoordinate - d);
    wsum += wp + wm;
  }
  gl_FragColor = mix(centre, sum / wsum, f);
}
)";

// Five-tap Gaussian: the vertex shader moves the tap coordinates x +- o, x +- 2o out of the
// fragment shader ("radius" is 2, so the step is one offset).
const char* const kStrGaussOptiVertexShader = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 inputTextureCoordinate;
uniform highp vec2 offset;
uniform int radius;
out highp vec2 textureCoordinate;
out highp vec2 tap1Plus;
out highp vec2 tap1Minus;
out highp vec2 tap2Plus;
out highp vec2 tap2Minus;
void main() {
  highp vec2 step = offset * (0.5 * float(radius));
  textureCoordinate = inputTextureCoordinate;
  tap1Plus = inputTextureCoordinate + step;
  tap1Minus = inputTextureCoordinate - step;
  tap2Plus = inputTextureCoordinate + 2.0 * step;
  tap2Minus = inputTextureCoordinate - 2.0 * step;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

const char* const kStrGaussOptiFragmentShader = R"(
in highp vec2 textureCoordinate;
in highp vec2 tap1Plus;
in highp vec2 tap1Minus;
in highp vec2 tap2Plus;
in highp vec2 tap2Minus;
#ifdef KAZ_INPUT_TEXTURE_OES
uniform mediump samplerExternalOES inputTexture;
#else
uniform sampler2D inputTexture;
#endif
void main() {
  vec3 c = 0.402620 * texture2D(inputTexture, textureCoordinate).rgb +
           0.244201 * (texture2D(inputTexture, tap1Plus).rgb +
                       texture2D(inputTexture, tap1Minus).rgb) +
           0.054489 * (texture2D(inputTexture, tap2Plus).rgb +
                       texture2D(inputTexture, tap2Minus).rgb);
  gl_FragColor = vec4(c, 1.0);
}
)";

}  // namespace velmar
