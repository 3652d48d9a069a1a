#include "LineTiles.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <algorithm>

#include "ErrorBox.h"
#include "GaugeBar.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui::qt {

namespace {

QRect RectOf(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

QColor ColourOf(layout::Rgb rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }


QLabel* Part(QWidget* tile, const char* name, const layout::Rect& place, const QFont& font) {
  auto* label = new QLabel(tile);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(font);
  label->setGeometry(RectOf(place));
  return label;
}

}  // namespace

QString TextCutToBox(const QString& text, const QFont& font, const QSize& box) {
  const QFontMetrics metrics(font);
  const int width = std::max(1, box.width());
  const int lines = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
  QString flowing = text;
  flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flowing, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList shown;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (static_cast<int>(shown.size()) == lines - 1) {
      // The last line that fits takes the rest, cut with "..." where it does not fit.
      QString rest = flowing.mid(line.textStart());
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      shown << metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
      break;
    }
    shown << flowing.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return shown.join(QLatin1Char('\n'));
}

TileWidget::TileWidget(QWidget* area, const layout::Rect& place) : QFrame(area) {
  setGeometry(RectOf(place));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setAutoFillBackground(true);
  const line::TileParts parts = line::PartsOfTile(place);
  QFont font = area->font();
  font.setPixelSize(line::TileFontPixels(place));
  font.setBold(false);
  font.setItalic(false);
  QFont bold = font;
  bold.setBold(true);
  title_ = Part(this, "Title", parts.title, bold);
  state_ = Part(this, "State", parts.state, bold);
  gauge_ = new GaugeBar(this);
  gauge_->setObjectName(QStringLiteral("Gauge"));
  gauge_->setFont(font);
  gauge_->setGeometry(RectOf(parts.gauge));
  blocks_ = Part(this, "Blocks", parts.blocks, font);
  lastText_ = Part(this, "LastText", parts.lastText, font);
  details_ = Part(this, "Details", parts.details, font);
  show();
}

void TileWidget::showTile(const line::Tile& tile) {
  if (shown_ && *shown_ == tile) return;
  if (!shown_ || shown_->state != tile.state) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColourOf(tile.colour()));
    palette.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));  // the tile's edge
    setPalette(palette);
    for (QLabel* part : {title_, state_, blocks_, lastText_, details_}) {
      QPalette text = part->palette();
      text.setColor(QPalette::WindowText, ColourOf(line::TileTextColour(tile.colour())));
      part->setPalette(text);
    }
  }
  const QString title = ScreenText(tile.heading());
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideMiddle, title_->width()));
  title_->setToolTip(title);
  state_->setText(ScreenText(tile.stateLine()));
  gauge_->setProgress(100, tile.percent);
  gauge_->setVisible(tile.gauge);
  blocks_->setText(ScreenText(tile.blocks));
  const QString last = ScreenText(tile.lastText);
  lastText_->setText(TextCutToBox(last, lastText_->font(), lastText_->size()));
  lastText_->setToolTip(last);
  details_->setText(details_->fontMetrics().elidedText(ScreenText(tile.details), Qt::ElideRight, details_->width()));
  shown_ = tile;
}

void LineTiles::show(const std::vector<line::Tile>& tiles) {
  std::vector<int> ports;
  for (const line::Tile& tile : tiles) ports.push_back(tile.port);
  if (ports != ports_) {
    for (TileWidget* widget : widgets_) delete widget;
    widgets_.clear();
    const std::vector<layout::Rect> grid =
        line::TileGrid({0, 0, area_->width(), area_->height()}, static_cast<int>(tiles.size()));
    for (std::size_t i = 0; i < grid.size(); ++i) {
      auto* widget = new TileWidget(area_, grid[i]);
      widget->setObjectName(QStringLiteral("Tile%1").arg(tiles[i].port));
      widgets_.push_back(widget);
    }
    ports_ = std::move(ports);
  }
  for (std::size_t i = 0; i < widgets_.size(); ++i) widgets_[i]->showTile(tiles[i]);
}

}  // namespace qrv::ui::qt
