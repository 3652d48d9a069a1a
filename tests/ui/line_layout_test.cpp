// The line window on screens of any size, without a toolkit: the size it opens at for a work
// area, the smallest size that keeps the left column whole, the summary line and tile area
// taking the rest, and the tiles reflowing over that area so that every tile's first four lines
// (port, state, gauge, block) show whole, scrolling only where they cannot.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ui/shared/LineLayout.h"

namespace qrv::ui::line {

void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "x" << size.height; }

namespace {

using layout::Rect;

constexpr Size kFrame = kUsualFrame;

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
         inner.top + inner.height <= outer.top + outer.height;
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

std::string Text(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

Rect TileAreaFor(Size client) {
  const Rect frame = StretchedPlace("TileArea", client, layout::kBaseDpi);
  return {0, 0, frame.width, frame.height};
}

// Every tile readable: its first four lines whole inside it, nothing of it under another tile,
// and, where the tiles do not scroll, the whole tile inside the area.
void ExpectReadable(const TileGridPlaces& grid, const Rect& area, int count) {
  ASSERT_EQ(grid.tiles.size(), static_cast<std::size_t>(count));
  const Rect content{area.left, area.top, area.width, grid.contentHeight};
  for (std::size_t i = 0; i < grid.tiles.size(); ++i) {
    const Rect& tile = grid.tiles[i];
    SCOPED_TRACE("tile " + std::to_string(i) + " at " + Text(tile));
    EXPECT_GE(tile.width, kReadableTile.width);
    EXPECT_GE(tile.height, kReadableTile.height);
    EXPECT_TRUE(Inside(tile, grid.scrolls ? content : area));
    const TileParts parts = PartsOfTile(tile);
    const Rect inTile{0, 0, tile.width, tile.height};
    const int line = TileFontPixels(tile) + 5;
    for (const Rect& part : {parts.title, parts.state, parts.blocks}) {
      EXPECT_TRUE(Inside(part, inTile)) << Text(part);
      EXPECT_EQ(part.height, line) << Text(part);
    }
    EXPECT_TRUE(Inside(parts.gauge, inTile)) << Text(parts.gauge);
    // What is below shows in whole lines or not at all, and never over the four.
    for (const Rect& part : {parts.lastText, parts.details}) {
      EXPECT_TRUE(part.height == 0 || (Inside(part, inTile) && part.height >= line)) << Text(part);
      EXPECT_GE(part.top, parts.blocks.top + parts.blocks.height);
    }
    for (std::size_t j = i + 1; j < grid.tiles.size(); ++j) {
      EXPECT_FALSE(Overlap(tile, grid.tiles[j])) << "with tile " << j << " at " << Text(grid.tiles[j]);
    }
  }
}

// The screens an operator's bench has, each with a task bar, and the window opened on them.
TEST(LineWindowSize, OpensToFitTheWorkAreaAndKeepsTheLeftColumnWhole) {
  const Rect table = layout::LineWindow().place;
  const Size least = MinimumClientSize(layout::kBaseDpi);
  const struct {
    const char* screen;
    Size workArea;
    Size client;  // what the window opens with
  } cases[] = {
      // The table's height fits above the task bar; its width does not.
      {"1024x768, a task bar of 40", {1024, 728}, {1024 - kFrame.width, table.height}},
      {"1024x768, a task bar of 48", {1024, 720}, {1024 - kFrame.width, table.height}},
      {"1366x768, a task bar of 40", {1366, 728}, {table.width, table.height}},
      {"1920x1080", {1920, 1040}, {table.width, table.height}},
      {"1024x600", {1024, 560}, {1024 - kFrame.width, least.height}},
      // Lower than the left column: its height, the rest off the screen.
      {"800x600", {800, 560}, {800 - kFrame.width, least.height}},
      {"a work area of 480x400", {480, 400}, least},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    const Size client = StartClientSize(c.workArea, kFrame, layout::kBaseDpi);
    EXPECT_EQ(client, c.client);
    EXPECT_GE(client.width, least.width);
    EXPECT_GE(client.height, least.height);
  }
  // At 150 %, the same screen in pixels holds the window at its scaled size.
  EXPECT_EQ(StartClientSize({2560, 1400}, {24, 50}, 144), (Size{layout::Scaled(table.width, 144), layout::Scaled(table.height, 144)}));

  // The smallest window holds every control that keeps its place, at any DPI.
  for (const int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    const Size smallest = MinimumClientSize(dpi);
    const Rect client{0, 0, smallest.width, smallest.height};
    for (const layout::ControlLayout& control : layout::LineWindow().controls) {
      if (!control.parent.empty()) continue;
      EXPECT_TRUE(Inside(StretchedPlace(control.name, smallest, dpi), client)) << control.name;
    }
  }
}

// The left column keeps the table's places at any size; the summary line and the tile area
// keep the table's margins to the right and bottom edges: at the table's size, the table.
TEST(LineWindowSize, SummaryAndTilesTakeTheRestOfTheWindow) {
  const layout::WindowLayout& table = layout::LineWindow();
  for (const int dpi : {96, 144}) {
    const Size tableSize{layout::Scaled(table.place.width, dpi), layout::Scaled(table.place.height, dpi)};
    for (const Size client : {tableSize, MinimumClientSize(dpi), Size{1900, 1000}}) {
      SCOPED_TRACE("dpi " + std::to_string(dpi) + " client " + std::to_string(client.width) + "x" +
                   std::to_string(client.height));
      for (const layout::ControlLayout& control : table.controls) {
        const Rect placed = StretchedPlace(control.name, client, dpi);
        const Rect scaled = layout::Scaled(control.place, dpi);
        if (client == tableSize || !Stretches(control.name)) {
          EXPECT_EQ(Text(placed), Text(scaled)) << control.name;
          continue;
        }
        EXPECT_EQ(placed.left, scaled.left) << control.name;
        EXPECT_EQ(placed.top, scaled.top) << control.name;
        EXPECT_EQ(client.width - placed.left - placed.width, tableSize.width - scaled.left - scaled.width)
            << control.name;
      }
      const Rect area = StretchedPlace("TileArea", client, dpi);
      const Rect tableArea = layout::Scaled(layout::Find(table, "TileArea").place, dpi);
      EXPECT_EQ(client.height - area.top - area.height, tableSize.height - tableArea.top - tableArea.height);
      EXPECT_EQ(StretchedPlace("LblSummary", client, dpi).height, layout::Scaled(layout::Find(table, "LblSummary").place, dpi).height);
    }
  }
  EXPECT_FALSE(Stretches("BtnStart"));
  EXPECT_TRUE(Stretches("TileArea"));
}

// On the screens the window opens on, 1 to 32 tiles all fit readable, without scrolling.
TEST(LineTileGrid, TilesFitReadableWhereverTheWindowOpens) {
  const struct {
    const char* window;
    Size client;
  } windows[] = {
      {"1024x768", StartClientSize({1024, 728}, kFrame, layout::kBaseDpi)},
      {"1024x768, a task bar of 48", StartClientSize({1024, 720}, kFrame, layout::kBaseDpi)},
      {"1366x768", StartClientSize({1366, 728}, kFrame, layout::kBaseDpi)},
      {"1920x1080", {1904, 1001}},
      {"the smallest window, made wide", {1000, MinimumClientSize(layout::kBaseDpi).height}},
  };
  for (const auto& w : windows) {
    const Rect area = TileAreaFor(w.client);
    for (const int count : {1, 2, 5, 8, 9, 16, 31, 32}) {
      SCOPED_TRACE(std::string(w.window) + ", " + std::to_string(count) + " tiles in " + Text(area));
      const TileGridPlaces grid = TileGrid(area, count, 17);
      EXPECT_FALSE(grid.scrolls);
      EXPECT_EQ(grid.contentHeight, area.height);
      ExpectReadable(grid, area, count);
    }
  }
}

// An area too small for 32 readable tiles scrolls: whole tiles, clear of the scroll bar, and
// the content as tall as its last row. A count beyond the most is cut to the most.
TEST(LineTileGrid, ScrollsOnlyWhereTheTilesCannotFitReadable) {
  const Size smallest = MinimumClientSize(layout::kBaseDpi);
  const struct {
    const char* window;
    Size client;
    int count;
    bool scrolls;
  } cases[] = {
      {"the smallest window", smallest, 8, false},
      {"the smallest window", smallest, 32, true},
      {"narrow and tall", {smallest.width + 100, 1000}, 32, true},
      {"wide and low", {1900, smallest.height}, 32, false},
      {"more than the most", {1024, 680}, 40, false},
  };
  constexpr int kScrollBar = 17;
  for (const auto& c : cases) {
    const Rect area = TileAreaFor(c.client);
    SCOPED_TRACE(std::string(c.window) + ", " + std::to_string(c.count) + " tiles in " + Text(area));
    const TileGridPlaces grid = TileGrid(area, c.count, kScrollBar);
    EXPECT_EQ(grid.scrolls, c.scrolls);
    ExpectReadable(grid, area, std::min(c.count, kMaxTiles));
    if (!grid.scrolls) continue;
    int bottom = 0;
    for (const Rect& tile : grid.tiles) {
      EXPECT_LE(tile.left + tile.width, area.width - kScrollBar);
      EXPECT_EQ(tile.height, kScrollingTileHeight);
      bottom = std::max(bottom, tile.top + tile.height);
    }
    EXPECT_GT(grid.contentHeight, area.height);
    EXPECT_GE(grid.contentHeight, bottom);
  }
  EXPECT_TRUE(TileGrid({0, 0, 600, 400}, 0).tiles.empty());
}

// Made larger the tiles grow, made smaller they shrink; their number stays.
TEST(LineTileGrid, TilesGrowWithTheWindow) {
  const Size sizes[] = {StartClientSize({1024, 728}, kFrame, layout::kBaseDpi),
                        StartClientSize({1366, 728}, kFrame, layout::kBaseDpi), {1904, 1001}};
  for (const int count : {8, 32}) {
    for (std::size_t i = 1; i < std::size(sizes); ++i) {
      SCOPED_TRACE(std::to_string(count) + " tiles, window " + std::to_string(i));
      const TileGridPlaces smaller = TileGrid(TileAreaFor(sizes[i - 1]), count, 17);
      const TileGridPlaces larger = TileGrid(TileAreaFor(sizes[i]), count, 17);
      ASSERT_EQ(smaller.tiles.size(), larger.tiles.size());
      const Rect& a = smaller.tiles.front();
      const Rect& b = larger.tiles.front();
      EXPECT_GT(b.width * b.height, a.width * a.height) << Text(a) << " then " << Text(b);
    }
  }
}

}  // namespace
}  // namespace qrv::ui::line
