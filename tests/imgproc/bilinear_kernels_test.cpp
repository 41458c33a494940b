// bilinear_kernels_test.cpp: the grey and NV21 bilinear row kernels: the general path against the
// per-pixel model, the choice of exact path, row ranges and their ownership under strip cuts,
// refusals and the missing x-table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;
using kaztest::Plane8;
namespace model = kaztest::model;

using Kernel = int32_t (*)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);

struct Size4 {
  int sw, sh, dw, dh;
};
std::string Name(const Size4& z) {
  return std::to_string(z.sw) + "x" + std::to_string(z.sh) + "->" + std::to_string(z.dw) + "x" +
         std::to_string(z.dh);
}

// A source image of format f holding random planes (chroma of 4:2:0 included), seen through a view
// that starts 2 pixels in, with wide strides.
struct Source {
  PlaneImage img;
  KAZ_IMAGE view;
  Plane8 luma, chroma;
  // The view refers to the storage of img, so it is filled last and used only while the Source
  // lives. The two extra columns leave room for the shift, and an even shift keeps NV21 chroma
  // pairs in phase. The planes are read through the view, so the models see the same pixels as the
  // kernel.
  Source(int32_t f, int w, int h, uint32_t seed) : img(f, w + 2, h, 29) {
    img.Randomize(seed);
    view = kaztest::ShiftedView(*img.img(), 2);
    luma = kaztest::ReadPlane(&view, 0, w, h);
    // NV21 chroma is one plane of interleaved pairs: w bytes, that is w / 2 pairs, in each of h /
    // 2 rows. For grey the plane stays empty.
    if (f == 18) chroma = kaztest::ReadPlane(&view, 1, w, h / 2);
  }
};

// Runs kernel over [row0, row1) into a destination of format f; returns planes and the written mask.
struct Output {
  kaztest::WriteResult luma, chroma;
};
// Each plane is captured by its own RunTwice, so an NV21 kernel runs again in full for the chroma
// result. The range counts luma rows of the destination in both captures.
Output RunKernel(Kernel k, const KAZ_IMAGE* src, int32_t f, int dw, int dh, int row0, int row1) {
  Output o;
  o.luma = kaztest::RunTwice(f, dw, dh, 0, dw, dh, [&](KAZ_IMAGE* d) { return k(src, d, row0, row1); });
  if (f == 18) {
    o.chroma = kaztest::RunTwice(f, dw, dh, 1, dw, dh / 2, [&](KAZ_IMAGE* d) { return k(src, d, row0, row1); });
  }
  return o;
}

// An empty mask passes here and in NoneWritten, so neither result means much without a check of
// the status or of the bytes.
bool AllWritten(const Plane8& mask) {
  return std::all_of(mask.v.begin(), mask.v.end(), [](uint8_t m) { return m == 1; });
}
bool NoneWritten(const Plane8& mask) {
  return std::none_of(mask.v.begin(), mask.v.end(), [](uint8_t m) { return m; });
}

// Pairs without an exact ratio go through the x-table: the result is the per-pixel model, for both
// blends, grey and NV21 (chroma: the nearest source pair), 1:1 included.
TEST(BilinearKernels, GeneralPathMatchesModel) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  // 7x5->14x10 and 6x6->24x24 have whole ratios but are too narrow for an exact path, so the
  // general model holds for them too. 100x60->200x121 misses doubling by one row.
  const Size4 grey[] = {{20, 10, 17, 7},  {17, 3, 50, 31},  {100, 60, 200, 121}, {7, 5, 14, 10},
                        {64, 48, 37, 29}, {33, 17, 33, 17}, {6, 6, 24, 24},      {40, 3, 19, 2}};
  for (const Size4& z : grey) {
    SCOPED_TRACE(Name(z));
    Source s(9, z.sw, z.sh, seed);
    for (bool round : {false, true}) {
      const Output o = RunKernel(round ? kazBilinearGrayRowsRound : kazBilinearGrayRows, &s.view, 9,
                                 z.dw, z.dh, 0, z.dh);
      EXPECT_EQ(0, o.luma.status);
      EXPECT_TRUE(AllWritten(o.luma.mask));
      EXPECT_EQ("", kaztest::FirstMismatch(o.luma.bytes, model::BilinearGeneral(s.luma, z.dw, z.dh, round)));
    }
  }
  // 14x10->28x20 doubles both sides yet stays general, as its width is below what the NV21
  // doubling path takes. 64x32->32x18 halves only the width.
  const Size4 nv21[] = {{14, 10, 28, 20}, {40, 30, 26, 18}, {64, 32, 32, 18}, {18, 6, 18, 6}};
  for (const Size4& z : nv21) {
    SCOPED_TRACE("NV21 " + Name(z));
    Source s(18, z.sw, z.sh, seed);
    for (bool round : {false, true}) {
      const Output o = RunKernel(round ? kazBilinearNV21RowsRound : kazBilinearNV21Rows, &s.view, 18,
                                 z.dw, z.dh, 0, z.dh);
      EXPECT_EQ(0, o.luma.status);
      EXPECT_TRUE(AllWritten(o.luma.mask) && AllWritten(o.chroma.mask));
      EXPECT_EQ("", kaztest::FirstMismatch(o.luma.bytes, model::BilinearGeneral(s.luma, z.dw, z.dh, round)));
      // The chroma model takes no blend flag: both kernels must give the same chroma bytes, since
      // pairs are picked and not mixed.
      EXPECT_EQ("", kaztest::FirstMismatch(o.chroma.bytes,
                                           model::ChromaNearest(s.chroma, z.sw, z.sh, z.dw, z.dh)));
    }
  }
}

// The expected bytes are the source itself and not the model's output, so an error shared by the
// model and the kernel would still show at 1:1.
TEST(BilinearKernels, OneToOneReproducesTheSource) {
  Source s(9, 45, 13, kaztest::Seed());
  for (Kernel k : {kazBilinearGrayRows, kazBilinearGrayRowsRound}) {
    const Output o = RunKernel(k, &s.view, 9, 45, 13, 0, 13);
    EXPECT_EQ(s.luma, o.luma.bytes);
  }
}

// These labels exist only in the test: a kernel does not report its path, so each label merely
// selects the model that the output must equal.
enum Path { kGeneral, kUp2, kDown2, kDown4, kUp4 };

// Which path a pair takes, seen through its bytes (random input, so the paths' results differ).
TEST(BilinearKernels, ExactPathSelection) {
  struct Case {
    int32_t f;
    Size4 z;
    Path path;
  };
  // Both sides need the same whole ratio, with no remainder: 41 / 20 is 2 in integer division, but
  // 2 * 20 is 40, so 41x40->20x20 is general. 12x12->6x3 mixes 2 and 4 and is general as well. The
  // other near misses sit on the width limits: doubling grey is exact from a source width of 8 but
  // not 7, and doubling NV21 from 16 but not 14.
  const Case cases[] = {
      {9, {100, 60, 200, 120}, kUp2},   {9, {100, 60, 200, 121}, kGeneral},
      {9, {7, 5, 14, 10}, kGeneral},    {9, {8, 5, 16, 10}, kUp2},
      {9, {40, 40, 20, 20}, kDown2},    {9, {41, 40, 20, 20}, kGeneral},
      {9, {40, 40, 10, 10}, kDown4},    {9, {9, 6, 36, 24}, kUp4},
      {9, {6, 6, 24, 24}, kGeneral},    {9, {12, 12, 6, 3}, kGeneral},
      {18, {16, 8, 32, 16}, kUp2},      {18, {14, 8, 28, 16}, kGeneral},
      {18, {64, 32, 16, 8}, kDown4},    {18, {32, 16, 16, 8}, kDown2},
      {18, {28, 16, 14, 8}, kGeneral},  {18, {16, 4, 64, 16}, kUp4},
      {18, {62, 32, 30, 16}, kGeneral},  // dw >= 16 and sh = 2 dh, but sw is not 2 dw
  };
  for (const Case& c : cases) {
    const Size4& z = c.z;
    SCOPED_TRACE((c.f == 18 ? "NV21 " : "grey ") + Name(z));
    Source s(c.f, z.sw, z.sh, kaztest::Seed() + z.sw);
    const Output o = RunKernel(c.f == 18 ? kazBilinearNV21Rows : kazBilinearGrayRows, &s.view, c.f,
                               z.dw, z.dh, 0, z.dh);
    ASSERT_EQ(0, o.luma.status);
    const auto ls = model::Samples(s.luma);
    Plane8 luma, chroma;
    // Applies a one-channel model to both halves of the chroma pairs and interleaves the results
    // again. For 16x8->32x16 each channel is 8x4 samples and grows to 16x8, which makes a plane 32
    // bytes wide.
    auto perChannel = [&](const std::function<Plane8(const std::function<int(int, int)>&)>& f) {
      if (c.f != 18) return Plane8();
      return model::Interleave(f(model::Channel(s.chroma, 0)), f(model::Channel(s.chroma, 1)));
    };
    switch (c.path) {
      case kGeneral:
        // The blend flag is false because this test runs only the truncating kernels.
        luma = model::BilinearGeneral(s.luma, z.dw, z.dh, false);
        if (c.f == 18) chroma = model::ChromaNearest(s.chroma, z.sw, z.sh, z.dw, z.dh);
        break;
      case kUp2:
        // The upscale models take the source size, the downscale models below the destination
        // size. The last argument differs between luma and chroma, so the two planes do not share
        // one doubling rule.
        luma = model::Up2(ls, z.sw, z.sh, true);
        chroma = perChannel([&](const auto& ch) { return model::Up2(ch, z.sw / 2, z.sh / 2, false); });
        break;
      case kUp4:
        luma = model::Up4(ls, z.sw, z.sh);
        chroma = perChannel([&](const auto& ch) { return model::Up4(ch, z.sw / 2, z.sh / 2); });
        break;
      case kDown2:
        luma = model::Down2(ls, z.dw, z.dh);
        chroma = perChannel([&](const auto& ch) { return model::Down2(ch, z.dw / 2, z.dh / 2); });
        break;
      case kDown4:
        luma = model::Down4(ls, z.dw, z.dh);
        chroma = perChannel([&](const auto& ch) { return model::Down4(ch, z.dw / 2, z.dh / 2); });
        break;
    }
    EXPECT_TRUE(AllWritten(o.luma.mask));
    EXPECT_EQ("", kaztest::FirstMismatch(o.luma.bytes, luma));
    if (c.f == 18) {
      EXPECT_TRUE(AllWritten(o.chroma.mask));
      EXPECT_EQ("", kaztest::FirstMismatch(o.chroma.bytes, chroma));
    }
  }
}

// The two blends differ by at most one level on the general path and not at all on exact paths.
TEST(BilinearKernels, TruncatingAndRoundingBlends) {
  struct Case {
    Size4 z;
    bool exact;
  };
  // Only the first pair lacks a whole ratio; the others are doublings and a reduction by four,
  // where the choice of blend must not matter.
  for (const Case& c : {Case{{50, 40, 33, 27}, false}, Case{{25, 20, 50, 40}, true},
                        Case{{40, 40, 10, 10}, true}, Case{{13, 9, 26, 18}, true}}) {
    const Size4& z = c.z;
    Source s(9, z.sw, z.sh, kaztest::Seed());
    const Output t = RunKernel(kazBilinearGrayRows, &s.view, 9, z.dw, z.dh, 0, z.dh);
    const Output r = RunKernel(kazBilinearGrayRowsRound, &s.view, 9, z.dw, z.dh, 0, z.dh);
    int maxDiff = 0;
    for (size_t i = 0; i < t.luma.bytes.v.size(); ++i) {
      maxDiff = std::max(maxDiff, r.luma.bytes.v[i] - t.luma.bytes.v[i]);
      // This fixes the sign of the difference: rounding may never give the lower value. Without
      // it, maxDiff, which starts at 0, would hide negative differences.
      ASSERT_GE(r.luma.bytes.v[i], t.luma.bytes.v[i]);
    }
    // On the general path the maximum must be exactly 1, so at least one pixel has to differ. That
    // relies on random input; a flat image could leave the blends equal.
    EXPECT_EQ(c.exact ? 0 : 1, maxDiff) << Name(z);
  }
}

// Row ranges: the truncating kernel refuses fewer than two rows, the rounding kernel makes one; a
// range writes exactly its rows, and an odd count (its last pair moved back) changes nothing.
TEST(BilinearKernels, RowRanges) {
  Source s(9, 30, 20, kaztest::Seed());
  const Plane8 whole = model::BilinearGeneral(s.luma, 23, 11, false);
  const Plane8 wholeRound = model::BilinearGeneral(s.luma, 23, 11, true);
  EXPECT_EQ(3, RunKernel(kazBilinearGrayRows, &s.view, 9, 23, 11, 5, 6).luma.status);
  // {0, 5} and {3, 10} have odd counts. With five rows, two pairs leave row 4 over, so the last
  // pair is rows 3 and 4 and row 3 is made twice. {10, 11} is the bottom row alone.
  for (auto range : {std::pair<int, int>{5, 6}, {0, 5}, {3, 10}, {10, 11}}) {
    for (bool round : {false, true}) {
      if (!round && range.second - range.first < 2) continue;
      const Output o = RunKernel(round ? kazBilinearGrayRowsRound : kazBilinearGrayRows, &s.view, 9,
                                 23, 11, range.first, range.second);
      ASSERT_EQ(0, o.luma.status);
      for (int y = 0; y < 11; ++y) {
        const bool inside = y >= range.first && y < range.second;
        for (int x = 0; x < 23; ++x) {
          // The comparison works both ways: a byte inside the range must be written and a byte
          // outside it must be left alone.
          ASSERT_EQ(inside, o.luma.mask.at(x, y) == 1) << "row " << y;
          if (inside) {
            // The expected row comes from the whole-image model, so a kernel must map rows by the
            // full destination height of 11 and not by the length of its range.
            ASSERT_EQ((round ? wholeRound : whole).at(x, y), o.luma.bytes.at(x, y));
          }
        }
      }
    }
  }
}

// Strip cuts that are not multiples of 4 (or 8): the upscale bands write rows shifted against the
// ranges they are given, yet every row of each plane is written by exactly one range, with the
// whole-image bytes. Downscales and the general path tile the same way.
TEST(BilinearKernels, StripCutsTileTheDestination) {
  struct Case {
    int32_t f;
    Size4 z;
  };
  // Each destination is 24 rows high because the cut lists end at 24; a case with another height
  // needs its own lists. Both formats go through doubling, quadrupling, halving, quartering and a
  // pair without a whole ratio.
  const Case cases[] = {{9, {12, 12, 24, 24}}, {9, {8, 6, 32, 24}},  {9, {48, 48, 24, 24}},
                        {9, {96, 96, 24, 24}}, {9, {30, 17, 23, 24}}, {18, {16, 12, 32, 24}},
                        {18, {16, 6, 64, 24}}, {18, {64, 48, 32, 24}}, {18, {128, 96, 32, 24}},
                        {18, {40, 30, 26, 24}}};
  const std::vector<std::vector<int>> cutsList = {
      {0, 6, 12, 18, 24}, {0, 5, 11, 17, 24}, {0, 1, 2, 3, 24}, {0, 3, 7, 9, 24}, {0, 24}};
  for (const Case& c : cases) {
    const Size4& z = c.z;
    Source s(c.f, z.sw, z.sh, kaztest::Seed() + 7);
    const Kernel round = c.f == 18 ? kazBilinearNV21RowsRound : kazBilinearGrayRowsRound;
    const Kernel trunc = c.f == 18 ? kazBilinearNV21Rows : kazBilinearGrayRows;
    for (const auto& cuts : cutsList) {
      bool hasShortStrip = false;
      // Of the lists above, only {0, 1, 2, 3, 24} has strips of a single row.
      for (size_t i = 0; i + 1 < cuts.size(); ++i) hasShortStrip |= cuts[i + 1] - cuts[i] < 2;
      for (Kernel k : {round, trunc}) {
        // The truncating NV21 kernel is not skipped: it has to accept single-row strips and return
        // 0.
        if (k == kazBilinearGrayRows && hasShortStrip) continue;  // refuses single rows
        const Output whole = RunKernel(k, &s.view, c.f, z.dw, z.dh, 0, z.dh);
        const int planes = c.f == 18 ? 2 : 1;
        for (int p = 0; p < planes; ++p) {
          const Plane8& want = p == 0 ? whole.luma.bytes : whole.chroma.bytes;
          // owner counts how many ranges wrote each byte, and got collects their bytes into one
          // plane. A gap leaves 0 in owner and an overlap gives 2 or more, which comparing bytes
          // alone could miss when both writers agree.
          Plane8 owner(want.w, want.h, 0), got(want.w, want.h, 0);
          for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const Output o = RunKernel(k, &s.view, c.f, z.dw, z.dh, cuts[i], cuts[i + 1]);
            ASSERT_EQ(0, o.luma.status);
            const kaztest::WriteResult& w = p == 0 ? o.luma : o.chroma;
            for (size_t j = 0; j < w.mask.v.size(); ++j) {
              // Bytes outside the mask are not kernel output and must not reach got.
              if (!w.mask.v[j]) continue;
              owner.v[j] += 1;
              got.v[j] = w.bytes.v[j];
            }
          }
          SCOPED_TRACE(Name(z) + (c.f == 18 ? " NV21" : " grey") + " plane " + std::to_string(p) +
                       " cuts at " + std::to_string(cuts[1]) + (k == round ? " round" : " trunc"));
          EXPECT_TRUE(std::all_of(owner.v.begin(), owner.v.end(), [](uint8_t n) { return n == 1; }));
          EXPECT_EQ("", kaztest::FirstMismatch(got, want));
        }
      }
    }
  }
}

// Refused before anything is written: odd NV21 sides, missing planes, ranges outside the image.
TEST(BilinearKernels, Refusals) {
  auto refused = [](Kernel k, KAZ_IMAGE src, int32_t df, int dw, int dh, int row0, int row1,
                    const std::function<void(KAZ_IMAGE*)>& spoil) {
    auto r = kaztest::RunTwice(df, dw, dh, 0, dw, dh, [&](KAZ_IMAGE* d) {
      // Only a copy of the header is spoiled, so the buffer that RunTwice inspects stays described
      // by the intact one. The mask covers plane 0 only.
      KAZ_IMAGE dst = *d;
      spoil(&dst);
      return k(&src, &dst, row0, row1);
    });
    return r.status == 3 && NoneWritten(r.mask);
  };
  auto keep = [](KAZ_IMAGE*) {};
  PlaneImage nv(18, 40, 20), odd(18, 41, 20), grey(9, 40, 20);
  EXPECT_TRUE(refused(kazBilinearNV21Rows, *odd.img(), 18, 30, 14, 0, 14, keep));
  EXPECT_TRUE(refused(kazBilinearNV21Rows, *nv.img(), 18, 30, 14, 0, 14, [](KAZ_IMAGE* d) { d->width = 31; }));
  EXPECT_TRUE(refused(kazBilinearNV21Rows, *nv.img(), 18, 30, 14, 0, 14, [](KAZ_IMAGE* d) { d->height = 13; }));
  EXPECT_TRUE(refused(kazBilinearNV21RowsRound, *nv.img(), 18, 30, 14, 0, 14,
                      [](KAZ_IMAGE* d) { d->data[1] = nullptr; }));
  KAZ_IMAGE noChroma = *nv.img();
  // The copied header shares its planes with nv; clearing the pointer here leaves nv usable for
  // the cases below.
  noChroma.data[1] = nullptr;
  EXPECT_TRUE(refused(kazBilinearNV21Rows, noChroma, 18, 30, 14, 0, 14, keep));
  for (Kernel k : {kazBilinearGrayRows, kazBilinearGrayRowsRound, kazBilinearNV21Rows}) {
    const int32_t f = k == kazBilinearNV21Rows ? 18 : 9;
    const KAZ_IMAGE src = f == 18 ? *nv.img() : *grey.img();
    EXPECT_TRUE(refused(k, src, f, 30, 14, -2, 6, keep));
    EXPECT_TRUE(refused(k, src, f, 30, 14, 0, 15, keep));
    EXPECT_TRUE(refused(k, src, f, 30, 14, 0, 14, [](KAZ_IMAGE* d) { d->data[0] = nullptr; }));
    // A stride of 29 is one byte short of a 30-pixel row, as 39 is for the 40-pixel source below.
    EXPECT_TRUE(refused(k, src, f, 30, 14, 0, 14, [](KAZ_IMAGE* d) { d->stride[0] = 29; }));
    KAZ_IMAGE narrow = src;
    narrow.stride[0] = narrow.width - 1;
    EXPECT_TRUE(refused(k, narrow, f, 30, 14, 0, 14, keep));
  }
  // Sides past the 16-bit x-table entries.
  PlaneImage wide(9, 70000, 3);
  EXPECT_TRUE(refused(kazBilinearGrayRowsRound, *wide.img(), 9, 30, 14, 0, 14, keep));
}

// A missing x-table is logged with the kernel's line and answered with 5; nothing is written.
TEST(BilinearKernels, MissingTableReported) {
  struct Case {
    Kernel k;
    int32_t f;
    int line;
  };
  PlaneImage grey(9, 40, 20), nv(18, 40, 20);
  // The line numbers are literals matched against the log text, so they must change together with
  // the numbers the kernels report. 40x20->30x14 has no whole ratio, which is what makes the
  // kernels need an x-table.
  for (const Case& c : {Case{kazBilinearGrayRows, 9, 2124}, Case{kazBilinearGrayRowsRound, 9, 2337},
                        Case{kazBilinearNV21Rows, 18, 2626}, Case{kazBilinearNV21RowsRound, 18, 2906}}) {
    kaztest::LogCapture log;
    auto r = kaztest::RunTwice(c.f, 30, 14, 0, 30, 14, [&](KAZ_IMAGE* d) {
      // The failure is armed right before the kernel call and cleared right after it, so that it
      // hits the kernel's first allocation and not one made by the test helpers. The status is
      // held in st so the reset comes before the return.
      kazAllocFailNth(1);
      const int st = c.k(c.f == 18 ? nv.img() : grey.img(), d, 0, 14);
      kazAllocFailNth(0);
      return st;
    });
    EXPECT_EQ(5, r.status);
    EXPECT_TRUE(NoneWritten(r.mask));
    const auto texts = log.texts("LOG_DBG");
    // This must stop the test, since texts[0] below would read past the end of an empty list.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("src/kaz_resize_bilinear " + std::to_string(c.line) + " ptr=(nil)\n", texts[0]);
  }
}

TEST(BilinearKernels, BlendRows) {
  const uint32_t seed = kaztest::Seed();
  // The lengths lie around multiples of 8: shorter than 8, exact multiples, and lengths with a
  // remainder.
  for (int n : {1, 7, 8, 9, 16, 29, 301}) {
    // The buffer is four runs of n bytes: low and high bytes of a, then of b. The first two runs
    // also serve directly as the rows of the 8-bit blend.
    auto bytes = kaztest::RandomBytes(4 * size_t(n), seed + n);
    std::vector<uint16_t> a(n), b(n);
    for (int i = 0; i < n; ++i) {
      // The modulo keeps values within 0 to 65280, which is 255 * 256. At that limit the blend
      // gives (65280 * 256 + 32768) >> 16 = 255; an input of 65535 would give 256 and no longer
      // fit in a byte.
      a[i] = uint16_t((bytes[i] | bytes[n + i] << 8) % (255 * 256 + 1));
      b[i] = uint16_t((bytes[2 * n + i] | bytes[3 * n + i] << 8) % (255 * 256 + 1));
    }
    // w is the share of the second row out of 256: 0 takes only the first row and 256 only the
    // second, so the weight needs more than 8 bits.
    for (int w : {0, 1, 127, 128, 255, 256}) {
      std::vector<uint8_t> o16(n, 1), o8(n, 1);
      kazBlendRows16To8(a.data(), b.data(), o16.data(), n, w);
      kazBlendRows8(bytes.data(), bytes.data() + n, o8.data(), n, w);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ((a[i] * (256 - w) + b[i] * w + 32768u) >> 16, o16[i]) << "n=" << n << " w=" << w;
        // Adding 128 rounds to nearest with halves going up: bytes 10 and 11 at w = 128 give (1280
        // + 1408 + 128) >> 8 = 11.
        ASSERT_EQ((bytes[i] * (256 - w) + bytes[n + i] * w + 128u) >> 8, o8[i]) << "n=" << n << " w=" << w;
      }
    }
  }
}

}  // namespace
