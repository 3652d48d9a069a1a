#include "ui/shared/LineLayout.h"

#include <algorithm>
#include <cmath>

namespace qrv::ui::layout {

namespace {

using enum Kind;
using enum HAlign;

constexpr const char* kBauds[] = {"19200", "38400"};
constexpr const char* kUploadTypes[] = {"M+C", "BULK"};
// As LineWindowCore has them: its pacing by index, its Gaps() in milliseconds.
constexpr const char* kPacings[] = {"request", "ticks"};
constexpr const char* kGaps[] = {"0", "5", "10", "20", "30", "40", "50"};

// The choices on the left, the tiles on the right. A label with an accelerator comes just
// before the control it names in the keyboard order, so its letter takes the focus there.
// Row 148, and 519 to 565 above the reports button, are kept for the run's choices (give-up
// time, reports folder); keyboard positions 5 and 14-15 likewise.
constexpr ControlLayout kLineControls[] = {
    {.name = "LblFile", .kind = Label, .place = {8, 8, 292, 18}, .caption = "&Firmware file:", .halign = Left},
    {.name = "EdtFile", .kind = EditBox, .place = {8, 28, 220, 24}, .tabOrder = 0},
    {.name = "BtnFile", .kind = Button, .place = {232, 27, 68, 26}, .caption = "&Browse...", .tabOrder = 1},
    {.name = "LblType", .kind = Label, .place = {8, 62, 98, 18}, .caption = "Upload &type:", .halign = Left},
    {.name = "CmbType", .kind = DropDownList, .place = {110, 58, 90, 24}, .tabOrder = 2, .items = kUploadTypes,
     .rowsShown = 4},
    {.name = "LblBaud", .kind = Label, .place = {8, 92, 98, 18}, .caption = "Ba&ud rate:", .halign = Left},
    {.name = "CmbBaud", .kind = DropDownList, .place = {110, 88, 90, 24}, .tabOrder = 3, .items = kBauds,
     .rowsShown = 4},
    {.name = "ChkCapture", .kind = CheckBox, .place = {8, 120, 292, 20}, .caption = "&Capture file per port",
     .halign = Left, .tabOrder = 4},
    {.name = "LblPacing", .kind = Label, .place = {8, 182, 52, 18}, .caption = "Pac&ing:", .halign = Left},
    {.name = "CmbPacing", .kind = DropDownList, .place = {62, 178, 90, 24}, .tabOrder = 6, .items = kPacings,
     .rowsShown = 4},
    {.name = "LblGap", .kind = Label, .place = {164, 182, 60, 18}, .caption = "Gap &ms:", .halign = Left},
    {.name = "CmbGap", .kind = DropDownList, .place = {226, 178, 74, 24}, .tabOrder = 7, .items = kGaps,
     .rowsShown = 8},
    {.name = "PortsBox", .kind = Frame, .place = {8, 208, 292, 262}, .caption = "Ports"},
    {.name = "ChkAll", .kind = CheckBox, .parent = "PortsBox", .place = {10, 20, 272, 20}, .caption = "&All ports",
     .halign = Left, .tabOrder = 8},
    {.name = "LblRange", .kind = Label, .parent = "PortsBox", .place = {10, 48, 52, 18}, .caption = "&Range:",
     .halign = Left},
    {.name = "EdtRange", .kind = EditBox, .parent = "PortsBox", .place = {64, 44, 218, 24}, .tabOrder = 9},
    // The list's own label, so that its letter reaches it too.
    {.name = "LblPorts", .kind = Label, .parent = "PortsBox", .place = {10, 74, 150, 18}, .caption = "Port &list:",
     .halign = Left},
    {.name = "LstPorts", .kind = CheckList, .parent = "PortsBox", .place = {10, 94, 272, 158}, .tabOrder = 10},
    {.name = "BtnStart", .kind = Button, .place = {8, 478, 92, 33}, .caption = "&Start", .picture = Picture::Start,
     .tabOrder = 11, .defaultButton = true},
    {.name = "BtnStop", .kind = Button, .place = {108, 478, 92, 33}, .caption = "St&op", .picture = Picture::Close,
     .tabOrder = 12},
    {.name = "BtnRepeat", .kind = Button, .place = {208, 478, 92, 33}, .caption = "Re&peat failed",
     .tabOrder = 13},
    {.name = "BtnReports", .kind = Button, .place = {8, 572, 292, 28}, .caption = "Open reports fol&der",
     .tabOrder = 16},
    {.name = "LblMessage", .kind = Label, .place = {8, 606, 292, 66}, .halign = Left, .wrapping = true},
    {.name = "LblSummary", .kind = Label, .place = {316, 8, 1012, 24}, .halign = Left, .valign = VAlign::Middle,
     .font = {PointsToPixels(12), true}},
    {.name = "TileArea", .kind = Frame, .place = {316, 36, 1012, 636}},
};

constexpr WindowLayout kLineWindow{
    .name = "LineWindow",
    .caption = line::kLineWindowTitle,
    // The client area: with a title bar and borders it fits a 1366 x 768 screen above the
    // taskbar.
    .place = {0, 0, 1336, 680},
    .fixedSize = false,
    .fontFamily = "Arial",
    .fontPixels = 13,
    .controls = kLineControls,
};

}  // namespace

const WindowLayout& LineWindow() { return kLineWindow; }

}  // namespace qrv::ui::layout

namespace qrv::ui::line {

using layout::Rect;

std::vector<Rect> TileGrid(const Rect& area, int count) {
  count = std::clamp(count, 0, kMaxTiles);
  std::vector<Rect> tiles;
  if (count == 0) return tiles;
  constexpr int kGap = 6;
  constexpr int kInset = 8;  // inside the frame's edge and below its top line
  const int width = std::max(1, area.width - 2 * kInset);
  const int height = std::max(1, area.height - 2 * kInset);
  // The columns that make the tiles closest to square; the wider, for the same.
  int best = 1;
  double bestRatio = 1e9;
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const double w = double(width - (columns - 1) * kGap) / columns;
    const double h = double(height - (rows - 1) * kGap) / rows;
    const double ratio = std::abs(std::log(w / h / 1.4));  // a tile a little wider than tall
    if (ratio < bestRatio) {
      bestRatio = ratio;
      best = columns;
    }
  }
  const int columns = best;
  const int rows = (count + columns - 1) / columns;
  const int w = (width - (columns - 1) * kGap) / columns;
  // Few tiles are not stretched over the whole height.
  const int h = std::min((height - (rows - 1) * kGap) / rows, w * 3 / 4 + 40);
  for (int i = 0; i < count; ++i) {
    const int column = i % columns;
    const int row = i / columns;
    tiles.push_back({area.left + kInset + column * (w + kGap), area.top + kInset + row * (h + kGap), w, h});
  }
  return tiles;
}

layout::Rgb TileTextColour(layout::Rgb background) {
  const int luma = (299 * int(background >> 16 & 0xFF) + 587 * int(background >> 8 & 0xFF) + 114 * int(background & 0xFF)) / 1000;
  return luma >= 128 ? layout::kBlack : layout::kWhite;
}

int TileFontPixels(const Rect& tile) { return tile.height >= 150 && tile.width >= 200 ? 13 : 11; }

TileParts PartsOfTile(const Rect& tile) {
  const int line = TileFontPixels(tile) + 5;
  const int pad = 4;
  const int w = std::max(1, tile.width - 2 * pad);
  TileParts parts;
  int y = pad;
  parts.title = {pad, y, w, line};
  y += line;
  parts.state = {pad, y, w, line};
  y += line + 2;
  parts.gauge = {pad, y, w, std::max(8, line - 4)};
  y += parts.gauge.height + 2;
  parts.blocks = {pad, y, w, line};
  y += line;
  parts.details = {pad, tile.height - pad - line, w, line};
  parts.lastText = {pad, y, w, std::max(line, parts.details.top - y)};
  return parts;
}

}  // namespace qrv::ui::line
