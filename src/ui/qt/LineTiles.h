#pragma once
// The production line window's tiles: one widget per chosen port ("Tile3" for port 3), laid
// out by the shared tile grid inside the tile area, each with the parts of the shared tile
// layout ("Title", "State", "Gauge", "Blocks", "LastText", "Details") and its state's colour.
// The tiles lie in a scroll area ("TileScroll") that fills the tile area; it shows its bar only
// when the grid says the tiles cannot fit readable.
#include <QFrame>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

#include "ui/shared/LineRunTiles.h"

class QLabel;
class QScrollArea;

namespace qrv::ui {
class GaugeBar;
}

namespace qrv::ui::qt {

class TileWidget final : public QFrame {
public:
  // A click on the tile calls clicked with its port.
  explicit TileWidget(QWidget* area, std::function<void(int port)> clicked = {});
  // The tile's place and its parts' places and fonts for that size; its texts cut again.
  void place(const layout::Rect& place);
  void showTile(const line::Tile& tile);

private:
  QLabel* title_;
  QLabel* state_;
  GaugeBar* gauge_;
  QLabel* blocks_;
  QLabel* lastText_;
  QLabel* details_;
  std::optional<line::Tile> shown_;
  std::function<void(int port)> clicked_;

protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class LineTiles {
public:
  // The tiles go inside area (the table's "TileArea").
  // A click on a tile calls clicked with its port (the tile the next unit goes to).
  explicit LineTiles(QWidget* area, std::function<void(int port)> clicked = {});
  // One tile per element of tiles, in their order; a new set of ports lays the grid out anew.
  void show(const std::vector<line::Tile>& tiles);
  // The grid laid out again over the area's size (the window was resized).
  void layOut();
  const std::vector<TileWidget*>& widgets() const { return widgets_; }
  QScrollArea* scrollArea() const { return scroll_; }

private:
  QWidget* area_;
  QScrollArea* scroll_;
  QWidget* content_;  // what scrolls: the tiles' parent
  QSize laidOut_;     // the area's size the tiles were laid out for
  std::vector<int> ports_;
  std::vector<TileWidget*> widgets_;
  std::function<void(int port)> clicked_;
};

// The text of a tile's part cut to whole lines of its box, the last one ending in "..." when
// the text goes on; wrapped at spaces where it can be.
QString TextCutToBox(const QString& text, const QFont& font, const QSize& box);

}  // namespace qrv::ui::qt
