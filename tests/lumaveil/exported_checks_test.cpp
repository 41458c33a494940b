// exported_checks_test.cpp: records that every exported image call refuses before it reads them:
// 4:2:0 photos with an odd height (or both sides odd) on each camera, and a portrait-light mask
// whose stride is shorter than its width. Planes are exact heap blocks, as a host allocates them,
// so a call that went on would read past them under the sanitizers.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::HasLine;
using kaztest::HasLineStarting;
using kaztest::LogCapture;

// One plane block per plane of exactly the bytes the record spans: 4:2:0 chroma has
// (height + 1) / 2 rows of the width rounded up to even.
struct HostImage {
  KAZ_IMAGE rec = {};
  std::unique_ptr<uint8_t[]> blocks[2];
  size_t sizes[2] = {};

  HostImage(int32_t format, int32_t w, int32_t h, uint8_t fill) {
    rec.format = format;
    rec.width = w;
    rec.height = h;
    rec.stride[0] = format == KAZ_FMT_RGBA ? 4 * w : w;
    Allocate(0, static_cast<size_t>(rec.stride[0]) * h, fill);
    if (format == KAZ_FMT_NV21 || format == KAZ_FMT_NV12) {
      rec.stride[1] = w + (w & 1);
      Allocate(1, static_cast<size_t>(rec.stride[1]) * ((h + 1) / 2), static_cast<uint8_t>(fill + 1));
    }
  }
  KAZ_IMAGE* get() { return &rec; }
  // Every byte of every block still holds the fill it was made with.
  bool Untouched(uint8_t fill) const {
    for (int p = 0; p < 2; ++p)
      for (size_t i = 0; i < sizes[p]; ++i)
        if (blocks[p][i] != static_cast<uint8_t>(fill + p)) return false;
    return true;
  }

 private:
  void Allocate(int p, size_t n, uint8_t fill) {
    blocks[p].reset(new uint8_t[n]);
    sizes[p] = n;
    memset(blocks[p].get(), fill, n);
    rec.data[p] = blocks[p].get();
  }
};

class ExportedChecksTest : public kaztest::LumaveilTest {
 protected:
  // A handle with light type 0, so that a portrait-light call that passed its checks would go on
  // to the GPU framework.
  LumaveilHandle* LitHandle(bool front) {
    LumaveilHandle* h = NewHandle(front);
    int32_t type = 0;
    EXPECT_EQ(kazLumaveilSetParam(h, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    return h;
  }
};

enum Call { kGetDepth, kProcess, kFeather, kSingleColor, kSegmentation, kPortraitLight };
constexpr const char* kCallNames[] = {"GetDepth",     "Process",      "ProcessFeather",
                                      "SingleColor",  "Segmentation", "PortraitLight"};

TEST_F(ExportedChecksTest, OddHeightFourTwoZeroPhotosAreRefusedByEveryImageCall) {
  // Every call that takes a 4:2:0 photo refuses an odd height, as an odd width, and leaves its
  // output (and the photo) as they were.
  struct Size {
    int32_t w, h;
  };
  const Size sizes[] = {{64, 47}, {640, 481}, {65, 47}};
  for (int call = kGetDepth; call <= kPortraitLight; ++call) {
    for (bool front : {true, false}) {
      LumaveilHandle* h = LitHandle(front);
      int32_t dw = 0, dh = 0;
      ASSERT_EQ(kazLumaveilGetDepthSize(h, &dw, &dh), 0);
      for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
        for (const Size& s : sizes) {
          SCOPED_TRACE(testing::Message() << kCallNames[call] << (front ? ", front" : ", back")
                                          << ", format " << format << ", " << s.w << "x" << s.h);
          HostImage in(format, s.w, s.h, 0x40);
          HostImage mask(KAZ_FMT_GRAY, call == kGetDepth ? dw : s.w / 2,
                         call == kGetDepth ? dh : s.h / 2, 0x80);
          const bool maskOut = call == kGetDepth || call == kSegmentation;
          HostImage out(maskOut ? KAZ_FMT_GRAY : format, maskOut ? dw : s.w, maskOut ? dh : s.h,
                        0xA5);
          KAZ_RECT rect = {s.w / 4, s.h / 4, s.w / 2, s.h / 2};
          int32_t roll = 0, orientation = 0;
          FaceList faces = {&rect, 1, &roll};
          KAZ_BOKEH_PARAM param = {0, 60, nullptr};
          int32_t st = -1000;
          switch (call) {
            case kGetDepth: st = kazLumaveilGetDepth(h, in.get(), 0, &faces, out.get()); break;
            case kProcess:
              st = kazLumaveilProcess(h, in.get(), mask.get(), out.get(), &param, &faces);
              break;
            case kFeather:
              st = kazLumaveilProcessFeather(h, in.get(), mask.get(), 0, out.get(), 60, 0, &faces);
              break;
            case kSingleColor:
              st = kazImageSingleColorBackground(h, in.get(), mask.get(), 0, out.get(), &faces);
              break;
            case kSegmentation:
              st = kazLumaveilSegmentation(h, in.get(), mask.get(), 0, &faces, out.get());
              break;
            default:
              st = kazPortraitLightProcess(h, in.get(), mask.get(), out.get(), &orientation,
                                           &faces);
              break;
          }
          // Segmentation leaves the photo to the engine: the back engine's preparation refuses
          // odd 4:2:0 sides with its own 3, as it does odd widths.
          EXPECT_EQ(st, call == kSegmentation && !front ? 3 : 4);
          EXPECT_TRUE(out.Untouched(0xA5)) << "the output of a refused call changed";
          EXPECT_TRUE(in.Untouched(0x40));
        }
      }
    }
  }
}

TEST_F(ExportedChecksTest, PortraitLightRefusesAMaskStrideShorterThanItsWidth) {
  // The mask's rows would overlap and its last row run past the plane: 3 with the interface's
  // message, before any work, the output untouched. On a handle with a light type nothing runs
  // (no timing line, no framework handle); on one without, the refusal comes before the light
  // type is looked at, which a mask of the right stride does reach.
  constexpr int32_t kW = 96, kH = 72;
  for (bool front : {true, false}) {
    for (int32_t stride : {kW / 2 - 1, 1, 0, -kW / 2, kW / 2}) {
      for (bool lit : {true, false}) {
        SCOPED_TRACE(testing::Message() << (front ? "front" : "back") << ", stride " << stride
                                        << (lit ? ", light type set" : ", no light type"));
        const bool good = stride == kW / 2;
        if (good && lit) continue;  // would relight on the GPU: the portrait-light tests' part
        LumaveilHandle* h = lit ? LitHandle(front) : NewHandle(front);
        HostImage in(KAZ_FMT_NV21, kW, kH, 0x40), out(KAZ_FMT_NV21, kW, kH, 0xA5);
        HostImage mask(KAZ_FMT_GRAY, kW / 2, kH / 2, 0x80);
        mask.rec.stride[0] = stride;
        KAZ_RECT rect = {kW / 4, kH / 5, 3 * kW / 4, 4 * kH / 5};
        int32_t roll = 0, orientation = 0;
        FaceList faces = {&rect, 1, &roll};
        gLumaveilLogLevel = 4;
        LogCapture cap;
        EXPECT_EQ(
            kazPortraitLightProcess(h, in.get(), mask.get(), out.get(), &orientation, &faces), 3);
        gLumaveilLogLevel = 1;
        EXPECT_EQ(HasLine(cap, "invalid parameter!"), !good);
        EXPECT_EQ(HasLine(cap, "invalid light type:-1"), good);
        EXPECT_FALSE(
            HasLineStarting(cap, "kelo portraitlight capture in bokeh process cost time: "));
        EXPECT_EQ(h->portraitLight, nullptr);
        EXPECT_TRUE(out.Untouched(0xA5));
        EXPECT_TRUE(mask.Untouched(0x80));
      }
    }
  }
}

}  // namespace
