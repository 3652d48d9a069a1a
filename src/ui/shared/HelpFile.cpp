/*
 * Picks one topic out of a plain-text help file and turns it into HTML. ReadHelpTopic keeps the
 * raw lines, ExpandHelpMark may swap placeholder lines for run-time text, and HelpTopicHtml
 * escapes and formats the result. Expansion has to come before formatting, because a mark is
 * compared with whole raw lines.
 */
#include "HelpFile.h"

#include <charconv>

#include "platform/TextReader.h"

namespace qrv::ui {

namespace {
constexpr std::string_view kTopicMark = "@topic ";

// The number and title of a topic line, or nothing for any other line.
std::optional<HelpTopic> TopicHeading(const std::string& line) {
  if (!line.starts_with(kTopicMark)) return std::nullopt;
  const char* first = line.data() + kTopicMark.size();
  const char* last = line.data() + line.size();
  HelpTopic topic;
  // "@topic 12 Ports" gives number 12 and title "Ports". A number that is missing, too large for
  // an int or preceded by a second space makes the line ordinary text.
  auto [end, err] = std::from_chars(first, last, topic.number);
  if (err != std::errc() || end == first) return std::nullopt;
  while (end != last && *end == ' ') ++end;
  topic.title.assign(end, last);
  return topic;
}

std::string Escaped(const std::string& text) {
  // Building a new string keeps the "&" of an inserted entity from being escaped again.
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}
}  // namespace

std::optional<HelpTopic> ReadHelpTopic(const std::string& path, int number) {
  TextReader reader;
  reader.open(path);
  std::optional<HelpTopic> found;
  std::string line;
  while (reader.readLine(line)) {
    if (std::optional<HelpTopic> heading = TopicHeading(line)) {
      // Any heading ends the topic, even one that repeats its number, so the first topic of a
      // number wins.
      if (found) break;  // the next topic ends ours
      if (heading->number == number) found = std::move(heading);
    } else if (found && !line.starts_with(';')) {
      found->lines.push_back(line);
    }
  }
  reader.close();
  return found;
}

void ExpandHelpMark(HelpTopic& topic, const std::string& mark, const std::vector<std::string>& lines) {
  std::vector<std::string> expanded;
  // Inserted lines are not searched for the mark again, so they may contain it.
  for (std::string& line : topic.lines) {
    if (line == mark) expanded.insert(expanded.end(), lines.begin(), lines.end());
    else expanded.push_back(std::move(line));
  }
  topic.lines = std::move(expanded);
}

std::string HelpTopicHtml(const HelpTopic& topic) {
  std::string html = "<h2>" + Escaped(topic.title) + "</h2>\n";
  std::string paragraph;  // the paragraph being gathered
  std::string item;       // the list item being gathered (an indented line continues it)
  // A paragraph and a list are never open together: starting either one closes the other, which
  // keeps the tags properly nested.
  bool inList = false;
  auto endParagraph = [&] {
    if (!paragraph.empty()) html += "<p>" + paragraph + "</p>\n";
    paragraph.clear();
  };
  auto endItem = [&] {
    if (!item.empty()) html += "<li>" + item + "</li>\n";
    item.clear();
  };
  auto endList = [&] {
    endItem();
    if (inList) html += "</ul>\n";
    inList = false;
  };
  for (const std::string& line : topic.lines) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      endParagraph();
      endList();
    } else if (line.starts_with("- ")) {
      endParagraph();
      endItem();
      if (!inList) html += "<ul>\n";
      inList = true;
      item = Escaped(line.substr(2));
    } else if (inList && indent > 0) {
      // Without an open list an indented line is paragraph text and just loses its indent.
      item += ' ' + Escaped(line.substr(indent));
    } else {
      endList();
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += Escaped(line.substr(indent));
    }
  }
  // The text may end without an empty line, so whatever is still open is closed here.
  endParagraph();
  endList();
  return html;
}

}  // namespace qrv::ui
