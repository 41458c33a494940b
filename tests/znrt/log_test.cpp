// log_test.cpp: the engine logger (gate, stamp, long and short forms), status codes, the two
// tables filled at load, error_text, timeProfier and save_data.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt_common.h"
#include "znrt/znrt_helpers.h"
#include "znrt/znrt_internal.h"

using znrttest::Message;
using znrttest::VerboseLog;

namespace {

// A fixed time lets the tests compare whole lines. tm_year counts from 1900 and tm_mon from 0, so
// 10 is printed as month 11.
struct tm November26() {
  struct tm tm = {};
  tm.tm_year = 2019 - 1900;
  tm.tm_mon = 10;  // November
  tm.tm_mday = 26;
  tm.tm_hour = 16;
  tm.tm_min = 48;
  tm.tm_sec = 37;
  return tm;
}

// Has the signature of printf so that it can be installed as the printer, but it neither writes
// nor counts.
int CountingPrinter(const char*, ...) { return 0; }

}  // namespace

TEST(znrt_log, StampAndCallSiteForms) {
  const struct tm tm = November26();
  struct Case {
    // Any nonzero short_form drops the call site, as the 7 in the last row shows. In the long form
    // only the part of the path after the last slash is kept.
    int32_t level, short_form;
    const char* file;
    const char* expected;
  } cases[] = {
      {3, 0, "znrt/libznrt.cpp", "[2019-11-26 16:48:37|ERROR]boom[libznrt.cpp|impl_init|42]\n"},
      {3, 0, "libznrt.cpp", "[2019-11-26 16:48:37|ERROR]boom[libznrt.cpp|impl_init|42]\n"},
      {2, 0, "/a/b/c/znrt_ops.cpp",
       "[2019-11-26 16:48:37|WARNING]boom[znrt_ops.cpp|impl_init|42]\n"},
      {1, 1, "znrt/libznrt.cpp", "[2019-11-26 16:48:37|INFO]boom\n"},
      {0, 7, "znrt/libznrt.cpp", "[2019-11-26 16:48:37|DEBUG]boom\n"},
  };
  // The formatter is called directly, so neither the threshold nor the clock plays a part in the
  // result.
  for (const Case& c : cases)
    EXPECT_EQ(
        znrt_detail::format_log_line(tm, c.level, c.short_form, c.file, "impl_init", 42, "boom"),
        c.expected);
}

TEST(znrt_log, DefaultThresholdPassesOnlyErrors) {
  kaztest::LogCapture cap;
  znrt_init(1, 0, 0);  // INFO lines
  EXPECT_TRUE(cap.lines().empty());
  // The null net is refused with code 24 (0x18) of module 0, and this one ERROR line is all that
  // passes the default threshold.
  EXPECT_EQ(impl_init(nullptr, nullptr, nullptr, nullptr, "QOPT", 1, nullptr, 0), ZNRT_E_NULL_ARG);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, 6);
  EXPECT_EQ(lines[0].tag, "LOG_ZNRT");
  // The text is compared letter by letter, so the spelling "moudle" is part of what the logger
  // must produce.
  EXPECT_EQ(Message(lines[0].text), "return error 0xf0000018 in moudle 0");
  EXPECT_NE(lines[0].text.find("|ERROR]"), std::string::npos);
  EXPECT_NE(lines[0].text.find("[libznrt.cpp|impl_init|"), std::string::npos);
}

TEST(znrt_log, PriorityIsLevelPlusThree) {
  VerboseLog verbose;
  kaztest::LogCapture cap;
  // Levels 0 to 3 become 3 to 6, which are Android's priorities from DEBUG to ERROR. VerboseLog is
  // needed for the levels below ERROR to get through.
  for (int level = 0; level <= 3; ++level) znrt_log(level, 1, "f.cpp", "fn", 1, "level %d", level);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 4u);
  for (int level = 0; level <= 3; ++level) {
    EXPECT_EQ(lines[level].prio, level + 3);
    EXPECT_EQ(Message(lines[level].text), "level " + std::to_string(level));
  }
}

TEST(znrt_log, LevelOutsideTheNameListIsRefused) {
  VerboseLog verbose;
  kaztest::LogCapture cap;
  // Level 4 lies above ERROR, so no threshold would hold it back; it is dropped because only 0 to
  // 3 have a name.
  znrt_log(4, 0, "f.cpp", "fn", 1, "too high");
  znrt_log(-1, 0, "f.cpp", "fn", 1, "too low");
  EXPECT_TRUE(cap.lines().empty());
}

TEST(znrt_log, LongMessageIsCutAtTheBuffer) {
  kaztest::LogCapture cap;
  std::string big(10000, 'x');
  znrt_log(3, 1, "f.cpp", "fn", 1, "%s", big.c_str());
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  // 4095 characters are what a 4096-byte buffer holds besides its terminating zero.
  EXPECT_EQ(Message(lines[0].text), std::string(4095, 'x'));
}

TEST(set_log_config, ThresholdAndPrinter) {
  // Levels 7 and -1 are outside the range, yet the call still returns 0 and the gate then acts as
  // it does for 3: ERROR passes, DEBUG does not.
  struct Case {
    int32_t level;
    bool debug_passes, error_passes;
  } cases[] = {
      {7, false, true}, {-1, false, true}, {3, false, true}, {0, true, true}, {2, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(set_log_config(c.level, nullptr), 0);
    // Created inside the loop so that each case counts its own lines only.
    kaztest::LogCapture cap;
    znrt_log(0, 1, "f", "fn", 1, "d");
    znrt_log(3, 1, "f", "fn", 1, "e");
    EXPECT_EQ(cap.lines().size(), (c.debug_passes ? 1u : 0u) + (c.error_passes ? 1u : 0u))
        << "level " << c.level;
  }
  // A printer can be replaced but not removed; output never goes through it.
  set_log_config(3, &CountingPrinter);
  set_log_config(3, nullptr);
  kaztest::LogCapture cap;
  znrt_log(3, 1, "f", "fn", 1, "still written");
  EXPECT_EQ(cap.lines().size(), 1u);
  // Puts printf back, with the threshold at 3, because these settings are global and outlive this
  // test.
  set_log_config(3, &printf);
}

TEST(znrt_status, CodeArithmetic) {
  // The module is shifted left by 12 bits and the code fills the low 12, on top of 0xF0000000:
  // module 5 with code 3 gives 0xF0005003.
  EXPECT_EQ(static_cast<uint32_t>(znrt_status(0, 1)), 0xF0000001u);
  EXPECT_EQ(static_cast<uint32_t>(znrt_status(0, 24)), 0xF0000018u);
  EXPECT_EQ(static_cast<uint32_t>(znrt_status(5, 3)), 0xF0005003u);
  EXPECT_EQ(static_cast<uint32_t>(znrt_status(9, 3)), 0xF0009003u);
  EXPECT_EQ(ZNRT_E_NULL_ARG, -268435432);
  // The largest module and code used here give 0xF000FFFF; the top bit stays set, so callers can
  // test for < 0.
  EXPECT_LT(znrt_status(15, 4095), 0);  // every error is negative
}

TEST(error_text, RowsAndUnknownCodes) {
  // Only the low 12 bits choose the text, so code 3 reads the same for modules 0, 5 and 9. 0x19 is
  // 25, one past the last row, and gets the unknown text.
  struct Case {
    uint32_t status;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {0xF0000003u, "Invalid Arg"},
      {0xF0005003u, "Invalid Arg"},
      {0xF0009003u, "Invalid Arg"},
      {0xF0000001u, "Out of Memory"},
      {0xF0000018u, "Error None"},
      {0xF0000014u, "Ops Not Init"},
      {0xF0000019u, "Unknow Error"},
      {0xF0000FFFu, "Unknow Error"},
  };
  for (const Case& c : cases) EXPECT_STREQ(error_text(static_cast<int32_t>(c.status)), c.text);
}

TEST(StaticTables, BackendNamesHoldFortyRows) {
  // The position in this list is the backend id, for example 10 for "hvx_nhwc". A name inserted in
  // the middle would shift every id after it, so new names belong at the end.
  const char* const expected[40] = {
      "null",          "cref",          "eigen",         "cblas",           "lowp",
      "acl_cl",        "acl_neon",      "ncnn",          "nnpack",          "hvx",
      "hvx_nhwc",      "cblas_nhwc",    "lowp_nhwc",     "lowp_directconv", "lowp_groupconv",
      "lowp_winograd", "cl_fp16",       "cl_fp32",       "cl_image16",      "tflite",
      "halide",        "halide_nhwc",   "cref_nhwc",     "int16bit",        "int16bit_nhwc",
      "kazc",          "kazc_nhwc",     "copt",          "copt_nhwc",       "qnnpack_nhwc",
      "qopt_nhwc",     "nnapi_nchw",    "nnapi_nhwc",    "nnapi_q8_nchw",   "nnapi_q8_nhwc",
      "nnlib_nhwc",    "nnlib_q8_nhwc", "lowp_ref_nchw", "lowp_ref_nhwc",   "cl_image32",
  };
  ASSERT_EQ(backend_names.size(), 40u);
  for (int id = 0; id < 40; ++id) EXPECT_EQ(backend_names.at(id), expected[id]) << id;
}

TEST(StaticTables, ErrorTextsHoldTwentyFiveRows) {
  // The row number is the code in the low 12 bits of a status: 0x14 is row 20, "Ops Not Init".
  const char* const expected[25] = {
      "Success",          "Out of Memory",        "Unknow Error",
      "Invalid Arg",      "Arg Not Implemented",  "No Memory",
      "Bad State",        "Func Not Implemented", "Expired",
      "Buffer OverFlow",  "Buffer Error",         "File Not Exist",
      "File Cannot Open", "Ops Not Implemented",  "Image Not Implemented",
      "Buffer UnderFlow", "Double Free",          "File Error",
      "Thirdparty Error", "Invalid Pointer",      "Ops Not Init",
      "Syscall Error",    "Queue Overflow",       "Invalid call",
      "Error None",
  };
  ASSERT_EQ(error_texts.size(), 25u);
  for (int code = 0; code < 25; ++code) EXPECT_EQ(error_texts.at(code), expected[code]) << code;
}

TEST(timeProfier, LogsItsLabelAndSecondsAtDebug) {
  VerboseLog verbose;
  kaztest::LogCapture cap;
  { timeProfier t("---alloc_mapbuffer_u8----"); }
  // Read after the block above has closed, so the timer's destructor has already run.
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, 3);
  std::string m = Message(lines[0].text);
  // The measured time differs from run to run, so only the label before it and the unit after it
  // are compared.
  EXPECT_EQ(m.rfind("---alloc_mapbuffer_u8---- cost: ", 0), 0u) << m;
  EXPECT_EQ(m.substr(m.size() - 2), " s");
}

// save_data writes to res_out relative to the working directory, so each test runs inside a
// temporary directory of its own. The working directory belongs to the whole process, so these
// tests must not share it with other threads.
class SaveData : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/znrt_save_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The old directory is restored first, so that the process is not standing in the one being
    // removed.
    ASSERT_EQ(chdir(old_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;
  char old_[4096];
};

TEST_F(SaveData, SlashesInTheNameBecomeUnderscores) {
  const char data[] = "abc";
  // A slash left in either name would point into a subdirectory. The length 3 leaves out the
  // terminating zero of data, so the file holds just "abc".
  save_data("conv/1", "out/f32", data, 3);
  std::ifstream f("res_out/conv_1_08_out_f32.bin", std::ios::binary);
  ASSERT_TRUE(f.good());
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "abc");
}

TEST_F(SaveData, PathThatDoesNotFitIsRefusedNotCut) {
  kaztest::LogCapture cap;
  std::string name(300, 'n');
  save_data(name.c_str(), "x", "a", 1);
  // The directory is expected even though the save is refused: it is made before the file path is
  // turned down.
  DIR* d = opendir("res_out");
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++files;
  closedir(d);
  EXPECT_EQ(files, 0);
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].prio, 6);
}
