// shaders_effects_glsl.h: GLSL pieces the effect texts share, as string literals to concatenate
// into a text: the input declarations, the BT.601 conversions (chroma centred on 0.5), the
// input fetch in its three forms and the output conversion, the shadow curves and the saturation
// step.
#ifndef KAZ_VELMAR_RESOURCES_SHADERS_EFFECTS_GLSL_H
#define KAZ_VELMAR_RESOURCES_SHADERS_EFFECTS_GLSL_H

// Varying, the input samplers (inputTexture as OES when fetched with that header) and the input
// and output forms.
#define KAZ_GLSL_EFFECT_INPUTS                         \
  "in highp vec2 textureCoordinate;\n"                 \
  "#ifdef KAZ_INPUT_TEXTURE_OES\n"                     \
  "uniform mediump samplerExternalOES inputTexture;\n" \
  "#else\n"                                            \
  "uniform sampler2D inputTexture;\n"                  \
  "#endif\n"                                           \
  "uniform sampler2D inputTextureUV;\n"                \
  "uniform float bInputTextureUV;\n"                   \
  "uniform float bInputRGBA;\n"                        \
  "uniform float bOutputRGBA;\n"                       \
  "layout(location = 1) out vec4 downColor;\n"

#define KAZ_GLSL_YUV                                                                        \
  "vec3 kazYuvToRgb(vec3 c) {\n"                                                            \
  "  float u = c.g - 0.5;\n"                                                                \
  "  float v = c.b - 0.5;\n"                                                                \
  "  return vec3(c.r + 1.402 * v, c.r - 0.34413 * u - 0.71414 * v, c.r + 1.772 * u);\n"     \
  "}\n"                                                                                     \
  "vec3 kazRgbToYuv(vec3 c) {\n"                                                            \
  "  return vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(-0.16875, -0.33126, 0.5)) " \
  "+ 0.5,\n"                                                                                \
  "              dot(c, vec3(0.5, -0.41869, -0.08131)) + 0.5);\n"                           \
  "}\n"

// (Y, U, V) of the input pixel whose inputTexture sample is src; also sets downColor.
#define KAZ_GLSL_INPUT_YUV                                            \
  "vec3 kazInputYUV(vec3 src) {\n"                                    \
  "  vec3 yuv = src;\n"                                               \
  "  if (bInputTextureUV > 0.5) {\n"                                  \
  "    vec4 t = texture2D(inputTextureUV, textureCoordinate);\n"      \
  "    yuv = vec3(src.r, t.a, t.r);\n"                                \
  "  } else if (bInputRGBA > 0.5) {\n"                                \
  "    yuv = kazRgbToYuv(src);\n"                                     \
  "  }\n"                                                             \
  "  downColor = vec4(bInputRGBA > 0.5 ? src : yuv, 1.0);\n"          \
  "  return yuv;\n"                                                   \
  "}\n"                                                               \
  "vec4 kazOutput(vec3 rgb) {\n"                                      \
  "  return vec4(bOutputRGBA > 0.5 ? rgb : kazRgbToYuv(rgb), 1.0);\n" \
  "}\n"

// The shadow curves of strength s: each channel towards sqrt(x) (up), or by x (1 - x) (down, the
// red channel by rFactor of the strength); and the saturation step, every channel pushed away
// from the largest by (mx - x)(mx - avg) x amount.
#define KAZ_GLSL_SHADOW_AND_SATURATION                                                       \
  "vec3 kazShadowUp(vec3 K, float s) {\n"                                                    \
  "  return K + s * (sqrt(max(K, 0.0)) - K);\n"                                              \
  "}\n"                                                                                      \
  "vec3 kazShadowDown(vec3 K, float s, float rFactor) {\n"                                   \
  "  return vec3(K.r + rFactor * s * K.r * (1.0 - K.r), K.gb + s * K.gb * (1.0 - K.gb));\n" \
  "}\n"                                                                                      \
  "vec3 kazDesaturate(vec3 K, float amount) {\n"                                             \
  "  float avg = (K.r + K.g + K.b) * 0.333333;\n"                                            \
  "  float mx = max(K.r, max(K.g, K.b));\n"                                                  \
  "  return K - (mx - K) * (mx - avg) * amount;\n"                                           \
  "}\n"

// The light curve of strength m around 0.5: Y lifted towards sqrt(Y) above, pushed towards Y^2
// below (sY = sqrt(Y)).
#define KAZ_GLSL_LIGHT_CURVE                                                        \
  "float kazLightCurve(float Y, float sY, float m) {\n"                            \
  "  return m > 0.5 ? Y + (2.0 * m - 1.0) * (sY - Y) : Y + (2.0 * m - 1.0) * (Y - Y * Y);\n" \
  "}\n"

// Uniforms of the three portrait-light texts, and their colour LUT step:
// mix(K, LUT(clamp(K) x fLutAlpha1 + fLutAlpha2), fLutAlpha).
#define KAZ_GLSL_PORTRAIT_LIGHT_COMMON                                                  \
  "uniform sampler3D inputTextureLut3D;\n"                                             \
  "uniform float fBlack;\n"                                                            \
  "uniform float fReverse;\n"                                                          \
  "uniform float fLightMaskDown;\n"                                                    \
  "uniform float fLightMaskUp;\n"                                                      \
  "uniform float fLightMaskMixOri1;\n"                                                 \
  "uniform float fLightMaskMixOri2;\n"                                                 \
  "uniform float fDeepMaskDown;\n"                                                     \
  "uniform float fDeepMaskUp;\n"                                                       \
  "uniform float fSat;\n"                                                              \
  "uniform float fLutAlpha;\n"                                                         \
  "uniform float fFaceLightAlpha;\n"                                                   \
  "uniform float fLutAlpha1;\n"                                                        \
  "uniform float fLutAlpha2;\n"                                                        \
  "vec3 kazColourLut(vec3 K) {\n"                                                      \
  "  vec3 lut = texture3D(inputTextureLut3D, clamp(K, 0.0, 1.0) * fLutAlpha1 + fLutAlpha2).rgb;\n" \
  "  return mix(K, lut, fLutAlpha);\n"                                                 \
  "}\n"

#endif
