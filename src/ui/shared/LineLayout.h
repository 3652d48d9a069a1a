#pragma once
// The production line window written down once for both front ends: its fixed controls are the
// table LineWindow() (Layout.h); the tiles, one per chosen port, are laid out here in a grid
// over the tile area, each tile's parts in the same 96-DPI units as the table.
// Failures: a control name that the table lacks throws std::out_of_range, as Layout.h's Find;
// nothing else fails.
#include <string>
#include <string_view>
#include <vector>

#include "ui/shared/Layout.h"

namespace qrv::ui::line {

// The window's title.
inline constexpr char kLineWindowTitle[] = "QRV-750 Production Line Upload";

// At most this many tiles are laid out; a line of more ports shows the first ones.
inline constexpr int kMaxTiles = 32;

// A width and height: a window's client area or a screen's work area.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The window follows its size: the controls on the left keep the table's places, the summary
// line and the tile area take the rest of the client area (their margins to its right and
// bottom edges those of the table's window). A control's place for a client area of that
// size, all in pixels at dpi: Scaled(place, dpi) for one that does not stretch.
bool Stretches(std::string_view control);
layout::Rect StretchedPlace(std::string_view control, Size client, int dpi);

// What a front end that lays the window out so shows at that client size (layout::LayoutReport).
std::string ExpectedLineLayoutReport(Size client, int dpi);

// The smallest client area, in pixels at dpi: every control of the left column whole, and a
// tile area that holds one readable tile.
Size MinimumClientSize(int dpi);

// The client area the window opens with on a screen's work area, frame being what the window's
// border and title bar add to it (all in pixels at dpi): the table's size where the work area
// has room for it, else as much as it has, never below the minimum.
Size StartClientSize(Size workArea, Size frame, int dpi);
// What a border and title bar add at 96 DPI (Windows 10's, more than Wine's or most X window
// managers'), for a window whose frame the system has not told yet.
inline constexpr Size kUsualFrame{16, 39};

// The smallest tile whose first four lines (port, state, gauge, block) show whole, and the
// height a tile is given when the tiles scroll: all its parts whole. 96-DPI units.
inline constexpr Size kReadableTile{140, 72};
inline constexpr int kScrollingTileHeight = 120;

// The grid of `count` tiles over the tile area: of the column counts whose tiles are readable,
// the one that makes the tiles closest to a little wider than tall, filled row by row in the
// order of the ports. Where no column count gives readable tiles, the tiles keep a scrolling
// tile's height in columns as wide as the area less scrollBar leaves room for, and scroll:
// tiles then lie below the area's bottom, down to contentHeight.
struct TileGridPlaces {
  std::vector<layout::Rect> tiles;
  bool scrolls = false;
  int contentHeight = 0;  // from the area's top; the area's height when it does not scroll
};
TileGridPlaces TileGrid(const layout::Rect& area, int count, int scrollBar = 0);

// The parts of one tile, inside the tile (left/top relative to the tile).
struct TileParts {
  layout::Rect title;     // "com3" and the device
  layout::Rect state;     // the outcome in words ("complete", ...)
  layout::Rect gauge;     // the block gauge
  layout::Rect blocks;    // "block 12 of 64"
  layout::Rect lastText;  // the last text the port showed (two lines)
  layout::Rect details;   // "resends 2   41 s"
};
TileParts PartsOfTile(const layout::Rect& tile);

// The colour of a tile's texts on its background: black on light tiles, white on dark ones,
// whatever colour a state is given.
layout::Rgb TileTextColour(layout::Rgb background);

// Character height of the tile's texts, in pixels at 96 DPI: smaller when the tiles are small.
int TileFontPixels(const layout::Rect& tile);

}  // namespace qrv::ui::line
