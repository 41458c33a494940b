// velmar_filter_interface.cpp: parameters, external data, faces, chain building and the frame.
#include "velmar/velmar_filter_interface.h"

#include <string.h>

#include <new>

#include "velmar/face_utils.h"
#include "velmar/filters/velmar_face_points_filter.h"
#include "velmar/filters/velmar_io_filters.h"
#include "velmar/filters/velmar_nv21_output_filter.h"
#include "velmar/filters/velmar_y_skin_mask_ion_filter.h"
#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/velmar_copy_filter_manager.h"
#include "velmar/velmar_features_filter_manager.h"
#include "velmar/velmar_portrait_light_filter_manager.h"

namespace velmar {

namespace {

// Turns caller settings, images and faces into one shared GlobalConfig, and runs a chain of GL
// filters that reads it. The setters write into the config, init builds converters, top filter,
// packer and overlay from what it holds at that moment, and run passes one texture through them
// between beginFrame and endFrame. The chain pointers and the three 1x1 textures belong to the
// interface object and are torn down by release, which init also calls first, so a second init
// replaces the chain. Settings that decide which filters exist must therefore be stored before
// init, while orientation, images and faces may change per frame.
const char* const kWrongValue =
    "Fail to VelmarFilterInterface::setParameter : wrong value=%d of key:%s \n";

// The top filter of a filter type, or null for a type that has none.
VelmarTopFilter* createTopFilter(int32_t type) {
  // A null result has two meanings, an unlisted type or no memory. init tells them apart by asking
  // isKnownType first, so a null seen there is answered with 1.
  switch (type) {
    case VELMAR_FILTER_Y_SKIN_MASK: return new (std::nothrow) VelmarYSkinMaskIONFilter();
    case VELMAR_FILTER_FEATURES: return new (std::nothrow) VelmarFeaturesFilterManager();
    case VELMAR_FILTER_COPY: return new (std::nothrow) VelmarCopyFilterManager();
    // Six types share one manager class, which learns from its constructor argument which effect
    // to build.
    case VELMAR_FILTER_PORTRAIT_LIGHT_0:
    case VELMAR_FILTER_PORTRAIT_LIGHT_1:
    case VELMAR_FILTER_PORTRAIT_LIGHT_2:
    case VELMAR_FILTER_RAINBOW:
    case VELMAR_FILTER_GRAY_BACKGROUND:
    case VELMAR_FILTER_FACE_LIGHT:
      return new (std::nothrow) VelmarPortraitLightFilterManager(type);
    default: return nullptr;
  }
}

// This list has to stay in step with createTopFilter. A type added just there is refused by init
// with 2, and a type added just here passes the check but gets a null filter and ends in 1.
bool isKnownType(int32_t type) {
  switch (type) {
    case VELMAR_FILTER_Y_SKIN_MASK:
    case VELMAR_FILTER_FEATURES:
    case VELMAR_FILTER_COPY:
    case VELMAR_FILTER_PORTRAIT_LIGHT_0:
    case VELMAR_FILTER_PORTRAIT_LIGHT_1:
    case VELMAR_FILTER_PORTRAIT_LIGHT_2:
    case VELMAR_FILTER_RAINBOW:
    case VELMAR_FILTER_GRAY_BACKGROUND:
    case VELMAR_FILTER_FACE_LIGHT:
      return true;
    default:
      return false;
  }
}

// Ends a frame that drew nothing: the fetched framebuffers are unlocked and 1 returned.
int32_t failFrame(GlobalConfig* cfg, Framebuffer* a, Framebuffer* b) {
  // Either pointer may be null, because a frame can fail before the first or the second
  // framebuffer was fetched.
  if (a != nullptr) a->unlock();
  if (b != nullptr) b->unlock();
  // Closes the beginFrame that run has already made, so an abandoned frame is still bracketed
  // correctly.
  cfg->endFrame();
  return 1;
}

// A luminance texel is sampled as (L, L, L, 1), so 255 reads as 1.0, 0 as 0.0 and 128 as 128/255,
// about 0.502.
GLuint create1x1(uint8_t value) {
  return VelmarGlutils::createTexture2D(&value, 1, 1, GL_LUMINANCE, 0);
}

// The pointer is taken by reference so that the member itself becomes null. run and a repeated
// release test these members for null to know whether a filter exists.
void releaseAndDelete(VelmarFilter*& f) {
  if (f == nullptr) return;
  f->release();
  delete f;
  f = nullptr;
}

// Resets the whole record, sizes included, because a textureID of 0 is how the rest of the class
// recognises a missing texture.
void deleteTexture(TextureInfo* t) {
  if (t->textureID != 0) glDeleteTextures(1, &t->textureID);
  *t = TextureInfo{};
}

// Wraps a plain texture in the Framebuffer form the config stores. Just the name and the size are
// filled in; the other fields keep their defaults, and the texture still belongs to the interface.
Framebuffer textureRecord(const TextureInfo& t) {
  Framebuffer fb;
  fb.textureID = t.textureID;
  fb.width = t.nWidth;
  fb.height = t.nHeight;
  return fb;
}

}  // namespace

int32_t VelmarFilterInterface::setLogLevel(uint32_t level) {
  if (level > 4) return 1;
  VelmarSetLogLevel(static_cast<int32_t>(level));
  return 0;
}

VelmarFilterInterface::VelmarFilterInterface() {
  // An allocation failure is not reported here, since a constructor has no result. The pointer
  // stays null and init later answers 1.
  m_glContext = new (std::nothrow) GLContext();
  m_nativeFace = new (std::nothrow) NativeFace();
}

VelmarFilterInterface::~VelmarFilterInterface() {
  // Must come before the context is deleted, because release still calls into m_glContext and
  // hands the filters back. The caller's EGL context has to be current here too if the chain is
  // still built.
  if (m_bInited) release();
  delete m_glContext;
  if (m_nativeFace != nullptr) {
    clearNativeFace(m_nativeFace);
    delete m_nativeFace;
  }
}

int32_t VelmarFilterInterface::setParameter(int32_t key, const void* value) {
  if (m_glContext == nullptr) return 1;
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  // Tested before the key is looked at, so a null value gives 2 even for a valid key.
  if (value == nullptr) {
    VELMAR_LOGE("Fail to VelmarFilterInterface::setParameter : wrong key = %d \n", key);
    return 2;
  }
  // Holds the integer keys as unsigned, so one upper bound also rejects negatives: -1 becomes
  // 4294967295 and fails v <= 1.
  uint32_t v = 0;
  switch (key) {
    case VELMAR_PARAM_KEY_INPUT_TYPE:
    case VELMAR_PARAM_KEY_OUTPUT_TYPE:
    case VELMAR_PARAM_KEY_ORIENTATION:
    case VELMAR_PARAM_KEY_FRAME_TYPE:
    case VELMAR_PARAM_KEY_INPUT_ION:
    case VELMAR_PARAM_KEY_OUTPUT_ION:
    case VELMAR_PARAM_KEY_COMPLEXITY:
      // Four bytes are read for the integer keys alone. The preprocess key may point at a single
      // byte and the text key at a short string, where a four-byte read could run past the end.
      // memcpy also accepts an unaligned pointer.
      memcpy(&v, value, sizeof(v));
      break;
    default:
      break;
  }
  // A checked integer key: stored when ok, else the value message and 2.
  auto store = [v](bool ok, const char* name, int32_t* field) -> int32_t {
    // On a bad value the field is left as it was, so the earlier setting stays in force.
    if (!ok) {
      VELMAR_LOGE(kWrongValue, static_cast<int>(v), name);
      return 2;
    }
    *field = static_cast<int32_t>(v);
    return 0;
  };
  switch (key) {
    case VELMAR_PARAM_KEY_INPUT_TYPE:
      return store(v <= 1, "VELMAR_PARAM_KEY_INPUT_TYPE", &cfg.m_nInputType);
    case VELMAR_PARAM_KEY_OUTPUT_TYPE:
      return store(v <= 1, "VELMAR_PARAM_KEY_OUTPUT_TYPE", &cfg.m_nOutputType);
    case VELMAR_PARAM_KEY_ORIENTATION:
      // Quarter turns alone are accepted. 360 is refused rather than wrapped to 0, and -90 arrives
      // as 4294967206 and is refused as well.
      return store(v == 0 || v == 90 || v == 180 || v == 270, "VELMAR_PARAM_KEY_ORIENTATION",
                   &cfg.m_nOrientation);
    case VELMAR_PARAM_KEY_FRAME_TYPE:
      return store(v <= 1, "VELMAR_PARAM_KEY_FRAME_TYPE", &cfg.m_nFrameType);
    case VELMAR_PARAM_KEY_FILTER_PARA:
      // Copies the full struct with no range check, so the caller must supply a complete
      // VelmarFilterPara. Its nInfoType is looked at by init when it decides on the overlay.
      memcpy(&cfg.m_filterPara, value, sizeof(cfg.m_filterPara));
      return 0;
    case VELMAR_PARAM_KEY_INPUT_ION:
      // Any value is stored. init acts on 1 (ION) and 2 (OES); with another value it builds no
      // input converter.
      return store(true, "", &cfg.m_nInputIONMode);
    case VELMAR_PARAM_KEY_OUTPUT_ION:
      return store(true, "", &cfg.m_nOutputIONMode);
    case VELMAR_PARAM_KEY_COMPLEXITY:
      return store(v <= 2, "VELMAR_PARAM_KEY_COMPLEXITY", &cfg.m_nComplexity);
    case VELMAR_PARAM_KEY_PREPROCESS:
      // Any non-zero byte is stored as 1, so getParameter hands back 0 or 1 and not the original
      // byte.
      cfg.m_bPreprocess = *static_cast<const uint8_t*>(value) != 0 ? 1 : 0;
      return 0;
    case VELMAR_PARAM_KEY_TEXT:
      return cfg.setText(static_cast<const char*>(value)) ? 0 : 1;
    default:
      VELMAR_LOGE("Fail to VelmarFilterInterface::setParameter : wrong key = %d \n", key);
      return 2;
  }
}

int32_t VelmarFilterInterface::getParameter(int32_t key, void* value) {
  if (m_glContext == nullptr) return 1;
  const GlobalConfig& cfg = m_glContext->getGlobalConfig();
  // A null destination skips the switch and shares the log line and the result 2 of an unknown
  // key.
  if (value != nullptr) {
    switch (key) {
      case VELMAR_PARAM_KEY_FRAME_TYPE:
        memcpy(value, &cfg.m_nFrameType, sizeof(int32_t));
        return 0;
      case VELMAR_PARAM_KEY_FILTER_PARA:
        memcpy(value, &cfg.m_filterPara, sizeof(cfg.m_filterPara));
        return 0;
      case VELMAR_PARAM_KEY_OUTPUT_ION:
        memcpy(value, &cfg.m_nOutputIONMode, sizeof(int32_t));
        return 0;
      case VELMAR_PARAM_KEY_COMPLEXITY:
        memcpy(value, &cfg.m_nComplexity, sizeof(int32_t));
        return 0;
      case VELMAR_PARAM_KEY_PREPROCESS:
        *static_cast<uint8_t*>(value) = cfg.m_bPreprocess;
        return 0;
      default:
        break;
    }
  }
  VELMAR_LOGE("Fail to VelmarFilterInterface::getParameter : wrong key = %d \n", key);
  return 2;
}

int32_t VelmarFilterInterface::setExternalData(uint8_t* data, int32_t width, int32_t height,
                                               int32_t stride, int32_t type) {
  if (m_glContext == nullptr) return 1;
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  // The view is built before the type is checked, but nothing is stored for an unknown type. Since
  // it does not own the pixels, the caller must keep them alive and in place for as long as frames
  // may read them.
  const ExternalImage view = externalImageView(data, width, height, stride);
  switch (type) {
    case VELMAR_EXTERNAL_INPUT_Y: cfg.m_exImgInputY = view; return 0;
    case VELMAR_EXTERNAL_PORTRAIT_MASK: cfg.m_exImgPortraitMask = view; return 0;
    case VELMAR_EXTERNAL_SKIN_MASK: cfg.m_exImgSkinMask = view; return 0;
    case VELMAR_EXTERNAL_INPUT_UV: cfg.m_exImgInputUV = view; return 0;
    case VELMAR_EXTERNAL_INPUT_YUV444:
      cfg.m_exImgInputYUV444 = view;
      // The same view serves as luma, so a later INPUT_Y call replaces the luma view and leaves
      // the YUV444 one alone.
      cfg.m_exImgInputY = view;
      return 0;
    default:
      VELMAR_LOGE("Fail to VelmarFilterInterface::setExternalData, wrong ExternalDataType = %d \n",
                  type);
      return 2;
  }
}

int32_t VelmarFilterInterface::setExternalTexture(TextureInfo texture, int32_t type) {
  if (m_glContext == nullptr) return 1;
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  switch (type) {
    case VELMAR_EXTERNAL_INPUT_Y: return 0;
    case VELMAR_EXTERNAL_PORTRAIT_MASK: cfg.m_texPortraitMask = texture; return 0;
    case VELMAR_EXTERNAL_SKIN_MASK: cfg.m_texSkinMask = texture; return 0;
    case VELMAR_EXTERNAL_INPUT_UV: cfg.m_texInputUV = texture; return 0;
    default:
      VELMAR_LOGE("Fail to VelmarFilterInterface::setExternalTexture, wrong ExternalDataType = "
                  "%d \n",
                  type);
      return 2;
  }
}

int32_t VelmarFilterInterface::setFaceOutlines(const VelmarFaceOutline* outlines,
                                               uint32_t nFaceNum, int32_t width, int32_t height) {
  if (m_glContext == nullptr || m_nativeFace == nullptr) return 1;
  // The upper bound protects the fixed array kept below. Zero faces is valid and may come with
  // null outlines; it passes through to the config and so replaces the faces of an earlier call.
  if (nFaceNum > static_cast<uint32_t>(kVelmarMaxFaces) || width < 1 || height < 1 ||
      (nFaceNum > 0 && outlines == nullptr)) {
    VELMAR_LOGE("Fail to VelmarFilterInterface::setFaceOutlines, wrong nFaceNum=%d, while max = "
                "%d \n",
                static_cast<int>(nFaceNum), kVelmarMaxFaces);
    return 2;
  }
  // Every face the framework keeps is one the outline engine found, with exactly the 103
  // outline points: a face without them would be read past its points by the masks and meshes.
  // Such a face is left out wherever it stands in the list, so that a failed first face does not
  // cost the faces found after it; a list without any usable face is refused.
  VelmarFaceOutline kept[kVelmarMaxFaces];
  int32_t n = 0;
  for (uint32_t k = 0; k < nFaceNum; ++k) {
    const VelmarFaceOutline& o = outlines[k];
    // With three faces of which the first has a non-zero status, k = 0 is skipped, faces 1 and 2
    // land in kept[0] and kept[1], and n ends at 2. As n never exceeds k, the array cannot
    // overflow.
    if (o.pOutlines == nullptr || o.iOutlinesNum < kVelmarOutlinePoints || o.status != 0) continue;
    kept[n] = o;
    // A longer list is cut to the required count in the local record; the caller's record is not
    // changed.
    kept[n].iOutlinesNum = kVelmarOutlinePoints;
    ++n;
  }
  // Reading outlines[0] for the message is valid here, because a count of at least 1 with a null
  // list was refused above.
  if (nFaceNum >= 1 && n == 0) {
    VELMAR_LOGE("Fail to VelmarFilterInterface::setFaceOutlines, wrong iOutlinesNum=%d, while min "
                "= %d \n",
                outlines[0].iOutlinesNum, kVelmarOutlinePoints);
    return 2;
  }
  // m_nativeFace is a working record that setFaceRect fills as well. The config takes its copy
  // straight afterwards, so the two setters can share it.
  VelmarFaceUtils::convertOutlines(m_nativeFace, kept, n, width, height);
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  // Every face kept has its 103 points, so only memory can fail the copy; the frame must not
  // run on the faces of an earlier call.
  if (!cfg.setNativeFace(m_nativeFace)) throw std::bad_alloc();
  // Set for an empty list too: the flag records that outlines were supplied, not that a face is
  // present.
  cfg.m_bHasFaceOutline = 1;
  return 0;
}

int32_t VelmarFilterInterface::setFaceRect(const DetectedFace* faces, int32_t count,
                                           int32_t width, int32_t height) {
  // Without a context or face record the rectangles are dropped and the call still answers 0; init
  // is where that state is reported.
  if (m_glContext == nullptr || m_nativeFace == nullptr) return 0;
  VelmarFaceUtils::convertFaceRects(m_nativeFace, faces, count, width, height);
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  if (!cfg.setFaceRect(m_nativeFace)) throw std::bad_alloc();
  cfg.m_bHasFaceRect = 1;
  return 0;
}

int32_t VelmarFilterInterface::init(int32_t type) {
  // Without its face record the chain would run every frame without faces.
  if (m_glContext == nullptr || m_nativeFace == nullptr) return 1;
  VELMAR_CHECK_GL_ERROR("init", 325);
  // Drops a previous chain so its filters and textures are not leaked. On a first init it answers
  // 2, which is ignored.
  release();
  // Errors pending before this point are logged above; one that a check reads from here on is a
  // texture or program of the chain that the GL could not make.
  const GLErrorWatch errors;
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  if (m_texWhite.textureID == 0) {
    m_texWhite = TextureInfo{1, 1, create1x1(255)};
    m_texBlack = TextureInfo{1, 1, create1x1(0)};
    m_texGrey = TextureInfo{1, 1, create1x1(128)};
    if (m_texWhite.textureID == 0) {
      VELMAR_LOGE("Fail to VelmarFilterInterface::init, texWhite == %d, please init in opengl "
                  "context! ",
                  0);
      // m_bInited is still 0 at this point, so release would return early and leave these two
      // textures behind. They are deleted by hand for that reason.
      deleteTexture(&m_texBlack);
      deleteTexture(&m_texGrey);
      return 1;
    }
  }
  cfg.m_fbWhite = textureRecord(m_texWhite);
  cfg.m_fbBlack = textureRecord(m_texBlack);
  cfg.m_fbGrey = textureRecord(m_texGrey);
  // Set before any filter is created, so that after each failure below release still frees
  // whatever part of the chain was built.
  m_bInited = 1;
  VELMAR_LOGI("VelmarFilterInterface::init, VelmarFilterType = %d, complexity = %d, version = %s, "
              "build data = %s \n",
              type, cfg.m_nComplexity, kVelmarVersionText, kVelmarBuildDate);
  VELMAR_LOGI("VelmarFilterInterface::init, inputType = %d, outputType = %d, inputION = %d, "
              "outputION = %d, frameType = %d \n",
              cfg.m_nInputType, cfg.m_nOutputType, cfg.m_nInputIONMode, cfg.m_nOutputIONMode,
              cfg.m_nFrameType);

  VelmarNV21OutputFilter* packer = new (std::nothrow) VelmarNV21OutputFilter();
  // Stored in the member before the type check, so the early return for an unknown type does not
  // lose the packer.
  m_nv21Filter = packer;
  if (!isKnownType(type)) {
    VELMAR_LOGE("Fail to VelmarFilterInterface::init, wrong VelmarFilterType = %d \n", type);
    return 2;
  }
  m_topFilter = createTopFilter(type);
  if (m_topFilter == nullptr || packer == nullptr) return 1;
  bool ok = m_topFilter->initWithContext(m_glContext);
  // The init call stands left of ok so that it runs even when the top filter has failed; with the
  // operands swapped, && would skip it.
  ok = packer->initWithContext(m_glContext) && ok;

  // A top filter that reports its own ION input support receives the caller's texture directly and
  // needs no converter.
  if (m_topFilter->getInputIONSupport() == 0) {
    // Doubles as the sign that a converter was asked for: it stays null when the mode calls for
    // none, and the block below is then skipped.
    const char* failure = nullptr;
    if (cfg.m_nInputIONMode == 2) {
      m_inputFilter = new (std::nothrow) VelmarInputOESFilter();
      failure = "Fail to inputFilter OES init\n";
    } else if (cfg.m_nInputIONMode == 1) {
      m_inputFilter = new (std::nothrow) VelmarInputIONFilter();
      failure = "Fail to inputFilter ION init\n";
    }
    if (failure != nullptr) {
      // Initialised even after an earlier failure, so that the whole chain is built.
      const bool converted =
          m_inputFilter != nullptr && m_inputFilter->initWithContext(m_glContext);
      if (!converted || !ok) {
        VELMAR_LOGE("%s", failure);
        ok = false;
      }
    }
  }
  if (m_topFilter->getOutputIONSupport() == 0) {
    if (cfg.m_nOutputIONMode == 2) {
      VELMAR_LOGE("output OES not support!");
    } else if (cfg.m_nOutputIONMode == 1) {
      m_outputFilter = new (std::nothrow) VelmarOutputIONFilter();
      ok = m_outputFilter != nullptr && m_outputFilter->initWithContext(m_glContext) && ok;
    }
  }
  // Decided once here, so changing nInfoType after init neither adds nor removes the overlay until
  // the next init.
  if (cfg.m_filterPara.nInfoType == 1) {
    VELMAR_LOGI("VelmarFilterInterface::init, nInfoType = 1, display face rects and outlines\n");
    m_overlayFilter = new (std::nothrow) VelmarFacePointsFilter();
    ok = m_overlayFilter != nullptr && m_overlayFilter->initWithContext(m_glContext) && ok;
  }
  // A failed allocation does not fail init; the pointer stays null and runPre answers 2.
  if (cfg.m_bPreprocess) m_preprocess = new (std::nothrow) VelmarPreprocess();
  // Both conditions are needed: a filter may report success although a GL error was read while its
  // resources were being made.
  return ok && !errors.errorsRead() ? 0 : 1;
}

int32_t VelmarFilterInterface::runPre(VelmarPreprocessPara* para) {
  if (m_preprocess == nullptr) {
    VELMAR_LOGE("Fail to %s, line:%d, m_preprocess = NULL, please set preprocess parameter key "
                "ture : VelmarFilterInterface::setParameter(VELMAR_PARAM_KEY_PREPROCESS, true) \n",
                "runPre", 451);
    return 2;
  }
  return VelmarPreprocess::getLightDirByFaceRect(m_preprocess, para);
}

int32_t VelmarFilterInterface::run(TextureInfo input, FramebufferInfo output,
                                   FramebufferInfo nv21Target) {
  // The top filter is null before init, after release and after an init with an unknown type.
  if (m_topFilter == nullptr || m_glContext == nullptr) return 1;
  GlobalConfig& cfg = m_glContext->getGlobalConfig();
  if (cfg.m_nFrameCount == 0) {
    VELMAR_CHECK_GL_ERROR("run", 467);
    // This return comes before beginFrame, so there is no frame to close and failFrame is not
    // needed.
    if (input.nWidth < 1 || input.nHeight < 1 || output.nWidth < 1 || output.nHeight < 1) {
      VELMAR_LOGE("Fail to VelmarFilterInterface::run, inputTexture.nWidth = %d, "
                  "inputTexture.nHeight = %d, outputFramebuffer.nWidth = %d, "
                  "outputFramebuffer.nHeight = %d \n",
                  input.nWidth, input.nHeight, output.nWidth, output.nHeight);
      return 2;
    }
  }
  cfg.beginFrame();
  // Placed in the config before any filter runs, so the packing target is already known to filters
  // that consult the config.
  cfg.m_nv21Target = nv21Target;

  // A converter whose framebuffer cannot be had (no memory, or a size the GL cannot render)
  // fails the frame: without it the top filter would read the unconverted input or write past
  // the output conversion.
  FramebufferInfo topInput{0, input.nWidth, input.nHeight, input.textureID};
  Framebuffer* converted = nullptr;
  Framebuffer* beforeOutput = nullptr;
  if (m_inputFilter != nullptr) {
    // The converted copy has the size of the input, so the top filter sees the same dimensions
    // with or without a converter.
    converted = m_glContext->fetchRenderTarget(input.nWidth, input.nHeight, 0, false);
    if (converted == nullptr) {
      VELMAR_LOGE("Fail to VelmarFilterInterface::run, no framebuffer of %d x %d for the input "
                  "converter \n",
                  input.nWidth, input.nHeight);
      return failFrame(&cfg, converted, beforeOutput);
    }
    m_inputFilter->run(topInput, converted->info());
    topInput = FramebufferInfo{0, converted->width, converted->height, converted->textureID};
  }
  FramebufferInfo topOutput = output;
  if (m_outputFilter != nullptr) {
    beforeOutput = m_glContext->fetchRenderTarget(output.nWidth, output.nHeight, 0, false);
    if (beforeOutput == nullptr) {
      VELMAR_LOGE("Fail to VelmarFilterInterface::run, no framebuffer of %d x %d for the output "
                  "converter \n",
                  output.nWidth, output.nHeight);
      // The input conversion may already hold a framebuffer here; passing it along lets failFrame
      // unlock it.
      return failFrame(&cfg, converted, beforeOutput);
    }
    // From here the top filter draws into the intermediate target, and the output converter
    // carries the picture on to the caller's framebuffer.
    topOutput = beforeOutput->info();
  }
  bool ok = m_topFilter->run(topInput, topOutput);
  if (m_outputFilter != nullptr) m_outputFilter->run(topOutput, output);
  if (m_overlayFilter != nullptr) m_overlayFilter->run(topInput, topOutput);
  // The packer reads topOutput, which is the intermediate picture when an output converter exists
  // and the caller's framebuffer otherwise.
  if (nv21Target.fbo != 0 && m_nv21Filter != nullptr) {
    // Refreshed on every packed frame, because the output type may be changed between frames. The
    // cast holds since init stores nothing but a VelmarNV21OutputFilter in this member.
    static_cast<VelmarNV21OutputFilter*>(m_nv21Filter)->bInputRGBA = cfg.m_nOutputType == 0;
    ok = m_nv21Filter->run(topOutput, nv21Target) && ok;
  }
  // Unlocked only now: the overlay and the packer still read them.
  if (beforeOutput != nullptr) beforeOutput->unlock();
  if (converted != nullptr) converted->unlock();
  cfg.endFrame();
  return ok ? 0 : 1;
}

int32_t VelmarFilterInterface::release() {
  if (!m_bInited) return 2;
  if (m_glContext != nullptr) m_glContext->release();
  // A VelmarFilter*& cannot bind to a VelmarTopFilter* member, so a base-class copy is passed and
  // the member is cleared separately.
  VelmarFilter* top = m_topFilter;
  releaseAndDelete(top);
  m_topFilter = nullptr;
  releaseAndDelete(m_nv21Filter);
  releaseAndDelete(m_inputFilter);
  releaseAndDelete(m_outputFilter);
  releaseAndDelete(m_overlayFilter);
  deleteTexture(&m_texWhite);
  deleteTexture(&m_texBlack);
  deleteTexture(&m_texGrey);
  if (m_preprocess != nullptr) {
    VelmarPreprocess::release(m_preprocess);
    delete m_preprocess;
    m_preprocess = nullptr;
  }
  // The GLContext object and the face record outlive this call and serve the next init; the
  // destructor deletes them.
  m_bInited = 0;
  return 0;
}

}  // namespace velmar
