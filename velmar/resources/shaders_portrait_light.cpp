// shaders_portrait_light.cpp: the portrait-light texts at complexities 0, 1 and 2
// (shaders_effects.h). Y is the input luma, K the working RGB colour; the light curves lift a
// value towards sqrt(Y) or push it towards Y^2 by the signed strength (2 m - 1); the shadow step
// does the same per channel of K. sqrt is taken of max(x, 0): a colour converted from YUV may lie
// just below 0, where the curve is not defined (the result is clamped afterwards anyway).
#include "velmar/resources/shaders_effects.h"
#include "velmar/resources/shaders_effects_glsl.h"

namespace velmar {

const char* const kStrPortraitLightFragmentShader =
    KAZ_GLSL_EFFECT_INPUTS KAZ_GLSL_PORTRAIT_LIGHT_COMMON R"(
uniform sampler2D inputTextureFaceMask;
uniform sampler2D inputTextureGauss;
uniform sampler2D inputTexturePortraitMask;
uniform sampler2D inputTexturePortraitMaskEdge;
uniform sampler2D inputTexturePortraitMaskBlur;
uniform float fDeepMaskMixOri1;
uniform float fDeepMaskMixOri2;
uniform float fBodyAlpha;
uniform float bHasFace;
uniform float fFaceDeepAlpha;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV KAZ_GLSL_SHADOW_AND_SATURATION KAZ_GLSL_LIGHT_CURVE R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  float Y = yuv.r;
  vec3 K;
  if (bHasFace < 0.5) {
    K = kazYuvToRgb(yuv);
  } else {
    vec3 F = texture2D(inputTextureFaceMask, textureCoordinate).rgb;
    vec3 g = texture2D(inputTextureGauss, textureCoordinate).rgb;
    float Yg = bInputRGBA > 0.5 ? dot(g, vec3(0.299, 0.587, 0.114)) : g.r;
    float L = mix(0.5, F.g, max(fFaceLightAlpha, 1.0 - F.r));
    float P = texture2D(inputTexturePortraitMask, textureCoordinate).r;
    float Pb = texture2D(inputTexturePortraitMaskBlur, textureCoordinate).r;
    float Pe = texture2D(inputTexturePortraitMaskEdge, textureCoordinate).r;
    float m = min(L, P);
    float R = min(F.r, P);
    float D = mix(0.5, F.b, fFaceDeepAlpha * P);
    P = P * fBodyAlpha;
    float sY = sqrt(Y);
    float c = kazLightCurve(Y, sY, m);
    float n = 2.0 * (c - Y);
    if (n > 0.0) {
      n = n * (fLightMaskMixOri1 * Y + fLightMaskMixOri2) *
          mix(1.0, clamp(4.0 * (Yg - 0.1), 0.0, 1.0), L * L);
    } else {
      n = min(1.0, 1.5 * (1.0 - Pb)) * (1.6 * Y * Y - 1.6 * Y + 1.0) *
          mix(n, n * (1.0 - 0.5 * (Y - 1.0) * (Y - 1.0)), (1.0 - R) * max(0.5, P));
    }
    n = n + 0.5;
    if (n <= 0.5) {
      c = Y + fLightMaskDown * (2.0 * n - 1.0) * (Y - Y * Y);
    } else {
      c = Y + fLightMaskUp * (2.0 * n - 1.0) * (sY - Y) * (1.0 - Pe);
    }
    c = clamp(c, 0.0, 1.0);
    c = mix(c, Y, 0.5 * P * (1.0 - F.r));
    K = kazYuvToRgb(vec3(c, yuv.g, yuv.b));
    float d = (D - 0.5) * (c * fDeepMaskMixOri1 + fDeepMaskMixOri2) + 0.5;
    K = d <= 0.5 ? kazShadowDown(K, fDeepMaskDown * (2.0 * d - 1.0), 0.85)
                 : kazShadowUp(K, fDeepMaskUp * (2.0 * d - 1.0));
    K = clamp(K, 0.0, 1.0);
    vec3 N = kazDesaturate(K, fSat);
    float dark = clamp(4.0 * max(Y, Yg - 0.1), 0.0, 1.0);
    float k = dark * min(4.0 * (1.0 - L), 1.0);
    N = mix(N, fReverse * (N - fBlack), k) + 0.5 * (1.0 - L) * (Y - Yg);
    K = mix(K, N, R * fFaceLightAlpha);
  }
  gl_FragColor = kazOutput(kazColourLut(K));
}
)";

const char* const kStrPortraitLightSmp2FragmentShader =
    KAZ_GLSL_EFFECT_INPUTS KAZ_GLSL_PORTRAIT_LIGHT_COMMON R"(
uniform sampler2D inputTextureFaceMask;
uniform float fDeepMaskMixOri1;
uniform float fDeepMaskMixOri2;
uniform float fFaceDeepAlpha;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV KAZ_GLSL_SHADOW_AND_SATURATION KAZ_GLSL_LIGHT_CURVE R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  float Y = yuv.r;
  vec3 F = texture2D(inputTextureFaceMask, textureCoordinate).rgb;
  float L = mix(0.5, F.g, max(fFaceLightAlpha, 1.0 - F.r));
  float R = F.r;
  float D = mix(0.5, F.b, fFaceDeepAlpha);
  float dark = clamp(4.0 * Y, 0.0, 1.0);
  float sY = sqrt(Y);
  float c = kazLightCurve(Y, sY, L);
  float n = 2.0 * (c - Y);
  if (n > 0.0) {
    n = n * (fLightMaskMixOri1 * Y + fLightMaskMixOri2) * mix(1.0, dark, L * L);
  } else {
    n = mix(n, n * (1.0 - 0.5 * (Y - 1.0) * (Y - 1.0)), 0.5 * (1.0 - R));
  }
  n = n + 0.5;
  if (n <= 0.5) {
    c = Y + fLightMaskDown * (2.0 * n - 1.0) * (Y - Y * Y);
  } else {
    c = Y + fLightMaskUp * (2.0 * n - 1.0) * (sY - Y);
  }
  c = mix(c, Y, 0.5 * (1.0 - F.r));
  vec3 K = kazYuvToRgb(vec3(c, yuv.g, yuv.b));
  float d = (D - 0.5) * (c * fDeepMaskMixOri1 + fDeepMaskMixOri2) + 0.5;
  K = d <= 0.5 ? kazShadowDown(K, fDeepMaskDown * (2.0 * d - 1.0), 0.87)
               : clamp(kazShadowUp(K, fDeepMaskUp * (2.0 * d - 1.0)), 0.0, 1.0);
  vec3 N = kazDesaturate(K, fSat);
  float k = dark * min(4.0 * (1.0 - L), 1.0);
  N = mix(N, fReverse * (N - fBlack), k);
  K = mix(K, N, R * fFaceLightAlpha);
  gl_FragColor = kazOutput(kazColourLut(K));
}
)";

const char* const kStrPortraitLightSmp3FragmentShader =
    KAZ_GLSL_EFFECT_INPUTS KAZ_GLSL_PORTRAIT_LIGHT_COMMON R"(
uniform sampler2D inputTextureSkinMask;
uniform sampler2D inputTextureFaceDeepMask;
uniform float nFaceDeepMask;
)" KAZ_GLSL_YUV KAZ_GLSL_INPUT_YUV KAZ_GLSL_SHADOW_AND_SATURATION R"(
void main() {
  vec3 yuv = kazInputYUV(texture2D(inputTexture, textureCoordinate).rgb);
  float Y = yuv.r;
  vec3 S = texture2D(inputTextureSkinMask, textureCoordinate).rgb;
  float f = S.g;
  float s = min(0.9, S.r);
  float L = mix(0.5, s, max(fFaceLightAlpha, 1.0 - s));
  float dark = clamp(3.0 * Y, 0.0, 1.0);
  float sY = sqrt(Y);
  float c;
  if (L > 0.5) {
    c = Y + (2.0 * L - 1.0) * (sY - Y);
    float n = 2.0 * (c - Y) * f * (fLightMaskMixOri1 * Y + fLightMaskMixOri2) * mix(1.0, dark, s);
    c = Y + fLightMaskUp * (2.0 * n) * (sY - Y);
  } else {
    c = Y + (2.0 * L - 1.0) * (Y - Y * Y);
    float t = 2.0 * (c - Y);
    float n = (1.0 - f) * mix(t, t * (1.0 - 0.5 * (Y - 1.0) * (Y - 1.0)), 0.5 * (1.0 - s));
    c = Y + fLightMaskDown * (2.0 * n) * (Y - Y * Y);
  }
  c = clamp(c, 0.0, 1.0);
  vec3 K = kazYuvToRgb(vec3(c, yuv.g, yuv.b));
  if (nFaceDeepMask > 0.5) {
    float e = c > 0.5 ? c + (2.0 * Y - 1.0) * (sqrt(c) - c) : c + (2.0 * Y - 1.0) * (c - c * c);
    float n;
    if (nFaceDeepMask < 1.5) {
      n = 2.0 * (e - c) * s * dark;
    } else {
      float q = texture2D(inputTextureFaceDeepMask, textureCoordinate).b - 0.5;
      if (q > 0.0) q = q * Y;
      n = 2.0 * ((e - c) * 0.2 + 1.5 * q) * s;
    }
    K = c > 0.5 ? kazShadowUp(K, fDeepMaskUp * (2.0 * n))
                : kazShadowDown(K, fDeepMaskDown * (2.0 * n), 0.85);
    K = clamp(K, 0.0, 1.0);
  }
  vec3 N = kazDesaturate(K, fSat);
  float k = dark * min(1.0 - s, 1.0);
  N = mix(N, fReverse * (N - fBlack), k);
  K = mix(K, N, fFaceLightAlpha);
  gl_FragColor = kazOutput(kazColourLut(K));
}
)";

}  // namespace velmar
