// shaders.h: the framework's own shader texts and those of the two-pass filter family. The texts
// are bodies in the older dialect (texture2D, texture3D, gl_FragColor, "in" varyings) without a
// version line or precision statements: GLContext::fetchGLProgram puts the preludes in front
// (gl_context.h). Texts that test KAZ_INPUT_TEXTURE_OES sample a samplerExternalOES when fetched
// with the OES input header.
//
// Conventions every text follows: the vertex attributes are "position" (vec3, location 0) and
// "inputTextureCoordinate" (vec2, location 1); the default vertex shader hands the texture
// coordinate on as "textureCoordinate"; the input sampler is "inputTexture". A YUV texture keeps
// Y, U, V in r, g, b with U and V offset by 0.50196 (128/255).
#ifndef KAZ_VELMAR_RESOURCES_SHADERS_H
#define KAZ_VELMAR_RESOURCES_SHADERS_H

namespace velmar {

// The default quad vertex shader.
extern const char* const kStrDefaultVertexShader;
// inputTexture at textureCoordinate, with its alpha.
extern const char* const kStrCopyFragmentShader;
// samplerExternalOES inputTexture as (rgb, 1); fetched with the input-OES header.
extern const char* const kStrInputOESFragmentShader;
// The raw Y, U, V of an external YUV image as (rgb, 1); fetched with the input-YUV header.
extern const char* const kStrInputIONFragmentShader;
// Writes (Y, V, U, 1) of the input into a YUV target: with bInputYUV the input holds YUV
// already, else RGB is converted.
extern const char* const kStrOutputIONFragmentShader;
// NV21 packing: four luma values per texel (xOffset), and two V,U pairs per texel (xOffsetUV).
extern const char* const kStrNV21LumaFragmentShader;
extern const char* const kStrNV21ChromaFragmentShader;
// (luma, 0, 0, 1) of the input; and (skin likelihood, 0, 0, 1) from the 3D skin LUT.
extern const char* const kStrYFragmentShader;
extern const char* const kStrSkinLutFragmentShader;
// Face overlay: points and lines at normalised coordinates.
extern const char* const kStrFacePointsVertexShader;
extern const char* const kStrFacePointsFragmentShader;
// The plain face-mesh draw: position 2 p - 1 with texture coordinate p.
extern const char* const kStrFaceMeshVertexShader;

// Two-pass family: one direction per pass, "offset" the step between taps.
extern const char* const kStrGaussFragmentShader;
extern const char* const kStrBoxBlurFragmentShader;
extern const char* const kStrMinFragmentShader;
extern const char* const kStrMaxFragmentShader;
extern const char* const kStrMaskGaussFragmentShader;
// Five-tap Gaussian: the tap coordinates come from the vertex shader.
extern const char* const kStrGaussOptiVertexShader;
extern const char* const kStrGaussOptiFragmentShader;

// Colour-space conversions (VelmarColorSpaceTransferFilter): 0 RGB to YUV, 1 YUV to RGB, 2 RGB to
// an interleaved V,U pair (V in r, U in a), 3 a Y plane (inputTexture.r) plus a V,U plane
// (inputTexture02: U in .a, V in .r) to RGB.
extern const char* const kStrColorSpaceRGB2YUVFragmentShader;
extern const char* const kStrColorSpaceYUV2RGBFragmentShader;
extern const char* const kStrColorSpaceRGB2VUFragmentShader;
extern const char* const kStrColorSpaceYAndVU2RGBFragmentShader;
// 3D LUT (VelmarLut3DFilter), OES-capable: the input's RGB looked up at rgb x fAlpha1 + fAlpha2.
extern const char* const kStrLut3DFragmentShader;

}  // namespace velmar

#endif
