/*
 * Keeps one list of ports, sorted by number and without duplicates, that holds both what the
 * system has and what is chosen. refresh() builds a new list and carries the choice over, while
 * choose() and setRange() edit the present one; all three go through Mark(), which relies on that
 * order. RowEdits() relies on it too, merging an older and a newer list into row steps.
 */
#include "ui/shared/LinePortChoices.h"

#include <algorithm>
#include <utility>

#include "line/PortList.h"
#include "platform/ProgramFiles.h"
#include "ui/shared/LinePorts.h"

namespace qrv::ui::line {

std::string PortHeading(int port, const std::string& device) {
  std::string heading = "com" + std::to_string(port);
  return device.empty() ? heading : heading + "  " + device;
}

namespace {

// A port chosen or not in the list.
void Mark(std::vector<PortChoice>& ports, int port, bool chosen) {
  // The first entry not below the number is either the port itself or the place to insert it: 5
  // goes before 8 in {3, 8}.
  auto at = std::find_if(ports.begin(), ports.end(), [port](const PortChoice& p) { return p.port >= port; });
  if (at == ports.end() || at->port != port) {
    if (!chosen) return;
    at = ports.insert(at, {.port = port, .device = "(no device)", .present = false});
  }
  at->chosen = chosen;
  // A port the system lacks stays in the list only while it is chosen.
  if (!chosen && !at->present) ports.erase(at);
}

}  // namespace

PortChoices::PortChoices(std::string deviceDirectory) : deviceDirectory_(std::move(deviceDirectory)) { refresh(); }

bool PortChoices::refresh() {
  read_ = std::chrono::steady_clock::now();
  std::vector<PortChoice> ports =
      SystemPorts(deviceDirectory_.empty() ? PortLinksDir(WritableFilesDir()) : deviceDirectory_);
  // chosen() still reads the old ports_, so this must come before the list is replaced.
  for (int port : chosen()) Mark(ports, port, true);
  if (ports == ports_) return false;
  ports_ = std::move(ports);
  return true;
}

std::vector<RowEdit> RowEdits(const std::vector<PortChoice>& shown, const std::vector<PortChoice>& now) {
  std::vector<RowEdit> edits;
  std::size_t row = 0;
  std::size_t i = 0;  // in now
  std::size_t j = 0;  // in shown
  while (i < now.size() || j < shown.size()) {
    // row counts in the list as edited so far, so a Remove leaves it where it is: the next row
    // moves up. Shown {1, 3} and now {1, 2} give Insert at row 1, then Remove at row 2.
    if (i == now.size() || (j < shown.size() && shown[j].port < now[i].port)) {
      edits.push_back({RowEdit::Remove, row, 0});
      ++j;
    } else if (j == shown.size() || shown[j].port > now[i].port) {
      edits.push_back({RowEdit::Insert, row++, i++});
    } else {
      if (shown[j].device != now[i].device || shown[j].present != now[i].present) {
        edits.push_back({RowEdit::Relabel, row, i});
      }
      ++row;
      ++i;
      ++j;
    }
  }
  return edits;
}

void PortChoices::choose(int port, bool chosen) {
  Mark(ports_, port, chosen);
}

void PortChoices::chooseAll(bool chosen) {
  // A port the system lacks loses its mark even when choosing all, and so leaves the list below.
  for (PortChoice& p : ports_) p.chosen = chosen && p.present;
  std::erase_if(ports_, [](const PortChoice& p) { return !p.present && !p.chosen; });
}

bool PortChoices::allChosen() const {
  bool any = false;
  for (const PortChoice& p : ports_) {
    if (p.present && !p.chosen) return false;
    any = any || p.chosen;
  }
  return any;
}

std::vector<int> PortChoices::chosen() const {
  std::vector<int> chosen;
  for (const PortChoice& p : ports_) {
    if (p.chosen) chosen.push_back(p.port);
  }
  return chosen;
}

std::string PortChoices::rangeText() const { return PortRangeText(chosen()); }

std::optional<std::string> PortChoices::setRange(const std::string& text) {
  std::vector<int> wanted;
  if (text.find_first_not_of(" ") != std::string::npos) {
    std::string compact;
    for (char c : text) {
      if (c != ' ') compact += c;
    }
    // Parsed before anything changes, so a refusal keeps the old choice; blank text skips this and
    // clears it.
    const OrRefusal<std::vector<int>> list = ParsePorts({compact});
    if (!list) return "Ports: " + *list.refusal();
    wanted = *list;
  }
  for (PortChoice& p : ports_) p.chosen = false;
  std::erase_if(ports_, [](const PortChoice& p) { return !p.present; });
  for (int port : wanted) Mark(ports_, port, true);
  return std::nullopt;
}

std::string PortChoices::device(int port) const {
  const auto choice = std::ranges::find(ports_, port, &PortChoice::port);
  return choice != ports_.end() ? choice->device : std::string();
}

}  // namespace qrv::ui::line
