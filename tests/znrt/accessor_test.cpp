// accessor_test.cpp: the typed accessors (allocation, the conversion table, layout and relabel,
// external buffers), the copies built on them and the tensor-level entries.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_numeric.h"

using znrttest::Logged;
using znrttest::OwnedNet;

namespace {

class Accessor : public ::testing::Test {
 protected:
  znrt_net* net() { return net_.net(); }
  OwnedNet net_;
};

}  // namespace

TEST_F(Accessor, FirstCallAllocatesLaterCallsReuse) {
  _vtensor_ t(net(), 1, 2, 3, 4);
  float* p = f32(&t, 2, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(t.dtype, ZNRT_DTYPE_F32);
  EXPECT_EQ(t.layout, 2u);
  EXPECT_EQ(f32(&t, 2, 0), p);
  // Overwrite flag: relabel only.
  for (int i = 0; i < 24; ++i) p[i] = static_cast<float>(i);
  EXPECT_EQ(f32(&t, 1, 1), p);
  EXPECT_EQ(t.layout, 1u);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], static_cast<float>(i));
  // Without it the values are reordered in place.
  EXPECT_EQ(f32(&t, 2, 0), p);
  EXPECT_EQ(p[1], 12.0f);  // NCHW (c 1, h 0, w 0) is NHWC element 1
}

TEST_F(Accessor, ConversionTable) {
  // Scale 0.5 and zero point 3 (10 for the 8-bit case).
  {
    int32_t raw[2] = {7, -1};
    _vtensor_ t(net(), raw, "i");
    t.n = 1, t.c = 2, t.h = 1, t.w = 1;
    set_quant(&t, 3, 0, 0, 0.5f);
    const float* f = f32(&t, 1, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], -2.0f);
    EXPECT_EQ(raw[0], 7);
  }
  {
    _vtensor_ t(net(), 1, 5, 1, 1);
    set_quant(&t, 3, 0, 0, 0.5f);
    float* f = f32(&t, 1, 0);
    const float in[5] = {2.25f, 1e12f, -1e12f, NAN, -2.25f};
    memcpy(f, in, sizeof in);
    const int32_t* q = i32(&t, 1, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 8);  // 7.5 away from zero
    EXPECT_EQ(q[1], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(q[2], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(q[3], 0);
    EXPECT_EQ(q[4], -2);  // -1.5 away from zero
  }
  {
    uint8_t bytes[3] = {0, 200, 255};
    _vtensor_ t(net(), bytes, "b");
    t.n = 1, t.c = 3, t.h = 1, t.w = 1;
    set_quant(&t, 3, 0, 0, 0.5f);
    const int32_t* q = i32(&t, 1, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0);  // the raw code: the zero point is not taken off
    EXPECT_EQ(q[1], 200);
    EXPECT_EQ(q[2], 255);
    const float* f = f32(&t, 1, 0);  // from the int32 values now current
    EXPECT_EQ(f[1], 98.5f);
  }
  {
    _vtensor_ t(net(), 1, 3, 1, 1);
    set_quant(&t, 10, 0, 0, 0.5f);
    float* f = f32(&t, 1, 0);
    f[0] = 1.25f, f[1] = -100.0f, f[2] = 1000.0f;
    const uint8_t* q = u8(&t, 1, 0);
    EXPECT_EQ(q[0], 13);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 255);
    const uint16_t* h = f16(&t, 1, 0);  // from the u8 values
    EXPECT_EQ(h[0], f32_to_f16_one(1.5f));
    const float* back = f32(&t, 1, 0);
    EXPECT_EQ(back[0], 1.5f);
  }
}

TEST_F(Accessor, HalvesFromBytesAgreeAboveAndBelowTheTableSize) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  _vtensor_ big(net(), bytes.data(), "big"), small(net(), bytes.data(), "small");
  big.n = 1, big.c = 300, big.h = 1, big.w = 1;
  small.n = 1, small.c = 200, small.h = 1, small.w = 1;
  set_quant(&big, 5, 0, 0, 0.1f);
  set_quant(&small, 5, 0, 0, 0.1f);
  const uint16_t* a = f16(&big, 1, 0);
  const uint16_t* b = f16(&small, 1, 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST_F(Accessor, SecondEightBitBufferIsCopiedOrAdopted) {
  _vtensor_ t(net(), 1, 4, 1, 1);
  uint8_t* h = hvx_u8(&t, 1, 0);
  for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(10 + i);
  EXPECT_EQ(u8(&t, 1, 0), h);  // adopted
  _vtensor_ s(net(), 1, 4, 1, 1);
  uint8_t* own = u8(&s, 1, 0);
  for (int i = 0; i < 4; ++i) own[i] = static_cast<uint8_t>(i);
  uint8_t* second = hvx_u8(&s, 1, 0);
  EXPECT_NE(second, own);
  EXPECT_EQ(second[3], 3);
  second[3] = 99;
  EXPECT_EQ(u8(&s, 1, 0)[3], 99);  // copied back from the current second buffer
  set_quant(&s, 0, 0, 0, 1.0f);
  s.data_u8[3] = 7;  // a later write to the 8-bit buffer, made current by the accessor above
  EXPECT_EQ(f32(&s, 1, 0)[3], 7.0f);  // read from the buffer of the current type
}

TEST_F(Accessor, CellsWithoutConversionReturnNullAndChangeNothing) {
  int32_t raw[2] = {1, 2};
  _vtensor_ t(net(), raw, "i");
  t.n = 1, t.c = 2, t.h = 1, t.w = 1;
  kaztest::LogCapture cap;
  EXPECT_EQ(u8(&t, 1, 0), nullptr);
  EXPECT_EQ(hvx_u8(&t, 1, 0), nullptr);
  EXPECT_EQ(t.dtype, ZNRT_DTYPE_I32);
  EXPECT_EQ(t.data_u8, nullptr);
  EXPECT_TRUE(Logged(cap, "u8: no conversion from dtype 0x10004"));
}

TEST_F(Accessor, ExternalWeightsAreCopiedBeforeTheyAreReordered) {
  std::vector<float> w = {1, 2, 3, 4, 5, 6};  // 1 x 2 x 3 x 1 in layout 1
  const auto original = w;
  _vtensor_ t(net(), w.data(), "conv_w");
  t.n = 1, t.c = 2, t.h = 3, t.w = 1;
  const float* p = f32(&t, 2, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, w.data());
  EXPECT_EQ(t.ext_f32, 0u);
  EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(w, original);
}

TEST_F(Accessor, ExternalBuffersAreNeverWrittenByAConversion) {
  std::vector<float> w = {1, 2, 3, 4};
  const auto original = w;
  _vtensor_ t(net(), w.data(), "w");
  t.n = 1, t.c = 4, t.h = 1, t.w = 1;
  set_quant(&t, 0, 0, 0, 1.0f);
  uint8_t* q = u8(&t, 1, 0);
  q[0] = 50;  // the 8-bit values are now current
  const float* f = f32(&t, 1, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f, w.data());
  EXPECT_EQ(f[0], 50.0f);
  EXPECT_EQ(w, original);
}

TEST_F(Accessor, NoPrivateCopyMeansNullAndTheCallersDataUntouched) {
  std::vector<float> w = {1, 2, 3, 4, 5, 6};
  const auto original = w;
  _vtensor_ t(nullptr, w.data(), "orphan");  // no net to take a copy from
  t.n = 1, t.c = 2, t.h = 3, t.w = 1;
  EXPECT_EQ(f32(&t, 2, 0), nullptr);
  EXPECT_EQ(w, original);
  EXPECT_EQ(t.layout, 1u);
  EXPECT_EQ(t.ext_f32, 1u);
}

TEST_F(Accessor, FailedReorderingKeepsTheOldLabelAndStopsTheNet) {
  _vtensor_ t(net(), 1, 2, 2, 2);
  ASSERT_NE(u8(&t, 5, 0), nullptr);
  EXPECT_EQ(u8(&t, 6, 0), nullptr);  // 5 -> 6 is not a supported pair
  EXPECT_EQ(t.layout, 5u);
  EXPECT_EQ(net()->status, ZNRT_E_ARG_NOT_IMPLEMENTED);
}

TEST_F(Accessor, RefusalsLeaveTheTensorAsItWas) {
  kaztest::LogCapture cap;
  _vtensor_ orphan(nullptr, 1, 1, 1, 4);
  EXPECT_EQ(f32(&orphan, 1, 0), nullptr);
  EXPECT_TRUE(Logged(cap, "f32: data_f32 = (nil)"));
  cap.clear();
  _vtensor_ empty(net(), 1, 0, 3, 3);
  EXPECT_EQ(u8(&empty, 2, 0), nullptr);
  auto m = znrttest::Messages(cap);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "mem_required = 0");
  EXPECT_EQ(m[1], "u8: data_hvx = (nil)");
  EXPECT_EQ(empty.dtype, 0u);
  EXPECT_EQ(empty.layout, 0u);
  // More elements than 32-bit index arithmetic can address.
  _vtensor_ huge(net(), 65536, 65536, 1, 1);
  EXPECT_EQ(i32(&huge, 1, 0), nullptr);
  _vtensor_ negative(net(), 1, -2, 3, 3);
  EXPECT_EQ(f16(&negative, 1, 0), nullptr);
}

TEST_F(Accessor, MappedFloatBufferIsAdopted) {
  float mapped[2] = {4, 5};
  _vtensor_ t(net(), 1, 2, 1, 1);
  t.data_f32_map = mapped;
  EXPECT_EQ(f32(&t, 1, 0), mapped);
  EXPECT_EQ(f32_nchw(&t), mapped);
}

TEST_F(Accessor, CloneAndCopyTo) {
  _vtensor_ src(net(), 1, 2, 2, 1);
  src.name = "src";
  set_quant(&src, 4, -1, 1, 0.25f);
  set_out_quant(&src, 5, -2, 2, 0.5f);
  uint8_t* b = u8(&src, 2, 0);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(i + 1);
  _vtensor_* c = clone(&src);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->name.empty());
  EXPECT_EQ(c->dtype, ZNRT_DTYPE_U8);
  EXPECT_EQ(c->layout, 2u);
  EXPECT_NE(c->data_u8, src.data_u8);
  EXPECT_EQ(std::vector<uint8_t>(c->data_u8, c->data_u8 + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(c->zero_point, 4);
  EXPECT_EQ(c->out_zero_point, 5);
  delete c;

  _vtensor_ dst(net(), 1, 1, 1, 1);
  ASSERT_NE(f32(&dst, 1, 0), nullptr);
  copy_to(&src, &dst);
  EXPECT_EQ(dst.c, 2);
  EXPECT_EQ(dst.h, 2);
  EXPECT_EQ(dst.dtype, ZNRT_DTYPE_U8);
  EXPECT_EQ(dst.scale, 0.25f);  // copied from an 8-bit source
  EXPECT_EQ(dst.data_u8[3], 4);

  _vtensor_ fsrc(net(), 1, 2, 1, 1), fdst(net(), 1, 2, 1, 1);
  set_quant(&fsrc, 9, 0, 0, 9.0f);
  f32(&fsrc, 1, 0)[1] = 3.5f;
  copy_to(&fsrc, &fdst);
  EXPECT_EQ(fdst.data_f32[1], 3.5f);
  EXPECT_EQ(fdst.scale, 0.0f);  // not from a float source
}

TEST_F(Accessor, CopyToNeverWritesTheDestinationsExternalBuffer) {
  std::vector<float> caller = {7, 7};
  _vtensor_ dst(net(), caller.data(), "out");
  dst.n = 1, dst.c = 2, dst.h = 1, dst.w = 1;
  _vtensor_ src(net(), 1, 2, 1, 1);
  float* s = f32(&src, 1, 0);
  s[0] = 1, s[1] = 2;
  copy_to(&src, &dst);
  EXPECT_EQ(caller, (std::vector<float>{7, 7}));
  EXPECT_EQ(dst.data_f32[1], 2.0f);
}

TEST_F(Accessor, SumsAndExtremes) {
  _vtensor_ empty(net(), 0, 0, 0, 0);
  EXPECT_EQ(output_sum(&empty), 0.0);
  _vtensor_ t(net(), 1, 2, 2, 1);
  set_quant(&t, 0, 0, 0, 1.0f);
  uint8_t* b = u8(&t, 2, 0);
  b[0] = 1, b[1] = 9, b[2] = 3, b[3] = 4;
  EXPECT_EQ(tensor_max(&t), 9.0);
  EXPECT_EQ(tensor_min(&t), 1.0);
  // The 8-bit type and its order are current again.
  EXPECT_EQ(t.dtype, ZNRT_DTYPE_U8);
  EXPECT_EQ(t.layout, 2u);
  EXPECT_EQ(u8(&t, 2, 0), b);
  EXPECT_EQ(b[1], 9);
  EXPECT_EQ(output_sum(&t), 17.0);
  EXPECT_EQ(t.dtype, ZNRT_DTYPE_F32);
  EXPECT_EQ(t.layout, 2u);
}

TEST_F(Accessor, TensorLevelEntries) {
  _vtensor_ t(net(), 1, 3, 1, 1);
  set_quant(&t, 3, 0, 0, 0.5f);
  float* f = f32(&t, 1, 0);
  f[0] = 2.25f, f[1] = 0.0f, f[2] = -1.0f;
  int32_t q[3];
  tensor_quantize_i32(&t, q, 3);
  EXPECT_EQ(q[0], 8);
  EXPECT_EQ(q[2], 1);
  float back[3];
  tensor_dequantize_i32(&t, q, back, 3);
  EXPECT_EQ(back[0], 2.5f);
  uint8_t b[3];
  tensor_quantize_u8(&t, b, 3);
  EXPECT_EQ(b[0], 8);
  tensor_dequantize_u8(&t, back, 3);  // no 8-bit buffer yet: nothing written
  EXPECT_EQ(back[0], 2.5f);
  u8(&t, 1, 0);
  tensor_dequantize_u8(&t, back, 3);
  EXPECT_EQ(back[0], 2.5f);
  EXPECT_EQ(back[2], -1.0f);
}
