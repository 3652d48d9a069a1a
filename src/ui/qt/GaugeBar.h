#pragma once
// The progress gauge: a black bar on white with a single-line border and the whole percentage
// done, rounded down, in its middle; the text is drawn white where the bar lies under it.
#include <QProgressBar>

namespace qrv::ui {

class GaugeBar final : public QProgressBar {
public:
  explicit GaugeBar(QWidget* parent);
  // Range 0..max and position; a range of 0 shows 0% (there is nothing to do).
  void setProgress(int max, int position);

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qrv::ui
