#pragma once
// The ports the production line window offers and which of them the operator chose: the
// system's ports read again on request, the choice by row or by a range ("1-8,12"), and the
// steps that bring a list shown to the ports now.
// Failures: setRange refuses with an optional text, nothing when the range is taken.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qrv::ui::line {

// "com3  /dev/pts/4": a port's number and the device it stands for; "com3" without one.
std::string PortHeading(int port, const std::string& device);

// A port the operator may choose.
struct PortChoice {
  int port = 0;
  std::string device;  // what the number stands for ("/dev/pts/4"), "(no device)" for a port the system lacks
  bool present = true;  // false: chosen (by the range box or remembered) but the system lacks it
  bool chosen = false;

  std::string label() const { return PortHeading(port, device); }  // "com3  /dev/pts/4"
  bool operator==(const PortChoice&) const = default;
};

// One step that brings a list of ports shown to the ports now, row by row, so that the rows
// that stay keep their selection and the list its scroll position. Applied in order: Remove
// takes out row `row`, Insert puts ports-now[`choice`] in at `row`, Relabel gives row `row` the
// label and look of ports-now[`choice`]. Check marks are not steps: a front end sets each row's.
struct RowEdit {
  enum Kind { Remove, Insert, Relabel } kind;
  std::size_t row;
  std::size_t choice;
  bool operator==(const RowEdit&) const = default;
};
// Both lists in the order of their port numbers, as PortChoices::ports() keeps them.
std::vector<RowEdit> RowEdits(const std::vector<PortChoice>& shown, const std::vector<PortChoice>& now);

class PortChoices {
public:
  // deviceDirectory ends in a separator: where port N is looked for (Linux: <dir>/comN links);
  // empty: the program's own. Reads the system's ports.
  explicit PortChoices(std::string deviceDirectory);

  // Every port the system has, then any chosen one it lacks; in the order of their numbers.
  const std::vector<PortChoice>& ports() const { return ports_; }
  // Looks at the system's ports again; the choice stays as it is. True when the list changed.
  bool refresh();
  // When the system's ports were read last.
  std::chrono::steady_clock::time_point read() const { return read_; }
  void choose(int port, bool chosen);
  void chooseAll(bool chosen);  // every present port
  bool allChosen() const;
  std::vector<int> chosen() const;
  // The chosen ports as a range ("1-8,12").
  std::string rangeText() const;
  // Takes "1-8,12" (spaces left out) as the choice; why it is not a range ("Ports: ..."), the
  // choice unchanged, else nothing.
  std::optional<std::string> setRange(const std::string& text);
  // What port stands for as the list shows it; empty for a port not in the list.
  std::string device(int port) const;

private:
  std::string deviceDirectory_;
  std::vector<PortChoice> ports_;
  std::chrono::steady_clock::time_point read_;
};

}  // namespace qrv::ui::line
