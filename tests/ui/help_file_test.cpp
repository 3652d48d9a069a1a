// The help file: topics found by number, and the shipped file having every topic Help opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/shared/HelpFile.h"
#include "WindowFixture.h"
#include "platform/FileError.h"

namespace qrv::ui::test {
namespace {

// Exercises ReadHelpTopic on small files written into a temporary directory and on the shipped
// file, and HelpTopicHtml on a topic built in memory. The fixture makes a fresh directory for each
// of its tests and removes it afterwards, so no test sees another's file.
class HelpFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/qrv-help-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& text) {
    const std::string file = (dir / "help.hlp").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // reader opens it; binary mode keeps each \r\n as given.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  fs::path dir;
};

TEST_F(HelpFileTest, FindsTheTopicByNumberAndStopsAtTheNext) {
  const std::string file = write(
      "; remark before any topic\r\n"
      "@topic 1 First\r\none\r\n"
      "@topic 13 Thirteen\r\n"
      "; a remark inside\r\n"
      "thirteen\r\n"
      "@topic 3 Third\r\nthree\r\n");
  struct Case {
    int number;
    std::string title;
    std::vector<std::string> lines;
  };
  // Topic 3 stands after 13, so neither a partial match on the digit 3 nor a search relying on
  // ascending numbers would find it. The expected lines carry no \r and no remark.
  for (const Case& c : {Case{1, "First", {"one"}}, Case{13, "Thirteen", {"thirteen"}}, Case{3, "Third", {"three"}}}) {
    const auto topic = ReadHelpTopic(file, c.number);
    ASSERT_TRUE(topic) << c.number;
    EXPECT_EQ(topic->title, c.title);
    EXPECT_EQ(topic->lines, c.lines);
  }
  // An absent topic gives an empty result, whereas an absent file throws.
  EXPECT_FALSE(ReadHelpTopic(file, 4));
}

TEST_F(HelpFileTest, MissingFileRaisesFileNotFound) {
  try {
    ReadHelpTopic((dir / "none.hlp").string(), 1);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.text(), "File not found");
  }
}

TEST(HelpTopicHtml, ParagraphsListsAndMarkupInTheText) {
  // An empty line ends the paragraph or list, and the indented "continued" joins "item one" with a
  // single space.
  HelpTopic topic{4, "Click <Start Upload> & wait",
                  {"first line", "goes on", "", "- item one", "  continued", "- item two", "", "last <b>"}};
  EXPECT_EQ(HelpTopicHtml(topic),
            "<h2>Click &lt;Start Upload&gt; &amp; wait</h2>\n"
            "<p>first line goes on</p>\n"
            "<ul>\n<li>item one continued</li>\n<li>item two</li>\n</ul>\n"
            "<p>last &lt;b&gt;</p>\n");
}

TEST(ShippedHelpFile, LiesBesideTheProgramWithEveryTopicThatHelpOpens) {
  const std::string shipped = Env("QRV_BIN_DIR") + "/RUVadozi.HLP";
  for (int number : {1, 3, 4, 5}) {
    const auto topic = ReadHelpTopic(shipped, number);
    // Stops here on a missing topic, because the checks below dereference it.
    ASSERT_TRUE(topic) << "topic " << number;
    EXPECT_FALSE(topic->title.empty());
    EXPECT_FALSE(topic->lines.empty());
  }
}

}  // namespace
}  // namespace qrv::ui::test
