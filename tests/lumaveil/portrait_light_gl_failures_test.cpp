// portrait_light_gl_failures_test.cpp: kazPortraitLightProcess when the GPU fails part way
// through a call, on both output roads (shared GPU memory, and RGBA read-back with light
// parameter 1). The binary is linked with GL entry points wrapped (CMakeLists.txt), so the calls
// the framework's static libraries make go through this file: a wrapped call goes to the driver
// unless the test has armed it, and then does what a failing driver does. A framebuffer status
// answers "incomplete"; a texture upload, a draw or a read does nothing and leaves its error for
// the next glGetError, which reports it once, as the GL's error flag does. A clean call counts
// every wrapped call, so that "a middle pass" is a call strictly between the frame's first and
// last draw. Each failure must give the status the public header names, the output the header
// says (left as it was, or the photo copied), and the next call on the same handle the clean
// call's picture.
#include <GLES3/gl31.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "base/kaz_image.h"
#include "platform/gpumem/kaz_memshare.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/velmar/gl_pin.h"
#include "tests/velmar/gl_test_env.h"

namespace {

enum Entry { kFramebufferStatus, kTexImage2D, kTexImage3D, kDraw, kReadPixels, kEntryCount };

// Calls of each entry since the last Reset: their places in the sequence of all wrapped calls;
// and the sides of the 2D uploads that carried pixels (0 x 0 for the others).
std::vector<int> gCalls[kEntryCount];
std::vector<std::pair<int, int>> gUploads;
int gSequence = 0;
// The armed failure: the call of entry gArmedEntry with this ordinal fails.
int gArmedEntry = -1;
int gArmedOrdinal = -1;
int gFailuresMade = 0;
GLenum gPendingError = GL_NO_ERROR;

void Reset() {
  for (auto& c : gCalls) c.clear();
  gUploads.clear();
  gSequence = 0;
  gArmedEntry = -1;
  gArmedOrdinal = -1;
  gFailuresMade = 0;
  gPendingError = GL_NO_ERROR;
}

// Counts the call; true when it is the armed one. A failed call that the GL reports with an
// error leaves it pending (the first one, as the GL keeps it).
bool FailNow(Entry e, GLenum error) {
  const int ordinal = static_cast<int>(gCalls[e].size());
  gCalls[e].push_back(gSequence++);
  if (e != gArmedEntry || ordinal != gArmedOrdinal) return false;
  ++gFailuresMade;
  if (gPendingError == GL_NO_ERROR) gPendingError = error;
  return true;
}

}  // namespace

extern "C" {
GLenum __real_glCheckFramebufferStatus(GLenum target);
void __real_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels);
void __real_glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                         GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                         const void* pixels);
void __real_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void __real_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* pixels);
GLenum __real_glGetError(void);

GLenum __wrap_glCheckFramebufferStatus(GLenum target) {
  return FailNow(kFramebufferStatus, GL_NO_ERROR) ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT
                                                  : __real_glCheckFramebufferStatus(target);
}
void __wrap_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels) {
  gUploads.emplace_back(pixels != nullptr ? width : 0, pixels != nullptr ? height : 0);
  if (FailNow(kTexImage2D, GL_OUT_OF_MEMORY)) return;
  __real_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}
void __wrap_glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                         GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                         const void* pixels) {
  if (FailNow(kTexImage3D, GL_OUT_OF_MEMORY)) return;
  __real_glTexImage3D(target, level, internalformat, width, height, depth, border, format, type,
                      pixels);
}
void __wrap_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (FailNow(kDraw, GL_OUT_OF_MEMORY)) return;
  __real_glDrawElements(mode, count, type, indices);
}
void __wrap_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* pixels) {
  if (FailNow(kReadPixels, GL_INVALID_OPERATION)) return;
  __real_glReadPixels(x, y, width, height, format, type, pixels);
}
GLenum __wrap_glGetError(void) {
  const GLenum pending = gPendingError;
  gPendingError = GL_NO_ERROR;
  return pending != GL_NO_ERROR ? pending : __real_glGetError();
}
}  // extern "C"

namespace {

using kaztest::LogCapture;

constexpr int32_t kW = 640, kH = 480;
constexpr uint8_t kPrefill = 7;

// Which call of an entry fails, counted in a clean call.
enum Pick {
  kFirstCall,      // the entry's first call
  kLastCall,       // its last call
  kFirstInMiddle,  // its first call after the first draw and before the last one
  kUploadOfPlane   // the first 2D upload of pixels of the case's size
};

// The calls of a clean frame.
struct Frame {
  std::vector<int> calls[kEntryCount];
  std::vector<std::pair<int, int>> uploads;
};

int Ordinal(const Frame& frame, Entry e, Pick pick, std::pair<int, int> plane) {
  const std::vector<int>& c = frame.calls[e];
  if (c.empty()) return -1;
  if (pick == kFirstCall) return 0;
  if (pick == kLastCall) return static_cast<int>(c.size()) - 1;
  if (pick == kUploadOfPlane) {
    for (size_t i = 0; i < frame.uploads.size(); ++i)
      if (frame.uploads[i] == plane) return static_cast<int>(i);
    return -1;
  }
  const std::vector<int>& draws = frame.calls[kDraw];
  if (draws.size() < 3) return -1;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i] > draws.front() && c[i] < draws.back()) return static_cast<int>(i);
  return -1;
}

// What the host finds in out after a failed call.
enum Output { kLeftAsItWas, kPhotoCopied };

struct Case {
  const char* what;
  int entry;  // an Entry, or -1 for the shared buffer's creation
  Pick pick;
  std::pair<int, int> plane;  // for kUploadOfPlane
  int32_t status;
  Output output;
  bool readBackRoadOnly;
  bool sharedRoadOnly;
  const char* line;  // the GL error line logged on the way, or null
};

const Case kCases[] = {
    {"a framebuffer of a middle pass that the GL cannot complete", kFramebufferStatus,
     kFirstInMiddle, {}, 1, kLeftAsItWas, false, false, nullptr},
    {"no memory for the texture of a middle pass", kTexImage2D, kFirstInMiddle, {}, 1,
     kLeftAsItWas, false, false, nullptr},
    {"no memory for the photo's luma texture", kTexImage2D, kUploadOfPlane, {kW, kH}, 1,
     kLeftAsItWas, false, false, "Func:createTexture2D, line:213, GL error: 1285"},
    {"no memory for the subject mask's texture", kTexImage2D, kUploadOfPlane, {kW / 4, kH / 4}, 1,
     kLeftAsItWas, false, false, "Func:createTexture2D, line:213, GL error: 1285"},
    {"the first pass's draw fails", kDraw, kFirstCall, {}, 1, kLeftAsItWas, false, false, nullptr},
    {"the last pass's draw fails", kDraw, kLastCall, {}, 1, kLeftAsItWas, false, false, nullptr},
    {"the read-back fails", kReadPixels, kFirstCall, {}, 1, kLeftAsItWas, true, false,
     "Func:readFramebuffer, line:499, GL error: 1282"},
    {"the shared buffer's read fails", kReadPixels, kFirstCall, {}, 1, kLeftAsItWas, false, true,
     nullptr},
    {"no memory for the colour table (the framework cannot start)", kTexImage3D, kFirstCall, {}, 3,
     kPhotoCopied, false, true, "Func:createTexture3D, line:321, GL error: 1285"},
    {"no shared GPU-memory buffer for the output", -1, kFirstCall, {}, 4, kLeftAsItWas, false,
     true, nullptr},
};

// An NV21 photo with detail in both planes, a round subject mask and one face in the handle's
// outline store.
class PortraitLightGLFailures : public kaztest::LumaveilTest,
                                public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    LumaveilTest::SetUp();
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    ASSERT_TRUE(veltest::PinGLDriverOnce()) << "no EGL context on the surfaceless platform";
    in_ = kazImageCreate(kW, kH, KAZ_FMT_NV21);
    out_ = kazImageCreate(kW, kH, KAZ_FMT_NV21);
    mask_ = kazImageCreate(kW / 4, kH / 4, KAZ_FMT_GRAY);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        in_.data[0][y * in_.stride[0] + x] = static_cast<uint8_t>(40 + (x * 3 + y * 5) % 170);
    for (int32_t y = 0; y < kH / 2; ++y)
      for (int32_t x = 0; x < kW; ++x)
        in_.data[1][y * in_.stride[1] + x] =
            static_cast<uint8_t>(x & 1 ? 100 + y % 50 : 150 - x % 40);
    for (int32_t y = 0; y < mask_.height; ++y)
      for (int32_t x = 0; x < mask_.width; ++x) {
        const int32_t dx = x - mask_.width / 2, dy = y - mask_.height / 2;
        mask_.data[0][y * mask_.stride[0] + x] = dx * dx + dy * dy < 45 * 45 ? 230 : 10;
      }
    rect_ = {kW / 3, kH / 5, 2 * kW / 3, 4 * kH / 5};
    handle_ = NewHandle(false);
    int32_t type = 0, param = GetParam();
    ASSERT_EQ(kazLumaveilSetParam(handle_, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    ASSERT_EQ(kazLumaveilSetParam(handle_, KAZ_PARAM_LIGHT_PARAM, &param), 0);
    kaztest::StoreFace(handle_, rect_);
  }

  void TearDown() override {
    Reset();
    kazMemShareTestFailCreates(0);
    kazImageFree(&in_);
    kazImageFree(&out_);
    kazImageFree(&mask_);
    LumaveilTest::TearDown();
  }

  // One call into a prefilled out; its status. out's bytes (luma, then chroma) in *bytes.
  int32_t Relight(std::vector<uint8_t>* bytes) {
    memset(out_.data[0], kPrefill, static_cast<size_t>(out_.stride[0]) * kH);
    memset(out_.data[1], kPrefill, static_cast<size_t>(out_.stride[1]) * kH / 2);
    int32_t orientation = 0;
    int32_t roll = 0;
    FaceList faces = {&rect_, 1, &roll};
    const int32_t status =
        kazPortraitLightProcess(handle_, &in_, &mask_, &out_, &orientation, &faces);
    *bytes = Planes(out_);
    return status;
  }

  static std::vector<uint8_t> Planes(const KAZ_IMAGE& img) {
    std::vector<uint8_t> v(img.data[0], img.data[0] + static_cast<size_t>(img.stride[0]) * kH);
    v.insert(v.end(), img.data[1], img.data[1] + static_cast<size_t>(img.stride[1]) * kH / 2);
    return v;
  }

  KAZ_IMAGE in_ = {}, out_ = {}, mask_ = {};
  KAZ_RECT rect_ = {};
  LumaveilHandle* handle_ = nullptr;
};

TEST_P(PortraitLightGLFailures, AFailureOnTheGPUIsReportedAndTheNextCallRendersCleanly) {
  const bool readBack = GetParam() == 1;
  // The clean call: its picture, and its GL calls counted.
  Reset();
  std::vector<uint8_t> clean;
  ASSERT_EQ(Relight(&clean), 0);
  Frame frame;
  for (int e = 0; e < kEntryCount; ++e) frame.calls[e] = gCalls[e];
  frame.uploads = gUploads;
  const std::vector<uint8_t> prefilled(clean.size(), kPrefill);
  ASSERT_NE(clean, prefilled);
  ASSERT_GE(frame.calls[kDraw].size(), 3u);
  const std::vector<uint8_t> photo = Planes(in_);

  for (const Case& c : kCases) {
    if ((c.readBackRoadOnly && !readBack) || (c.sharedRoadOnly && readBack)) continue;
    SCOPED_TRACE(c.what);
    Reset();
    if (c.entry < 0) {
      kazMemShareTestFailCreates(1);
    } else {
      gArmedEntry = c.entry;
      gArmedOrdinal = Ordinal(frame, static_cast<Entry>(c.entry), c.pick, c.plane);
      ASSERT_GE(gArmedOrdinal, 0) << "no such call in a clean frame";
    }
    std::vector<uint8_t> failed;
    LogCapture cap;
    EXPECT_EQ(Relight(&failed), c.status);
    if (c.entry >= 0) {
      EXPECT_EQ(gFailuresMade, 1);
    }
    EXPECT_EQ(gPendingError, static_cast<GLenum>(GL_NO_ERROR)) << "an error nobody read";
    if (c.output == kLeftAsItWas) {
      EXPECT_TRUE(failed == prefilled) << "out was written";
    } else {
      EXPECT_TRUE(failed == photo) << "out is not the photo";
    }
    if (c.line != nullptr) {
      bool logged = false;
      for (const std::string& t : cap.texts("KAZ_VELMARFILTER"))
        logged = logged || t.find(c.line) != std::string::npos;
      EXPECT_TRUE(logged) << c.line;
    }
    // The next call on the same handle renders the clean picture.
    Reset();
    kazMemShareTestFailCreates(0);
    std::vector<uint8_t> again;
    EXPECT_EQ(Relight(&again), 0);
    EXPECT_TRUE(again == clean) << "the next call's picture differs from the clean one";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, PortraitLightGLFailures, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 1 ? "RgbaReadBack" : "SharedMemory";
                         });

}  // namespace
