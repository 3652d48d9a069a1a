#include "LineTiles.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <utility>

#include "ErrorBox.h"
#include "GaugeBar.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui::qt {

namespace {

QRect RectOf(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

// fromRgb ignores the alpha byte, so the colour comes out opaque.
QColor ColourOf(layout::Rgb rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }


QLabel* Part(QWidget* tile, const char* name) {
  auto* label = new QLabel(tile);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The scroll area lies inside the frame's edge, so that tiles scrolled up pass under no line of it.
constexpr int kFrameEdge = 2;

}  // namespace

// Breaks the lines itself, because a QLabel clips what does not fit without any sign. The number
// of lines is the box height over the line spacing, at least 1: 40 pixels at 15 a line give 2.
QString TextCutToBox(const QString& text, const QFont& font, const QSize& box) {
  const QFontMetrics metrics(font);
  const int width = std::max(1, box.width());
  const int lines = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
  QString flowing = text;
  // QTextLayout breaks at a line separator but not at a newline. One character replaces one, so
  // the positions still match.
  flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flowing, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList shown;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides where the line ends, so it must be set before textLength() is read.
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

TileWidget::TileWidget(QWidget* area, std::function<void(int port)> clicked)
    : QFrame(area), clicked_(std::move(clicked)) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setAutoFillBackground(true);
  title_ = Part(this, "Title");
  state_ = Part(this, "State");
  gauge_ = new GaugeBar(this);
  gauge_->setObjectName(QStringLiteral("Gauge"));
  blocks_ = Part(this, "Blocks");
  lastText_ = Part(this, "LastText");
  details_ = Part(this, "Details");
  show();
}

void TileWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && shown_ && clicked_) {
    clicked_(shown_->port);
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void TileWidget::place(const layout::Rect& place) {
  setGeometry(RectOf(place));
  const line::TileParts parts = line::PartsOfTile(place);
  QFont font = parentWidget()->font();
  font.setPixelSize(line::TileFontPixels(place));
  font.setBold(false);
  font.setItalic(false);
  QFont bold = font;
  bold.setBold(true);
  const std::pair<QWidget*, const layout::Rect*> placed[] = {{title_, &parts.title},   {state_, &parts.state},
                                                             {gauge_, &parts.gauge},   {blocks_, &parts.blocks},
                                                             {lastText_, &parts.lastText}, {details_, &parts.details}};
  for (const auto& [part, where] : placed) {
    // The port and its state in bold: what an operator looks for first.
    part->setFont(part == title_ || part == state_ ? bold : font);
    part->setGeometry(RectOf(*where));
  }
  // The texts are cut to their boxes: cut again for the new ones.
  if (std::optional<line::Tile> tile = std::exchange(shown_, std::nullopt)) showTile(*tile);
}

void TileWidget::showTile(const line::Tile& tile) {
  if (shown_ && *shown_ == tile) return;
  // Only the parts whose words changed are set again: a running port changes its block or its
  // seconds, and eliding and cutting every text of every tile on each poll was most of the
  // window's own work. place() forgets what was shown, so that all is set for a new size.
  const line::Tile* was = shown_ ? &*shown_ : nullptr;
  if (!was || was->state != tile.state || was->selected != tile.selected) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColourOf(tile.colour()));
    // The tile's edge: the selected tile's thick and dark, where the next unit goes.
    palette.setColor(QPalette::WindowText, tile.selected ? QColor(0x00, 0x20, 0xA0) : QColor(0x60, 0x60, 0x60));
    setLineWidth(tile.selected ? 3 : 1);
    setPalette(palette);
    for (QLabel* part : {title_, state_, blocks_, lastText_, details_}) {
      QPalette text = part->palette();
      text.setColor(QPalette::WindowText, ColourOf(line::TileTextColour(tile.colour())));
      part->setPalette(text);
    }
  }
  if (!was || was->port != tile.port || was->device != tile.device || was->unit != tile.unit) {
    const QString title = ScreenText(tile.heading());
    // With a unit, the device's end goes first: the unit is what the operator reads.
    title_->setText(title_->fontMetrics().elidedText(title, tile.unit.empty() ? Qt::ElideMiddle : Qt::ElideRight,
                                                     title_->width()));
    title_->setToolTip(title);
  }
  if (!was || was->stateLine() != tile.stateLine()) state_->setText(ScreenText(tile.stateLine()));
  gauge_->setProgress(100, tile.percent);
  gauge_->setVisible(tile.gauge);
  if (!was || was->blocksLine() != tile.blocksLine()) blocks_->setText(ScreenText(tile.blocksLine()));
  if (!was || was->lastText != tile.lastText) {
    const QString last = ScreenText(tile.lastText);
    lastText_->setText(TextCutToBox(last, lastText_->font(), lastText_->size()));
    lastText_->setToolTip(last);
  }
  if (!was || was->details != tile.details) {
    details_->setText(
        details_->fontMetrics().elidedText(ScreenText(tile.details), Qt::ElideRight, details_->width()));
  }
  shown_ = tile;
}

LineTiles::LineTiles(QWidget* area, std::function<void(int port)> clicked)
    : area_(area), clicked_(std::move(clicked)) {
  scroll_ = new QScrollArea(area);
  scroll_->setObjectName(QStringLiteral("TileScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  // The keyboard order stays the table's: the tiles are read, not worked.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The frame shows through around the tiles.
  scroll_->viewport()->setAutoFillBackground(false);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("TileContent"));
  content_->setAutoFillBackground(false);
  scroll_->setWidget(content_);
  layOut();
}

void LineTiles::layOut() {
  laidOut_ = area_->size();
  const int width = std::max(0, area_->width() - 2 * kFrameEdge);
  const int height = std::max(0, area_->height() - 2 * kFrameEdge);
  scroll_->setGeometry(kFrameEdge, kFrameEdge, width, height);
  const int bar = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // The grid over the whole frame, as the table draws it, in the scroll area's coordinates.
  const line::TileGridPlaces grid = line::TileGrid({-kFrameEdge, -kFrameEdge, area_->width(), area_->height()},
                                                   static_cast<int>(widgets_.size()), bar);
  // Without scrolling, the content is the viewport; else as tall as its last row, beside the bar.
  content_->resize(grid.scrolls ? width - bar : width, grid.scrolls ? grid.contentHeight - kFrameEdge : height);
  for (std::size_t i = 0; i < widgets_.size() && i < grid.tiles.size(); ++i) widgets_[i]->place(grid.tiles[i]);
}

void LineTiles::show(const std::vector<line::Tile>& tiles) {
  std::vector<int> ports;
  for (const line::Tile& tile : tiles) ports.push_back(tile.port);
  if (ports.size() > static_cast<std::size_t>(line::kMaxTiles)) ports.resize(line::kMaxTiles);
  if (ports != ports_) {
    for (TileWidget* widget : widgets_) delete widget;
    widgets_.clear();
    for (const int port : ports) {
      auto* widget = new TileWidget(content_, clicked_);
      widget->setObjectName(QStringLiteral("Tile%1").arg(port));
      widgets_.push_back(widget);
    }
    ports_ = std::move(ports);
    layOut();
  } else if (area_->size() != laidOut_) {
    layOut();
  }
  for (std::size_t i = 0; i < widgets_.size(); ++i) widgets_[i]->showTile(tiles[i]);
}

}  // namespace qrv::ui::qt
