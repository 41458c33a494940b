// resize_handle_test.cpp: the resize handle's format checks and plans, per-format runs against
// the plan runners' pixel-by-pixel form (V kept on even bytes for NV21), the refusals that write
// nothing or stop after plane 0, the version text, the raw append dumps (in a temp folder) and
// MatResizeByPlan.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "cpufilters/mat.h"
#include "cpufilters/resize_handle.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

KAZ_IMAGE Shape(int32_t format, int32_t w, int32_t h) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof img);
  img.format = format;
  img.width = w;
  img.height = h;
  return img;
}

// A created image with every plane filled from seed.
KAZ_IMAGE Filled(int32_t format, int32_t w, int32_t h, uint32_t seed) {
  KAZ_IMAGE img = kazImageCreate(w, h, format);
  const int32_t rows[3] = {h, format == 9 ? 0 : h / 2, (format == 8 || format == 20) ? h / 2 : 0};
  const int32_t bytes[3] = {w, (format == 17 || format == 18) ? w : w / 2, w / 2};
  for (int i = 0; i < 3; ++i) {
    if (img.data[i] && rows[i] > 0) FillRandom(img.data[i], bytes[i], rows[i], img.stride[i], seed + i);
  }
  return img;
}

class RawDump : public testing::Test {
 protected:
  void SetUp() override {
    std::string t = testing::TempDir() + "kaz_resize_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name, const std::string& content = "") {
    files_.push_back(dir_ + "/" + name);
    if (!content.empty()) std::ofstream(files_.back(), std::ios::binary) << content;
    return files_.back();
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
  std::vector<std::string> files_;
};

}  // namespace

TEST(CreateResizeHandle, PlansByFormat) {
  struct Case {
    int32_t srcFormat, dstFormat;
    bool made, chroma, twoBuffers;
  };
  const Case cases[] = {
      {9, 9, true, false, false},  {8, 8, true, true, false},   {20, 20, true, true, false},
      {17, 17, true, true, true},  {18, 18, true, true, true},  {7, 7, false, false, false},
      {1, 1, false, false, false}, {9, 18, false, false, false}, {18, 17, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcFormat << " -> " << c.dstFormat);
    const KAZ_IMAGE src = Shape(c.srcFormat, 101, 50), dst = Shape(c.dstFormat, 64, 30);
    ResizeHandle* h = CreateResizeHandle(&src, &dst);
    ASSERT_EQ(h != nullptr, c.made);
    if (!h) continue;
    EXPECT_EQ(h->format, c.srcFormat);
    EXPECT_EQ(h->full->srcW, 101);
    EXPECT_EQ(h->full->dstH, 30);
    ASSERT_EQ(h->chroma != nullptr, c.chroma);
    if (h->chroma) {
      EXPECT_EQ(h->chroma->srcW, 50);  // odd width: half, truncated
      EXPECT_EQ(h->chroma->srcH, 25);
      EXPECT_EQ(h->chroma->dstW, 32);
      EXPECT_EQ(h->chroma->inter0 != nullptr, c.twoBuffers);
      EXPECT_EQ(h->chroma->inter != nullptr, !c.twoBuffers);
    }
    EXPECT_EQ(FreeResizeHandle(h), 0);
  }
  const KAZ_IMAGE grey = Shape(9, 10, 10), tiny = Shape(18, 1, 2);
  EXPECT_EQ(CreateResizeHandle(nullptr, &grey), nullptr);
  EXPECT_EQ(CreateResizeHandle(&grey, nullptr), nullptr);
  EXPECT_EQ(CreateResizeHandle(&tiny, &tiny), nullptr);  // no chroma plan for a 0-wide plane
  EXPECT_EQ(FreeResizeHandle(nullptr), 3);
}

TEST(RunResizeHandle, EveryPlaneThroughItsPlan) {
  for (int32_t format : {9, 8, 20, 17, 18}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    KAZ_IMAGE src = Filled(format, 96, 54, 100 + format);
    KAZ_IMAGE dst = kazImageCreate(64, 36, format);
    ResizeHandle* h = CreateResizeHandle(&src, &dst);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(RunResizeHandle(h, &src, &dst), 0);
    std::vector<uint8_t> want(static_cast<size_t>(dst.stride[0]) * 36);
    ASSERT_EQ(ref::RunResizePlan(h->full, want.data(), src.data[0], dst.stride[0], src.stride[0]), 0);
    EXPECT_EQ(FirstMismatch(dst.data[0], dst.stride[0], want.data(), dst.stride[0], 64, 36), "");
    if (format == 17 || format == 18) {
      std::vector<uint8_t> c(static_cast<size_t>(dst.stride[1]) * 18);
      ASSERT_EQ(ref::RunResizePlanInterleaved(h->chroma, c.data(), src.data[1], dst.stride[1] / 2,
                                              src.stride[1] / 2),
                0);
      EXPECT_EQ(FirstMismatch(dst.data[1], dst.stride[1], c.data(), dst.stride[1], 64, 18), "");
    }
    if (format == 8 || format == 20) {
      for (int plane = 1; plane <= 2; ++plane) {
        std::vector<uint8_t> c(static_cast<size_t>(dst.stride[plane]) * 18);
        ASSERT_EQ(ref::RunResizePlan(h->chroma, c.data(), src.data[plane], dst.stride[plane],
                                     src.stride[plane]),
                  0);
        EXPECT_EQ(FirstMismatch(dst.data[plane], dst.stride[plane], c.data(), dst.stride[plane], 32,
                                18),
                  "")
            << "plane " << plane;
      }
    }
    FreeResizeHandle(h);
    kazImageFree(&src);
    kazImageFree(&dst);
  }
}

TEST(RunResizeHandle, NV21PairsStayPairs) {
  KAZ_IMAGE src = kazImageCreate(80, 40, 18), dst = kazImageCreate(50, 26, 18);
  memset(src.data[0], 90, 80 * 40);
  for (int32_t i = 0; i < 80 * 20; i += 2) {
    src.data[1][i] = 200;     // V
    src.data[1][i + 1] = 50;  // U
  }
  ResizeHandle* h = CreateResizeHandle(&src, &dst);
  ASSERT_EQ(RunResizeHandle(h, &src, &dst), 0);
  for (int32_t i = 0; i < 50 * 13; i += 2) {
    ASSERT_EQ(dst.data[1][i], 200) << i;
    ASSERT_EQ(dst.data[1][i + 1], 50) << i;
  }
  FreeResizeHandle(h);
  kazImageFree(&src);
  kazImageFree(&dst);
}

TEST(RunResizeHandle, RefusalsWriteNothingOrStopAfterPlaneZero) {
  KAZ_IMAGE src = Filled(18, 64, 32, 7), dst = kazImageCreate(32, 16, 18);
  ResizeHandle* h = CreateResizeHandle(&src, &dst);
  ASSERT_NE(h, nullptr);
  auto clear = [&] {
    memset(dst.data[0], 0xEE, 32 * 16);
    memset(dst.data[1], 0xEE, 32 * 8);
  };
  auto untouched = [&] {
    for (int32_t i = 0; i < 32 * 16; ++i) {
      if (dst.data[0][i] != 0xEE) return false;
    }
    return true;
  };
  struct Case {
    const char* what;
    void (*spoil)(KAZ_IMAGE& s, KAZ_IMAGE& d);
  };
  const Case refused[] = {
      {"source format", [](KAZ_IMAGE& s, KAZ_IMAGE&) { s.format = 17; }},
      {"destination format", [](KAZ_IMAGE&, KAZ_IMAGE& d) { d.format = 9; }},
      {"source sides", [](KAZ_IMAGE& s, KAZ_IMAGE&) { s.height = 30; }},
      {"destination sides", [](KAZ_IMAGE&, KAZ_IMAGE& d) { d.width = 30; }},
      {"null luma", [](KAZ_IMAGE& s, KAZ_IMAGE&) { s.data[0] = nullptr; }},
      {"narrow luma stride", [](KAZ_IMAGE&, KAZ_IMAGE& d) { d.stride[0] = 31; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    KAZ_IMAGE s = src, d = dst;
    c.spoil(s, d);
    clear();
    EXPECT_EQ(RunResizeHandle(h, &s, &d), 3);
    EXPECT_TRUE(untouched());
  }
  const Case chroma[] = {
      {"null chroma", [](KAZ_IMAGE&, KAZ_IMAGE& d) { d.data[1] = nullptr; }},
      {"narrow chroma stride", [](KAZ_IMAGE& s, KAZ_IMAGE&) { s.stride[1] = 62; }},
      {"odd chroma stride", [](KAZ_IMAGE&, KAZ_IMAGE& d) { d.stride[1] = 33; }},
  };
  for (const Case& c : chroma) {
    SCOPED_TRACE(c.what);
    KAZ_IMAGE s = src, d = dst;
    c.spoil(s, d);
    clear();
    EXPECT_EQ(RunResizeHandle(h, &s, &d), 3);
    EXPECT_FALSE(untouched());  // plane 0 was written before the chroma check
    for (int32_t i = 0; i < 32 * 8; ++i) ASSERT_EQ(dst.data[1][i], 0xEE);
  }
  EXPECT_EQ(RunResizeHandle(nullptr, &src, &dst), 3);
  EXPECT_EQ(RunResizeHandle(h, nullptr, &dst), 3);
  FreeResizeHandle(h);

  // A grey handle touches plane 0 only.
  KAZ_IMAGE g = Filled(9, 40, 20, 8), gd = kazImageCreate(20, 10, 9);
  uint8_t other[16];
  memset(other, 0x42, sizeof other);
  gd.data[1] = other;
  gd.stride[1] = 4;
  ResizeHandle* gh = CreateResizeHandle(&g, &gd);
  EXPECT_EQ(RunResizeHandle(gh, &g, &gd), 0);
  EXPECT_EQ(std::vector<uint8_t>(other, other + 16), std::vector<uint8_t>(16, 0x42));
  gd.data[1] = nullptr;
  FreeResizeHandle(gh);
  kazImageFree(&g);
  kazImageFree(&gd);
  kazImageFree(&src);
  kazImageFree(&dst);
}

TEST(ResizeVersionText, NamesTheVersionAndTheBuild) {
  const char* t = ResizeVersionText();
  EXPECT_TRUE(std::regex_match(
      t, std::regex(R"(Version 1-1-1-1\. Compiled at [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} )"
                    R"([0-9]{2}:[0-9]{2}:[0-9]{2})")))
      << t;
  EXPECT_EQ(ResizeVersionText(), t);
}

// All calls of the 32-bit form sit in this one test: only the first call of the process empties
// its file.
TEST_F(RawDump, AppendRawDumpEmptiesOnlyAtTheFirstCall) {
  const std::string a = Path("a.raw", "junk-before"), b = Path("b.raw", "old:");
  EXPECT_EQ(AppendRawDump("ABCD", 1, 4, a.c_str()), 0);
  EXPECT_EQ(Read(a), "ABCD");
  EXPECT_EQ(AppendRawDump("efgh", 2, 2, a.c_str()), 0);
  EXPECT_EQ(Read(a), "ABCDefgh");
  EXPECT_EQ(AppendRawDump("xyz", 3, 1, b.c_str()), 0);
  EXPECT_EQ(Read(b), "old:xyz");  // another path later: appended to what it held
  // A file that cannot be opened is an error, and the next call empties its file again.
  EXPECT_EQ(AppendRawDump("q", 1, 1, (dir_ + "/missing/x.raw").c_str()), -1);
  const std::string c = Path("c.raw", "stale");
  EXPECT_EQ(AppendRawDump("new", 1, 3, c.c_str()), 0);
  EXPECT_EQ(Read(c), "new");
  // A symbolic link at the path is not followed: its target keeps its bytes.
  const std::string target = Path("target.raw", "keep"), link = Path("link.raw");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(AppendRawDump("zz", 1, 2, link.c_str()), -1);
  EXPECT_EQ(Read(target), "keep");
  EXPECT_EQ(AppendRawDump(nullptr, 1, 3, c.c_str()), -1);
  EXPECT_EQ(AppendRawDump("x", -1, 3, c.c_str()), -1);
  EXPECT_EQ(AppendRawDump("x", 1, 1, nullptr), -1);
  EXPECT_EQ(Read(c), "new");
}

TEST_F(RawDump, AppendRawDump64KeepsAStateOfItsOwn) {
  const std::string a = Path("a64.raw", "junk");
  EXPECT_EQ(AppendRawDump64("0123456789", 5, 2, a.c_str()), 0);
  EXPECT_EQ(Read(a), "0123456789");
  EXPECT_EQ(AppendRawDump64("!", 1, 1, a.c_str()), 0);
  EXPECT_EQ(Read(a), "0123456789!");
  EXPECT_EQ(AppendRawDump64("!", INT64_MAX, 2, a.c_str()), -1);  // the size does not fit
}

TEST(MatResizeByPlan, CopiesEqualSizesAndResizesOthersThroughAHandle) {
  Mat src(20, 30, 0);
  FillRandom(src, 12);
  // Equal sides with a wider destination step: a row copy.
  std::vector<uint8_t> wide(20 * 40, 0xEE);
  Mat same(20, 30, 0, wide.data());
  same.step = 40;
  MatResizeByPlan(src, same);
  EXPECT_EQ(FirstMismatch(src, same), "");
  EXPECT_EQ(wide[30], 0xEE);

  Mat dst(13, 45, 0);
  MatResizeByPlan(src, dst);
  const KAZ_IMAGE s = MatToImage(src), d = MatToImage(dst);
  ResizeHandle* h = CreateResizeHandle(&s, &d);
  std::vector<uint8_t> want(13 * 45);
  ASSERT_EQ(ref::RunResizePlan(h->full, want.data(), src.data, 45, src.step), 0);
  EXPECT_EQ(FirstMismatch(dst.data, dst.step, want.data(), 45, 45, 13), "");
  FreeResizeHandle(h);

  // No handle for an empty source: nothing is written.
  Mat empty;
  std::vector<uint8_t> keep(13 * 45, 0x5A);
  Mat untouched(13, 45, 0, keep.data());
  MatResizeByPlan(empty, untouched);
  EXPECT_EQ(keep, std::vector<uint8_t>(keep.size(), 0x5A));
}
