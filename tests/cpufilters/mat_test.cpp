// mat_test.cpp: the Mat record: layout of allocated records and of the aligned block, ownership
// through copies, assignment and release, failed and refused allocations, the KAZ_IMAGE bridge.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <cstdint>

#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/mat.h"

namespace {

uint8_t* RawPointer(const void* data) {
  uint8_t* raw;
  memcpy(&raw, static_cast<const uint8_t*>(data) - 8, sizeof(raw));
  return raw;
}

// The block around data holds the request, data sits 4104..4167 bytes in and leaves at least
// 4096 bytes behind size.
void ExpectBlockLayout(const void* data, size_t size) {
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
  const uint8_t* raw = RawPointer(data);
  const size_t front = static_cast<const uint8_t*>(data) - raw;
  EXPECT_GE(front, 4104u);
  EXPECT_LE(front, 4104u + 63u);
  const size_t request = AlignedRequestSize(size, 64);
  EXPECT_GE(malloc_usable_size(const_cast<uint8_t*>(raw)), request);
  EXPECT_GE(request - front - size, 4096u);
}

}  // namespace

TEST(Mat, AllocatedRecordsFollowTheTypeTable) {
  struct Case {
    int32_t rows, cols, type;
    int32_t step, channels, depthBytes;
  };
  const Case cases[] = {
      {3, 5, 0, 5, 1, 1},   {2, 4, 16, 12, 3, 1}, {2, 4, 4, 16, 1, 4}, {2, 4, 1, 4, 1, 1},
      {2, 3, 2, 6, 1, 2},   {2, 3, 3, 6, 1, 2},   {2, 3, 5, 12, 1, 4}, {2, 3, 6, 24, 1, 8},
      {1, 1, 24, 4, 4, 1},  {1, 2, 12, 16, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " type " << c.type);
    Mat m(c.rows, c.cols, c.type);
    EXPECT_EQ(m.rows, c.rows);
    EXPECT_EQ(m.cols, c.cols);
    EXPECT_EQ(m.step, c.step);
    EXPECT_EQ(m.channels(), c.channels);
    EXPECT_EQ(m.bytesPerChannel(), c.depthBytes);
    EXPECT_EQ(m.type(), c.type);
    EXPECT_EQ(m.owns, 1);
    ExpectBlockLayout(m.data, static_cast<size_t>(c.step) * c.rows);
    memset(m.data, 0xA5, static_cast<size_t>(c.step) * c.rows);
    // The same record through MatSize.
    Mat s(MatSize{c.cols, c.rows}, c.type);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(s.cols, c.cols);
    EXPECT_EQ(s.step, c.step);
  }
}

TEST(Mat, RequestSizesOfTheAlignedBlock) {
  // Size rounded up to 64, plus 64 + 8199.
  EXPECT_EQ(AlignedRequestSize(15, 64), 64u + 8263u);
  EXPECT_EQ(AlignedRequestSize(0, 64), 8263u);
  EXPECT_EQ(AlignedRequestSize(64, 64), 64u + 8263u);
  EXPECT_EQ(AlignedRequestSize(65, 64), 128u + 8263u);
  EXPECT_EQ(AlignedRequestSize(1, 16), 16u + 16u + 8199u);
  EXPECT_EQ(AlignedRequestSize(10, 48), 0u);  // not a power of two
  EXPECT_EQ(AlignedRequestSize(SIZE_MAX - 100, 64), 0u);

  for (size_t align : {size_t{1}, size_t{8}, size_t{16}, size_t{64}, size_t{256}}) {
    SCOPED_TRACE(align);
    void* p = AlignedMalloc(100, align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    const size_t front = static_cast<uint8_t*>(p) - RawPointer(p);
    EXPECT_GE(front, 4104u);
    EXPECT_LE(front, 4104u + align - 1);
    AlignedFree(p);
  }
  EXPECT_EQ(AlignedMalloc(100, 48), nullptr);
  EXPECT_EQ(AlignedMalloc(SIZE_MAX - 8000, 64), nullptr);
  AlignedFree(nullptr);
}

TEST(Mat, ZeroSizedRecordsStillGetABlock) {
  for (auto rc : {std::pair<int, int>{0, 5}, {3, 0}, {0, 0}}) {
    Mat m(rc.first, rc.second, 0);
    EXPECT_EQ(m.owns, 1);
    ExpectBlockLayout(m.data, 0);
  }
}

TEST(Mat, DepthCodeSevenAllocatesNothing) {
  Mat m(2, 3, 7);
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.owns, 0);
  EXPECT_EQ(m.step, 3);
  EXPECT_EQ(m.depthBytes, 1);
  EXPECT_EQ(m.nChannels, 1);
  EXPECT_EQ(m.typeCode, 0);

  // On an owner only the sides change; the buffer and its ownership stay.
  Mat o(2, 2, 4);
  uint8_t* before = o.data;
  o.create(5, 6, 15);
  EXPECT_EQ(o.data, before);
  EXPECT_EQ(o.owns, 1);
  EXPECT_EQ(o.rows, 5);
  EXPECT_EQ(o.cols, 6);
  EXPECT_EQ(o.step, 6);
  EXPECT_EQ(o.depthBytes, 1);
  EXPECT_EQ(o.typeCode, 4);

  uint8_t buf[8];
  Mat v(2, 3, 7, buf);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.step, 3);
}

TEST(Mat, DefaultAndViewRecords) {
  Mat e;
  EXPECT_EQ(e.data, nullptr);
  EXPECT_EQ(e.owns, 0);
  EXPECT_EQ(e.cols, 0);
  EXPECT_EQ(e.rows, 0);
  EXPECT_EQ(e.step, 0);
  EXPECT_EQ(e.nChannels, 1);
  EXPECT_EQ(e.typeCode, 0);
  EXPECT_EQ(e.depthBytes, 1);
  static_assert(sizeof(Mat) == 40, "the record is 40 bytes");

  uint8_t buf[64];
  Mat v(2, 4, 16, buf);
  EXPECT_EQ(v.data, buf);
  EXPECT_EQ(v.owns, 0);
  EXPECT_EQ(v.step, 12);
  EXPECT_EQ(v.nChannels, 3);
  v.release();
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.step, 12);  // other fields kept
  v.release();
}

TEST(Mat, CopiesNeverFreeAndTheOwnerFreesOnce) {
  Mat owner(8, 8, 0);
  uint8_t* data = owner.data;
  {
    Mat copy(owner);
    Mat assigned;
    assigned = owner;
    EXPECT_EQ(copy.data, data);
    EXPECT_EQ(copy.owns, 0);
    EXPECT_EQ(assigned.data, data);
    EXPECT_EQ(assigned.owns, 0);
    copy.release();
  }
  // Still the owner's: a freed buffer would be reported by the address sanitizer here.
  memset(owner.data, 1, 64);
  EXPECT_EQ(owner.owns, 1);
  owner.release();
  EXPECT_EQ(owner.data, nullptr);
  EXPECT_EQ(owner.owns, 0);
  owner.release();  // harmless twice
}

TEST(Mat, AssignmentReleasesTheTargetsBuffer) {
  Mat a(4, 4, 0);
  Mat b(2, 3, 16);
  a = b;
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.owns, 0);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 3);
  EXPECT_EQ(a.step, 9);
  EXPECT_EQ(a.nChannels, 3);
  EXPECT_EQ(a.typeCode, 16);
  // a's old buffer was freed: the leak checker of the sanitizer build sees no leak.
}

TEST(Mat, SelfAssignmentKeepsTheBuffer) {
  Mat a(4, 4, 0);
  uint8_t* data = a.data;
  Mat& alias = a;
  a = alias;
  EXPECT_EQ(a.data, data);
  EXPECT_EQ(a.owns, 1);
  memset(a.data, 7, 16);

  // Assigning a view of its own buffer back to the owner keeps the buffer alive and owned.
  Mat view(a);
  view.rows = 2;
  a = view;
  EXPECT_EQ(a.data, data);
  EXPECT_EQ(a.owns, 1);
  EXPECT_EQ(a.rows, 2);
  memset(a.data, 8, 16);
}

TEST(Mat, CreateReplacesAnOwnedBuffer) {
  Mat m(4, 4, 0);
  m.create(6, 7, 4);
  EXPECT_EQ(m.owns, 1);
  EXPECT_EQ(m.step, 28);
  ExpectBlockLayout(m.data, 28 * 6);
  uint8_t buf[32];
  m.create(2, 4, 0, buf);  // a view now; the owned buffer is released, not leaked
  EXPECT_EQ(m.data, buf);
  EXPECT_EQ(m.owns, 0);
  EXPECT_EQ(m.step, 4);
}

TEST(Mat, SizesThatDoNotFitFailLikeAShortAllocation) {
  struct Case {
    int32_t rows, cols, type;
  };
  const Case cases[] = {{65536, 65536, 0}, {-1, 5, 0}, {5, -1, 0}, {1, INT32_MAX, 4},
                        {2, 1 << 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    Mat m(c.rows, c.cols, c.type);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.owns, 1);
  }
}

TEST(Mat, SizePacksWidthIntoTheLowHalf) {
  Mat m(480, 640, 0);
  const MatSize s = m.size();
  uint64_t packed;
  static_assert(sizeof(MatSize) == 8, "one 64-bit value");
  memcpy(&packed, &s, sizeof(packed));
  EXPECT_EQ(packed & 0xFFFFFFFFu, 640u);
  EXPECT_EQ(packed >> 32, 480u);
}

TEST(Mat, CopyDataToCopiesRowsTimesStep) {
  Mat a(3, 5, 0), b(3, 5, 0);
  for (int i = 0; i < 15; ++i) a.data[i] = static_cast<uint8_t>(i + 1);
  memset(b.data, 0, 16);
  b.data[15] = 99;
  a.copyDataTo(b);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(b.data[i], i + 1);
  EXPECT_EQ(b.data[15], 99);
  Mat empty;
  a.copyDataTo(empty);  // no buffer: nothing happens
  empty.copyDataTo(b);
}

TEST(Mat, ImageBridge) {
  Mat m(3, 7, 0);
  const KAZ_IMAGE img = MatToImage(m);
  EXPECT_EQ(img.format, 9);
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.data[0], m.data);
  EXPECT_EQ(img.stride[0], 7);
  EXPECT_EQ(m.owns, 1);

  uint8_t buf[5 * 32];
  KAZ_IMAGE host = {};
  host.format = 9;
  host.width = 20;
  host.height = 5;
  host.data[0] = buf;
  host.stride[0] = 32;
  Mat v;
  ImageToMat(host, v);
  EXPECT_EQ(v.data, buf);
  EXPECT_EQ(v.cols, 20);
  EXPECT_EQ(v.rows, 5);
  EXPECT_EQ(v.step, 32);
  EXPECT_EQ(v.owns, 0);
  EXPECT_EQ(v.typeCode, 0);
  EXPECT_EQ(v.nChannels, 1);

  // Type fields are the target's own.
  Mat t(1, 1, 4, buf);
  ImageToMat(host, t);
  EXPECT_EQ(t.typeCode, 4);
  EXPECT_EQ(t.depthBytes, 4);
  EXPECT_EQ(t.step, 32);
}
