// conv_dispatch_test.cpp: the 8-bit convolution dispatcher: its choice for every row of its
// table and of the depthwise and 1x1 families, the fusion marks and weight layouts of the
// prepare pass, layers it refuses, the generic kernel, scratch that cannot be had, and a small
// network whose weights are converted once and whose in-place ReLU after a marked convolution
// is folded into it.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;
using convtest::CheckKernel;
using convtest::Layer;
using convtest::QoptNet;
using convtest::Result;

// Builds a case with one stride for both directions and the same pad on all four sides. The window
// is given height first, so 5, 1 means five rows by one column. Rows that need uneven strides,
// pads or dilation start from here and change the fields afterwards.
Case Conv(int H, int W, int C, int OC, int KH, int KW, int s, int pad, bool bias = true) {
  Case c{H, W, C, OC, KH, KW};
  c.sh = c.sw = s;
  c.pt = c.pl = c.pb = c.pr = pad;
  c.bias = bias;
  return c;
}
// A depthwise layer has as many output channels as input channels, so C is handed to Conv twice
// and cannot differ between the two.
Case Dw(int H, int W, int C, int K, int s, int pad, bool bias = true) {
  Case c = Conv(H, W, C, C, K, K, s, pad, bias);
  c.depthwise = true;
  return c;
}
// Takes the case by value, edits that copy and returns it, which lets a table initializer hold a
// case that Conv or Dw cannot express. The edit is a plain function pointer, so the lambdas passed
// in must capture nothing.
Case With(Case c, void (*edit)(Case&)) {
  edit(c);
  return c;
}

// Pastes a kernel's name onto the enum prefix. It is undefined again at the end of the tests.
#define ID(name) QOPT_CONV_ID_##name

// One expected decision of the dispatcher. `kernel` is the entry it must pick, and `marked` says
// whether the prepare pass must leave the fusion mark on the output: fuse_hint 2 when true, -1
// when false.
struct ChoiceRow {
  const char* what;
  Case c;
  qopt_conv_id kernel;
  bool marked;
};

// Many rows come in near pairs that differ in one property, so each pair pins one edge of the
// choice. 32 x 32 is 1024 pixels but 31 x 33 is 1023, and the kernel changes. Where a label speaks
// of width it can be the output's: a 5x5 window at stride 2 with pad 2 turns 16 columns into (16 +
// 4 - 5) / 2 + 1 = 8, but 12 columns into 6, which goes to the generic kernel. When a selection
// rule changes, both rows of its pair need a look.
const ChoiceRow kChoices[] = {
    {"depthwise 3x3 s1, 96 channels", Dw(6, 6, 96, 3, 1, 1),
     ID(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8), false},
    {"depthwise, 100 channels", Dw(6, 6, 100, 3, 1, 1), ID(qopt_ops_depthwiseconv_nhwc_generic),
     false},
    {"depthwise without bias", Dw(6, 6, 96, 3, 1, 1, false),
     ID(qopt_ops_depthwiseconv_nhwc_generic), false},
    {"depthwise stride 2 down, 1 across", With(Dw(8, 6, 16, 3, 1, 1), [](Case& c) { c.sh = 2; }),
     ID(qopt_ops_depthwiseconv_nhwc_generic), false},
    {"depthwise 3x3 s2", Dw(9, 9, 16, 3, 2, 1), ID(qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8), false},
    {"depthwise 1x1", Dw(5, 5, 8, 1, 1, 0), ID(qopt_ops_depthwiseconv_nhwc_generic), false},
    {"1x1 16 -> 96, 1024 pixels", Conv(32, 32, 16, 96, 1, 1, 1, 0),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0), true},
    {"1x1 16 -> 96, 1023 pixels", Conv(31, 33, 16, 96, 1, 1, 1, 0),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4), true},
    {"1x1 16 -> 6", Conv(32, 32, 16, 6, 1, 1, 1, 0), ID(qopt_ops_conv_nhwc_1x1_s1x1_common), false},
    {"1x1 3 -> 36 s2, width 8", Conv(9, 16, 3, 36, 1, 1, 2, 0),
     ID(qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3), false},
    {"1x1 3 -> 36 s2, width 6", Conv(9, 11, 3, 36, 1, 1, 2, 0),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_common), false},
    {"1x1 3 -> 36 s2 without bias", Conv(9, 16, 3, 36, 1, 1, 2, 0, false),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_common), false},
    {"1x1 stride 2 down, 1 across", With(Conv(8, 8, 8, 8, 1, 1, 1, 0), [](Case& c) { c.sh = 2; }),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_common), false},
    {"1x1 from one channel", Conv(5, 7, 1, 4, 1, 1, 1, 0),
     ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4), true},
    {"landmark first layer", Conv(200, 200, 3, 3, 3, 3, 1, 1),
     ID(qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3), false},
    {"first layer, output width 49", Conv(20, 49, 3, 3, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_generic),
     false},
    {"first layer, dilated", With(Conv(20, 16, 3, 3, 3, 3, 1, 1), [](Case& c) { c.dh = 2; }),
     ID(qopt_ops_conv_nhwc_generic), false},
    {"first layer without bias", Conv(20, 16, 3, 3, 3, 3, 1, 1, false),
     ID(qopt_ops_conv_nhwc_generic), false},
    {"normface first layer", Conv(64, 64, 3, 16, 3, 3, 2, 1),
     ID(qopt_ops_directconv_nhwc_3x3_s2x2_ch3), false},
    {"5x1 stride 2 down",
     With(Conv(10, 8, 3, 8, 5, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 2; }),
     ID(qopt_ops_directconv_nhwc_1x5_s1x2_ch3), true},
    {"3x1 stride 2 down",
     With(Conv(10, 8, 3, 16, 3, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 1; }),
     ID(qopt_ops_directconv_nhwc_1x3_s1x2_ch3), true},
    {"5x5 s2", Conv(16, 16, 3, 8, 5, 5, 2, 2), ID(qopt_ops_directconv_nhwc_5x5_s2x2_ch3), false},
    {"5x5 s2, output width 6", Conv(12, 12, 3, 8, 5, 5, 2, 2), ID(qopt_ops_conv_nhwc_generic),
     false},
    {"9 input channels", Conv(6, 8, 9, 16, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_generic), false},
    {"1x1 with a pad, 3 channels", Conv(5, 5, 3, 8, 1, 1, 1, 1), ID(qopt_ops_conv_nhwc_generic),
     false},
    {"3x3 s1 8 -> 16, width 8", Conv(6, 8, 8, 16, 3, 3, 1, 1),
     ID(qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4), false},
    {"3x3 8 -> 16 without bias", Conv(6, 7, 8, 16, 3, 3, 1, 1, false),
     ID(qopt_ops_conv_nhwc_generic), false},
    {"normface 4x4 to one pixel", Conv(4, 4, 8, 256, 4, 4, 1, 0),
     ID(qopt_ops_conv_nhwc_packed_n8_c4_h1_w1), false},
    {"one-row window", With(Conv(5, 7, 4, 8, 1, 3, 1, 0), [](Case& c) { c.pl = c.pr = 1; }),
     ID(qopt_ops_conv_nhwc_Xx1_packed_n8_c4), true},
    {"1x1 with a pad, 8 channels", Conv(5, 6, 8, 16, 1, 1, 1, 1),
     ID(qopt_ops_conv_nhwc_Xx1_packed_n8_c4), true},
    {"landmark 3x3 to 8, width 7", Conv(7, 7, 4, 8, 3, 3, 1, 1),
     ID(qopt_ops_conv_nhwc_packed_n8_c4), true},
    {"3x3 s2 to 8", Conv(8, 8, 4, 8, 3, 3, 2, 1), ID(qopt_ops_conv_nhwc_packed_n8_c4), true},
    {"3x3 to 12, width 12", Conv(5, 12, 4, 12, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_packed_n4_c4_w4),
     false},
    {"3x3 to 20, width 12", Conv(5, 12, 4, 20, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_packed_n4_c4_w4),
     false},
    {"3x3 to 20, width 13", Conv(5, 13, 4, 20, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_packed_c4),
     false},
    {"3x3 36 -> 6", Conv(6, 6, 36, 6, 3, 3, 1, 1), ID(qopt_ops_conv_nhwc_packed_c4), false},
    {"3x3 36 -> 6 without bias", Conv(6, 6, 36, 6, 3, 3, 1, 1, false),
     ID(qopt_ops_conv_nhwc_generic), false},
};

// The choice, the prepare pass (weight layout, fusion mark) and the run pass, which must give
// the bytes of the chosen kernel's reference.
TEST(qopt_ops_conv_nhwc, ChoiceMarksAndRunForEveryRow) {
  // The fixed offset keeps this test's data apart from that of the other tests, which add offsets
  // of their own to the same base seed.
  uint32_t seed = kaztest::Seed() + 5000;
  for (const ChoiceRow& r : kChoices) {
    SCOPED_TRACE(std::string(r.what) + ": " + r.c.Label());
    ++seed;
    // Net and layer are built anew for each row, so converted weights or a mark from one row
    // cannot reach the next.
    QoptNet net(1);
    Layer layer(net.net(), r.c, seed);
    // Compares the names instead of the ids, so a wrong choice prints both kernels in readable
    // form.
    EXPECT_STREQ(
        qopt_conv_entry_of(qopt_conv_leaf_pick(layer.in, layer.out, layer.b, &layer.param)).name,
        qopt_conv_entry_of(r.kernel).name);
    // The prepare pass has to come before the run: it is the step that converts the weights and
    // sets the mark, and both are checked before prepare_mode is cleared. The ASSERTs in this loop
    // leave the whole test, so a failing row also hides the rows after it.
    net.net()->prepare_mode = 1;
    ASSERT_EQ(
        qopt_ops_conv_nhwc("conv", net.net(), layer.in, layer.out, layer.w, layer.b, &layer.param),
        0);
    EXPECT_EQ(layer.out->fuse_hint, r.marked ? 2 : -1);
    // Layout 6 is what the depthwise kernels read and layout 2 what the others read. Checking it
    // here, ahead of the run pass, shows that the conversion happened during prepare.
    EXPECT_EQ(layer.w->layout, r.c.depthwise ? 6u : 2u);
    net.net()->prepare_mode = 0;
    // The same call now computes the output. No ReLU follows in this test, so a marked layer must
    // still give the plain convolution's bytes.
    ASSERT_EQ(
        qopt_ops_conv_nhwc("conv", net.net(), layer.in, layer.out, layer.w, layer.b, &layer.param),
        0);
    // The reference gets the same case and the same seed, hence the same input, weights and
    // biases, but builds its own layer. Another seed here would make the byte comparison
    // meaningless.
    const Result want = convtest::RunCase(r.c, qopt_conv_entry_of(r.kernel).ref, 1, seed);
    ASSERT_EQ(want.status, 0);
    // Looks at the expected bytes themselves first, since matching an output that carries no
    // information would prove little.
    EXPECT_TRUE(convtest::Informative(want.out));
    EXPECT_TRUE(layer.Bytes() == want.out) << convtest::FirstDiff(layer.Bytes(), want.out);
    EXPECT_EQ(layer.out->zero_point, convtest::kOutZp);  // the pending quantisation committed
  }
}

TEST(qopt_ops_conv_nhwc_generic, ChannelsWindowsStridesPadsAndBatches) {
  Case shapes[] = {Conv(7, 9, 3, 5, 3, 3, 1, 1),  Conv(5, 6, 17, 9, 3, 2, 2, 1),
                   Conv(9, 7, 1, 16, 5, 5, 2, 2), Conv(6, 5, 9, 4, 1, 1, 1, 1),
                   Conv(8, 8, 4, 3, 3, 3, 1, 0),  Conv(5, 9, 8, 17, 2, 4, 1, 1),
                   Conv(4, 4, 12, 7, 4, 4, 3, 2)};
  // Makes the second shape uneven: stride 1 down and 2 across, with no right pad. Its 3 high, 2
  // wide window then gives (5 + 2 - 3) / 1 + 1 = 5 rows and (6 + 1 - 2) / 2 + 1 = 3 columns.
  shapes[1].pr = 0, shapes[1].sh = 1;
  Case unbiased = Conv(6, 7, 9, 8, 3, 3, 1, 1, false);
  Case dilated = Conv(6, 7, 9, 8, 3, 3, 1, 1);  // the dilation words are not read
  dilated.dh = dilated.dw = 3;
  Case batch = Conv(5, 5, 3, 3, 3, 3, 1, 1);  // each image from its own padded copy
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 6000;
  for (const Case& c : shapes) CheckKernel(ID(qopt_ops_conv_nhwc_generic), c, ++seed);
  for (const Case& c : {unbiased, dilated, batch})
    CheckKernel(ID(qopt_ops_conv_nhwc_generic), c, ++seed);
}

// A layer no kernel can compute without leaving its arrays is refused with a logged line; the
// output stays as it was.
TEST(qopt_ops_conv_nhwc, RefusesLayersThatDoNotFit) {
  // Each row breaks one property of a layer that is otherwise good. The good layer has 6 rows and
  // pad 1, so 8 padded rows hold six 3-row windows; a seventh output row would need a ninth. The
  // last row shrinks the output scale, which divides the product of input and weight scales, and
  // so drives the multiplier far above 1.
  struct Bad {
    const char* what;
    void (*spoil)(Layer&);
  } bad[] = {
      {"output taller than the padded input", [](Layer& l) { l.out->h += 1; }},
      {"output wider than the padded input", [](Layer& l) { l.out->w += 1; }},
      {"weights of another channel count", [](Layer& l) { l.w->c -= 1; }},
      {"weights of another window", [](Layer& l) { l.param.kernel_h = 2; }},
      {"fewer biases than channels", [](Layer& l) { l.b->c -= 1; }},
      {"more images out than in", [](Layer& l) { l.out->n += 1; }},
      {"stride 0", [](Layer& l) { l.param.stride_w = 0; }},
      {"negative pad", [](Layer& l) { l.param.pad_left = -1; }},
      {"no weights", [](Layer& l) { l.w = nullptr; }},
      {"multiplier 1 or more", [](Layer& l) { l.out->out_scale = 1e-9f; }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    QoptNet net(1);
    Layer layer(net.net(), Conv(6, 7, 4, 8, 3, 3, 1, 1), 21);
    // The row without weights sets layer.w to null, so the pointer is kept here and put back after
    // the call, before the layer is used again or destroyed.
    _vtensor_* w = layer.w;
    // Taken before the layer is spoiled, while the output still has its original shape.
    const std::vector<uint8_t> before = layer.Bytes();
    b.spoil(layer);
    // Must exist before the call, or the refusal's log line would be missed.
    kaztest::LogCapture cap;
    EXPECT_EQ(
        qopt_ops_conv_nhwc("conv", net.net(), layer.in, layer.out, layer.w, layer.b, &layer.param),
        ZNRT_E_INVALID_ARG);
    EXPECT_FALSE(cap.texts("LOG_ZNRT").empty());
    layer.w = w;
    // Rows that enlarge the output are left out of the comparison, because its shape no longer
    // matches the snapshot: 6 x 7 x 8 is 336 bytes, but one more row makes it 392.
    if (layer.out->n == 1 && element_count(layer.out) == before.size()) {
      EXPECT_TRUE(layer.Bytes() == before);
    }
  }
}

// Called without the dispatcher, a kernel refuses the shapes its row does not guarantee.
TEST(qopt_ops_conv_nhwc, KernelsRefuseShapesTheyCannotTake) {
  // Each case misses something its kernel depends on. A 4x4 window over 5x5 pixels gives 2x2
  // outputs, not the single pixel of the h1_w1 kernel; 12 depthwise channels are not a whole
  // number of 8-channel blocks; 3 x 3 pixels are 9, not a multiple of 4.
  struct Row {
    qopt_conv_id id;
    Case c;
  } rows[] = {
      {ID(qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3), Conv(5, 8, 3, 4, 3, 3, 1, 1)},
      {ID(qopt_ops_directconv_nhwc_3x3_s2x2_ch3), Conv(9, 9, 3, 4, 3, 3, 2, 1)},  // width 5
      {ID(qopt_ops_directconv_nhwc_1x5_s1x2_ch3), Conv(9, 8, 4, 8, 5, 1, 2, 2)},  // 4 channels
      {ID(qopt_ops_conv_nhwc_packed_n8_c4), Conv(6, 6, 4, 6, 3, 3, 1, 1)},
      {ID(qopt_ops_conv_nhwc_packed_n8_c4_h1_w1), Conv(5, 5, 4, 8, 4, 4, 1, 0)},
      {ID(qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4), Conv(6, 6, 4, 8, 3, 3, 1, 1)},
      {ID(qopt_ops_conv_nhwc_packed_n4_c4_w4), Conv(6, 6, 4, 4, 3, 3, 1, 1)},
      {ID(qopt_ops_conv_nhwc_packed_c4), Conv(6, 6, 3, 4, 3, 3, 1, 1)},
      {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0), Conv(3, 3, 4, 8, 1, 1, 1, 0)},
      {ID(qopt_ops_conv_nhwc_1x1_s1x1_common), Conv(3, 3, 4, 8, 1, 1, 1, 1)},  // padded
      {ID(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8), Dw(6, 6, 12, 3, 1, 1)},
      {ID(qopt_ops_conv_nhwc_Xx1_packed_n8_c4), Conv(6, 6, 4, 8, 3, 3, 1, 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(qopt_conv_entry_of(r.id).name) + " " + r.c.Label());
    // Goes straight to the kernel's own entry, so the kernel itself has to return the error; the
    // dispatcher would have picked another kernel for such a layer.
    EXPECT_EQ(convtest::RunCase(r.c, qopt_conv_entry_of(r.id).fn, 1, 3).status, ZNRT_E_INVALID_ARG);
  }
}

// One layer each kernel takes.
const struct LeafCase {
  // The three tests below walk this table and call `id` directly, without the dispatcher. That
  // also covers the kernel ending in w4_1, which no row of kChoices expects. A new kernel needs a
  // row here to get these checks.
  qopt_conv_id id;
  // Must meet all the conditions of its kernel, or the tests below would see a refusal instead of
  // the behaviour they are after.
  Case c;
} kLeaves[] = {
    {ID(qopt_ops_conv_nhwc_generic), Conv(6, 7, 5, 6, 3, 3, 1, 1)},
    {ID(qopt_ops_depthwiseconv_nhwc_generic), Dw(6, 7, 12, 3, 1, 1)},
    {ID(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8), Dw(6, 7, 16, 3, 1, 1)},
    {ID(qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8), Dw(9, 7, 16, 3, 2, 1)},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_common), Conv(4, 5, 9, 6, 1, 1, 1, 0)},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0), Conv(4, 5, 8, 16, 1, 1, 1, 0)},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4), Conv(4, 5, 9, 12, 1, 1, 1, 0)},
    {ID(qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3), Conv(7, 7, 3, 8, 1, 1, 2, 0)},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1), Conv(4, 5, 8, 16, 1, 1, 1, 0)},
    {ID(qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3), Conv(5, 8, 3, 3, 3, 3, 1, 1)},
    {ID(qopt_ops_directconv_nhwc_3x3_s2x2_ch3), Conv(9, 8, 3, 8, 3, 3, 2, 1)},
    {ID(qopt_ops_directconv_nhwc_5x5_s2x2_ch3), Conv(8, 8, 3, 4, 5, 5, 2, 2)},
    {ID(qopt_ops_directconv_nhwc_1x5_s1x2_ch3),
     With(Conv(10, 4, 3, 8, 5, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 2; })},
    {ID(qopt_ops_directconv_nhwc_1x3_s1x2_ch3),
     With(Conv(10, 4, 3, 8, 3, 1, 1, 0), [](Case& c) { c.sh = 2, c.pt = c.pb = 1; })},
    {ID(qopt_ops_conv_nhwc_packed_n8_c4), Conv(6, 7, 4, 8, 3, 3, 1, 1)},
    {ID(qopt_ops_conv_nhwc_Xx1_packed_n8_c4), Conv(6, 7, 4, 8, 1, 3, 1, 1)},
    {ID(qopt_ops_conv_nhwc_packed_n8_c4_h1_w1), Conv(4, 4, 4, 8, 4, 4, 1, 0)},
    {ID(qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4), Conv(6, 8, 4, 8, 3, 3, 1, 1)},
    {ID(qopt_ops_conv_nhwc_packed_c4), Conv(6, 7, 4, 6, 3, 3, 1, 1)},
    {ID(qopt_ops_conv_nhwc_packed_n4_c4_w4), Conv(6, 8, 4, 4, 3, 3, 1, 1)},
};

// Every kernel reports scratch it cannot have as the engine's memory status, after writing
// nothing, and leaks nothing (the sanitizer builds check).
TEST(qopt_ops_conv_nhwc, ScratchThatCannotBeHadIsReported) {
  for (const LeafCase& lc : kLeaves) {
    SCOPED_TRACE(qopt_conv_entry_of(lc.id).name);
    QoptNet net(2);
    Layer layer(net.net(), lc.c, 5);
    // Every tensor already in the layout the kernel reads: only its scratch is missing.
    ASSERT_NE(u8(layer.w, lc.c.depthwise ? 6 : 2, 0), nullptr);
    const std::vector<uint8_t> before = layer.Bytes();
    // The pool is swapped only after the weights have been converted above, so a failed allocation
    // can come from the kernel's scratch and not from the layout change.
    znrt_memp tiny(nullptr, 64);
    net.net()->pool = &tiny;
    const int32_t st = qopt_conv_entry_of(lc.id).fn("conv", net.net(), layer.in, layer.out, layer.w,
                                                    layer.b, &layer.param);
    // `tiny` is declared after the net and therefore destroyed before it, so the net must not keep
    // pointing at it. This also has to stand ahead of the `continue` below.
    net.net()->pool = nullptr;
    if (lc.id == QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic) {
      EXPECT_EQ(st, 0);  // it works on the bytes in place and needs no scratch
      continue;
    }
    EXPECT_EQ(st, ZNRT_E_OUT_OF_MEMORY);
    // A kernel therefore has to get its scratch before it writes the first output byte.
    EXPECT_TRUE(layer.Bytes() == before);
  }
}

// Every leaf through the table of one layer each: the same bytes on 1, 2 and 3 threads.
TEST(qopt_ops_conv_nhwc, EveryKernelGivesTheSameBytesOnAnyThreadCount) {
  for (const LeafCase& lc : kLeaves) {
    SCOPED_TRACE(qopt_conv_entry_of(lc.id).name);
    const Result one = convtest::RunCase(lc.c, qopt_conv_entry_of(lc.id).fn, 1, 17);
    // Without this, runs that all failed in the same way could pass as equal.
    ASSERT_EQ(one.status, 0);
    // Three threads do not divide most of these heights evenly, and the 4x4 window over 4x4 pixels
    // has a single output row, fewer than the threads on offer.
    for (int t : {2, 3})
      EXPECT_TRUE(convtest::RunCase(lc.c, qopt_conv_entry_of(lc.id).fn, t, 17) == one);
  }
}

// An empty output (no image) writes nothing and still commits the pending quantisation.
TEST(qopt_ops_conv_nhwc, EmptyBatchCommitsOnly) {
  for (const LeafCase& lc : kLeaves) {
    SCOPED_TRACE(qopt_conv_entry_of(lc.id).name);
    QoptNet net(1);
    Layer layer(net.net(), lc.c, 5);
    // Emptied after construction, so the other dimensions, the weights and the biases stay valid
    // and the kernel has no ground to refuse the layer.
    layer.out->n = 0;
    EXPECT_EQ(qopt_conv_entry_of(lc.id).fn("conv", net.net(), layer.in, layer.out, layer.w, layer.b,
                                           &layer.param),
              0);
    EXPECT_EQ(layer.out->zero_point, convtest::kOutZp);
    // The pending scale waits in out_scale until it is committed. A kernel that returned early on
    // an empty output without committing would fail here.
    EXPECT_EQ(layer.out->scale, layer.out->out_scale);
  }
}

#undef ID

}  // namespace
