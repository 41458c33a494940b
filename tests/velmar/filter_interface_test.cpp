// filter_interface_test.cpp: VelmarFilterInterface: the parameter table, external data and
// textures, face checks, chain building by type, the frame sequence and the copy chain.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/filters/velmar_nv21_output_filter.h"
#include "velmar/resources/shaders.h"
#include "velmar/velmar_filter_interface.h"

namespace {

using namespace velmar;
using veltest::RGBATarget;

std::vector<std::string> Lines(const kaztest::LogCapture& log) {
  return log.texts("KAZ_VELMARFILTER");
}

TEST(VelmarFilterInterfaceParams, TableOfKeysAndValues) {
  VelmarFilterInterface fi;
  GlobalConfig& cfg = fi.getGLContext()->getGlobalConfig();
  struct Case {
    int32_t key, value, status;
    const char* message;  // the rejected value's line, or null
  } cases[] = {
      {257, 0, 0, nullptr},
      {257, 2, 2, "Fail to VelmarFilterInterface::setParameter : wrong value=2 of "
                  "key:VELMAR_PARAM_KEY_INPUT_TYPE \n"},
      {258, 1, 0, nullptr},
      {258, -1, 2, "Fail to VelmarFilterInterface::setParameter : wrong value=-1 of "
                   "key:VELMAR_PARAM_KEY_OUTPUT_TYPE \n"},
      {259, 270, 0, nullptr},
      {259, 45, 2, "Fail to VelmarFilterInterface::setParameter : wrong value=45 of "
                   "key:VELMAR_PARAM_KEY_ORIENTATION \n"},
      {260, 0, 0, nullptr},
      {260, 7, 2, "Fail to VelmarFilterInterface::setParameter : wrong value=7 of "
                  "key:VELMAR_PARAM_KEY_FRAME_TYPE \n"},
      {262, 2, 0, nullptr},
      {263, 12345, 0, nullptr},
      {264, 2, 0, nullptr},
      {264, -1, 2, "Fail to VelmarFilterInterface::setParameter : wrong value=-1 of "
                   "key:VELMAR_PARAM_KEY_COMPLEXITY \n"},
      {256, 0, 2, "Fail to VelmarFilterInterface::setParameter : wrong key = 256 \n"},
      {266, 0, 2, "Fail to VelmarFilterInterface::setParameter : wrong key = 266 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " value " << c.value);
    kaztest::LogCapture log;
    EXPECT_EQ(fi.setParameter(c.key, &c.value), c.status);
    if (c.message != nullptr) {
      EXPECT_EQ(Lines(log), std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(Lines(log).empty());
    }
  }
  // Rejected values left the accepted ones in place.
  EXPECT_EQ(cfg.m_nInputType, 0);
  EXPECT_EQ(cfg.m_nOutputType, 1);
  EXPECT_EQ(cfg.m_nOrientation, 270);
  EXPECT_EQ(cfg.m_nFrameType, 0);
  EXPECT_EQ(cfg.m_nInputIONMode, 2);
  EXPECT_EQ(cfg.m_nOutputIONMode, 12345);
  EXPECT_EQ(cfg.m_nComplexity, 2);

  int32_t out = -5;
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_COMPLEXITY, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &out), 0);
  EXPECT_EQ(out, 12345);
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_FRAME_TYPE, &out), 0);
  EXPECT_EQ(out, 0);
  kaztest::LogCapture log;
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_ORIENTATION, &out), 2);
  EXPECT_EQ(Lines(log), std::vector<std::string>{
                            "Fail to VelmarFilterInterface::getParameter : wrong key = 259 \n"});

  VelmarFilterPara para = {0.5f, 1.0f, 2.0f, 3, 4, 5, 6, 1};
  EXPECT_EQ(fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para), 0);
  VelmarFilterPara back = {};
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_FILTER_PARA, &back), 0);
  EXPECT_EQ(back.fPortraitLight_scale, 0.5f);
  EXPECT_EQ(back.nLightDirection, 1);
  const uint8_t yes = 1;
  EXPECT_EQ(fi.setParameter(VELMAR_PARAM_KEY_PREPROCESS, &yes), 0);
  uint8_t flag = 0;
  EXPECT_EQ(fi.getParameter(VELMAR_PARAM_KEY_PREPROCESS, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(fi.setParameter(VELMAR_PARAM_KEY_TEXT, "note"), 0);
  EXPECT_STREQ(cfg.m_strText, "note");
}

TEST(VelmarFilterInterfaceParams, DefaultsOfANewInterface) {
  VelmarFilterInterface fi;
  const GlobalConfig& cfg = fi.getGLContext()->getGlobalConfig();
  EXPECT_EQ(cfg.m_nInputType, 1);
  EXPECT_EQ(cfg.m_nOutputType, 1);
  EXPECT_EQ(cfg.m_nOrientation, 0);
  EXPECT_EQ(cfg.m_nFrameType, 1);
  EXPECT_EQ(cfg.m_nComplexity, 0);
  EXPECT_EQ(cfg.m_filterPara.fPortraitLight_scale, 0.25f);
  EXPECT_EQ(cfg.m_nInputIONMode, 0);
  EXPECT_EQ(cfg.m_nOutputIONMode, 0);
}

TEST(VelmarFilterInterfaceParams, LogLevelRange) {
  EXPECT_EQ(VelmarFilterInterface::setLogLevel(4), 0);
  EXPECT_EQ(VelmarGetLogLevel(), 4);
  EXPECT_EQ(VelmarFilterInterface::setLogLevel(5), 1);
  EXPECT_EQ(VelmarFilterInterface::setLogLevel(static_cast<uint32_t>(-1)), 1);
  EXPECT_EQ(VelmarGetLogLevel(), 4);
  EXPECT_EQ(VelmarFilterInterface::setLogLevel(1), 0);
}

TEST(VelmarFilterInterfaceData, ExternalDataAndTexturesByType) {
  VelmarFilterInterface fi;
  GlobalConfig& cfg = fi.getGLContext()->getGlobalConfig();
  uint8_t bytes[64] = {};
  EXPECT_EQ(fi.setExternalData(bytes, 8, 4, 16, VELMAR_EXTERNAL_INPUT_UV), 0);
  EXPECT_EQ(cfg.m_exImgInputUV.pData, bytes);
  EXPECT_EQ(cfg.m_exImgInputUV.nStride, 16);
  EXPECT_EQ(cfg.m_exImgInputUV.bReady, 1);
  EXPECT_EQ(cfg.m_exImgInputUV.bOwns, 0);
  EXPECT_EQ(fi.setExternalData(bytes + 8, 4, 2, 4, VELMAR_EXTERNAL_INPUT_YUV444), 0);
  EXPECT_EQ(cfg.m_exImgInputYUV444.pData, bytes + 8);
  EXPECT_EQ(cfg.m_exImgInputY.pData, bytes + 8);  // also the input Y
  kaztest::LogCapture log;
  EXPECT_EQ(fi.setExternalData(bytes, 8, 4, 16, 5), 2);
  EXPECT_EQ(fi.setExternalTexture(TextureInfo{2, 2, 77}, VELMAR_EXTERNAL_INPUT_Y), 0);
  EXPECT_EQ(fi.setExternalTexture(TextureInfo{2, 2, 78}, VELMAR_EXTERNAL_SKIN_MASK), 0);
  EXPECT_EQ(cfg.m_texSkinMask.textureID, 78u);
  EXPECT_EQ(fi.setExternalTexture(TextureInfo{2, 2, 79}, VELMAR_EXTERNAL_INPUT_YUV444), 2);
  EXPECT_EQ(
      Lines(log),
      (std::vector<std::string>{
          "Fail to VelmarFilterInterface::setExternalData, wrong ExternalDataType = 5 \n",
          "Fail to VelmarFilterInterface::setExternalTexture, wrong ExternalDataType = 4 \n"}));
}

// A 103-point outline of a face around (cx, cy) in a 1000 x 1000 image.
struct Outline {
  std::vector<int32_t> points;
  float pose[3] = {12.7f, 0.0f, 0.0f};
  int32_t attributes[10] = {};
  VelmarFaceOutline record(int32_t n, int32_t status = 0) {
    return VelmarFaceOutline{n > 0 ? points.data() : nullptr, n, attributes, 10, pose, 3, status};
  }
  explicit Outline(int32_t cx, int32_t cy) : points(103 * 2) {
    for (int32_t i = 0; i < 103; ++i) {
      points[2 * i] = cx - 50 + (i * 7) % 100;
      points[2 * i + 1] = cy - 60 + (i * 13) % 120;
    }
  }
};

TEST(VelmarFilterInterfaceFaces, OutlineCountsAndPointChecks) {
  VelmarFilterInterface fi;
  GlobalConfig& cfg = fi.getGLContext()->getGlobalConfig();
  Outline a(300, 300), b(600, 500);
  {
    // No faces: accepted, the faces emptied.
    EXPECT_EQ(fi.setFaceOutlines(nullptr, 0, 1000, 1000), 0);
    EXPECT_EQ(cfg.m_faceOutlineInput.faceNum, 0);
    EXPECT_EQ(cfg.m_bHasFaceOutline, 1);
  }
  std::vector<VelmarFaceOutline> six(6, a.record(103));
  {
    kaztest::LogCapture log;
    EXPECT_EQ(fi.setFaceOutlines(six.data(), 6, 1000, 1000), 2);
    EXPECT_EQ(Lines(log),
              std::vector<std::string>{"Fail to VelmarFilterInterface::setFaceOutlines, "
                                       "wrong nFaceNum=6, while max = 5 \n"});
  }
  {
    kaztest::LogCapture log;
    VelmarFaceOutline first = a.record(102);
    EXPECT_EQ(fi.setFaceOutlines(&first, 1, 1000, 1000), 2);
    EXPECT_EQ(Lines(log),
              std::vector<std::string>{"Fail to VelmarFilterInterface::setFaceOutlines, "
                                       "wrong iOutlinesNum=102, while min = 103 \n"});
    EXPECT_EQ(fi.setFaceOutlines(&first, 1, 0, 1000), 2);
  }
  {
    // Faces without 103 points (a face the outline engine did not find) or with a failed status
    // are left out wherever they stand, the first place included, rather than read past their
    // points; the faces found beside them are kept in order.
    const struct {
      std::vector<VelmarFaceOutline> list;
      std::vector<const Outline*> kept;
    } cases[] = {
        {{a.record(103), a.record(0, 2), b.record(103), a.record(103, 5)}, {&a, &b}},
        {{a.record(0, 2), b.record(103)}, {&b}},
        {{a.record(103, 4), b.record(103), a.record(103)}, {&b, &a}},
        {{a.record(102), a.record(0, 3), b.record(103)}, {&b}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "faces " << c.list.size() << ", first status "
                                      << c.list[0].status);
      EXPECT_EQ(fi.setFaceOutlines(c.list.data(), static_cast<uint32_t>(c.list.size()), 1000,
                                   1000),
                0);
      const NativeFace& in = cfg.m_faceOutlineInput;
      ASSERT_EQ(in.faceNum, static_cast<int32_t>(c.kept.size()));
      for (size_t j = 0; j < c.kept.size(); ++j) {
        EXPECT_EQ(in.faces[j].nOutlineNum, 103);
        EXPECT_FLOAT_EQ(in.faces[j].pOutline[0], c.kept[j]->points[0] / 1000.0f);
        EXPECT_FLOAT_EQ(in.faces[j].pOutline[205], c.kept[j]->points[205] / 1000.0f);
        EXPECT_EQ(in.faces[j].roll, 12);
      }
    }
  }
  {
    // A list without a usable face is refused and leaves the faces set before.
    kaztest::LogCapture log;
    VelmarFaceOutline none[2] = {a.record(0, 2), b.record(103, 1)};
    EXPECT_EQ(fi.setFaceOutlines(none, 2, 1000, 1000), 2);
    EXPECT_EQ(Lines(log),
              std::vector<std::string>{"Fail to VelmarFilterInterface::setFaceOutlines, "
                                       "wrong iOutlinesNum=0, while min = 103 \n"});
    ASSERT_EQ(cfg.m_faceOutlineInput.faceNum, 1);
    EXPECT_FLOAT_EQ(cfg.m_faceOutlineInput.faces[0].pOutline[0], b.points[0] / 1000.0f);
  }
  {
    // Points beyond the 103 outline points are not taken.
    std::vector<int32_t> more(110 * 2, 400);
    VelmarFaceOutline big = {more.data(), 110, nullptr, 0, nullptr, 0, 0};
    EXPECT_EQ(fi.setFaceOutlines(&big, 1, 1000, 1000), 0);
    EXPECT_EQ(cfg.m_faceOutlineInput.faceNum, 1);
    EXPECT_EQ(cfg.m_faceOutlineInput.faces[0].nOutlineNum, 103);
  }
}

class VelmarFilterInterfaceGL : public veltest::GLTest {};

TEST_F(VelmarFilterInterfaceGL, InitBuildsByTypeAndRejectsUnknownTypes) {
  {
    VelmarFilterInterface fi;
    kaztest::LogCapture log;
    EXPECT_EQ(fi.init(5), 2);
    EXPECT_EQ(fi.getTopFilter(), nullptr);
    const auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Fail to VelmarFilterInterface::init, wrong VelmarFilterType = 5 \n");
    EXPECT_EQ(fi.run(TextureInfo{4, 4, 1}, FramebufferInfo{0, 4, 4, 0}, FramebufferInfo{}), 1);
    EXPECT_EQ(fi.release(), 0);
    EXPECT_EQ(fi.release(), 2);
  }
  for (int32_t type : {99, 100, 101}) {
    VelmarFilterInterface fi;
    EXPECT_EQ(fi.init(type), 0) << type;
    EXPECT_NE(fi.getTopFilter(), nullptr);
    EXPECT_EQ(fi.release(), 0);
  }
  {
    // An unknown feature view fails the initialisation of type 100.
    VelmarFilterInterface fi;
    VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 7, 0, 0};
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    kaztest::LogCapture log;
    EXPECT_EQ(fi.init(100), 1);
    const auto lines = Lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Fail to VelmarFeaturesFilterManager::init(), wrong m_kType = 7 \n"),
              lines.end());
  }
}

TEST_F(VelmarFilterInterfaceGL, ConvertersFollowTheIONModesAndWhatTheTopFilterReadsItself) {
  struct Case {
    int32_t type, inputION, outputION, infoType;
    const char* line;  // expected among the lines, or null
  } cases[] = {
      {100, 1, 0, 0, nullptr},  // features read no external input: the YUV converter is added
      {100, 2, 0, 0, nullptr},  // and the OES converter
      {100, 0, 2, 0, "output OES not support!"},
      {100, 0, 1, 1,
       "VelmarFilterInterface::init, nInfoType = 1, display face rects and outlines\n"},
      {101, 1, 1, 0, nullptr},  // the copy reads external input itself: no input converter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " ION " << c.inputION << "/"
                                    << c.outputION);
    VelmarFilterInterface fi;
    fi.setParameter(VELMAR_PARAM_KEY_INPUT_ION, &c.inputION);
    fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &c.outputION);
    VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, c.infoType, 0};
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    VelmarSetLogLevel(3);
    kaztest::LogCapture log;
    EXPECT_EQ(fi.init(c.type), 0);
    VelmarSetLogLevel(1);
    const auto lines = Lines(log);
    if (c.line != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Fail to inputFilter ION init\n"), lines.end());
    // One frame through the chain, converters included.
    RGBATarget in(8, 8), out(8, 8);
    EXPECT_EQ(fi.run(in.tex(), out.info(), FramebufferInfo{}), 0);
    EXPECT_EQ(fi.release(), 0);
  }
}

// The input converter is initialised even when the top filter failed before it: the chain is
// whole for release, and the failure still decides the result.
TEST_F(VelmarFilterInterfaceGL, InputConverterIsInitialisedAfterAFailingTopFilter) {
  const struct {
    int32_t inputION;
    const char* fragment;
    const char* line;
  } cases[] = {{1, kStrInputIONFragmentShader, "Fail to inputFilter ION init\n"},
               {2, kStrInputOESFragmentShader, "Fail to inputFilter OES init\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "input ION " << c.inputION);
    VelmarFilterInterface fi;
    fi.setParameter(VELMAR_PARAM_KEY_INPUT_ION, &c.inputION);
    VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 7, 0, 0};  // an unknown feature view
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    kaztest::LogCapture log;
    EXPECT_EQ(fi.init(VELMAR_FILTER_FEATURES), 1);
    const auto lines = Lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    // The converter's program was built.
    const auto& programs = fi.getGLContext()->m_mapProgram;
    EXPECT_TRUE(std::any_of(programs.begin(), programs.end(), [&](const auto& e) {
      return e.first.find(c.fragment) != std::string::npos;
    }));
    EXPECT_EQ(fi.release(), 0);
  }
}

// A converter's framebuffer of a size the GL cannot render fails the frame instead of running
// the top filter around the conversion; the next frame of a good size runs.
TEST_F(VelmarFilterInterfaceGL, AConverterWithoutAFramebufferFailsTheFrame) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  const int32_t big = maxSize + 1;
  RGBATarget in(8, 8), out(8, 8);
  const struct {
    int32_t type, inputION, outputION;
    TextureInfo input;
    FramebufferInfo output;
    const char* line;
  } cases[] = {
      {VELMAR_FILTER_FEATURES, 1, 0, TextureInfo{big, 1, in.texture}, out.info(),
       "input converter"},
      {VELMAR_FILTER_COPY, 0, 1, in.tex(), FramebufferInfo{out.fbo, big, 1, out.texture},
       "output converter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    VelmarFilterInterface fi;
    fi.setParameter(VELMAR_PARAM_KEY_INPUT_ION, &c.inputION);
    fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &c.outputION);
    VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, 0, 0};
    fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    ASSERT_EQ(fi.init(c.type), 0);
    {
      kaztest::LogCapture log;
      EXPECT_EQ(fi.run(c.input, c.output, FramebufferInfo{}), 1);
      const std::string want = "Fail to VelmarFilterInterface::run, no framebuffer of " +
                               std::to_string(big) + " x 1 for the " + c.line + " \n";
      const auto lines = Lines(log);
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end());
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(fi.run(in.tex(), out.info(), FramebufferInfo{}), 0);
    // Nothing stays locked: every framebuffer of the cache is free between frames.
    for (const auto& e : fi.getGLContext()->m_mapFramebuffer) {
      for (const Framebuffer* fb : e.second) EXPECT_EQ(fb->nRefCount, 0) << e.first;
    }
    EXPECT_EQ(fi.release(), 0);
  }
}

// Both converters in the chain: the input converter's framebuffer is already locked when the
// output converter's cannot be had, and the failed frame must give it back as well. A
// framebuffer left locked is reported when the chain is released; the next frame runs the
// whole chain (RGBA in, the feature copy, the output converter's RGB to (Y, V, U)).
TEST_F(VelmarFilterInterfaceGL, AFailedOutputConverterUnlocksTheInputConvertersFramebuffer) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  const int32_t big = maxSize + 1;
  const int32_t w = 10, h = 6;
  VelmarFilterInterface fi;
  const int32_t zero = 0, one = 1;
  fi.setParameter(VELMAR_PARAM_KEY_INPUT_TYPE, &zero);
  fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_TYPE, &zero);
  fi.setParameter(VELMAR_PARAM_KEY_INPUT_ION, &one);
  fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &one);
  VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, 0, 0};
  fi.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
  ASSERT_EQ(fi.init(VELMAR_FILTER_FEATURES), 0);
  std::vector<uint8_t> img = kaztest::RandomBytes(size_t(w) * h * 4, kaztest::Seed());
  for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
  const GLuint tex = veltest::Upload(img, w, h, GL_RGBA);
  RGBATarget out(w, h);
  {
    kaztest::LogCapture log;
    EXPECT_EQ(fi.run(TextureInfo{w, h, tex}, FramebufferInfo{out.fbo, big, 1, out.texture},
                     FramebufferInfo{}),
              1);
    const std::string want = "Fail to VelmarFilterInterface::run, no framebuffer of " +
                             std::to_string(big) + " x 1 for the output converter \n";
    const auto lines = Lines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end());
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  ASSERT_EQ(fi.run(TextureInfo{w, h, tex}, out.info(), FramebufferInfo{}), 0);
  const std::vector<uint8_t> got = out.read();
  const int32_t tol = veltest::MediumpTolerance(4);
  for (int32_t i = 0; i < w * h; ++i) {
    SCOPED_TRACE(testing::Message() << "pixel " << i << ", seed " << kaztest::Seed());
    const double r = img[4 * i] / 255.0, g = img[4 * i + 1] / 255.0, b = img[4 * i + 2] / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double u = -0.16875 * r - 0.33126 * g + 0.5 * b + 0.50196;
    const double v = 0.5 * r - 0.41869 * g - 0.08131 * b + 0.50196;
    EXPECT_NEAR(got[4 * i], veltest::ToByte(y), tol);
    EXPECT_NEAR(got[4 * i + 1], veltest::ToByte(v), tol);
    EXPECT_NEAR(got[4 * i + 2], veltest::ToByte(u), tol);
    EXPECT_EQ(got[4 * i + 3], 255);
  }
  glDeleteTextures(1, &tex);
  kaztest::LogCapture log;
  EXPECT_EQ(fi.release(), 0);
  EXPECT_EQ(Lines(log), std::vector<std::string>{});
}

TEST_F(VelmarFilterInterfaceGL, InitWithoutACurrentContextFails) {
  EGLDisplay d = eglGetCurrentDisplay();
  EGLSurface s = eglGetCurrentSurface(EGL_DRAW);
  EGLContext c = eglGetCurrentContext();
  ASSERT_TRUE(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  int32_t r;
  std::vector<std::string> lines;
  {
    VelmarFilterInterface fi;
    kaztest::LogCapture log;
    r = fi.init(101);
    lines = Lines(log);
  }
  ASSERT_TRUE(eglMakeCurrent(d, s, s, c));
  EXPECT_EQ(r, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Fail to VelmarFilterInterface::init, texWhite == 0, please init in "
                          "opengl context! ");
}

// The copy chain with RGBA in and out: the output is the input, the NV21 target its packing.
TEST_F(VelmarFilterInterfaceGL, CopyChainReturnsTheInputAndAllocatesNothingAfterTheFirstFrame) {
  const int32_t w = 42, h = 10;
  VelmarFilterInterface fi;
  const int32_t zero = 0;
  fi.setParameter(VELMAR_PARAM_KEY_INPUT_TYPE, &zero);
  fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_TYPE, &zero);
  ASSERT_EQ(fi.init(101), 0);
  std::vector<uint8_t> img = kaztest::RandomBytes(size_t(w) * h * 4, kaztest::Seed());
  for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
  const GLuint tex = veltest::Upload(img, w, h, GL_RGBA);
  RGBATarget out(w, h), packed(VelmarNV21OutputFilter::targetWidth(w), h);
  GLContext* ctx = fi.getGLContext();
  size_t programs = 0, meshes = 0, framebuffers = 0;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(fi.run(TextureInfo{w, h, tex}, out.info(), packed.info()), 0);
    EXPECT_EQ(out.read(), img);
    if (frame == 0) {
      programs = ctx->m_mapProgram.size();
      meshes = ctx->m_mapMesh.size();
      for (const auto& e : ctx->m_mapFramebuffer) framebuffers += e.second.size();
    }
  }
  size_t framebuffersNow = 0;
  for (const auto& e : ctx->m_mapFramebuffer) framebuffersNow += e.second.size();
  EXPECT_EQ(ctx->m_mapProgram.size(), programs);
  EXPECT_EQ(ctx->m_mapMesh.size(), meshes);
  EXPECT_EQ(framebuffersNow, framebuffers);
  EXPECT_EQ(ctx->getGlobalConfig().m_nFrameCount, 3);
  // RGB output packed as NV21: the luma of the first pixel.
  const std::vector<uint8_t> p = packed.read();
  const double y0 = 0.299 * img[0] + 0.587 * img[1] + 0.114 * img[2];
  EXPECT_NEAR(p[0], y0, 1.0);
  glDeleteTextures(1, &tex);
  EXPECT_EQ(fi.release(), 0);
}

TEST_F(VelmarFilterInterfaceGL, RunChecksSizesOnTheFirstFrameOnlyAndSkipsAnEmptyNV21Target) {
  VelmarFilterInterface fi;
  ASSERT_EQ(fi.init(101), 0);
  RGBATarget out(8, 8), packed(4, 8);
  glBindFramebuffer(GL_FRAMEBUFFER, packed.fbo);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<uint8_t> before = packed.read();
  {
    kaztest::LogCapture log;
    EXPECT_EQ(fi.run(TextureInfo{0, 8, out.texture}, out.info(), FramebufferInfo{}), 2);
    EXPECT_EQ(Lines(log), std::vector<std::string>{
                              "Fail to VelmarFilterInterface::run, inputTexture.nWidth = 0, "
                              "inputTexture.nHeight = 8, outputFramebuffer.nWidth = 8, "
                              "outputFramebuffer.nHeight = 8 \n"});
  }
  RGBATarget in(8, 8);
  // A zero NV21 target: no packing pass, the packing texture untouched.
  EXPECT_EQ(fi.run(in.tex(), out.info(), FramebufferInfo{0, 4, 8, packed.texture}), 0);
  EXPECT_EQ(packed.read(), before);
  // Past the first frame the sizes are not checked again.
  EXPECT_EQ(fi.run(TextureInfo{0, 8, in.texture}, out.info(), FramebufferInfo{}), 0);
  EXPECT_EQ(fi.release(), 0);
}

}  // namespace
