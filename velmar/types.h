// types.h: the records the GPU framework passes between its parts and takes from its callers:
// texture and render-target records, filter parameters and keys, external data and filter types,
// and the face records of the portrait-light handle. Plain data, no GL headers.
#ifndef KAZ_VELMAR_TYPES_H
#define KAZ_VELMAR_TYPES_H

#include <stdint.h>

#include "kaz_luma_veil.h"

namespace velmar {

// A texture by value: size and GL name.
struct TextureInfo {
  int32_t nWidth;
  int32_t nHeight;
  uint32_t textureID;
};

// A render target by value; fbo 0 in an input record means that only the texture is given.
struct FramebufferInfo {
  uint32_t fbo;
  int32_t nWidth;
  int32_t nHeight;
  uint32_t textureID;
};

// Filter parameters (key 261), eight 32-bit fields in this order.
struct VelmarFilterPara {
  float fPortraitLight_scale;  // render scale of the portrait-light manager
  float fFaceEntropy;          // face statistics, rewritten by the framework on every frame
  float fBrightFraction;
  int32_t nSkinLevel;
  int32_t nReferenceLevel;
  int32_t nFeatureType;     // feature view
  int32_t nInfoType;        // 1 adds the face overlay
  int32_t nLightDirection;  // external light direction, used with VELMAR_PARAM_KEY_PREPROCESS
};

enum VelmarParamKey {
  VELMAR_PARAM_KEY_INPUT_TYPE = 257,
  VELMAR_PARAM_KEY_OUTPUT_TYPE = 258,
  VELMAR_PARAM_KEY_ORIENTATION = 259,
  VELMAR_PARAM_KEY_FRAME_TYPE = 260,
  VELMAR_PARAM_KEY_FILTER_PARA = 261,
  VELMAR_PARAM_KEY_INPUT_ION = 262,
  VELMAR_PARAM_KEY_OUTPUT_ION = 263,
  VELMAR_PARAM_KEY_COMPLEXITY = 264,
  VELMAR_PARAM_KEY_PREPROCESS = 265,
  VELMAR_PARAM_KEY_TEXT = 272
};

enum ExternalDataType {
  VELMAR_EXTERNAL_INPUT_Y = 0,
  VELMAR_EXTERNAL_PORTRAIT_MASK = 1,
  VELMAR_EXTERNAL_SKIN_MASK = 2,
  VELMAR_EXTERNAL_INPUT_UV = 3,
  VELMAR_EXTERNAL_INPUT_YUV444 = 4
};

enum VelmarFilterType {
  VELMAR_FILTER_PORTRAIT_LIGHT_0 = 0,
  VELMAR_FILTER_PORTRAIT_LIGHT_1 = 1,
  VELMAR_FILTER_PORTRAIT_LIGHT_2 = 2,
  VELMAR_FILTER_RAINBOW = 3,
  VELMAR_FILTER_GRAY_BACKGROUND = 4,
  VELMAR_FILTER_FACE_LIGHT = 10,
  VELMAR_FILTER_Y_SKIN_MASK = 99,
  VELMAR_FILTER_FEATURES = 100,
  VELMAR_FILTER_COPY = 101
};

// Most faces the framework holds per frame.
constexpr int32_t kVelmarMaxFaces = 5;
// Points of an outline face as the outline engine delivers it, and of its completed mesh.
constexpr int32_t kVelmarOutlinePoints = 103;
constexpr int32_t kVelmarMeshPoints = 110;

// One face of the outline engine as the portrait-light handle copies it; every array is owned by
// the handle and its count is also its capacity.
struct VelmarFaceOutline {
  int32_t* pOutlines;  // iOutlinesNum (x, y) pairs in image pixels
  int32_t iOutlinesNum;
  int32_t* pAttributes;
  int32_t iAttributesNum;
  float* pPose;  // pPose[0]: in-plane angle in degrees
  int32_t iPoseNum;
  int32_t status;  // 0 = face found
};

// The face detector's face record; the framework reads only the rectangle and the roll.
struct DetectedFace {
  uint8_t reserved0[8];
  KAZ_RECT rect;  // image pixels
  int32_t roll;   // degrees
  uint8_t reserved1[12];
};

}  // namespace velmar

#endif
