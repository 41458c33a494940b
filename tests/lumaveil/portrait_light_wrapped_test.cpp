// portrait_light_wrapped_test.cpp: kazPortraitLightProcess seen through link-time wrapped EGL and
// GL entry points (tests/lumaveil/CMakeLists.txt), also for the calls made inside the framework's
// static library. EGL calls fail while a test arms them, so that the GPU framework cannot start
// as on a device whose GPU is unavailable: the call then hands back an unprocessed copy of the
// photo, which must stay within each plane's rows. The GL texture uploads are watched, so that
// the body mask the GPU receives is compared with the host's mask.
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/util/padded_plane.h"
#include "tests/velmar/egl_failures.h"
#include "tests/velmar/gl_pin.h"
#include "tests/velmar/gl_test_env.h"

namespace {

// One GL_LUMINANCE texture upload as the GPU took it: width x height bytes, rows packed.
struct Upload {
  int32_t width, height;
  std::vector<uint8_t> bytes;
};
std::vector<Upload> gLuminanceUploads;

// The rows an upload hands to GL, read as the unpack state in force lays them out.
void RecordLuminanceUpload(GLsizei width, GLsizei height, const void* pixels) {
  GLint rowLength = 0, alignment = 4, skipRows = 0, skipPixels = 0, unpackBuffer = 0;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  Upload u{width, height, {}};
  if (unpackBuffer == 0 && pixels != nullptr) {
    const size_t pitch =
        (static_cast<size_t>(rowLength > 0 ? rowLength : width) + alignment - 1) / alignment *
        alignment;
    const uint8_t* p = static_cast<const uint8_t*>(pixels) + skipRows * pitch + skipPixels;
    for (GLsizei y = 0; y < height; ++y) {
      u.bytes.insert(u.bytes.end(), p + y * pitch, p + y * pitch + width);
    }
  }
  gLuminanceUploads.push_back(std::move(u));
}

}  // namespace

extern "C" {
void GL_APIENTRY __real_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                     const void*);

void GL_APIENTRY __wrap_glTexImage2D(GLenum target, GLint level, GLint internalFormat,
                                     GLsizei width, GLsizei height, GLint border, GLenum format,
                                     GLenum type, const void* pixels) {
  if (target == GL_TEXTURE_2D && level == 0 && format == GL_LUMINANCE &&
      type == GL_UNSIGNED_BYTE) {
    RecordLuminanceUpload(width, height, pixels);
  }
  __real_glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
}  // extern "C"

namespace {

using kaztest::Differences;
using kaztest::PaddedImage;
using kaztest::PaddedPlane;
using kaztest::TightImage;

constexpr int32_t kW = 64, kH = 32;
constexpr uint8_t kOutPad = 0xEE;

class PortraitLightWrapped : public kaztest::LumaveilTest {
 protected:
  void SetUp() override {
    LumaveilTest::SetUp();
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    // The driver is loaded and pinned before any display is ended (gl_pin.h).
    ASSERT_TRUE(veltest::PinGLDriverOnce()) << "no EGL context on the surfaceless platform";
    veltest::DisarmEgl();
    gLuminanceUploads.clear();
  }
  void TearDown() override {
    veltest::DisarmEgl();
    LumaveilTest::TearDown();
  }
  LumaveilHandle* LitHandle() {
    LumaveilHandle* h = NewHandle(false);
    int32_t type = 0;
    EXPECT_EQ(kazLumaveilSetParam(h, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    kaztest::PlaceOutlines(h, 1, 103, kW, kH);
    return h;
  }
};

// A plane's compact rows: bytes that differ along and across rows and between planes.
std::vector<uint8_t> Rows(int32_t rowBytes, int32_t rows, int32_t plane) {
  std::vector<uint8_t> v(static_cast<size_t>(rowBytes) * rows);
  for (size_t k = 0; k < v.size(); ++k) {
    v[k] = static_cast<uint8_t>(3 + 53 * plane + 7 * k + k / 61);
  }
  return v;
}

// Planes of a format at a padding after each row: (row bytes, rows) of each.
std::vector<std::pair<int32_t, int32_t>> Shape(int32_t format) {
  if (format == KAZ_FMT_RGBA) return {{4 * kW, kH}};
  return {{kW, kH}, {kW, kH / 2}};
}

// The GPU framework cannot start: the call answers 3 and the output holds the photo's rows, its
// padding untouched, with photo, mask and output each in blocks that end right after their last
// row's bytes.
TEST_F(PortraitLightWrapped, WithoutAGpuTheOutputGetsOnlyThePhotosRows) {
  // No display, no surface, no context.
  const veltest::EglEntry failures[] = {veltest::kInitialize, veltest::kCreatePbufferSurface,
                                        veltest::kCreateContext};
  const struct {
    const char* what;
    int32_t inPad, outPad;  // bytes after each row of every plane
  } strides[] = {{"compact", 0, 0},
                 {"equal padded strides", 16, 16},
                 {"photo stride larger", 24, 4},
                 {"photo stride smaller", 2, 30}};
  LumaveilHandle* h = LitHandle();
  for (veltest::EglEntry failing : failures) {
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12, KAZ_FMT_RGBA}) {
      for (const auto& s : strides) {
        SCOPED_TRACE(testing::Message() << veltest::kEglEntryNames[failing] << " failing, format "
                                        << format << ", " << s.what);
        std::vector<PaddedPlane> inPlanes, outPlanes;
        int32_t i = 0;
        for (const auto& p : Shape(format)) {
          const std::vector<uint8_t> rows = Rows(p.first, p.second, i++);
          inPlanes.emplace_back(rows.data(), p.first, p.second, p.first + s.inPad);
          outPlanes.emplace_back(kOutPad, p.first, p.second, p.first + s.outPad);
        }
        PaddedImage photo(format, kW, kH, std::move(inPlanes));
        PaddedImage out(format, kW, kH, std::move(outPlanes));
        const std::vector<uint8_t> maskRows = Rows(kW / 2, kH / 2, 0);
        PaddedImage mask(KAZ_FMT_GRAY, kW / 2, kH / 2,
                         {PaddedPlane(maskRows.data(), kW / 2, kH / 2, kW / 2 + 5)});
        TightImage tightPhoto(photo), tightMask(mask), tightOut(out);
        KAZ_RECT rect = {kW / 4, kH / 5, 3 * kW / 4, 4 * kH / 5};
        int32_t roll = 0, orientation = 0;
        FaceList faces = {&rect, 1, &roll};

        veltest::DisarmEgl();
        veltest::ArmEgl(failing, veltest::kEveryCall);
        kaztest::LogCapture log;
        EXPECT_EQ(kazPortraitLightProcess(h, tightPhoto.get(), tightMask.get(), tightOut.get(),
                                          &orientation, &faces),
                  3);
        EXPECT_GE(veltest::gEglFailuresMade[failing], 1);
        EXPECT_TRUE(kaztest::HasLine(log, "portraitlight init failed"));
        EXPECT_TRUE(kaztest::HasLine(log, "portraitlight process failed,error code :3"));
        const std::vector<std::string> entry = log.texts("PORTRAITLIGHT_CAPTURE");
        EXPECT_NE(std::find(entry.begin(), entry.end(), "invalid parameter!"), entry.end());

        tightOut.CopyTo(&out);
        for (size_t p = 0; p < out.planes.size(); ++p) {
          EXPECT_EQ(Differences(out.planes[p].compact(), photo.planes[p].compact()), "")
              << "plane " << p;
          EXPECT_TRUE(out.planes[p].paddingIs(kOutPad)) << "plane " << p;
        }
      }
    }
  }
}

// The mask as the GPU receives it: the body-mask texture uploaded from the call's copy of the
// host's mask, after the framework's rewrite of every byte b (b < 128 gives 255, else 510 - 2b).
// Its first and last rows and columns differ from the rest, so a copy that drops or shifts an
// edge row or column shows; its padding bytes differ from its rows. The mask's odd sides differ
// from every other GL_LUMINANCE texture of the call.
TEST_F(PortraitLightWrapped, TheGpuGetsTheHostsMaskOverEveryRowsWidth) {
  constexpr int32_t kMW = 37, kMH = 23;
  std::vector<uint8_t> hostMask(static_cast<size_t>(kMW) * kMH), want(hostMask.size());
  for (int32_t y = 0; y < kMH; ++y)
    for (int32_t x = 0; x < kMW; ++x) {
      uint8_t v = static_cast<uint8_t>(128 + (x + 2 * y) % 24);  // 128..151 inside
      if (x == 0) v = 180;
      if (x == kMW - 1) v = 240;
      if (y == 0) v = 200;
      if (y == kMH - 1) v = 160;
      hostMask[static_cast<size_t>(y) * kMW + x] = v;
      want[static_cast<size_t>(y) * kMW + x] = static_cast<uint8_t>(v < 128 ? 255 : 510 - 2 * v);
    }
  LumaveilHandle* h = LitHandle();
  const struct {
    const char* what;
    int32_t stride;
    bool tight;
  } masks[] = {{"compact", kMW, false}, {"padded", kMW + 11, false}, {"tight", kMW + 11, true}};
  for (const auto& m : masks) {
    SCOPED_TRACE(m.what);
    PaddedImage photo(KAZ_FMT_NV21, kW, kH,
                      {PaddedPlane(Rows(kW, kH, 0).data(), kW, kH, kW),
                       PaddedPlane(Rows(kW, kH / 2, 1).data(), kW, kH / 2, kW)});
    PaddedImage out(KAZ_FMT_NV21, kW, kH,
                    {PaddedPlane(kOutPad, kW, kH, kW), PaddedPlane(kOutPad, kW, kH / 2, kW)});
    PaddedImage mask(KAZ_FMT_GRAY, kMW, kMH, {PaddedPlane(hostMask.data(), kMW, kMH, m.stride)});
    TightImage tightMask(mask);
    KAZ_RECT rect = {kW / 4, kH / 5, 3 * kW / 4, 4 * kH / 5};
    int32_t roll = 0, orientation = 0;
    FaceList faces = {&rect, 1, &roll};
    gLuminanceUploads.clear();
    ASSERT_EQ(kazPortraitLightProcess(h, photo.get(), m.tight ? tightMask.get() : mask.get(),
                                      out.get(), &orientation, &faces),
              0);
    std::vector<const Upload*> bodyMasks;
    for (const Upload& u : gLuminanceUploads)
      if (u.width == kMW && u.height == kMH) bodyMasks.push_back(&u);
    ASSERT_EQ(bodyMasks.size(), 1u);
    EXPECT_EQ(Differences(bodyMasks[0]->bytes, want), "");
  }
}

}  // namespace
