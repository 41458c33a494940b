// utility_filters_test.cpp: the converters (external OES and YUV input, YUV output), the
// Y-plus-skin-mask filter, the 3D LUT and colour-space filters, the face mesh and overlay and the
// feature views, on the GPU against CPU models of their formulas.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "tests/velmar/two_pass_model.h"
#include "velmar/filters/velmar_color_space_transfer_filter.h"
#include "velmar/filters/velmar_face_mesh_filter.h"
#include "velmar/filters/velmar_face_points_filter.h"
#include "velmar/filters/velmar_io_filters.h"
#include "velmar/filters/velmar_lut3d_filter.h"
#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/filters/velmar_y_skin_mask_ion_filter.h"
#include "velmar/log.h"
#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"
#include "velmar/velmar_features_filter_manager.h"

namespace {

using namespace velmar;
using veltest::RGBATarget;

double Y(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }
double U(const uint8_t* p) { return -0.16875 * p[0] - 0.33126 * p[1] + 0.5 * p[2] + 128.0; }
double V(const uint8_t* p) { return 0.5 * p[0] - 0.41869 * p[1] - 0.08131 * p[2] + 128.0; }

class UtilityFiltersTest : public veltest::GLTest {
 protected:
  void TearDown() override {
    ctx_.release();
    veltest::GLTest::TearDown();
  }
  std::vector<uint8_t> image(int32_t w, int32_t h) {
    std::vector<uint8_t> img = kaztest::RandomBytes(size_t(w) * h * 4, kaztest::Seed() + w);
    for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
    return img;
  }
  // Runs filter from an RGBA image into an output of its size.
  std::vector<uint8_t> run(VelmarFilter* f, const std::vector<uint8_t>& img, int32_t w, int32_t h) {
    const GLuint tex = veltest::Upload(img, w, h, GL_RGBA);
    RGBATarget out(w, h);
    EXPECT_TRUE(f->run(FramebufferInfo{0, w, h, tex}, out.info()));
    glDeleteTextures(1, &tex);
    return out.read();
  }
  GlobalConfig& cfg() { return ctx_.getGlobalConfig(); }
  GLContext ctx_;
};

TEST_F(UtilityFiltersTest, AFilterKeepsAProgramItAlreadyHas) {
  VelmarFilter f;
  GLProgram* own = ctx_.fetchGLProgram(kStrDefaultVertexShader, kStrYFragmentShader);
  ASSERT_NE(own, nullptr);
  f.m_program = own;
  VelmarSetLogLevel(4);
  kaztest::LogCapture log;
  EXPECT_TRUE(f.initWithContext(&ctx_, kStrDefaultVertexShader, kStrCopyFragmentShader));
  VelmarSetLogLevel(1);
  EXPECT_EQ(f.m_program, own);
  EXPECT_NE(f.m_defaultProgram, nullptr);
  EXPECT_EQ(f.m_bInited, 1);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"), std::vector<std::string>{"m_program has been inited!\n"});
  f.release();
  EXPECT_EQ(f.m_bInited, 0);
}

TEST_F(UtilityFiltersTest, OutputConverterWritesYVUForBothInputKinds) {
  const int32_t w = 16, h = 4;
  const std::vector<uint8_t> img = image(w, h);
  VelmarOutputIONFilter f;
  ASSERT_TRUE(f.initWithContext(&ctx_));
  cfg().m_nOutputType = 1;  // the input holds YUV: reordered to (Y, V, U)
  std::vector<uint8_t> out = run(&f, img, w, h);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i], img[i]);
    ASSERT_EQ(out[i + 1], img[i + 2]);
    ASSERT_EQ(out[i + 2], img[i + 1]);
  }
  cfg().m_nOutputType = 0;  // RGB converted
  out = run(&f, img, w, h);
  const int32_t tol = veltest::MediumpTolerance(3);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_NEAR(out[i], Y(&img[i]), tol);
    ASSERT_NEAR(out[i + 1], std::clamp(V(&img[i]), 0.0, 255.0), tol);
    ASSERT_NEAR(out[i + 2], std::clamp(U(&img[i]), 0.0, 255.0), tol);
  }
}

TEST_F(UtilityFiltersTest, InputConvertersReadExternalImages) {
  const int32_t w = 8, h = 4;
  std::vector<uint8_t> img = image(w, h);
  for (size_t i = 3; i < img.size(); i += 4) img[i] = 17;  // written back as 1
  // YUV input: without GL_EXT_YUV_target the external image is an ordinary texture.
  VelmarInputIONFilter ion;
  ASSERT_TRUE(ion.initWithContext(&ctx_));
  if (!ctx_.hasYUVTarget()) {
    const std::vector<uint8_t> out = run(&ion, img, w, h);
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], img[i]);
      ASSERT_EQ(out[i + 2], img[i + 2]);
      ASSERT_EQ(out[i + 3], 255);
    }
  }
  // OES input: an external texture over an EGLImage of an ordinary texture.
  auto createImage =
      reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
  auto destroyImage =
      reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
  typedef void (*TargetTexture)(GLenum target, void* image);
  auto targetTexture =
      reinterpret_cast<TargetTexture>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  ASSERT_NE(createImage, nullptr);
  ASSERT_NE(targetTexture, nullptr);
  const GLuint source = veltest::Upload(img, w, h, GL_RGBA);
  EGLImageKHR eglImage = createImage(eglGetCurrentDisplay(), eglGetCurrentContext(),
                                     EGL_GL_TEXTURE_2D_KHR,
                                     reinterpret_cast<EGLClientBuffer>(uintptr_t(source)), nullptr);
  ASSERT_NE(eglImage, EGL_NO_IMAGE_KHR);
  GLuint external = 0;
  glGenTextures(1, &external);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, external);
  targetTexture(GL_TEXTURE_EXTERNAL_OES, eglImage);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
  VelmarInputOESFilter oes;
  ASSERT_TRUE(oes.initWithContext(&ctx_));
  RGBATarget out(w, h);
  ASSERT_TRUE(oes.run(FramebufferInfo{0, w, h, external}, out.info()));
  const std::vector<uint8_t> px = out.read();
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i], img[i]);
    ASSERT_EQ(px[i + 1], img[i + 1]);
    ASSERT_EQ(px[i + 3], 255);
  }
  // The five-tap Gaussian reads the same external texture in its first pass.
  VelmarGaussOptiFilter blur;
  blur.m_nRadius = 2;
  blur.m_bInputOES = 1;
  ASSERT_TRUE(blur.initWithContext(&ctx_));
  RGBATarget blurred(w, h);
  ASSERT_TRUE(blur.run(FramebufferInfo{0, w, h, external}, blurred.info()));
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &external);
  destroyImage(eglGetCurrentDisplay(), eglImage);
  glDeleteTextures(1, &source);
}

// Trilinear sampling of a 33^3 LUT (33 x 1089 RGB image) at a texture coordinate, channel c.
double SampleLut(const uint8_t* lut, const double t[3], int c) {
  double idx[3];
  int32_t i0[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    idx[k] = std::clamp(t[k] * 33.0 - 0.5, 0.0, 32.0);
    i0[k] = std::min(static_cast<int32_t>(idx[k]), 31);
    f[k] = idx[k] - i0[k];
  }
  double v = 0.0;
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const double w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
        const int32_t x = i0[0] + dx, y = i0[1] + dy, z = i0[2] + dz;
        v += w * lut[(size_t(z * 33 + y) * 33 + x) * 3 + c];
      }
  return v;
}

TEST_F(UtilityFiltersTest, YSkinMaskRendersLumaBelowAndSkinAbove) {
  int32_t ow = 0, oh = 0;
  VelmarYSkinMaskIONFilter::expectedOutputSize(1080, 1440, &ow, &oh);
  EXPECT_EQ(ow, 320);
  EXPECT_EQ(oh, 848);  // 320 x 1440 / 1080 = 426, doubled 852, down to a multiple of 8
  const int32_t w = 160, h = 120;
  VelmarYSkinMaskIONFilter::expectedOutputSize(w, h, &ow, &oh);
  ASSERT_EQ(oh, 480);
  const std::vector<uint8_t> img = image(w, h);
  VelmarYSkinMaskIONFilter f;
  cfg().m_nInputType = 0;  // RGBA
  ASSERT_TRUE(f.initWithContext(&ctx_));
  const GLuint tex = veltest::Upload(img, w, h, GL_RGBA);
  RGBATarget out(ow, oh);
  {
    kaztest::LogCapture log;
    RGBATarget wrong(320, 100);
    EXPECT_TRUE(f.run(FramebufferInfo{0, w, h, tex}, wrong.info()));
    EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
              std::vector<std::string>{"Fail to VelmarYSkinMaskIONFilter::run, output fbo size "
                                       "{320, 100}, should be {320, 480}\n"});
  }
  ASSERT_TRUE(f.run(FramebufferInfo{0, w, h, tex}, out.info()));
  const std::vector<uint8_t> px = out.read();
  const uint8_t* lut = getSkinLut3DData();
  const int32_t tol = veltest::MediumpTolerance(3);
  // Each half shows the input at twice its size (320 x 240 for 160 x 120), so the model blends
  // the input bilinearly at the half's pixel centres.
  for (int32_t r = 1; r < 240; r += 37)
    for (int32_t x = 1; x < 320; x += 41) {
      // Half pixel (x, r) samples the input at ((x + 0.5) / 2 - 0.5, ...): a blend of two input
      // columns and rows with weights 0.25 / 0.75.
      double rgb[3] = {0, 0, 0};
      const double sx = (x + 0.5) / 2.0 - 0.5, sy = (r + 0.5) / 2.0 - 0.5;
      const int32_t x0 = static_cast<int32_t>(floor(sx)), y0 = static_cast<int32_t>(floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      for (int c = 0; c < 3; ++c)
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int32_t xx = std::clamp(x0 + dx, 0, w - 1), yy = std::clamp(y0 + dy, 0, h - 1);
            rgb[c] += (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * img[(size_t(yy) * w + xx) * 4 + c];
          }
      const uint8_t luma = px[(size_t(r) * ow + x) * 4];
      EXPECT_NEAR(luma, 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2], tol + 1.0);
      double t[3];
      for (int c = 0; c < 3; ++c) t[c] = rgb[c] / 255.0 * 0.96875 + 0.015625;
      const uint8_t skin = px[(size_t(r + 240) * ow + x) * 4];
      EXPECT_NEAR(skin, SampleLut(lut, t, 0), tol + 2.0) << x << "," << r;
      EXPECT_EQ(px[(size_t(r + 240) * ow + x) * 4 + 1], 0);
    }
  glDeleteTextures(1, &tex);
  f.release();
}

TEST_F(UtilityFiltersTest, Lut3DMapsThroughTheTableAndRejectsBadTables) {
  // An identity LUT: texel (x, y, z) = (x, y, z) x 255 / 32.
  std::vector<uint8_t> lut(33 * 1089 * 3);
  for (int z = 0; z < 33; ++z)
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 33; ++x) {
        uint8_t* p = &lut[(size_t(z * 33 + y) * 33 + x) * 3];
        p[0] = static_cast<uint8_t>(lround(x * 255.0 / 32));
        p[1] = static_cast<uint8_t>(lround(y * 255.0 / 32));
        p[2] = static_cast<uint8_t>(lround(z * 255.0 / 32));
      }
  const int32_t w = 20, h = 6;
  const std::vector<uint8_t> img = image(w, h);
  VelmarLut3DFilter f(lut.data(), 33, 1089, 3, 33);
  ASSERT_TRUE(f.initWithContext(&ctx_));
  EXPECT_EQ(f.m_texLut.nHeight, 1089);
  const std::vector<uint8_t> out = run(&f, img, w, h);
  const int32_t tol = veltest::MediumpTolerance(8);
  for (size_t i = 0; i < out.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      double t[3];
      for (int k = 0; k < 3; ++k) t[k] = img[i + k] / 255.0 * 0.96875 + 0.015625;
      ASSERT_NEAR(out[i + c], SampleLut(lut.data(), t, c), tol + 1.0) << i / 4 << " c" << c;
    }
  f.release();
  kaztest::LogCapture log;
  VelmarLut3DFilter tall(lut.data(), 33, 1000, 3, 33), two(lut.data(), 33, 1089, 2, 33);
  VelmarLut3DFilter fromFile("lut.png");
  EXPECT_FALSE(tall.initWithContext(&ctx_));
  EXPECT_FALSE(two.initWithContext(&ctx_));
  EXPECT_FALSE(fromFile.initWithContext(&ctx_));
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            (std::vector<std::string>{
                "Fail to VelmarLut3DFilter::initWithContext, image size={33,1000} is not support\n",
                "Fail to VelmarLut3DFilter::initWithContext : m_nLutChannel = 2 is not support \n",
                "Fail to VelmarLut3DFilter::initWithContext : m_texLut.textureID=0 \n"}));
}

TEST_F(UtilityFiltersTest, ColourSpaceConversions) {
  const int32_t w = 12, h = 4;
  // Moderate colours, so that the conversions back to RGB do not clamp.
  std::vector<uint8_t> img = image(w, h);
  for (size_t i = 0; i < img.size(); ++i)
    if (i % 4 != 3) img[i] = static_cast<uint8_t>(64 + img[i] / 2);
  const int32_t tol = veltest::MediumpTolerance(3);
  VelmarColorSpaceTransferFilter toYUV(0), toVU(2), toRGB(1);
  ASSERT_TRUE(toYUV.initWithContext(&ctx_));
  ASSERT_TRUE(toVU.initWithContext(&ctx_));
  ASSERT_TRUE(toRGB.initWithContext(&ctx_));
  const std::vector<uint8_t> yuv = run(&toYUV, img, w, h);
  const std::vector<uint8_t> vu = run(&toVU, img, w, h);
  const std::vector<uint8_t> back = run(&toRGB, yuv, w, h);
  for (size_t i = 0; i < img.size(); i += 4) {
    ASSERT_NEAR(yuv[i], Y(&img[i]), tol);
    ASSERT_NEAR(yuv[i + 1], U(&img[i]), tol);
    ASSERT_NEAR(yuv[i + 2], V(&img[i]), tol);
    ASSERT_NEAR(vu[i], V(&img[i]), tol);      // V in red
    ASSERT_NEAR(vu[i + 3], U(&img[i]), tol);  // U in alpha: an NV21 pair in .r, .a
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(back[i + c], img[i + c], 2 * tol + 1);
  }
  // Type 3: a Y plane and an NV21 chroma plane (LUMINANCE_ALPHA: V, U) to RGB.
  std::vector<uint8_t> ys(size_t(w) * h), vus(size_t(w / 2) * (h / 2) * 2);
  for (int32_t i = 0; i < w * h; ++i) ys[i] = yuv[size_t(i) * 4];
  for (size_t i = 0; i < vus.size(); i += 2) vus[i] = 150, vus[i + 1] = 110;
  const GLuint yTex = veltest::Upload(ys, w, h, GL_LUMINANCE);
  const GLuint vuTex = veltest::Upload(vus, w / 2, h / 2, GL_LUMINANCE_ALPHA);
  VelmarColorSpaceTransferFilter fromPlanes(3);
  ASSERT_TRUE(fromPlanes.initWithContext(&ctx_));
  fromPlanes.m_texInput02 = TextureInfo{w / 2, h / 2, vuTex};
  RGBATarget out(w, h);
  ASSERT_TRUE(fromPlanes.run(FramebufferInfo{0, w, h, yTex}, out.info()));
  const std::vector<uint8_t> rgb = out.read();
  const double yv = ys[0], uu = 110 - 128.0, vv = 150 - 128.0;
  EXPECT_NEAR(rgb[0], std::clamp(yv + 1.402 * vv, 0.0, 255.0), tol + 1);
  EXPECT_NEAR(rgb[1], std::clamp(yv - 0.34413 * uu - 0.71414 * vv, 0.0, 255.0), tol + 1);
  EXPECT_NEAR(rgb[2], std::clamp(yv + 1.772 * uu, 0.0, 255.0), tol + 1);
  glDeleteTextures(1, &yTex);
  glDeleteTextures(1, &vuTex);
  kaztest::LogCapture log;
  VelmarColorSpaceTransferFilter bad(4);
  EXPECT_FALSE(bad.initWithContext(&ctx_));
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER"),
            std::vector<std::string>{"Fail to VelmarColorSpaceTransferFilter::initWithContext, "
                                     "m_kColorSpaceType=4 is not exit \n"});
}

// One outline face covering the middle of the frame, completed to its 110 mesh points.
void AddCentredFace(GlobalConfig* cfg) {
  NativeFace& used = cfg->m_faceOutlineUsed;
  used.faceNum = 1;
  NativeFaceEntry& e = used.faces[0];
  free(e.pOutline);
  e.pOutline = static_cast<float*>(calloc(110 * 2, sizeof(float)));
  e.nOutlineNum = 110;
  // Every point on a small circle, the frame corners (106..109) on a larger square.
  for (int i = 0; i < 110; ++i) {
    const float a = 6.2831853f * i / 106.0f;
    e.pOutline[2 * i] = 0.5f + 0.2f * cosf(a);
    e.pOutline[2 * i + 1] = 0.5f + 0.2f * sinf(a);
  }
  const float corners[4][2] = {{0.2f, 0.8f}, {0.8f, 0.8f}, {0.8f, 0.2f}, {0.2f, 0.2f}};
  for (int k = 0; k < 4; ++k) {
    e.pOutline[2 * (106 + k)] = corners[k][0];
    e.pOutline[2 * (106 + k) + 1] = corners[k][1];
  }
  cfg->m_faceState[0].fPresence = 1.0f;
}

TEST_F(UtilityFiltersTest, FaceMeshAndOverlayDrawOnlyWhereTheFacesAre) {
  const int32_t w = 40, h = 40;
  std::vector<uint8_t> img(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < img.size(); i += 4) img[i + 1] = 200, img[i + 3] = 255;  // green
  VelmarFaceMeshFilter mesh;
  ASSERT_TRUE(mesh.initWithContext(&ctx_));
  std::vector<uint8_t> out = run(&mesh, img, w, h);
  EXPECT_EQ(out[(size_t(20) * w + 20) * 4 + 1], 0);  // no faces: only the clear
  AddCentredFace(&cfg());
  out = run(&mesh, img, w, h);
  EXPECT_EQ(out[(size_t(20) * w + 20) * 4 + 1], 200);  // inside the mesh: the input
  EXPECT_EQ(out[(size_t(1) * w + 1) * 4 + 1], 0);      // outside: cleared

  // The overlay draws over the output without clearing; nothing at all without faces.
  VelmarFacePointsFilter overlay;
  ASSERT_TRUE(overlay.initWithContext(&ctx_));
  cfg().m_nOutputType = 0;
  RGBATarget target(w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  clearNativeFace(&cfg().m_faceOutlineUsed);
  EXPECT_TRUE(overlay.run(FramebufferInfo{}, target.info()));
  const std::vector<uint8_t> blank = target.read();
  EXPECT_EQ(std::count(blank.begin(), blank.end(), 0), static_cast<long>(w * h * 3));
  AddCentredFace(&cfg());
  EXPECT_TRUE(overlay.run(FramebufferInfo{}, target.info()));
  const std::vector<uint8_t> dots = target.read();
  int32_t red = 0;
  for (size_t i = 0; i < dots.size(); i += 4) red += dots[i] == 255 && dots[i + 2] == 0;
  EXPECT_GT(red, 0);
  EXPECT_EQ(dots[(size_t(2) * w + 2) * 4], 0);  // far from the points: as cleared
  GLfloat lineWidth = 0.0f;
  glGetFloatv(GL_LINE_WIDTH, &lineWidth);
  EXPECT_EQ(lineWidth, 1.0f);
  clearNativeFace(&cfg().m_faceOutlineUsed);
}

TEST_F(UtilityFiltersTest, FeatureViewsOfThePortraitMaskTheFaceMaskAndTheBlur) {
  const int32_t w = 16, h = 8;
  const std::vector<uint8_t> img = image(w, h);
  cfg().m_nInputType = 0;
  cfg().m_nOutputType = 0;
  cfg().m_fbBlack.textureID = veltest::Upload(std::vector<uint8_t>{0}, 1, 1, GL_LUMINANCE);
  cfg().m_fbBlack.width = cfg().m_fbBlack.height = 1;
  {
    // View 1 without a portrait mask shows the 1 x 1 black texture.
    cfg().m_filterPara.nFeatureType = 1;
    VelmarFeaturesFilterManager m;
    ASSERT_TRUE(m.initWithContext(&ctx_));
    std::vector<uint8_t> out = run(&m, img, w, h);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
    std::vector<uint8_t> mask(size_t(w) * h, 90);
    const GLuint maskTex = veltest::Upload(mask, w, h, GL_LUMINANCE);
    cfg().m_texPortraitMask = TextureInfo{w, h, maskTex};
    out = run(&m, img, w, h);
    EXPECT_EQ(out[0], 90);
    m.release();
    glDeleteTextures(1, &maskTex);
    cfg().m_texPortraitMask = TextureInfo{};
  }
  {
    // View 3 is the Gaussian of the input (radius 4), against the CPU model of its two passes.
    cfg().m_filterPara.nFeatureType = 3;
    VelmarFeaturesFilterManager m;
    ASSERT_TRUE(m.initWithContext(&ctx_));
    const std::vector<uint8_t> got = run(&m, img, w, h);
    const std::vector<uint8_t> want = veltest::model(veltest::fromBytes(img, w, h), veltest::gaussTap(4));
    ASSERT_EQ(got.size(), want.size());
    const int32_t tol = veltest::MediumpTolerance(2 * 9);
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], tol) << "pixel " << (i / 4) % w << "," << (i / 4) / w << " c" << i % 4;
    m.release();
  }
  {
    // View 2 warps the standard face mask onto the faces: cleared without faces, the mask's face
    // region (red) inside the face mesh.
    cfg().m_filterPara.nFeatureType = 2;
    VelmarFeaturesFilterManager m;
    ASSERT_TRUE(m.initWithContext(&ctx_));
    std::vector<uint8_t> out = run(&m, img, w, h);
    EXPECT_EQ(out[(size_t(4) * w + 8) * 4], 0);
    AddCentredFace(&cfg());
    VelmarSetLogLevel(4);
    kaztest::LogCapture log;
    out = run(&m, img, w, h);
    VelmarSetLogLevel(1);
    EXPECT_GT(out[(size_t(4) * w + 8) * 4], 0);
    EXPECT_EQ(out[0], 0);  // the corner lies outside the face mesh
    const auto lines = log.texts("KAZ_VELMARFILTER");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("NativeFace faceNum = 1", 0), 0u);
    m.release();
    clearNativeFace(&cfg().m_faceOutlineUsed);
  }
  {
    cfg().m_filterPara.nFeatureType = 0;
    VelmarFeaturesFilterManager skin;
    EXPECT_TRUE(skin.initWithContext(&ctx_));
    skin.release();
  }
  glDeleteTextures(1, &cfg().m_fbBlack.textureID);
  cfg().m_fbBlack = Framebuffer();
}

}  // namespace
