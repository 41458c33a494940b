// lumaveil_fixture.h: the bokeh interface tests' fixture: a clean property store, fresh stand-ins,
// log level 1, a private device root for the dumps, and small helpers for handles and log lines.
#ifndef KAZ_TESTS_LUMAVEIL_FIXTURE_H
#define KAZ_TESTS_LUMAVEIL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kaz_luma_veil.h"
#include "platform/device_root.h"
#include "platform/frontcam/kaz_frontcam.h"
#include "platform/properties.h"
#include "platform/segback/kaz_segback.h"
#include "platform/segfront/kaz_segfront.h"
#include "src/lumaveil_internal.h"
#include "src/lumaveil_outline.h"
#include "tests/util/log_capture.h"
#include "velmar/resources/effect_resources.h"

namespace kaztest {

class LumaveilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kazPropertyUseEnvironment(0);
    kazPropertyClearAll();
    kazFrontcamReset();
    kazSegFrontReset();
    kazSegBackReset();
    gLumaveilLogLevel = 1;
    char tmpl[] = "/tmp/kaz_lumaveil_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    kazPlatformSetDeviceRoot(root_.c_str());
  }

  void TearDown() override {
    for (LumaveilHandle*& h : handles_) kazLumaveilUninit(&h);
    kazPlatformSetDeviceRoot(nullptr);
    kazPropertyClearAll();
    kazPropertyUseEnvironment(1);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    gLumaveilLogLevel = 1;
  }

  // A handle that the fixture releases; null when Init fails.
  LumaveilHandle* NewHandle(bool front) {
    LumaveilHandle* h = nullptr;
    EXPECT_EQ(kazLumaveilInit(&h, front ? 1u : 0u), 0);
    handles_.push_back(h);
    return h;
  }

  // The capture dump folder under the fixture's device root.
  std::string DumpFolder() const { return root_ + "/data/vendor/camera/bokeh_capture"; }

  // File names in the dump folder, sorted.
  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(DumpFolder(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  std::vector<LumaveilHandle*> handles_;
};

// (priority, text) of the interface's lines.
inline std::vector<std::pair<int, std::string>> Lines(const LogCapture& cap) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& l : cap.lines())
    if (l.tag == "Lumaveil") out.emplace_back(l.prio, l.text);
  return out;
}

inline bool HasLine(const LogCapture& cap, const std::string& text) {
  for (const auto& l : Lines(cap))
    if (l.second == text) return true;
  return false;
}

inline bool HasLineStarting(const LogCapture& cap, const std::string& prefix) {
  for (const auto& l : Lines(cap))
    if (l.second.rfind(prefix, 0) == 0) return true;
  return false;
}

// Gives h a new outline store (the handle's Uninit frees it) whose record holds count points a
// face, 10 attributes and 3 pose values (none when count is 0), all zero; the caller places the
// points.
inline FaceOutline& NewOutlineStore(LumaveilHandle* h, int32_t count) {
  auto* store = static_cast<OutlineStore*>(calloc(1, sizeof(OutlineStore)));
  FaceOutline& first = store->records[0];
  first.points = static_cast<int32_t*>(calloc(kOutlineStorePoints, sizeof(int32_t)));
  first.attributes = static_cast<int32_t*>(calloc(kOutlineStoreAttributes, sizeof(int32_t)));
  first.pose = static_cast<float*>(calloc(kOutlineStorePose, sizeof(float)));
  first.iOutlinesNum = count;
  first.attributeCount = count > 0 ? 10 : 0;
  first.poseCount = count > 0 ? 3 : 0;
  h->outlineStore = store;
  return first;
}

// Fills the handle's store as the depth call's worker does: n faces of count points each (the
// standard mesh coordinates in the middle of a w x h frame), 10 attributes, 3 pose values.
inline void PlaceOutlines(LumaveilHandle* h, int32_t n, int32_t count, int32_t w, int32_t hgt) {
  FaceOutline& first = NewOutlineStore(h, count);
  const float* s = velmar::getFaceMeshStdCoords();
  for (int32_t f = 0; f < n && count > 0; ++f)
    for (int32_t i = 0; i < count; ++i) {
      first.points[(f * count + i) * 2] = static_cast<int32_t>(w * (0.25f + 0.5f * s[2 * i]));
      first.points[(f * count + i) * 2 + 1] =
          static_cast<int32_t>(hgt * (0.2f + 0.6f * s[2 * i + 1]));
    }
}

// One face in the handle's store, as the depth call's worker leaves it: the standard face mesh
// stretched over rect as its 103 outline points, 10 attributes, the pose upright.
inline void StoreFace(LumaveilHandle* h, const KAZ_RECT& rect) {
  FaceOutline& face = NewOutlineStore(h, 103);
  const float* mesh = velmar::getFaceMeshStdCoords();
  const float fw = static_cast<float>(rect.right - rect.left);
  const float fh = static_cast<float>(rect.bottom - rect.top);
  for (int i = 0; i < face.iOutlinesNum; ++i) {
    face.points[2 * i] = rect.left + static_cast<int32_t>(fw * mesh[2 * i]);
    face.points[2 * i + 1] = rect.top + static_cast<int32_t>(fh * mesh[2 * i + 1]);
  }
}

}  // namespace kaztest

#endif
