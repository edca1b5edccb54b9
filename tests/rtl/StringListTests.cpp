// TStringList: index checks, case-insensitive lookup, name=value items and the text form.
#include <gtest/gtest.h>

#include "rtl/Exception.h"
#include "rtl/StringList.h"

namespace {

// Each test fills a fresh list and checks its order, its lookups or its text form. Text ends every
// item with a line feed, so comparing it checks contents and order at once.
TEST(StringListTest, EditsAndChecksIndices) {
  rtl::TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("c"), 1);
  list.Insert(0, "a");
  list.Insert(3, "d");
  // The list is a, b, c, d here, as inserting at index 3 of three items appends; deleting index 2
  // takes out c.
  list.Delete(2);
  EXPECT_EQ(list.Text(), "a\nb\nd\n");
  EXPECT_THROW(list[3], rtl::Exception);
  EXPECT_THROW(list.Delete(-1), rtl::Exception);
  EXPECT_THROW(list.Insert(5, "x"), rtl::Exception);
  try {
    list[7];
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
}

TEST(StringListTest, LookupHonoursCaseSensitivity) {
  rtl::TStringList list;
  list.Add("avcodec");
  list.Add("AVFormat");
  EXPECT_EQ(list.IndexOf("avformat"), 1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("avformat"), -1);
  EXPECT_EQ(list.IndexOf("AVFormat"), 1);
}

TEST(StringListTest, NameValueItems) {
  rtl::TStringList list;
  list.SetValue("Key", "1");
  // The name matches without regard to case, so the item is replaced. Its value starts after the
  // first "=", which keeps "2=3" whole.
  list.SetValue("key", "2=3");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Value("KEY"), "2=3");
  EXPECT_EQ(list.Value("missing"), "");
}

TEST(StringListTest, SetTextSplitsEveryLineBreak) {
  rtl::TStringList list;
  // CRLF is one break and a lone CR is another. The doubled LF yields the empty item, and the last
  // line counts without a break.
  list.SetText("one\r\ntwo\rthree\n\nfive");
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list[2], "three");
  EXPECT_EQ(list[3], "");
  EXPECT_EQ(list[4], "five");
}

TEST(StringListTest, SortIgnoresCaseByDefault) {
  rtl::TStringList list;
  list.SetText("b\nA\nc");
  list.Sort();
  EXPECT_EQ(list.Text(), "A\nb\nc\n");
}

}  // namespace
