// global_config.h: GlobalConfig, the shared state of one filter chain (it lives in the GLContext):
// parameters, the CPU images and external textures of the frame, the faces with their
// frame-to-frame stabilisation, reduced "mini" images and masks computed on the CPU once per
// frame, the light direction with its hysteresis, and the GL state saved around a frame.
#ifndef KAZ_VELMAR_GLOBAL_CONFIG_H
#define KAZ_VELMAR_GLOBAL_CONFIG_H

#include <stdint.h>

#include "velmar/face_records.h"
#include "velmar/frame_timer.h"
#include "velmar/framebuffer.h"
#include "velmar/types.h"

namespace velmar {

// Presence of one face slot across frames.
struct FaceStabilizeState {
  int32_t nHoldCount;
  float fPresence;  // blend weight, 0..1
  float fPresent;   // 1 when the face was seen this frame
};

class GlobalConfig {
 public:
  GlobalConfig();
  virtual ~GlobalConfig();
  GlobalConfig(const GlobalConfig&) = delete;
  GlobalConfig& operator=(const GlobalConfig&) = delete;

  // Deep copy into the outline input record. With faces, the first must hold exactly 103 points
  // ("Fail to GlobalConfig::setNativeFace, nOutlineNum == %d is not support!", false, nothing
  // stored). False also when memory is short.
  bool setNativeFace(const NativeFace* face);
  // Deep copy into the rectangle input record (faceNum 0 for a null or empty record).
  bool setFaceRect(const NativeFace* face);
  // Keeps a copy of the text of key 272 (null clears it). False when memory is short.
  bool setText(const char* text);

  // Frame bracket: GL state saved, frame duration measured, faces stabilised and completed
  // (outline meshes, rectangle outlines); then inputs moved to the previous records, mini images
  // invalidated, frame counter advanced, GL state restored.
  void beginFrame();
  void endFrame();

  // Mini images at width w (height from the input Y's aspect, a multiple of 4), computed at most
  // once per frame; null (logged) when their inputs are missing, std::bad_alloc when a slot finds
  // no memory (so do the temp masks and the copies of the faces in the frame bracket).
  ExternalImage* getMiniInputY(int32_t nWidthMini);
  // w bytes of interleaved chroma; h 0 takes the mini height of w.
  ExternalImage* getMiniInputUV(int32_t nWidthMini, int32_t nHeightMini);
  // Y, U, V planes of w x h stacked in one slot of height 3h.
  ExternalImage* getMiniInputYUV444(int32_t nWidthMini);
  ExternalImage* getMiniFaceMask(int32_t nWidthMini);
  ExternalImage* getMiniFaceSkinMask(int32_t nWidthMini);
  ExternalImage* getMiniBodyWithoutFaceMask(int32_t nWidthMini);
  ExternalImage* getMiniBackgroundMask(int32_t nWidthMini);
  ExternalImage* getMiniSkinMask(int32_t nWidthMini);
  // Two scratch masks of width x height (stride width), cleared to 0. Null outputs when the size
  // is not valid.
  void getTempMasks(ExternalImage** maskA, ExternalImage** maskB, int32_t width, int32_t height);
  // The light direction (0 or 1) with its hysteresis; *fChangeAlpha receives the blend of a
  // change in progress (0 when none).
  int32_t getLightDirection(float* fChangeAlpha);

  // Faces, presence flags, frame duration and counter and the 1 x 1 records cleared; parameters
  // and the per-face stabilisation state stay.
  void release();

  // Height of the mini images at width w: trunc(w / input-Y width x height) in single precision,
  // rounded down to a multiple of 4 when round4; -1 without a usable input Y.
  int32_t miniHeight(int32_t w, bool round4) const;

  uint8_t m_bHasFaceRect = 0;
  NativeFace m_faceRectUsed = {};
  NativeFace m_faceRectPrev = {};
  NativeFace m_faceRectInput = {};
  uint8_t m_bHasFaceOutline = 0;
  NativeFace m_faceOutlineUsed = {};
  NativeFace m_faceOutlinePrev = {};
  NativeFace m_faceOutlineInput = {};

  TextureInfo m_texInputUV = {};
  TextureInfo m_texPortraitMask = {};
  TextureInfo m_texSkinMask = {};

  // Non-owning views set through the interface.
  ExternalImage m_exImgPortraitMask = {};
  ExternalImage m_exImgInputY = {};
  ExternalImage m_exImgInputUV = {};
  ExternalImage m_exImgInputYUV444 = {};
  ExternalImage m_exImgSkinMask = {};

  // Owned mini slots; bReady means computed in this frame.
  ExternalImage m_miniInputY = {};
  ExternalImage m_miniInputUV = {};
  ExternalImage m_miniInputYUV444 = {};
  ExternalImage m_miniFaceMask = {};
  ExternalImage m_miniFaceSkinMask = {};
  ExternalImage m_miniBodyWithoutFaceMask = {};
  ExternalImage m_miniBackgroundMask = {};
  ExternalImage m_miniSkinMask = {};

  FramebufferInfo m_nv21Target = {};

  int32_t m_nInputType = 1;   // 0 RGBA, 1 YUV
  int32_t m_nOutputType = 1;  // 0 RGBA, 1 YUV
  int32_t m_nOrientation = 0;
  int32_t m_nFrameType = 1;  // 1: every frame is a capture of its own
  int32_t m_nComplexity = 0;
  VelmarFilterPara m_filterPara = {0.25f, 0.0f, 0.0f, 0, 0, 0, 0, 0};
  int32_t m_nInputIONMode = 0;
  int32_t m_nOutputIONMode = 0;

  FaceStabilizeState m_faceState[kVelmarMaxFaces] = {};
  uint8_t m_bFaceUpdated[kVelmarMaxFaces] = {};
  uint8_t m_bFaceUpdatedLast[kVelmarMaxFaces] = {};
  uint8_t m_bFaceInited[kVelmarMaxFaces] = {};

  FrameTimer m_frameTimer;
  double m_dFrameDuration = 0.0;  // ms
  int32_t m_nFrameCount = 0;

  Framebuffer m_fbWhite, m_fbBlack, m_fbGrey;  // 1 x 1 textures, no fbo

  int32_t m_nLightDirection = 0;
  float m_fChangeAlpha = 0.0f;
  int32_t m_bLightChanging = 0;
  int32_t m_nLightHoldCount = 0;
  float m_fLightShown = 0.0f;
  float m_fLightTarget = 0.0f;

  ExternalImage m_tempMaskA = {};
  ExternalImage m_tempMaskB = {};

  int32_t m_nSavedFramebuffer = 0;
  int32_t m_savedViewport[4] = {};

  uint8_t m_bPreprocess = 0;
  char* m_strText = nullptr;  // key 272; owned

 private:
  void stabilizeOutlines();
  void stabilizeRects();
  void updatePresence(NativeFace* used);
  bool ensureSlot(ExternalImage* slot, int32_t w, int32_t h, int32_t stride);
  // src into the w x h slot: copied when it has that width, else resized with mode.
  bool copyOrResize(const ExternalImage& src, ExternalImage* slot, int32_t w, int32_t h,
                    int32_t mode);
  // The face-mask slot at width w, cleared; *hasInputY false (message logged) gives w x w.
  ExternalImage* clearedMaskSlot(ExternalImage* slot, int32_t w, const char* message,
                                 bool* hasInputY);
};

}  // namespace velmar

#endif
