// shaders_effects.h: shader texts of the effect filters (portrait light, face masks, light
// direction, face light, rainbow, grey background) and of the utility filters (reduced-size
// detail restore, guided filter, difference, cross minimum, skin LUT in face rectangles). Same
// dialect and conventions as shaders.h; the effect texts take the input in one of three forms:
// Y in inputTexture.r with an NV21 chroma texture inputTextureUV (U in .a, V in .r) when
// bInputTextureUV is set, else (Y, U, V) in .rgb, or RGB when bInputRGBA is set. They convert with
// full-range BT.601 and chroma centred on 0.5, and write besides their result the input as seen at
// the render size to downColor (location 1): (Y, U, V, 1), or (R, G, B, 1) for RGBA input.
#ifndef KAZ_VELMAR_RESOURCES_SHADERS_EFFECTS_H
#define KAZ_VELMAR_RESOURCES_SHADERS_EFFECTS_H

namespace velmar {

// Face masks: the vertex shaders place a mesh vertex at 2 p - 1 of its frame coordinate p
// ("inputTextureCoordinate", location 0; also handed on as textureCoordinate) and pass its
// standard-mask coordinate ("inputTextureCoordinateStd", location 1). The mask fragment writes
// (mask.rgb, mask.r x fAlpha).
extern const char* const kStrFaceMaskVertexShader;
extern const char* const kStrFaceMaskFragmentShader;
// Light direction: lightDir 1 samples the standard mask as stored, 0 mirrored left to right;
// while fChangeAlpha exceeds 0.0001 the other orientation is mixed in by fChangeAlpha.
extern const char* const kStrLightDirectVertexShader;
extern const char* const kStrLightDirectFragmentShader;

// Portrait light at complexities 0, 1 and 2 (the last one OES-capable).
extern const char* const kStrPortraitLightFragmentShader;
extern const char* const kStrPortraitLightSmp2FragmentShader;
extern const char* const kStrPortraitLightSmp3FragmentShader;
// Face light.
extern const char* const kStrFaceLightBlendFragmentShader;
// Rainbow: placement of the rainbow picture by orientation, frame shape and light direction, and
// the two blends (mask form; skin form, OES-capable).
extern const char* const kStrRainbowVertexShader;
extern const char* const kStrRainbowMaskFragmentShader;
extern const char* const kStrRainbowSkinFragmentShader;
// Grey background: chroma kept where portraitMaskTexture is high.
extern const char* const kStrPortraitGrayFragmentShader;

// Detail restore of the reduced-size wrappers (OES-capable): full colour
// (input - miniInput + miniOutput) and luma only; with bOutputION the result is written as
// (Y, V, U) for a YUV target.
extern const char* const kStrMinifyDetailFragmentShader;
extern const char* const kStrMinifyDetailYFragmentShader;
// Guided filter: the four moments (i, q, i^2, i q) of guide and input, and the output from their
// box means (inputTextureMean).
extern const char* const kStrGuidedMomentsFragmentShader;
extern const char* const kStrGuidedOutputFragmentShader;
// (clamp(input - inputTexture02, 0, 1), 1).
extern const char* const kStrDualInputFragmentShader;
// Minimum of the red channel over the centre and its four neighbours at "offset".
extern const char* const kStrYMinCrossVertexShader;
extern const char* const kStrYMinCrossFragmentShader;
// Skin likelihood of the input inside face rectangles (OES-capable), with the standard-mask
// vertex shader: (max(skin, fBackground.r), std.r, std.b, std.r x fAlpha).
extern const char* const kStrSkinLutFaceRectFragmentShader;

}  // namespace velmar

#endif
