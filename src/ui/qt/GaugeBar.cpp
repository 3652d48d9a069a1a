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
  // QProgressBar takes 0..0 as "busy"; one step of which none is done reads 0%.
  const int top = max <= 0 ? 1 : max;
  const int at = max <= 0 ? 0 : std::clamp(position, 0, max);
  if (minimum() == 0 && maximum() == top && value() == at) return;
  // QProgressBar paints itself at once when its percentage changes, a paint and flush of its
  // own for every gauge. With updates off for the change, it is painted with whatever else
  // changed on the event loop's next turn: turning them on again asks for that paint.
  setUpdatesEnabled(false);
  setRange(0, top);
  setValue(at);
  setUpdatesEnabled(true);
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
