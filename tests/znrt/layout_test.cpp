// layout_test.cpp: format_trans: the supported pairs against the index formulas, round trips for
// every element type, the index-value steps, and the failures that stop the net.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_helpers.h"

using znrttest::Logged;
using znrttest::OwnedNet;

namespace {

// Linear index of (n, c, h, w) in a layout code.
size_t IndexOf(uint32_t code, int n, int c, int h, int w, int N, int C, int H, int W) {
  // Gives the place one element has in each order. With N=2, C=3, H=4, W=5, element (0,1,0,0) is
  // at 20 for code 1, 1 for code 2, 2 for code 5 and 40 for code 6. The test bodies fill and read
  // their buffers through this function, so it must stay independent of format_trans.
  switch (code) {
    case 2:
    case 4:
      return ((static_cast<size_t>(n) * H + h) * W + w) * C + c;
    case 5:
      return ((static_cast<size_t>(h) * W + w) * C + c) * N + n;
    case 6:
      return ((static_cast<size_t>(c) * H + h) * W + w) * N + n;
    default:
      // Code 1 lands here, and so does any code not listed above; an unknown code is not reported.
      return ((static_cast<size_t>(n) * C + c) * H + h) * W + w;
  }
}

// The fixture holds nothing; it exists to repeat each typed test for elements of 1, 2 and 4 bytes.
// No size is passed to format_trans, so the pointer type alone tells it the element width.
template <class T>
class FormatTransTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<uint8_t, uint16_t, float, int32_t>;
TYPED_TEST_SUITE(FormatTransTyped, ElementTypes);

}  // namespace

TYPED_TEST(FormatTransTyped, EveryPairMovesEachElementToItsTargetIndex) {
  const uint32_t pairs[][2] = {{1, 2}, {2, 1}, {1, 5}, {5, 1}, {1, 6}, {6, 1},
                               {5, 2}, {6, 5}, {2, 5}, {6, 2}, {2, 6}};
  // Four different sizes make a swap of two dimensions show up as a wrong index. The product is
  // 120, so the largest stored value, 119, still fits uint8_t and every element stays distinct.
  const int N = 2, C = 3, H = 4, W = 5;
  OwnedNet net;
  for (const auto& p : pairs) {
    // A new buffer for each pair, because format_trans rearranges the data in place.
    std::vector<TypeParam> buf(N * C * H * W);
    // Each element is given its code 1 index as its value, whatever the source layout, so the
    // value names the element wherever it moves.
    for (int n = 0; n < N; ++n)
      for (int c = 0; c < C; ++c)
        for (int h = 0; h < H; ++h)
          for (int w = 0; w < W; ++w)
            buf[IndexOf(p[0], n, c, h, w, N, C, H, W)] =
                static_cast<TypeParam>(((n * C + c) * H + h) * W + w);
    ASSERT_EQ(format_trans(net.net(), p[0], p[1], buf.data(), N, C, H, W, 1, 1, 1), 0);
    for (int n = 0; n < N; ++n)
      for (int c = 0; c < C; ++c)
        for (int h = 0; h < H; ++h)
          for (int w = 0; w < W; ++w)
            ASSERT_EQ(buf[IndexOf(p[1], n, c, h, w, N, C, H, W)],
                      static_cast<TypeParam>(((n * C + c) * H + h) * W + w))
                << p[0] << "->" << p[1];
  }
  // One look after the loop is enough: a failure on any pair would have been written into the
  // net's status.
  EXPECT_EQ(net->status, 0);
}

TYPED_TEST(FormatTransTyped, RoundTripsGiveTheBufferBack) {
  const uint32_t trips[][2] = {{2, 5}, {2, 6}, {1, 5}, {1, 6}, {1, 2}};
  OwnedNet net;
  for (const auto& t : trips)
    for (int dims : {0, 1, 2}) {
      // The three shapes are 1x7x3x2, 3x7x3x1 and 3x1x3x2, so N, W and C are each 1 once. At most
      // 63 elements are used, so the values counted up from 1 do not repeat even in uint8_t.
      const int N = dims == 0 ? 1 : 3, C = dims == 2 ? 1 : 7, H = 3, W = dims == 1 ? 1 : 2;
      std::vector<TypeParam> buf(N * C * H * W);
      std::iota(buf.begin(), buf.end(), TypeParam(1));
      // The copy has to be taken before the first call, since both conversions overwrite buf.
      const auto start = buf;
      format_trans(net.net(), t[0], t[1], buf.data(), N, C, H, W, 1, 1, 1);
      format_trans(net.net(), t[1], t[0], buf.data(), N, C, H, W, 1, 1, 1);
      EXPECT_EQ(buf, start) << t[0] << "<->" << t[1];
    }
}

TEST(format_trans, WorkedBytesAndVectorsOfChannels) {
  OwnedNet net;
  uint8_t b[4] = {1, 2, 3, 4};
  // Two channels of two rows: planes [1 2] and [3 4] become the pixels (1,3) and (2,4).
  format_trans(net.net(), 1, 2, b, 1, 2, 2, 1, 1, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 3, 2, 4}));
  uint8_t v[5] = {1, 2, 3, 4, 5};  // h = w = 1: the two orders coincide
  format_trans(net.net(), 1, 2, v, 5, 1, 1, 1, 1, 1, 1);
  // The same five bytes are now read as one pixel of five channels instead of five one-channel
  // images; neither view moves anything.
  format_trans(net.net(), 2, 1, v, 1, 5, 1, 1, 1, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  kaztest::LogCapture cap;
  // Equal codes are accepted before the dimensions are looked at: the zeros here would make a real
  // conversion fail, as EmptyTensorFailsItsWorkBuffer shows.
  EXPECT_EQ(format_trans(net.net(), 3, 3, v, 0, 0, 0, 0, 0, 0, 0), 0);  // from = to: nothing
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_EQ(net->status, 0);
}

TEST(format_trans, UnsupportedPairLeavesTheBufferAndStopsTheNet) {
  OwnedNet net;
  kaztest::LogCapture cap;
  float f[6] = {1, 2, 3, 4, 5, 6};
  // Support is not symmetric: 6->5 is among the working pairs above, 5->6 is not.
  EXPECT_EQ(format_trans(net.net(), 5, 6, f, 1, 2, 3, 1, 1, 1, 1), ZNRT_E_ARG_NOT_IMPLEMENTED);
  EXPECT_TRUE(Logged(cap, "[LIBZNRT ERR] format_trans error: (5->6)"));
  EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(net->status, ZNRT_E_ARG_NOT_IMPLEMENTED);
  for (auto pair : {std::make_pair(3u, 1u), std::make_pair(4u, 2u), std::make_pair(0u, 1u)}) {
    // Without this reset the status left by the previous failure would satisfy the check below by
    // itself.
    net->status = 0;
    EXPECT_LT(format_trans(net.net(), pair.first, pair.second, f, 1, 2, 3, 1, 1, 1, 1), 0);
    EXPECT_LT(net->status, 0);
  }
}

TEST(format_trans, EmptyTensorFailsItsWorkBuffer) {
  OwnedNet net;
  kaztest::LogCapture cap;
  uint8_t b[1] = {9};
  // With C = 0 the product of the dimensions is 0, so the work buffer would have no bytes, and
  // that is reported as out of memory rather than as an invalid argument.
  EXPECT_EQ(format_trans(net.net(), 1, 2, b, 1, 0, 2, 2, 1, 1, 1), ZNRT_E_OUT_OF_MEMORY);
  EXPECT_EQ(static_cast<uint32_t>(net->status), 0xF0000001u);
  auto m = znrttest::Messages(cap);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find(", 0, 1 Malloc failed"), std::string::npos) << m[0];
  EXPECT_EQ(m[0].rfind("workpad ", 0), 0u);
}

TEST(format_trans, NegativeDimensionsAreRefused) {
  OwnedNet net;
  uint8_t b[4] = {1, 2, 3, 4};
  // The two negative sizes multiply to a plausible 4 elements, so a check of the product alone
  // would let them through; each dimension has to be tested.
  EXPECT_EQ(format_trans(net.net(), 1, 2, b, -1, -2, 1, 2, 1, 1, 1), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(net->status, ZNRT_E_INVALID_ARG);
}

TEST(format_trans, IndexValuesBetweenTheirTwoForms) {
  OwnedNet net;
  // p1 = 3 channels, p3 = 4 columns: (2*4 + 3)*3 + 1 = 34 in NHWC form is 2*4 + 3 = 11 in NCHW.
  float nhwc[3] = {34.0f, 0.0f, 1.0f};  // n 1, c 3, h 1, w 1
  // Going from 4 to 3 divides each value by p1 and drops the channel: 34 / 3 = 11, remainder 1.
  // Height and width are 1, so the reorder moves nothing and only the values change.
  format_trans(net.net(), 4, 3, nhwc, 1, 3, 1, 1, 3, 1, 4);
  EXPECT_EQ(nhwc[0], 11.0f);
  EXPECT_EQ(nhwc[1], 0.0f);
  EXPECT_EQ(nhwc[2], 0.0f);             // 1 = channel 1 of pixel 0
  float nchw[3] = {5.0f, 11.0f, 0.0f};  // plane k = channel k
  // The way back multiplies by p1 and adds the plane number: 5*3 + 0 = 15, 11*3 + 1 = 34, 0*3 + 2
  // = 2.
  format_trans(net.net(), 3, 4, nchw, 1, 3, 1, 1, 3, 1, 4);
  EXPECT_EQ(nchw[1], 34.0f);  // 11 in plane 1
  EXPECT_EQ(nchw[0], 15.0f);
  EXPECT_EQ(nchw[2], 2.0f);
  // The 8-bit accessors pass 1, 1, 1: the forms only reorder.
  uint8_t b[4] = {10, 20, 30, 40};
  // With p1 = 1 no plane number is added, so 30 and 40 in plane 1 keep their values and just
  // change places.
  format_trans(net.net(), 3, 4, b, 1, 2, 2, 1, 1, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{10, 30, 20, 40}));
  format_trans(net.net(), 4, 3, b, 1, 2, 2, 1, 1, 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(net->status, 0);
}

TEST(format_trans, IndexParametersThatWouldDivideByZeroAreRefused) {
  OwnedNet net;
  float f[2] = {7.0f, 8.0f};
  // p1 = 0 is refused before anything is written, which the unchanged f[0] confirms; the second
  // call does the same for p3 = 0.
  EXPECT_EQ(format_trans(net.net(), 4, 3, f, 1, 2, 1, 1, 0, 1, 4), ZNRT_E_INVALID_ARG);
  EXPECT_EQ(f[0], 7.0f);
  net->status = 0;
  EXPECT_EQ(format_trans(net.net(), 4, 3, f, 1, 2, 1, 1, 3, 1, 0), ZNRT_E_INVALID_ARG);
  // Step B never reaches past the planes the buffer holds, whatever p1 says.
  net->status = 0;
  float g[4] = {1, 2, 3, 4};
  EXPECT_EQ(format_trans(net.net(), 3, 4, g, 1, 2, 2, 1, 1000, 1, 1), 0);
  // Planes [1 2] and [3 4] become [1000 2000] and [3001 4001], then move to NHWC.
  EXPECT_EQ(std::vector<float>(g, g + 4), (std::vector<float>{1000, 3001, 2000, 4001}));
}
