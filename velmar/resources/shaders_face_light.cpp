// shaders_face_light.cpp: texts of the face-light, rainbow and grey-background effects
// (shaders_effects.h).
#include "velmar/resources/shaders_effects.h"
#include "velmar/resources/shaders_effects_glsl.h"

namespace velmar {

// F is the face mask mixed in by fFaceAlpha: region Fr, light Fg, shadow Fb. Only brightening
// light; the shadow step as in portrait light; the face keeps its luma detail (Y - Yg) and takes
// the smoothed chroma where the light mask is high; then a fixed 0.1 desaturation.
const char* const kStrFaceLightBlendFragmentShader = KAZ_GLSL_EFFECT_INPUTS R"(
uniform sampler2D inputTextureGauss;
uniform sampler2D inputTextureFaceMask;
uniform sampler2D inputTextureGaussUV;
uniform sampler3D inputTextureLut3D;
uniform float fBlack;
uniform float fReverse;
uniform float fAlphaLut3D;
uniform float fLightMaskUp;
uniform float fLightMaskMixOri1;
uniform float fLightMaskMixOri2;
uniform float fDeepMaskDown;
uniform float fDeepMaskUp;
uniform float fDeepMaskMixOri1;
uniform float fDeepMaskMixOri2;
uniform float fSat;
uniform float fFaceAlpha;
uniform float fLutAlpha1;
uniform float fLutAlpha2;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV KAZ_GLSL_SHADOW_AND_SATURATION R"(
vec3 shadow(vec3 K, float d) {
  return d <= 0.5 ? kazShadowDown(K, fDeepMaskDown * (2.0 * d - 1.0), 0.85)
                  : clamp(kazShadowUp(K, fDeepMaskUp * (2.0 * d - 1.0)), 0.0, 1.0);
}
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  float Y = yuv.r;
  vec3 g = texture2D(inputTextureGauss, textureCoordinate).rgb;
  float Yg = bInputRGBA > 0.5 ? dot(g, vec3(0.299, 0.587, 0.114)) : g.r;
  vec3 F = mix(vec3(0.0, 0.0, 0.5), texture2D(inputTextureFaceMask, textureCoordinate).rgb,
               fFaceAlpha);
  float c = Y;
  if (F.g > 0.5) {
    float sY = sqrt(Y);
    c = Y + (2.0 * F.g - 1.0) * (sY - Y);
    float n = 2.0 * (c - Y) * (fLightMaskMixOri1 * Y + fLightMaskMixOri2) *
              mix(1.0, clamp(4.0 * (Yg - 0.1), 0.0, 1.0), F.g * F.g) + 0.5;
    c = Y + fLightMaskUp * (2.0 * n - 1.0) * (sY - Y);
  }
  float d = (F.b - 0.5) * (c * fDeepMaskMixOri1 + fDeepMaskMixOri2) + 0.5;
  vec3 K = shadow(kazYuvToRgb(vec3(c, yuv.g, yuv.b)), d);
  vec3 N = kazDesaturate(K, fSat);
  float dark = clamp(4.0 * max(Y, Yg - 0.1), 0.0, 1.0);
  N = mix(K, mix(N, fReverse * (N - fBlack), dark * min(4.0 * (1.0 - F.g), F.r)) +
                 0.5 * (1.0 - F.g) * (Y - Yg), F.r);
  vec4 guv = texture2D(inputTextureGaussUV, textureCoordinate);
  vec3 K2 = shadow(kazYuvToRgb(vec3(c, guv.a, guv.r)), d);
  K = kazDesaturate(mix(N, K2, F.g), 0.1);
  vec3 lut = texture3D(inputTextureLut3D, clamp(K, 0.0, 1.0) * fLutAlpha1 + fLutAlpha2).rgb;
  K = mix(K, lut, fAlphaLut3D);
  gl_FragColor = kazOutput(K);
}
)";

// Placement of the rainbow picture: s = the texture coordinate, its axes swapped for a frame
// in orientation 0 or 180 (fVH); the forward coordinate flips s.y when lightDir is 1, the reverse
// one when it is 0; both are swapped for a frame taller than wide (fHeightLong) and turned about
// the centre by matRotation (a row vector times the matrix).
const char* const kStrRainbowVertexShader = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 inputTextureCoordinate;
uniform mat2 matRotation;
uniform float fVH;
uniform float fHeightLong;
uniform float lightDir;
out highp vec2 textureCoordinate;
out highp vec2 rainbowCoordinate;
out highp vec2 rainbowCoordinateReverse;
void main() {
  vec2 tc = inputTextureCoordinate;
  textureCoordinate = tc;
  vec2 s = fVH > 0.5 ? tc.yx : tc;
  vec2 f = s;
  vec2 r = s;
  if (lightDir > 0.5) {
    f.y = 1.0 - f.y;
  } else {
    r.y = 1.0 - r.y;
  }
  if (fHeightLong > 0.5) {
    f = f.yx;
    r = r.yx;
  }
  rainbowCoordinate = (f - 0.5) * matRotation + 0.5;
  rainbowCoordinateReverse = (r - 0.5) * matRotation + 0.5;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

#define KAZ_GLSL_RAINBOW                                                                    \
  "in highp vec2 rainbowCoordinate;\n"                                                      \
  "in highp vec2 rainbowCoordinateReverse;\n"                                               \
  "uniform sampler2D rainbowTexture;\n"                                                     \
  "uniform sampler3D lut3DRainbowTexture;\n"                                                \
  "uniform float fRainbowAlpha;\n"                                                          \
  "uniform float fChangeAlpha;\n"                                                           \
  "uniform float fLutAlpha1;\n"                                                             \
  "uniform float fLutAlpha2;\n"                                                             \
  "vec3 rainbow(vec3 K) {\n"                                                                \
  "  vec3 rb = texture2D(rainbowTexture, rainbowCoordinate).rgb;\n"                         \
  "  if (fChangeAlpha > 0.0001) {\n"                                                        \
  "    rb = mix(rb, texture2D(rainbowTexture, rainbowCoordinateReverse).rgb, fChangeAlpha);\n" \
  "  }\n"                                                                                   \
  "  vec3 S = 1.0 - (1.0 - K) * (1.0 - rb);\n"                                              \
  "  vec3 lut = texture3D(lut3DRainbowTexture, clamp(S, 0.0, 1.0) * fLutAlpha1 + "          \
  "fLutAlpha2).rgb;\n"                                                                      \
  "  return mix(K, lut, fRainbowAlpha);\n"                                                  \
  "}\n"

const char* const kStrRainbowMaskFragmentShader = KAZ_GLSL_EFFECT_INPUTS KAZ_GLSL_RAINBOW R"(
uniform sampler2D faceLightMaskTexture;
uniform sampler2D portraitMaskTexture;
uniform sampler2D portraitMaskBlurTexture;
uniform float bHasFace;
uniform float fLightMaskDown;
uniform float fLightMaskUp;
uniform float fFaceAlpha;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV KAZ_GLSL_LIGHT_CURVE R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  if (bHasFace < 0.5) {
    gl_FragColor = kazOutput(kazYuvToRgb(yuv));
    return;
  }
  float y = yuv.r;
  float sy = sqrt(y);
  float L = texture2D(faceLightMaskTexture, textureCoordinate).g * fFaceAlpha;
  float P = texture2D(portraitMaskTexture, textureCoordinate).r;
  float Pb = texture2D(portraitMaskBlurTexture, textureCoordinate).r;
  float m = min(L, P);
  float c = kazLightCurve(y, sy, m);
  float n = 2.0 * (c - y);
  if (n > 0.0) {
    n = n * (0.6 * y + 0.4);
  } else {
    n = n * (1.6 * y * y - 1.6 * y + 1.0) * clamp(1.5 * (1.0 - Pb), P, 1.0);
  }
  n = n + 0.5;
  if (n <= 0.5) {
    c = y + fLightMaskDown * (2.0 * n - 1.0) * (y - y * y);
  } else {
    c = y + fLightMaskUp * (2.0 * n - 1.0) * (sy - y);
  }
  gl_FragColor = kazOutput(rainbow(kazYuvToRgb(vec3(c, yuv.g, yuv.b))));
}
)";

const char* const kStrRainbowSkinFragmentShader = KAZ_GLSL_EFFECT_INPUTS KAZ_GLSL_RAINBOW R"(
uniform sampler2D skinMaskTexture;
uniform float bHasFace;
uniform float fLightMaskDown;
uniform float fLightMaskUp;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  float y = yuv.r;
  float sy = sqrt(y);
  float m = min(0.9, texture2D(skinMaskTexture, textureCoordinate).r);
  float c;
  if (m > 0.5) {
    c = y + (2.0 * m - 1.0) * (sy - y);
    float n = 2.0 * (c - y) * (0.6 * y + 0.4);
    c = y + fLightMaskUp * (2.0 * n) * (sy - y);
  } else {
    c = y + (2.0 * m - 1.0) * (y - y * y);
    float n = 2.0 * (c - y);
    c = y + fLightMaskDown * (2.0 * n) * (y - y * y);
  }
  vec3 K = kazYuvToRgb(vec3(c, yuv.g, yuv.b));
  if (bHasFace > 0.5) K = rainbow(K);
  gl_FragColor = kazOutput(K);
}
)";

const char* const kStrPortraitGrayFragmentShader = KAZ_GLSL_EFFECT_INPUTS R"(
uniform sampler2D portraitMaskTexture;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb) - vec3(0.0, 0.5, 0.5);
  float mask = texture2D(portraitMaskTexture, textureCoordinate).r;
  vec3 res = mix(vec3(yuv.r, 0.0, 0.0), yuv, mask) + vec3(0.0, 0.5, 0.5);
  // Columns of the YUV-to-RGB matrix (chroma already centred).
  mat3 toRgb = mat3(1.0, 1.0, 1.0, 0.0, -0.34413, 1.772, 1.402, -0.71414, 0.0);
  vec3 rgb = toRgb * (res - vec3(0.0, 0.5, 0.5));
  gl_FragColor = vec4(bOutputRGBA > 0.5 ? rgb : res, 1.0);
}
)";

}  // namespace velmar
