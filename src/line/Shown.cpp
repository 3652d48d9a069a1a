/*
 * Turns changes of the upload window's labels into lines of text, by comparing the sequencer's
 * controls with the copy kept from the previous take.
 */
#include "line/Shown.h"

namespace qrv {


std::string OneLine(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch == '\r' || ch == '\n') continue;
    out += (ch < 32 || ch == 127) ? '.' : static_cast<char>(ch);
  }
  return out;
}

int GaugePercent(const Controls& c) {
  // Multiplied as long long, so that a large position does not overflow: 2 of 3 gives 200 / 3 =
  // 66. A maximum of zero reads as 100.
  return c.GaugeMax > 0 ? static_cast<int>(100LL * c.GaugePosition / c.GaugeMax) : 100;
}

std::vector<ShownLine> LabelChanges::take(const UploadSequencer& seq) {
  const Controls& now = seq.controls();
  const LabelState Controls::*labels[] = {&Controls::Label12, &Controls::Label8, &Controls::Label15,
                                          &Controls::Label4,  &Controls::Label2, &Controls::Label10};
  std::vector<ShownLine> lines;
  for (auto label : labels) {
    const LabelState& l = now.*label;
    const LabelState& before = last_.*label;
    if (l.text == before.text && l.visible == before.visible) continue;
    // A cleared or hidden label gives no line but is still remembered, so the same text counts as
    // changed when it returns.
    if (l.text.empty() || !l.visible) continue;
    if (label == &Controls::Label2 && seq.BlocksOnTheirWay()) {
      lines.push_back({l.text, true, GaugePercent(now)});
      continue;
    }
    lines.push_back({OneLine(l.text), false, 0});
  }
  last_ = now;
  return lines;
}

}  // namespace qrv
