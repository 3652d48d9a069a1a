#pragma once
// The production line window written down once for both front ends: its fixed controls are the
// table LineWindow() (Layout.h); the tiles, one per chosen port, are laid out here in a grid
// over the tile area, each tile's parts in the same 96-DPI units as the table.
#include <string>
#include <vector>

#include "ui/shared/Layout.h"

namespace qrv::ui::line {

// The window's title.
inline constexpr char kLineWindowTitle[] = "QRV-750 Production Line Upload";

// At most this many tiles are laid out; a line of more ports shows the first ones.
inline constexpr int kMaxTiles = 32;

// The tile area's place in the window (the table's "TileArea"), and the grid of `count` tiles
// over it: as many columns as make the tiles closest to square, filled row by row, in the
// order of the ports.
std::vector<layout::Rect> TileGrid(const layout::Rect& area, int count);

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
