// road_hash_test.cpp: the back-camera blur through kazLumaveilProcess on fixed photos, on the
// handle's default road (capture effect first) and with key 0x203 at 0, compared by a hash of
// every output byte with values recorded once. The photos are drawn with integer arithmetic only,
// so every build and processor sees the same input; the same hashes hold natively and on AArch64,
// and a change that moves any output byte fails here.
//
// The 12 MP and 1920 x 1440 photos run only where KAZ_LUMAVEIL_BIG_PHOTOS is set (native and
// ASan+UBSan builds); under the emulator they take too long. The others run everywhere.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "refocus/work_memory.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::PlaneImage;

uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Triangle wave of period 2p over 0..p.
int32_t Tri(int32_t t, int32_t p) {
  const int32_t m = t % (2 * p);
  return m < p ? m : 2 * p - m;
}

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Scene {
  int32_t w, h;
  int64_t cx, cy, rx, ry;  // subject ellipse
  KAZ_RECT patch;          // dark background patch with bright points
  std::vector<KAZ_RECT> faces;
  std::vector<int32_t> rolls;

  // (x, y) against the ellipse scaled by num / den: below 0 inside.
  int64_t Ellipse(int64_t x, int64_t y, int64_t num, int64_t den) const {
    const int64_t dx = (x - cx) * den, dy = (y - cy) * den;
    const int64_t ax = rx * num, ay = ry * num;
    // dx^2 / ax^2 + dy^2 / ay^2 - 1, scaled by ax^2 ay^2 / den^2 (kept within int64 for these
    // sides by dividing the factors first).
    return (dx * dx / den) * (ay * ay / den) + (dy * dy / den) * (ax * ax / den) -
           (ax * ax / den) * (ay * ay / den);
  }
  bool Subject(int64_t x, int64_t y) const { return Ellipse(x, y, 1, 1) < 0; }
  bool Spot(int32_t x, int32_t y) const {
    // Points of three sizes spread over the patch.
    const int32_t pw = patch.right - patch.left, ph = patch.bottom - patch.top;
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t side = (w / 200 + 2) * (k + 1);
      const int32_t sx = patch.left + pw * (k + 1) / 4 - side / 2;
      const int32_t sy = patch.top + ph * (k == 1 ? 1 : 2) / 3 - side / 2;
      if (x >= sx && x < sx + side && y >= sy && y < sy + side) return true;
    }
    return false;
  }
};

Scene MakeScene(int32_t w, int32_t h, int32_t faceCount) {
  Scene s;
  s.w = w;
  s.h = h;
  s.cx = w * 2 / 5;
  s.cy = h * 11 / 20;
  s.rx = w / 5;
  s.ry = h * 3 / 10;
  s.patch = KAZ_RECT{w * 66 / 100, h * 8 / 100, w * 96 / 100, h * 42 / 100};
  const int32_t fw = w / 10, fh = h * 12 / 100, fx = static_cast<int32_t>(s.cx) - fw / 2;
  const int32_t fy = static_cast<int32_t>(s.cy) - h * 22 / 100;
  s.faces.push_back(KAZ_RECT{fx, fy, fx + fw, fy + fh});
  s.rolls.push_back(0);
  if (faceCount >= 2) {
    // A large second face low in the subject, turned a little.
    const int32_t gy = static_cast<int32_t>(s.cy) + h * 2 / 100;
    s.faces.push_back(KAZ_RECT{fx - fw / 2, gy, fx + fw + fw / 2, gy + 2 * fh});
    s.rolls.push_back(80);
  }
  return s;
}

// The photo as NV21 or RGBA: a sharp checker on the subject, a dark patch with bright points,
// elsewhere waves and noise.
void DrawPhoto(const Scene& s, PlaneImage& img) {
  KAZ_IMAGE* r = img.img();
  const bool rgba = r->format == KAZ_FMT_RGBA;
  for (int32_t y = 0; y < s.h; ++y) {
    uint8_t* yr = img.row(0, y);
    uint8_t* cr = rgba ? nullptr : img.row(1, y / 2);
    for (int32_t x = 0; x < s.w; ++x) {
      int32_t Y, U, V;
      const uint32_t n = Mix(static_cast<uint32_t>(y) * 40503u + static_cast<uint32_t>(x));
      if (s.Subject(x, y)) {
        const bool on = ((x >> 3) + (y >> 3)) & 1;
        Y = on ? 190 : 60;
        U = on ? 150 : 110;
        V = on ? 100 : 160;
      } else if (x >= s.patch.left && x < s.patch.right && y >= s.patch.top &&
                 y < s.patch.bottom) {
        Y = s.Spot(x, y) ? 255 : 20 + static_cast<int32_t>(n % 5);
        U = V = 128;
      } else {
        Y = 60 + 3 * Tri(x, 23) + 2 * Tri(y, 31) + static_cast<int32_t>(n % 49) - 24;
        U = 98 + 2 * Tri(y, 29) + static_cast<int32_t>((n >> 8) % 13) - 6;
        V = 98 + 2 * Tri(x, 37) + static_cast<int32_t>((n >> 16) % 13) - 6;
      }
      if (rgba) {
        uint8_t* p = yr + 4 * x;
        p[0] = Clamp8(Y + (V - 128) * 3 / 2);
        p[1] = Clamp8(Y - (U - 128) / 3 - (V - 128) * 2 / 3);
        p[2] = Clamp8(Y + (U - 128) * 7 / 4);
        p[3] = 255;
      } else {
        yr[x] = Clamp8(Y);
        if ((x & 1) == 0 && (y & 1) == 0 && x + 1 < s.w) {
          cr[x] = Clamp8(V);
          cr[x + 1] = Clamp8(U);
        }
      }
    }
  }
}

// A square depth map: 0 on the subject, 128 in a ring just outside it, 255 elsewhere.
void DrawDepth(const Scene& s, PlaneImage& depth) {
  const int32_t side = depth.img()->width;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      const int64_t px = (2 * int64_t{x} + 1) * s.w / (2 * side);
      const int64_t py = (2 * int64_t{y} + 1) * s.h / (2 * side);
      depth.row(0, y)[x] = s.Ellipse(px, py, 1, 1) < 0 ? 0 : (s.Ellipse(px, py, 11, 10) < 0 ? 128 : 255);
    }
}

// FNV-1a over the pixel bytes of every plane, row by row.
uint64_t Hash(const PlaneImage& img) {
  uint64_t h = 1469598103934665603ULL;
  for (int p = 0; p < img.planes(); ++p)
    for (int32_t y = 0; y < img.rows(p); ++y) {
      const uint8_t* r = img.row(p, y);
      for (int32_t x = 0; x < img.rowBytes(p); ++x) h = (h ^ r[x]) * 1099511628211ULL;
    }
  return h;
}

struct Case {
  const char* name;
  int32_t format, w, h, depthSide, faces, radius, orientation;
  bool texture;
  bool big;           // left out under the emulator
  uint64_t firstOn;   // hash on the handle's default road
  uint64_t firstOff;  // hash with key 0x203 at 0
};

class RoadHashTest : public kaztest::LumaveilTest {};

TEST_F(RoadHashTest, BothRoadsKeepTheirBytes) {
  const Case cases[] = {
      // The benchmark's scene: 512 x 512 depth, one small face, radius 100.
      {"12 MP", KAZ_FMT_NV21, 4000, 3000, 512, 1, 100, 0, false, true,
       0x188513cf3388ac6cULL, 0xa157475dd2b5460fULL},
      {"1920x1440", KAZ_FMT_NV21, 1920, 1440, 512, 1, 100, 0, false, true,
       0xfd34b937e52e4bceULL, 0xfd34b937e52e4bceULL},
      // The roads part here too: quarter scale with capture first, eighth without.
      {"2560x2560", KAZ_FMT_NV21, 2560, 2560, 512, 1, 100, 0, false, false,
       0x3014541ef73f6a72ULL, 0x889513f49523c666ULL},
      {"1088x1024", KAZ_FMT_NV21, 1088, 1024, 512, 1, 100, 0, false, false,
       0x7595743b83974812ULL, 0x7595743b83974812ULL},
      // Two faces, one large: the other refinement and radius-map roads, a texture tile.
      {"1088x1024 two faces", KAZ_FMT_NV21, 1088, 1024, 512, 2, 70, 90, true, false,
       0xde7022c33ec8e116ULL, 0xde7022c33ec8e116ULL},
      // A 256 x 256 depth map, NV12, sides not multiples of 16.
      {"1090x1030 NV12", KAZ_FMT_NV12, 1090, 1030, 256, 1, 100, 270, false, false,
       0xf553f23299733abaULL, 0xf553f23299733abaULL},
      // RGBA through NV21 and back, odd sides.
      {"1091x1027 RGBA", KAZ_FMT_RGBA, 1091, 1027, 512, 2, 100, 0, false, false,
       0x818fe513676697a8ULL, 0x818fe513676697a8ULL},
      // The small-photo pipeline.
      {"960x720", KAZ_FMT_NV21, 960, 720, 512, 1, 100, 0, false, false,
       0xaf41b8d37855dd44ULL, 0xaf41b8d37855dd44ULL},
  };
  std::vector<uint8_t> tile(60000);
  for (size_t i = 0; i < tile.size(); ++i)
    tile[i] = static_cast<uint8_t>(static_cast<int8_t>(Mix(static_cast<uint32_t>(i)) % 21 - 10));

  for (const Case& c : cases) {
#if !KAZ_LUMAVEIL_BIG_PHOTOS
    if (c.big) continue;
#endif
    SCOPED_TRACE(c.name);
    const Scene s = MakeScene(c.w, c.h, c.faces);
    PlaneImage photo(c.format, c.w, c.h), depth(KAZ_FMT_GRAY, c.depthSide, c.depthSide);
    DrawPhoto(s, photo);
    DrawDepth(s, depth);
    FaceList faces{const_cast<KAZ_RECT*>(s.faces.data()), static_cast<int32_t>(s.faces.size()),
                   const_cast<int32_t*>(s.rolls.data())};
    KAZ_BOKEH_PARAM param{c.orientation, c.radius, c.texture ? tile.data() : nullptr};
    // A fresh handle takes the default road; then key 0x203 turns capture-first off, and on
    // again for a call whose working planes are the ones the earlier calls left behind.
    LumaveilHandle* h = NewHandle(false);
    ASSERT_NE(h, nullptr);
    bool fresh = true;
    for (const int32_t first : {1, 0, 1}) {
      if (!fresh) {
        int32_t value = first;
        ASSERT_EQ(kazLumaveilSetParam(h, KAZ_PARAM_CAPTURE_EFFECT_FIRST, &value), 0);
      }
      fresh = false;
      PlaneImage out(c.format, c.w, c.h, 0, 0x5a);
      ASSERT_EQ(kazLumaveilProcess(h, photo.img(), depth.img(), out.img(), &param, &faces), 0);
      const uint64_t got = Hash(out);
      ASSERT_NE(got, Hash(photo)) << "the photo came back unblurred";
      const uint64_t want = first ? c.firstOn : c.firstOff;
      char text[40];
      snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(got));
      EXPECT_EQ(got, want) << "road " << (first ? "capture first" : "0x203 off") << ": " << text;
    }
  }
}

// The working planes a blur leaves behind stay for the next call, within the cache's limit, and
// go when the handle does.
TEST_F(RoadHashTest, WorkingMemoryIsKeptWithinItsLimitUntilUninit) {
  const Scene s = MakeScene(1088, 1024, 1);
  PlaneImage photo(KAZ_FMT_NV21, 1088, 1024), depth(KAZ_FMT_GRAY, 512, 512);
  PlaneImage out(KAZ_FMT_NV21, 1088, 1024);
  DrawPhoto(s, photo);
  DrawDepth(s, depth);
  FaceList faces{const_cast<KAZ_RECT*>(s.faces.data()), 1, const_cast<int32_t*>(s.rolls.data())};
  KAZ_BOKEH_PARAM param{0, 100, nullptr};
  LumaveilHandle* h = nullptr;
  ASSERT_EQ(kazLumaveilInit(&h, 0), 0);
  ASSERT_EQ(kazLumaveilProcess(h, photo.img(), depth.img(), out.img(), &param, &faces), 0);
  EXPECT_GT(WorkMemoryKeptBytes(), size_t{1} << 20);
  EXPECT_LE(WorkMemoryKeptBytes(), kWorkMemoryLimit);
  kazLumaveilUninit(&h);
  EXPECT_EQ(WorkMemoryKeptBytes(), 0u);
}

}  // namespace
