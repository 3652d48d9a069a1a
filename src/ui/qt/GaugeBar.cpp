/*
 * Paints the bar and its label by hand, while QProgressBar keeps range, value and text.
 */
#include "GaugeBar.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace qrv::ui {

GaugeBar::GaugeBar(QWidget* parent) : QProgressBar(parent) {
  setLocale(QLocale::c());
  setFormat(QStringLiteral("%p%"));  // QProgressBar truncates the percentage: whole, rounded down
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
  setRange(0, 100);
  setValue(0);
}

void GaugeBar::setProgress(int max, int position) {
  if (max <= 0) {
    // QProgressBar takes 0..0 as "busy"; one step of which none is done reads 0%.
    setRange(0, 1);
    setValue(0);
    return;
  }
  setRange(0, max);
  // QProgressBar ignores a value outside its range, so an overshoot not clamped would leave the
  // old value standing.
  setValue(std::clamp(position, 0, max));
}

void GaugeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect all = rect();
  p.fillRect(all, Qt::white);
  p.setPen(Qt::black);
  p.drawRect(all.adjusted(0, 0, -1, -1));
  const QRect inner = all.adjusted(1, 1, -1, -1);
  const qint64 span = qint64(maximum()) - minimum();
  // Multiplied before dividing, in 64 bits: value 50 of 200 over 198 inner pixels gives 9900 / 200
  // = 49.
  const int done = span > 0 ? int((qint64(value()) - minimum()) * inner.width() / span) : 0;
  const QRect bar(inner.left(), inner.top(), std::max(done, 0), inner.height());
  p.fillRect(bar, Qt::black);
  const QString label = text();
  p.setClipRect(inner);
  p.drawText(inner, Qt::AlignCenter, label);
  // The second drawing is clipped to the bar, so a letter across its edge shows both colours.
  p.setClipRect(bar);
  p.setPen(Qt::white);
  p.drawText(inner, Qt::AlignCenter, label);
}

}  // namespace qrv::ui
