// The help page of the Windows packages (cmake/HelpHtml.cmake): every topic of the help file is
// on it, under its anchor and in the contents, laid out exactly as the window's help viewer lays
// it out, with the page's own lines in place of "@ports".
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/TempFiles.h"
#include "support/TestSupport.h"
#include "ui/shared/HelpFile.h"

namespace qrv::ui {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class HelpPageTest : public ::testing::Test {
protected:
  // The page made from help and ports; empty, with the script's errors in `failure`, when it fails.
  std::string makePage(const std::string& help, const std::string& ports) {
    const std::string page = dir / "help.html";
    testsupport::ChildProcess cmake(QRV_CMAKE,
                                    {"-DHELP=" + help, "-DPORTS=" + ports, "-DTITLE=QRV-750 Flash Upload Help",
                                     "-DOUT=" + page, "-P", QRV_HELP_PAGE_SCRIPT},
                                    dir / "cmake.err");
    cmake.readAll();
    if (cmake.waitExit() != 0) {
      failure = ReadFile(dir / "cmake.err");
      return {};
    }
    return ReadFile(page);
  }

  // Every topic of help, in the order of the file, as Help shows it with `ports` for its mark.
  static std::vector<HelpTopic> Topics(const std::string& help, const std::string& ports) {
    std::vector<std::string> portLines;
    std::istringstream in(ReadFile(ports));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.starts_with(';')) portLines.push_back(line);
    }
    std::vector<HelpTopic> topics;
    std::set<int> seen;
    std::istringstream text(ReadFile(help));
    for (std::string line; std::getline(text, line);) {
      if (!line.starts_with("@topic ")) continue;
      const int number = std::stoi(line.substr(7));
      if (!seen.insert(number).second) continue;
      std::optional<HelpTopic> topic = ReadHelpTopic(help, number);
      if (!topic) continue;
      ExpandHelpMark(*topic, "@ports", portLines);
      topics.push_back(*topic);
    }
    return topics;
  }

  // The page holds each topic as a section of its own, whole, and links it from the contents.
  static void ExpectEveryTopic(const std::string& page, const std::vector<HelpTopic>& topics) {
    std::size_t last = 0;
    for (const HelpTopic& topic : topics) {
      const std::string anchor = "topic-" + std::to_string(topic.number);
      const std::string section = "<section id=\"" + anchor + "\">\n" + HelpTopicHtml(topic) + "</section>\n";
      const std::size_t at = page.find(section);
      EXPECT_NE(at, std::string::npos) << "topic " << topic.number << " is not as Help shows it:\n"
                                       << section << "\nin\n" << page;
      EXPECT_GT(at, last) << "topic " << topic.number << " is out of the file's order";
      last = at == std::string::npos ? last : at;
      EXPECT_NE(page.find("<a href=\"#" + anchor + "\">"), std::string::npos) << "no link to " << anchor;
    }
  }

  TempDir dir;
  std::string failure;
};

TEST_F(HelpPageTest, TheShippedHelpFileHasEveryTopicOnThePage) {
  const std::vector<HelpTopic> topics = Topics(QRV_HELP_FILE, QRV_HELP_PORTS);
  ASSERT_GE(topics.size(), 4u);
  const std::string page = makePage(QRV_HELP_FILE, QRV_HELP_PORTS);
  ASSERT_FALSE(page.empty()) << failure;
  ExpectEveryTopic(page, topics);
  EXPECT_EQ(page.find("@ports"), std::string::npos) << "the mark is on the page";
  EXPECT_EQ(page.find("@topic"), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>QRV-750 Flash Upload Help</title>"), std::string::npos);
  // Windows users find their ports in Device Manager, and the numbers are written as Windows writes them.
  EXPECT_NE(page.find("Device Manager, Ports (COM &amp; LPT)"), std::string::npos);
  EXPECT_EQ(page.find("COMN"), std::string::npos);
}

// What CMake's lists and HTML could spoil: semicolons, entities, brackets, backslashes, a remark
// inside a topic, list items going on, CRLF lines, a number given twice, no last newline.
TEST_F(HelpPageTest, TextThatCMakeOrHtmlCouldSpoilComesThroughAsHelpShowsIt) {
  const std::string help = dir / "tricky.hlp";
  const std::string ports = dir / "ports.txt";
  WriteFile(help,
            "; before any topic\r\n"
            "@topic 2 A & B <c> \"quoted\"; [bracketed]\r\n"
            "one; two;; three\r\n"
            "  indented, outside a list\r\n"
            "; a remark inside\r\n"
            "\r\n"
            "- first item with C:\\RUVadozi.set and \\\\.\\COM5\r\n"
            "  going on; still the first\r\n"
            "- second ${NOT_A_VARIABLE} @ports\r\n"
            "- an open [ bracket; it closes\r\n"
            "two lines later ]\r\n"
            "after the list\r\n"
            "   \r\n"
            "@ports\r\n"
            "@topic 7\r\n"
            "no title\r\n"
            "@topic 2 Given twice\r\n"
            "never shown\r\n"
            "@topic 9 Last\r\n"
            "no newline at the end");
  WriteFile(ports, "; a remark of the ports text\nport line; with a semicolon\n\n- Device Manager, Ports (COM & LPT)\n");
  const std::string page = makePage(help, ports);
  ASSERT_FALSE(page.empty()) << failure;
  const std::vector<HelpTopic> topics = Topics(help, ports);
  ASSERT_EQ(topics.size(), 3u);
  ExpectEveryTopic(page, topics);
  EXPECT_EQ(page.find("never shown"), std::string::npos);
  EXPECT_EQ(page.find("remark"), std::string::npos);
  for (char placeholder : {'\x1d', '\x1e', '\x1f'}) EXPECT_EQ(page.find(placeholder), std::string::npos);
}

TEST_F(HelpPageTest, AHelpFileWithoutTopicsMakesNoPage) {
  const std::string help = dir / "empty.hlp";
  WriteFile(help, "; only a remark\nand text before any topic\n");
  WriteFile(dir / "ports.txt", "");
  EXPECT_TRUE(makePage(help, dir / "ports.txt").empty());
  EXPECT_NE(failure.find("has no topic"), std::string::npos) << failure;
  EXPECT_FALSE(std::filesystem::exists(dir / "help.html"));
}

}  // namespace
}  // namespace qrv::ui
