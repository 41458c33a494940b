// shaders_face_masks.cpp: texts of the face-mask warps (shaders_effects.h): the standard mask
// drawn over the face meshes or face rectangles, its light-direction form, and the skin LUT
// inside face rectangles.
#include "velmar/resources/shaders_effects.h"

namespace velmar {

const char* const kStrFaceMaskVertexShader = R"(
layout(location = 0) in vec2 inputTextureCoordinate;
layout(location = 1) in vec2 inputTextureCoordinateStd;
out highp vec2 textureCoordinate;
out highp vec2 textureCoordinateStd;
void main() {
  textureCoordinate = inputTextureCoordinate;
  textureCoordinateStd = inputTextureCoordinateStd;
  gl_Position = vec4(2.0 * inputTextureCoordinate - 1.0, 0.0, 1.0);
}
)";

const char* const kStrFaceMaskFragmentShader = R"(
in highp vec2 textureCoordinateStd;
uniform sampler2D inputTextureFaceMaskStd;
uniform float fAlpha;
void main() {
  vec3 m = texture2D(inputTextureFaceMaskStd, textureCoordinateStd).rgb;
  gl_FragColor = vec4(m, m.r * fAlpha);
}
)";

const char* const kStrLightDirectVertexShader = R"(
layout(location = 0) in vec2 inputTextureCoordinate;
layout(location = 1) in vec2 inputTextureCoordinateStd;
uniform float lightDir;
out highp vec2 textureCoordinateStd;
out highp vec2 textureCoordinateMirror;
void main() {
  vec2 s = inputTextureCoordinateStd;
  textureCoordinateStd = vec2(mix(1.0 - s.x, s.x, lightDir), s.y);
  textureCoordinateMirror = vec2(mix(s.x, 1.0 - s.x, lightDir), s.y);
  gl_Position = vec4(2.0 * inputTextureCoordinate - 1.0, 0.0, 1.0);
}
)";

const char* const kStrLightDirectFragmentShader = R"(
in highp vec2 textureCoordinateStd;
in highp vec2 textureCoordinateMirror;
uniform sampler2D inputTextureFaceMaskStd;
uniform float fAlpha;
uniform float fChangeAlpha;
void main() {
  vec3 m = texture2D(inputTextureFaceMaskStd, textureCoordinateStd).rgb;
  if (fChangeAlpha > 0.0001) {
    m = mix(m, texture2D(inputTextureFaceMaskStd, textureCoordinateMirror).rgb, fChangeAlpha);
  }
  gl_FragColor = vec4(m, m.r * fAlpha);
}
)";

const char* const kStrSkinLutFaceRectFragmentShader = R"(
in highp vec2 textureCoordinate;
in highp vec2 textureCoordinateStd;
#ifdef KAZ_INPUT_TEXTURE_OES
uniform mediump samplerExternalOES inputTexture;
#else
uniform sampler2D inputTexture;
#endif
uniform sampler2D inputTextureUV;
uniform sampler2D inputTextureFaceMaskStd;
uniform sampler3D inputTextureLut3DSkin;
uniform float fLutAlpha1;
uniform float fLutAlpha2;
uniform float bInputRGBA;
uniform float bInputTextureUV;
uniform vec3 fBackground;
uniform float fAlpha;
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
  float s = texture3D(inputTextureLut3DSkin, clamp(rgb, 0.0, 1.0) * fLutAlpha1 + fLutAlpha2).r;
  vec3 std = texture2D(inputTextureFaceMaskStd, textureCoordinateStd).rgb;
  gl_FragColor = vec4(max(s, fBackground.r), std.r, std.b, std.r * fAlpha);
}
)";

}  // namespace velmar
