// selection_test.cpp: the selection text's parse rules (trims, colon pieces, atoi ids, last line
// wins), the second map, the file import and the string routines behind them.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>

#include "tests/znrt/znrt_test_util.h"
#include "znrt/libznrt.h"

using znrttest::OwnedNet;
using Selection = std::map<std::string, int32_t>;

TEST(load_selection, ParseRules) {
  struct Case {
    const char* text;
    Selection expected;
  } cases[] = {
      {"", {}},
      {"\n \t\n\r\n", {}},
      {"conv1a_3x3:30", {{"conv1a_3x3", 30}}},
      {"  conv1a_3x3 \t:\t 30  ", {{"conv1a_3x3", 30}}},
      {"conv1a_3x3:30\r\n", {{"conv1a_3x3", 30}}},
      {"relu1:30:30\npool1:30:30", {}},  // three pieces: skipped
      {"noColon\n:30\nname:\n:", {}},    // one piece each
      {"::name::30:", {{"name", 30}}},
      {":name:30", {{"name", 30}}},
      {"name::28", {{"name", 28}}},
      {"a:abc\nb:7x\nc:-2\nd:+4", {{"a", 0}, {"b", 7}, {"c", -2}, {"d", 4}}},
      {"a:30\na:28", {{"a", 28}}},  // the last line wins
      {"Conv:1\nconv:2", {{"Conv", 1}, {"conv", 2}}},
      {"a b:3", {{"a b", 3}}},
      {"x:99999999999", {{"x", 2147483647}}},
  };
  for (const Case& c : cases) {
    OwnedNet net;
    load_selection(net.net(), c.text);
    EXPECT_EQ(net->selection_map, c.expected) << "text: " << c.text;
  }
}

TEST(load_selection, LaterImportsOverwriteAndKeep) {
  OwnedNet net;
  load_selection(net.net(), "a:30\nb:28\n");
  load_selection(net.net(), "a:27\n");
  EXPECT_EQ(net->selection_map, (Selection{{"a", 27}, {"b", 28}}));
}

TEST(load_selection, EmbeddedTextShape) {
  // Starts with an empty line, indents with six tabs, ends with a line of seven tabs.
  const std::string text =
      "\n"
      "\t\t\t\t\t\tconv1a_3x3:30\n"
      "\t\t\t\t\t\trelu1:30:30\n"
      "\t\t\t\t\t\tpool1:30:30\n"
      "\t\t\t\t\t\tconv5_1x1:28\n"
      "\t\t\t\t\t\t\t";
  OwnedNet net;
  load_selection(net.net(), text);
  EXPECT_EQ(net->selection_map, (Selection{{"conv1a_3x3", 30}, {"conv5_1x1", 28}}));
}

TEST(load_selection2, FillsOnlyTheSecondMap) {
  OwnedNet net;
  load_selection2(net.net(), "a:30");
  EXPECT_TRUE(net->selection_map.empty());
  EXPECT_EQ(net->selection_map2, (Selection{{"a", 30}}));
}

TEST(load_selection_file, LinesFromAStream) {
  OwnedNet net;
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  // A 1500-character line comes as a 1023-character piece (one field, skipped) and the rest.
  std::string longline = std::string(1497, 'a') + ":30";
  fprintf(f, "x:1\n%s\nlast:5", longline.c_str());
  rewind(f);
  EXPECT_NE(load_selection_file(net.net(), f), 0);
  EXPECT_EQ(net->selection_map, (Selection{{"x", 1}, {std::string(474, 'a'), 30}, {"last", 5}}));
  fclose(f);

  OwnedNet empty;
  FILE* e = tmpfile();
  ASSERT_NE(e, nullptr);
  EXPECT_NE(load_selection_file(empty.net(), e), 0);
  EXPECT_TRUE(empty->selection_map.empty());
  fclose(e);
}

TEST(load_selection_file, ReadErrorEndsTheImport) {
  OwnedNet net;
  FILE* w = fopen("/dev/null", "w");  // reading a write-only stream fails at once
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(load_selection_file(net.net(), w), 0);
  fclose(w);
}

TEST(SplitTrim, PiecesAndWhiteSpace) {
  std::vector<std::string> out;
  ZNRT::split("||a||bc|", out, "|");
  EXPECT_EQ(out, (std::vector<std::string>{"a", "bc"}));
  out.clear();
  ZNRT::split("", out, "|");
  ZNRT::split("|||", out, "|");
  EXPECT_TRUE(out.empty());
  ZNRT::split("a::b", out, "::");
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  std::string s = "\t x y \r\n\v\f";
  EXPECT_EQ(ZNRT::trim(s), "x y");
  std::string blank = " \t ";
  EXPECT_EQ(ZNRT::trim(blank), "");
}
