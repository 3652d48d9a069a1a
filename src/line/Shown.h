#pragma once
// What the window would have shown, as lines for a terminal or a log: the labels whose text
// changed since the last look, in the window's order from top to bottom.
// Nothing here fails.
#include <string>
#include <vector>

#include "sequencer/UploadSequencer.h"

namespace qrv {

// Label texts may carry the modem's line ends and other control bytes; print them on one line.
std::string OneLine(const std::string& text);

struct ShownLine {
  std::string text;
  bool progress = false;  // "Sending block n of m...": percent is that of the gauge
  int percent = 0;
};

class LabelChanges {
public:
  // The labels of seq that changed (and are visible, with a text) since the last call.
  std::vector<ShownLine> take(const qrv::UploadSequencer& seq);

private:
  qrv::Controls last_;
};

// Whole percent of the gauge, rounded down, as the window's gauge shows it.
int GaugePercent(const qrv::Controls& c);

}  // namespace qrv
