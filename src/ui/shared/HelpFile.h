#pragma once
// Our help file: plain text in topics. A line "@topic N Title" starts topic N; lines that
// begin with ";" are remarks; the other lines are the topic's text, where an empty line
// separates paragraphs and a line beginning with "- " is an item of a list.
// Failures: a FileError when the file cannot be read.
#include <optional>
#include <string>
#include <vector>

namespace qrv::ui {

struct HelpTopic {
  int number = 0;
  std::string title;
  std::vector<std::string> lines;  // the text lines, as written
};

// Reads topic `number` from the help file at path; nothing when the file has no such topic.
// A file that cannot be read raises FileError.
std::optional<HelpTopic> ReadHelpTopic(const std::string& path, int number);

// Replaces each text line of the topic that is exactly `mark` (e.g. "@ports") by `lines`: text
// that only the running program knows.
void ExpandHelpMark(HelpTopic& topic, const std::string& mark, const std::vector<std::string>& lines);

// The topic as HTML for the help viewer (the title as a heading, paragraphs, lists).
std::string HelpTopicHtml(const HelpTopic& topic);

}  // namespace qrv::ui
