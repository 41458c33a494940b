// tensor_test.cpp: the tensor record's constructors, release rules, moves, quantisation setters,
// index arithmetic, tensor memory and the GPU-build stubs.
#include <gtest/gtest.h>

#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"

using znrttest::Logged;
using znrttest::OwnedNet;

// Constructors taking a data pointer only attach the caller's buffer and leave all four dimensions
// at 0, so code using them must set n, c, h and w itself before asking for data.
TEST(_vtensor_, ConstructorsSetTypeLayoutAndOwnership) {
  OwnedNet net;
  float f[1];
  uint8_t b[1];
  int32_t i[1];
  uint16_t h[1];
  struct Case {
    _vtensor_ t;
    uint32_t dtype, layout;
    const void* data;
  };
  Case cases[] = {
      {_vtensor_(net.net(), f, "w_f32"), ZNRT_DTYPE_F32, 1, f},
      {_vtensor_(net.net(), b, "w_u8"), ZNRT_DTYPE_U8, 1, b},
      {_vtensor_(net.net(), i, "w_i32"), ZNRT_DTYPE_I32, 1, i},
      {_vtensor_(net.net(), h, "w_f16"), ZNRT_DTYPE_F16, 2, h},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.t.dtype, c.dtype);
    EXPECT_EQ(c.t.layout, c.layout);
    EXPECT_EQ(c.t.n + c.t.c + c.t.h + c.t.w, 0);
    EXPECT_EQ(c.t.owner, net.net());
    // Summing the flags proves that exactly one is set, so dispose can tell the caller's buffer
    // from owned ones.
    EXPECT_EQ(c.t.ext_f32 + c.t.ext_u8 + c.t.ext_i32 + c.t.ext_f16, 1u);
    EXPECT_EQ(c.t.name.substr(0, 2), "w_");
  }
  EXPECT_EQ(cases[0].t.data_f32, f);
  EXPECT_EQ(cases[3].t.data_f16, h);
  _vtensor_ unnamed(net.net(), f, nullptr);
  EXPECT_TRUE(unnamed.name.empty());
  // Arguments run n, c, h, w, so c is 3 here. No data is attached yet, which dtype 0 records.
  _vtensor_ empty(net.net(), 1, 3, 4, 5);
  EXPECT_EQ(empty.dtype, 0u);
  EXPECT_EQ(empty.fuse_bound, -1.0f);
  EXPECT_EQ(empty.fuse_hint, -1);
  EXPECT_EQ(empty.c, 3);
}

TEST(dispose, ReleasesOwnedBuffersAndKeepsExternalOnes) {
  OwnedNet net;
  std::vector<float> weights(6, 2.0f);
  _vtensor_ t(net.net(), weights.data(), "w");
  // The pointer constructor left the dimensions at 0; the 8-bit conversion below needs the real
  // element count, 1 * 6 * 1 * 1 = 6.
  t.n = 1, t.c = 6, t.h = 1, t.w = 1;
  ASSERT_NE(u8(&t, 1, 0), nullptr);  // an owned 8-bit copy beside the caller's floats
  t.aux = checked_malloc(64, "f", "fn", 1);
  // Release goes buffer by buffer: the converted bytes and aux are owned and go, while the
  // external floats stay attached even though dtype and layout are cleared.
  dispose(&t);
  EXPECT_EQ(t.data_f32, weights.data());
  EXPECT_EQ(t.ext_f32, 1u);
  EXPECT_EQ(t.data_u8, nullptr);
  EXPECT_EQ(t.aux, nullptr);
  EXPECT_EQ(t.dtype, 0u);
  EXPECT_EQ(t.layout, 0u);
  dispose(&t);  // a second dispose frees nothing
  EXPECT_EQ(t.dtype, 0u);
  // The caller's buffer is found again and nothing is allocated for it.
  t.dtype = ZNRT_DTYPE_F32, t.layout = 1;
  EXPECT_EQ(f32(&t, 1, 0), weights.data());
}

TEST(dispose, BufferAdoptedFromTheSecondEightBitBufferIsFreedOnce) {
  OwnedNet net;
  _vtensor_ t(net.net(), 1, 4, 1, 1);
  uint8_t* hvx = hvx_u8(&t, 1, 0);
  ASSERT_NE(hvx, nullptr);
  // After this call one allocation serves both 8-bit accessors, so dispose must release it once
  // and still clear both fields.
  EXPECT_EQ(u8(&t, 1, 0), hvx);  // adopted, not copied
  dispose(&t);                   // ASan reports a double free here if it goes wrong
  EXPECT_EQ(t.data_u8, nullptr);
  EXPECT_EQ(t.data_hvx, nullptr);
}

TEST(dispose, MappedFloatBufferIsNotFreed) {
  OwnedNet net;
  float mapped[4] = {1, 2, 3, 4};
  _vtensor_ t(net.net(), 1, 4, 1, 1);
  // The mapped array lives on the stack, so freeing it would be invalid. f32 hands it out through
  // data_f32, and dispose has to leave that pointer alone.
  t.data_f32_map = mapped;
  EXPECT_EQ(f32(&t, 1, 0), mapped);
  dispose(&t);
  EXPECT_EQ(t.data_f32, mapped);
}

TEST(_vtensor_, VectorsOfTensorsGrowWithoutLosingBuffers) {
  OwnedNet net;
  std::vector<_vtensor_> v;
  for (int i = 0; i < 20; ++i) {
    // Twenty appends make the vector reallocate several times. Each move must carry the buffer
    // along and leave nothing for the old element to free, or the values read back below would be
    // lost.
    v.push_back(_vtensor_(net.net(), 1, 1, 1, 8));
    float* p = f32(&v.back(), 1, 0);
    ASSERT_NE(p, nullptr);
    p[0] = static_cast<float>(i);
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(v[i].data_f32[0], static_cast<float>(i));
  // A copy of an empty prototype is member by member, the name duplicated.
  _vtensor_ proto(net.net());
  proto.name = "proto";
  std::vector<_vtensor_> blobs(3, proto);
  EXPECT_EQ(blobs[2].name, "proto");
  EXPECT_EQ(blobs[2].owner, net.net());
}

TEST(QuantSetters, PendingThenCommitted) {
  _vtensor_ t;
  commit_out_quant(&t);  // never set: everything 0
  EXPECT_EQ(t.scale, 0.0f);
  EXPECT_EQ(t.zero_point, 0);
  set_quant(&t, 3, -1.0f, 2.0f, 0.5f);
  // Only the pending set changes here, so zero_point is still 3 until the commit. A kernel can
  // thus quantise its output with the pending values before they become the tensor's current ones.
  set_out_quant(&t, 128, -4.0f, 4.0f, 0.03125f);
  EXPECT_EQ(t.zero_point, 3);
  commit_out_quant(&t);
  EXPECT_EQ(t.zero_point, 128);
  EXPECT_EQ(t.min, -4.0f);
  EXPECT_EQ(t.max, 4.0f);
  EXPECT_EQ(t.scale, 0.03125f);
  EXPECT_EQ(t.out_zero_point, 128);  // the pending values stay
  _vtensor_ u;
  set_quant(&u, 7, 1, 2, 3);
  // Takes the current values of u, not its pending ones, and stores them as pending in t.
  inherit_out_quant(&t, &u);
  EXPECT_EQ(t.out_zero_point, 7);
  EXPECT_EQ(t.out_scale, 3.0f);
}

TEST(IndexArithmetic, OffsetsOfBothLayoutsAndWrap) {
  _vtensor_ t;
  // Four different sizes make a swapped dimension show up: 2 * 3 * 4 * 5 = 120 elements, 4 * 5 =
  // 20 per plane and 3 * 20 = 60 per batch.
  t.n = 2, t.c = 3, t.h = 4, t.w = 5;
  EXPECT_EQ(element_count(&t), 120u);
  EXPECT_EQ(plane_size(&t), 20u);
  EXPECT_EQ(batch_offset_nchw(&t, 1), 60u);
  EXPECT_EQ(batch_offset_nhwc(&t, 1), batch_offset_nchw(&t, 1));
  // NCHW adds up as 1 * 60 + 2 * 20 = 100, then 3 rows of 5 give 115, and column 4 gives 119, the
  // last element.
  EXPECT_EQ(plane_offset_nchw(&t, 1, 2), 100u);
  EXPECT_EQ(row_offset_nchw(&t, 1, 2, 3), 115u);
  EXPECT_EQ(offset_nchw(&t, 1, 2, 3, 4), 119u);
  // In NHWC a row holds 5 * 3 = 15 values: 60 + 3 * 15 = 105, then 4 pixels of 3 give 117, and
  // channel 2 again ends at 119.
  EXPECT_EQ(row_offset_nhwc(&t, 1, 3), 105u);
  EXPECT_EQ(pixel_offset_nhwc(&t, 1, 3, 4), 117u);
  EXPECT_EQ(offset_nhwc(&t, 1, 3, 4, 2), 119u);
  // 65536 * 65536 is 2^32, one more than a uint32_t can hold.
  t.n = 65536, t.c = 65536, t.h = 1, t.w = 1;
  EXPECT_EQ(element_count(&t), 0u);  // 32-bit arithmetic that wraps, as documented
}

TEST(reset, KeepsNameAndOwnerFreesNothing) {
  OwnedNet net;
  _vtensor_ t(net.net(), 1, 2, 1, 1);
  t.name = "keep";
  // Keep this pointer: reset clears the tensor's own copy without freeing, unlike dispose, so the
  // buffer could not be released otherwise.
  float* p = f32(&t, 1, 0);
  ASSERT_NE(p, nullptr);
  reset(&t);
  EXPECT_EQ(t.name, "keep");
  EXPECT_EQ(t.owner, net.net());
  EXPECT_EQ(t.data_f32, nullptr);
  EXPECT_EQ(t.n, 0);
  free_memory(net.net(), p);  // still ours to release
}

TEST(map_buffers, AdoptTheCallersDataWithItsLayout) {
  OwnedNet net;
  uint8_t bytes[6] = {};
  float floats[6] = {};
  _vtensor_ t(net.net(), 1, 1, 1, 1);
  // Gives the tensor an owned float buffer, so that the mapping below has something to release.
  ASSERT_NE(f32(&t, 1, 0), nullptr);
  map_u8_nhwc(&t, bytes, 1, 2, 3, 1);
  EXPECT_EQ(t.data_f32, nullptr);  // the owned float buffer went first
  EXPECT_EQ(t.data_u8, bytes);
  EXPECT_EQ(t.ext_u8, 1u);
  EXPECT_EQ(t.layout, 2u);
  EXPECT_EQ(t.c, 2);
  map_f32_nchw(&t, floats, 1, 6, 1, 1);
  EXPECT_EQ(t.data_u8, bytes);  // external buffers stay attached
  EXPECT_EQ(t.data_f32, floats);
  EXPECT_EQ(t.dtype, ZNRT_DTYPE_F32);
  EXPECT_EQ(t.layout, 1u);
  // Mapping the same array again changes just the layout tag; the floats are not rearranged.
  map_f32_nhwc(&t, floats, 1, 6, 1, 1);
  EXPECT_EQ(t.layout, 2u);
  map_u8_nchw(&t, bytes, 1, 6, 1, 1);
  EXPECT_EQ(t.layout, 1u);
}

TEST(alloc_memory, RefusalsAndAlignment) {
  kaztest::LogCapture cap;
  // A null net is refused silently, whereas a zero size on a real net is refused with a log line.
  EXPECT_EQ(alloc_memory(nullptr, 16), nullptr);
  EXPECT_TRUE(cap.lines().empty());
  OwnedNet net;
  EXPECT_EQ(alloc_memory(net.net(), 0), nullptr);
  EXPECT_TRUE(Logged(cap, "mem_required = 0"));
  void* p = alloc_memory(net.net(), 33);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  static_cast<uint8_t*>(p)[63] = 1;  // the size is rounded up to 64
  free_memory(net.net(), p);
}

TEST(GpuStubs, LogAndReturn) {
  znrttest::VerboseLog verbose;
  kaztest::LogCapture cap;
  _vtensor_ t;
  t.layout = 2;
  // The stub returns null but still has a side effect: it switches the tensor's layout from 2 to
  // 1.
  EXPECT_EQ(acl_cl_tensor(&t), nullptr);
  EXPECT_EQ(t.layout, 1u);
  EXPECT_TRUE(Logged(cap, "branch run error"));
  EXPECT_EQ(DumpFP16WeightBiasToFile(nullptr), 1);
  EXPECT_EQ(cl_f32(&t), 0);
  EXPECT_EQ(MergeWeightBias(nullptr), 0);
  EXPECT_TRUE(Logged(cap, "These is only on GPU Version DumpFP16WeightBiasToFile"));
  EXPECT_TRUE(Logged(cap, "These is only on GPU Version cl_f32"));
  EXPECT_TRUE(Logged(cap, "These is only on GPU Version MergeWeightBias"));
}
