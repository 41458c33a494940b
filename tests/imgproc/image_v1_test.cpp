// image_v1_test.cpp: padded image records: sizes, plane layouts with margins, where the block
// comes from and how it goes back, rectangle checks and views, and the owning image class.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_mem_pool.h"
#include "src/imgproc/kaz_image_v1.h"
#include "tests/util/log_capture.h"

namespace {

// The reports are compared as whole strings, so this prefix, the number, the value and the closing
// newline must all match to the character.
const std::string kPath = "././../../src/imgproc/kaz_ImageCreateV1.cpp";

// Format and sides are left out on purpose: a refused create keeps them, and only the plane
// pointers and strides have to be zero.
bool HasNoPlanes(const KAZ_IMAGE& r) {
  for (int k = 0; k < 4; ++k) {
    if (r.data[k] != nullptr || r.stride[k] != 0) return false;
  }
  return true;
}

// An arena pool that tells whether a call kept memory.
struct Pool {
  // Tests declare the pool ahead of the images that draw on it. Locals are destroyed in reverse
  // order, so blocks go back while the pool still exists.
  kazMemPool* p = kazMemPoolCreate(1 << 16);
  ~Pool() { kazMemPoolDestroy(p); }
  int32_t used() const { return kazMemPoolGetUsed(p); }
};

}  // namespace

TEST(kazImageSizeV1, FactorsAndPaddedSides) {
  struct Case {
    int32_t w, h, format, padX, padY;
    int64_t size;
    int32_t P, Q, b;
    float f;
  };
  // Except for the rows with size 0, the size is P x Q x b x f. With a margin, P is w + 2 * padX
  // rounded up to a multiple of 8, so 3 + 2 becomes 8 in the format 35 row, Q is 2 + 2 = 4, and 8
  // * 4 * 1 * 3 gives 96. The 4:2:0 rows with an odd side have size 0 but still report their
  // factors.
  const Case cases[] = {
      {10, 4, 9, 2, 1, 96, 16, 6, 1, 1.0f},  // 10 + 4 rounded up to 16
      {100, 3, 22, 2, 0, 624, 104, 3, 2, 1.0f},
      {5, 5, 1, 0, 0, 75, 5, 5, 3, 1.0f},  // no margin: P is the width itself
      {3, 2, 36, 0, 0, 48, 3, 2, 8, 1.0f},
      {3, 2, 45, 0, 0, 72, 3, 2, 12, 1.0f},
      {3, 2, 39, 0, 0, 96, 3, 2, 16, 1.0f},
      {8, 4, 8, 2, 2, 192, 16, 8, 1, 1.5f},
      {4, 2, 40, 0, 0, 48, 4, 2, 4, 1.5f},
      {3, 2, 35, 1, 1, 96, 8, 4, 1, 3.0f},
      {2, 2, 37, 0, 0, 48, 2, 2, 4, 3.0f},  // size only, no layout
      {5, 4, 18, 0, 0, 0, 5, 4, 1, 1.5f},   // odd width of a 4:2:0 format
      {4, 5, 10, 0, 0, 0, 4, 5, 2, 1.5f},
      {6, 2, 99, 0, 0, 12, 6, 2, 1, 1.0f},  // unknown code: b = 1, f = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    // No case expects -1, so an output the call fails to write shows up as a mismatch.
    int32_t P = -1, Q = -1, b = -1;
    float f = -1;
    EXPECT_EQ(c.size, kazImageSizeV1(c.w, c.h, c.format, c.padX, c.padY, &P, &Q, &b, &f));
    EXPECT_EQ(c.P, P);
    EXPECT_EQ(c.Q, Q);
    EXPECT_EQ(c.b, b);
    EXPECT_EQ(c.f, f);
  }
}

// A single-precision product loses the last byte of a 4097 x 4097 grey block; sizes are exact,
// and those beyond int32 are refused by the creators instead of wrapping.
TEST(kazImageSizeV1, ExactSizesBeyondSinglePrecision) {
  EXPECT_EQ(16785409, kazImageSizeV1(4097, 4097, 9, 0, 0, nullptr, nullptr, nullptr, nullptr));
  // Floats above 2^25 step by 4, and this value is 2 more than a multiple of 4, so it too comes
  // out right only with integer arithmetic.
  EXPECT_EQ(33570818, kazImageSizeV1(4097, 4097, 22, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(25178112, kazImageSizeV1(4098, 4096, 18, 0, 0, nullptr, nullptr, nullptr, nullptr));
  // 46341 is the smallest side whose square, 2147488281, no longer fits int32. The product of the
  // sides alone would overflow, before the 16 bytes per pixel are applied.
  const int64_t big = kazImageSizeV1(46341, 46341, 39, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(int64_t(46341) * 46341 * 16, big);
  Pool pool;
  KAZ_IMAGE frame;
  // The refusal has to come before any pool block is taken. The record still carries the requested
  // format and sides, while both it and the frame stay without planes.
  const KAZ_IMAGE r = kazImageCreateV1(pool.p, 46341, 46341, 39, 0, 0, &frame);
  EXPECT_TRUE(HasNoPlanes(r));
  EXPECT_EQ(39, r.format);
  EXPECT_EQ(46341, r.width);
  EXPECT_TRUE(HasNoPlanes(frame));
  EXPECT_EQ(0, pool.used());
}

TEST(kazImageSizeV1, NegativeSidesAndPadsGiveNothing) {
  int32_t P = -1, Q = -1;
  EXPECT_EQ(0, kazImageSizeV1(-4, 4, 9, 0, 0, &P, &Q, nullptr, nullptr));
  // P started at -1, so the 0 shows that refused sides overwrite the output instead of leaving it
  // alone.
  EXPECT_EQ(0, P);
  EXPECT_EQ(0, kazImageSizeV1(4, -4, 9, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, kazImageSizeV1(4, 4, 9, -1, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, kazImageSizeV1(4, 4, 9, 0, -1, nullptr, nullptr, nullptr, nullptr));
  // INT32_MAX + 2 * 1 does not fit int32. The padded width must be refused, not wrapped to a
  // negative or small number.
  EXPECT_EQ(0, kazImageSizeV1(INT32_MAX, 1, 9, 1, 0, nullptr, nullptr, nullptr, nullptr));
  const KAZ_IMAGE r = kazImageCreateInBufferV1(4, 4, 9, -1, 0, nullptr, nullptr, 0);
  EXPECT_TRUE(HasNoPlanes(r));
}

// Plane starts and strides of every layout, in a buffer of the caller's so that offsets from the
// block start can be compared; the frame covers the whole padded block.
TEST(kazImageCreateInBufferV1, LayoutsWithMargins) {
  struct Case {
    int32_t w, h, format, padX, padY;
    int32_t stride[3];
    // Row margin times stride plus column margin in bytes. In the first case one row of 16 and 2
    // columns give 18; for format 1 one row of 24 and one pixel of 3 bytes give 27.
    int64_t offset[3];  // image planes from the block start; -1: no plane
    int64_t frameOffset[3];
    // Sides with the margins added but without the rounding: 10 + 2 * 2 = 14, although the stride
    // is 16.
    int32_t frameW, frameH;
  };
  const Case cases[] = {
      {10, 4, 9, 2, 1, {16, 0, 0}, {18, -1, -1}, {0, -1, -1}, 14, 6},
      {100, 3, 22, 2, 0, {208, 0, 0}, {4, -1, -1}, {0, -1, -1}, 104, 3},
      {5, 2, 1, 1, 1, {24, 0, 0}, {27, -1, -1}, {0, -1, -1}, 7, 4},
      // Planar 4:2:0: chroma planes after the luma block, margins halved.
      {8, 4, 8, 2, 2, {16, 8, 8}, {34, 128 + 1 + 8, 160 + 1 + 8}, {0, 128, 160}, 12, 8},
      {8, 4, 20, 0, 0, {8, 4, 4}, {0, 32, 40}, {0, 32, 40}, 8, 4},
      // Semi-planar: the chroma plane keeps the luma stride and the whole column margin.
      {4, 4, 18, 1, 2, {8, 8, 0}, {17, 64 + 1 + 8, -1}, {0, 64, -1}, 6, 8},
      {4, 2, 10, 1, 0, {16, 16, 0}, {2, 32 + 2, -1}, {0, 32, -1}, 6, 2},
      {2, 2, 40, 0, 0, {8, 8, 0}, {0, 16, -1}, {0, 16, -1}, 2, 2},
      // Three full planes.
      {3, 2, 35, 1, 1, {8, 8, 8}, {9, 32 + 9, 64 + 9}, {0, 32, 64}, 5, 4},
      {2, 2, 39, 0, 0, {32, 0, 0}, {0, -1, -1}, {0, -1, -1}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    const int64_t size =
        kazImageSizeV1(c.w, c.h, c.format, c.padX, c.padY, nullptr, nullptr, nullptr, nullptr);
    // Exactly as many bytes as the size call asks for, so the creator must accept a buffer with
    // nothing to spare.
    std::vector<uint8_t> buf(size);
    uint8_t* B = buf.data();
    KAZ_IMAGE frame;
    const KAZ_IMAGE r =
        kazImageCreateInBufferV1(c.w, c.h, c.format, c.padX, c.padY, &frame, B, int32_t(size));
    EXPECT_EQ(c.format, r.format);
    EXPECT_EQ(c.w, r.width);
    EXPECT_EQ(c.h, r.height);
    EXPECT_EQ(c.format, frame.format);
    EXPECT_EQ(c.frameW, frame.width);
    EXPECT_EQ(c.frameH, frame.height);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(c.stride[k], r.stride[k]) << "plane " << k;
      // Record and frame are two views of one block, so they share strides and differ only in
      // where their planes start and in their sides.
      EXPECT_EQ(c.stride[k], frame.stride[k]) << "plane " << k;
      if (c.offset[k] < 0) {
        EXPECT_EQ(nullptr, r.data[k]) << "plane " << k;
        EXPECT_EQ(nullptr, frame.data[k]) << "plane " << k;
      } else {
        EXPECT_EQ(c.offset[k], r.data[k] - B) << "plane " << k;
        EXPECT_EQ(c.frameOffset[k], frame.data[k] - B) << "plane " << k;
      }
    }
  }
}

TEST(kazImageCreateInBufferV1, OwnBlockWhenNoBuffer) {
  KAZ_IMAGE frame;
  KAZ_IMAGE r = kazImageCreateInBufferV1(10, 4, 9, 2, 1, &frame, nullptr, 0);
  ASSERT_NE(nullptr, frame.data[0]);
  // The frame starts at the block itself, while the image begins one row of 16 bytes and 2 columns
  // further in.
  EXPECT_EQ(frame.data[0] + 2 + 16, r.data[0]);
  EXPECT_EQ(16, r.stride[0]);
  // 96 is 16 * 6 * 1, the padded stride times the padded height, so the write also covers the
  // margins and the bytes added by rounding.
  memset(frame.data[0], 7, 96);  // the whole block is the record's
  // A record with a margin goes back through its frame.
  EXPECT_EQ(0, kazImageFreeV1(nullptr, &frame));
  // Freeing clears the pointer in the record. That is why a second call on the same frame returns
  // 3 instead of releasing the block twice.
  EXPECT_EQ(nullptr, frame.data[0]);
  EXPECT_EQ(3, kazImageFreeV1(nullptr, &frame));
  EXPECT_EQ(3, kazImageFreeV1(nullptr, nullptr));
}

TEST(kazImageCreateInBufferV1, RefusalsKeepOnlyTheSides) {
  std::vector<uint8_t> buf(64);
  // A buffer that is given with size 0 counts as too small, not as a request for an own block;
  // only a null pointer asks for one.
  struct Case {
    int32_t w, h, format;
    void* buffer;
    int32_t bufferSize;
  } const cases[] = {
      {8, 8, 9, buf.data(), 63},                               // buffer one byte short
      {8, 8, 9, buf.data(), 0},   {0, 8, 9, nullptr, 0},       // size 0
      {2, 2, 37, buf.data(), 64},                              // a size but no layout
      {2, 2, 26, nullptr, 0},     {5, 4, 18, buf.data(), 64},  // odd width of NV21
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " width " + std::to_string(c.w));
    KAZ_IMAGE frame;
    // Filling the frame with stale bytes proves that a refusal writes all of it, since it is
    // compared with the returned record byte for byte below.
    memset(&frame, 0xAB, sizeof frame);
    const KAZ_IMAGE r =
        kazImageCreateInBufferV1(c.w, c.h, c.format, 0, 0, &frame, c.buffer, c.bufferSize);
    EXPECT_TRUE(HasNoPlanes(r));
    EXPECT_EQ(c.format, r.format);
    EXPECT_EQ(c.w, r.width);
    EXPECT_EQ(c.h, r.height);
    EXPECT_EQ(0, memcmp(&r, &frame, sizeof r));
  }
}

TEST(kazImageCreateV1, TakesAndReturnsPoolBlocks) {
  Pool pool;
  ASSERT_NE(nullptr, pool.p);
  KAZ_IMAGE r = kazImageCreateV1(pool.p, 6, 4, 22, 0, 0, nullptr);
  ASSERT_NE(nullptr, r.data[0]);
  EXPECT_EQ(12, r.stride[0]);
  EXPECT_GT(pool.used(), 0);
  // Without a margin the image starts where the block starts, so the record itself can be used to
  // free it.
  EXPECT_EQ(0, kazImageFreeV1(pool.p, &r));
  EXPECT_EQ(0, pool.used());

  KAZ_IMAGE frame;
  r = kazImageCreateV1(pool.p, 6, 4, 24, 2, 2, &frame);
  ASSERT_NE(nullptr, r.data[0]);
  // Two columns of 2 bytes and two rows of 16 * 2 bytes: the width 6 + 4 = 10 is rounded up to 16.
  // The image lies 68 bytes into the block, so the block must be freed through the frame.
  EXPECT_EQ(frame.data[0] + 2 * 2 + 2 * 16 * 2, r.data[0]);
  EXPECT_EQ(0, kazImageFreeV1(pool.p, &frame));
  EXPECT_EQ(0, pool.used());
}

// Formats without planes and odd 4:2:0 sides take no memory (a block nothing points at would
// never come back).
TEST(kazImageCreateV1, NothingKeptWithoutARecord) {
  Pool pool;
  // The sides are even and the margins valid, so the format alone is the reason for each refusal.
  for (int32_t format : {37, 26, 0, 3}) {
    KAZ_IMAGE frame;
    const KAZ_IMAGE r = kazImageCreateV1(pool.p, 4, 4, format, 1, 1, &frame);
    EXPECT_TRUE(HasNoPlanes(r)) << format;
    EXPECT_TRUE(HasNoPlanes(frame)) << format;
    EXPECT_EQ(0, pool.used()) << format;
  }
  const KAZ_IMAGE odd = kazImageCreateV1(pool.p, 5, 4, 18, 0, 0, nullptr);
  EXPECT_TRUE(HasNoPlanes(odd));
  EXPECT_EQ(0, pool.used());
  EXPECT_EQ(18, odd.format);
  EXPECT_EQ(5, odd.width);
  EXPECT_EQ(4, odd.height);
}

TEST(kazImageCreateV1, MissingMemoryGivesARecordWithoutPlanes) {
  // Makes the next allocation fail; the 0 after the call switches this off again, so that later
  // allocations succeed.
  kazAllocFailNth(1);
  const KAZ_IMAGE r = kazImageCreateV1(nullptr, 8, 8, 9, 0, 0, nullptr);
  kazAllocFailNth(0);
  EXPECT_TRUE(HasNoPlanes(r));
  EXPECT_EQ(8, r.width);
}

TEST(kazImageCheckRoiV1, BoundsInOrderWithReports) {
  KAZ_IMAGE grey;
  // The planes stay null, yet valid rectangles pass below: the check depends on the format and
  // sides only.
  memset(&grey, 0, sizeof grey);
  grey.format = 9;
  grey.width = 10;
  grey.height = 10;
  struct Case {
    int32_t x0, y0, x1, y1, status;
    const char* report;  // null: no report
  };
  // The right and bottom corners are exclusive: x1 = 10 fits a width of 10, while x0 = x1 = 3 is
  // empty and refused. Reports 395 and 396 carry x0 and x1, reports 397 and 398 carry y0 and y1.
  const Case cases[] = {
      {0, 0, 10, 10, 0, nullptr},
      {0, 0, 11, 10, 3, "396 val=11"},
      {3, 0, 3, 5, 3, "395 val=3"},
      {-1, 0, 3, 5, 3, "395 val=-1"},
      {0, 4, 3, 4, 3, "397 val=4"},
      {0, -2, 3, 4, 3, "397 val=-2"},
      {0, 0, 3, 11, 3, "398 val=11"},
      {12, 0, 11, 12, 3, "395 val=12"},  // the first failing test is the one reported
      {1, 1, 9, 9, 0, nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the texts hold the reports of this one call.
    kaztest::LogCapture log;
    EXPECT_EQ(c.status, kazImageCheckRoiV1(&grey, c.x0, c.y0, c.x1, c.y1));
    const auto texts = log.texts("LOG_DBG");
    if (c.report == nullptr) {
      EXPECT_TRUE(texts.empty());
    } else {
      // Stops here on a wrong count, because the next line reads the first element.
      ASSERT_EQ(1u, texts.size());
      EXPECT_EQ(kPath + " " + c.report + "\n", texts[0]);
    }
  }
  EXPECT_EQ(3, kazImageCheckRoiV1(nullptr, 0, 0, 1, 1));

  // 4:2:0 formats need even corners; refused without a report.
  KAZ_IMAGE nv21 = grey;
  for (int32_t format : {8, 17, 18}) {
    nv21.format = format;
    kaztest::LogCapture log;
    // Both refused rectangles lie inside the 10 x 10 image, so only the odd x0 = 1 here and the
    // odd y1 = 3 in the next call can be the cause.
    EXPECT_EQ(3, kazImageCheckRoiV1(&nv21, 1, 0, 4, 4)) << format;
    EXPECT_EQ(3, kazImageCheckRoiV1(&nv21, 0, 0, 4, 3)) << format;
    EXPECT_EQ(0, kazImageCheckRoiV1(&nv21, 2, 2, 6, 6)) << format;
    EXPECT_TRUE(log.texts("LOG_DBG").empty());
  }
}

TEST(kazImageRoiV1, ViewsShareTheSourcePlanes) {
  std::vector<uint8_t> bytes(4096);
  uint8_t* base = bytes.data();
  KAZ_IMAGE nv21;
  memset(&nv21, 0, sizeof nv21);
  nv21.format = 18;
  nv21.width = 8;
  nv21.height = 8;
  nv21.data[0] = base;
  nv21.data[1] = base + 1000;
  nv21.stride[0] = 16;
  // Differs from the luma stride, so a view that used the wrong stride for the chroma plane would
  // give a wrong address.
  nv21.stride[1] = 20;
  KAZ_IMAGE v;
  kazImageRoiV1(&v, &nv21, 2, 2, 6, 6);
  EXPECT_EQ(18, v.format);
  EXPECT_EQ(4, v.width);
  EXPECT_EQ(4, v.height);
  EXPECT_EQ(base + 2 * 16 + 2, v.data[0]);
  // Chroma rows are halved, so y0 = 2 moves one row of 20. The column offset stays 2, because the
  // interleaved pair for two pixels takes two bytes.
  EXPECT_EQ(base + 1000 + 1 * 20 + 2, v.data[1]);
  EXPECT_EQ(16, v.stride[0]);
  EXPECT_EQ(20, v.stride[1]);

  // Three bytes per pixel and three planes move by channels x bytes per column.
  KAZ_IMAGE bgr = nv21;
  bgr.format = 1;
  kazImageRoiV1(&v, &bgr, 3, 1, 5, 2);
  EXPECT_EQ(base + 16 + 9, v.data[0]);
  KAZ_IMAGE planes = nv21;
  planes.format = 35;
  planes.data[2] = base + 2000;
  planes.stride[2] = 12;
  // These planes have full resolution, so each moves by y0 = 1 row of its own stride and x0 = 3
  // bytes, with no halving.
  kazImageRoiV1(&v, &planes, 3, 1, 5, 2);
  EXPECT_EQ(base + 16 + 3, v.data[0]);
  EXPECT_EQ(base + 1000 + 20 + 3, v.data[1]);
  EXPECT_EQ(base + 2000 + 12 + 3, v.data[2]);
  KAZ_IMAGE floats = nv21;
  floats.format = 25;
  kazImageRoiV1(&v, &floats, 3, 1, 5, 2);
  EXPECT_EQ(base + 16 + 12, v.data[0]);
}

TEST(kazImageRoiV1, RefusalsClearTheViewAndReport) {
  KAZ_IMAGE src;
  memset(&src, 0, sizeof src);
  src.format = 9;
  src.width = 10;
  src.height = 10;
  KAZ_IMAGE v;
  {
    kaztest::LogCapture log;
    memset(&v, 0xCD, sizeof v);
    kazImageRoiV1(&v, &src, 0, 0, 11, 10);
    KAZ_IMAGE zero;
    memset(&zero, 0, sizeof zero);
    // Unlike a refused create, a refused view loses its format and sides too: every byte is zero.
    EXPECT_EQ(0, memcmp(&zero, &v, sizeof v));
    const auto texts = log.texts("LOG_DBG");
    // The bounds check reports the offending value first, then the view function reports the
    // status it got back.
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(kPath + " 396 val=11\n", texts[0]);
    EXPECT_EQ(kPath + " 419 ret=3\n", texts[1]);
  }
  {
    // I420 has no format information for views.
    kaztest::LogCapture log;
    src.format = 8;
    memset(&v, 0xCD, sizeof v);
    // The corners are even and inside the image, so the bounds check passes silently and the
    // single report is the view's own, with status 4.
    kazImageRoiV1(&v, &src, 0, 0, 4, 4);
    EXPECT_TRUE(HasNoPlanes(v));
    EXPECT_EQ(0, v.format);
    const auto texts = log.texts("LOG_DBG");
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(kPath + " 420 ret=4\n", texts[0]);
  }
  kazImageRoiV1(nullptr, &src, 0, 0, 1, 1);  // nothing to fill, nothing happens
}

TEST(kazImageV1, OwnsAndSharesItsBlock) {
  Pool pool;
  {
    kazImageV1 a(pool.p, 8, 4, 21);
    ASSERT_NE(nullptr, a.image.data[0]);
    EXPECT_EQ(1, a.owns);
    EXPECT_EQ(pool.p, a.pool);
    EXPECT_EQ(32, a.image.stride[0]);
    EXPECT_EQ(1, a.block().useCount());
    EXPECT_EQ(a.image.data[0], a.block().get());
    const int32_t used = pool.used();
    {
      kazImageV1 b = a;
      EXPECT_EQ(2, a.block().useCount());
      EXPECT_EQ(a.image.data[0], b.image.data[0]);
      kazImageV1 c;
      c = b;
      EXPECT_EQ(3, a.block().useCount());
    }
    // The copies ended with the inner scope, so the count falls from 3 to 1. The block must stay
    // in the pool until the last holder goes.
    EXPECT_EQ(1, a.block().useCount());
    EXPECT_EQ(used, pool.used());
  }
  EXPECT_EQ(0, pool.used());

  kazImageV1 heap(4, 4, 9);  // the guarded allocator
  EXPECT_NE(nullptr, heap.image.data[0]);
  EXPECT_EQ(nullptr, heap.pool);
  EXPECT_EQ(1, heap.owns);
}

TEST(kazImageV1, RecordCopiesAndViewsOwnNothing) {
  Pool pool;
  KAZ_IMAGE rec = kazImageCreateV1(pool.p, 8, 8, 9, 0, 0, nullptr);
  ASSERT_NE(nullptr, rec.data[0]);
  const int32_t used = pool.used();
  {
    // The cast gives the null a record pointer type, which selects the same constructor as byPtr.
    kazImageV1 byRef(rec), byPtr(&rec), none(static_cast<const KAZ_IMAGE*>(nullptr));
    EXPECT_EQ(0, memcmp(&rec, &byRef.image, sizeof rec));
    EXPECT_EQ(0, memcmp(&rec, &byPtr.image, sizeof rec));
    EXPECT_EQ(0, byRef.owns);
    EXPECT_EQ(nullptr, byRef.pool);
    EXPECT_EQ(0, byRef.block().useCount());
    EXPECT_TRUE(HasNoPlanes(none.image));
    kazImageV1 view(rec, 2, 4, 6, 8);
    // Four rows of 8 bytes plus 2 columns, in the block that rec still holds.
    EXPECT_EQ(rec.data[0] + 4 * 8 + 2, view.image.data[0]);
    EXPECT_EQ(4, view.image.width);
    EXPECT_EQ(0, view.owns);
    kazImageV1View plain(rec);
    EXPECT_EQ(rec.data[0], plain.image.data[0]);
    // Clearing drops the view's own pointers only; rec keeps its planes and is freed at the end.
    plain.clear();
    EXPECT_TRUE(HasNoPlanes(plain.image));
  }
  EXPECT_EQ(used, pool.used());  // none of them released the record's block
  EXPECT_EQ(0, kazImageFreeV1(pool.p, &rec));
}

TEST(kazImageV1, RefusedRectangleLeavesTheObjectClear) {
  KAZ_IMAGE src;
  memset(&src, 0, sizeof src);
  src.format = 9;
  src.width = 10;
  src.height = 10;
  // Any non-null address will do, as only the pointer matters here: it makes sure that null planes
  // in the result come from clearing, not from the source.
  src.data[0] = reinterpret_cast<uint8_t*>(&src);
  src.stride[0] = 10;
  kaztest::LogCapture log;
  kazImageV1 v(src, 3, 0, 3, 5);
  EXPECT_TRUE(HasNoPlanes(v.image));
  EXPECT_EQ(0, v.image.width);
  const auto texts = log.texts("LOG_DBG");
  ASSERT_EQ(2u, texts.size());
  EXPECT_EQ(kPath + " 395 val=3\n", texts[0]);
  // The constructor reports the failed check under its own number, so the 419 report of
  // kazImageRoiV1 does not appear.
  EXPECT_EQ(kPath + " 447 ret=3\n", texts[1]);
}

// The block, then the owner's count record: either failing leaves nothing behind.
TEST(kazImageV1Alloc, MissingMemoryLeavesTheOwnerEmpty) {
  // With 2 the block has already been obtained when the count record fails. The planes must then
  // be cleared as well, or the record would point at a block without an owner.
  for (int nth : {1, 2}) {
    kazImageV1Block owner;
    KAZ_IMAGE rec;
    kazAllocFailNth(nth);
    kazImageV1Alloc(&owner, nullptr, 16, 16, 9, &rec);
    kazAllocFailNth(0);
    EXPECT_EQ(nullptr, owner.get()) << nth;
    EXPECT_EQ(0, owner.useCount()) << nth;
    EXPECT_TRUE(HasNoPlanes(rec)) << nth;
    EXPECT_EQ(16, rec.width) << nth;
  }
  kazImageV1Block owner;
  KAZ_IMAGE rec;
  kazImageV1Alloc(&owner, nullptr, 16, 16, 9, &rec);
  EXPECT_EQ(owner.get(), rec.data[0]);
  EXPECT_EQ(1, owner.useCount());
}

// Copies released on several threads at once: the block goes back exactly once.
TEST(kazImageV1, LastReleaseOnAnyThread) {
  Pool pool;
  for (int round = 0; round < 20; ++round) {
    // Held by plain pointers so that each thread can delete its copy at a moment of its own.
    std::vector<kazImageV1*> copies;
    {
      // This object ends before the threads start. The four copies then hold the only shares, and
      // the last release must happen on one of the threads.
      kazImageV1 img(pool.p, 32, 8, 9);
      ASSERT_NE(nullptr, img.image.data[0]);
      for (int i = 0; i < 4; ++i) copies.push_back(new kazImageV1(img));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // The pointer and index are captured by value, so no thread depends on the loop variable or
      // on the vector.
      threads.emplace_back([c = copies[i], i] {
        c->image.data[0][i] = 1;  // each thread its own byte, before its release
        delete c;
      });
    }
    // The pool count is read only after every thread has finished. It must be 0 in each round, so
    // a lost or repeated release shows in the round where it happens.
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, pool.used());
  }
}
