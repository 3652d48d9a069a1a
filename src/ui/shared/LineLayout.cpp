#include "ui/shared/LineLayout.h"

#include <algorithm>
#include <cmath>

namespace qrv::ui::layout {

namespace {

using enum Kind;
using enum HAlign;

constexpr const char* kBauds[] = {"19200", "38400"};
constexpr const char* kUploadTypes[] = {"M+C", "BULK"};
// As LineWindowCore has them: its pacing by index.
constexpr const char* kPacings[] = {"request", "ticks"};
// As LineWindowCore has them: its mode by index.
constexpr const char* kModes[] = {"batch", "station"};

// The choices on the left, the tiles on the right. A label with an accelerator comes just
// before the control it names in the keyboard order, so its letter takes the focus there.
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
    // The Unit box beside the type and the baud rate, where a barcode reader types each modem's
    // number, then Enter.
    {.name = "LblUnit", .kind = Label, .place = {206, 62, 94, 18}, .caption = "U&nit:", .halign = Left},
    {.name = "EdtUnit", .kind = EditBox, .place = {206, 88, 94, 24}, .tabOrder = 4},
    // Batch runs the chosen ports together; station runs each port on its own, when a new unit is
    // in its fixture (LineWindowCore::setMode), and Arm on device return is for it.
    {.name = "LblMode", .kind = Label, .place = {8, 122, 98, 18}, .caption = "Wor&k mode:", .halign = Left},
    {.name = "CmbMode", .kind = DropDownList, .place = {110, 118, 90, 24}, .tabOrder = 5, .items = kModes,
     .rowsShown = 4},
    {.name = "ChkArmOnReturn", .kind = CheckBox, .place = {8, 148, 146, 20}, .caption = "Arm on de&vice return",
     .halign = Left, .tabOrder = 6},
    {.name = "ChkCapture", .kind = CheckBox, .place = {158, 148, 142, 20}, .caption = "&Capture file per port",
     .halign = Left, .tabOrder = 7},
    // The choices of CmbGiveUp and CmbGap are the core's (GiveUpChoices, Gaps), put in by the front end.
    {.name = "LblGiveUp", .kind = Label, .place = {8, 182, 98, 18}, .caption = "&Give up after:", .halign = Left},
    {.name = "CmbGiveUp", .kind = DropDownList, .place = {110, 178, 90, 24}, .tabOrder = 8, .rowsShown = 11},
    {.name = "ChkUnitRequired", .kind = CheckBox, .place = {206, 180, 94, 20}, .caption = "Unit re&quired",
     .halign = Left, .tabOrder = 9},
    {.name = "LblPacing", .kind = Label, .place = {8, 212, 52, 18}, .caption = "Pac&ing:", .halign = Left},
    {.name = "CmbPacing", .kind = DropDownList, .place = {62, 208, 90, 24}, .tabOrder = 10, .items = kPacings,
     .rowsShown = 4},
    {.name = "LblGap", .kind = Label, .place = {164, 212, 60, 18}, .caption = "Gap &ms:", .halign = Left},
    {.name = "CmbGap", .kind = DropDownList, .place = {226, 208, 74, 24}, .tabOrder = 11, .rowsShown = 8},
    {.name = "PortsBox", .kind = Frame, .place = {8, 238, 292, 252}, .caption = "Ports"},
    {.name = "ChkAll", .kind = CheckBox, .parent = "PortsBox", .place = {10, 20, 272, 20}, .caption = "&All ports",
     .halign = Left, .tabOrder = 12},
    {.name = "LblRange", .kind = Label, .parent = "PortsBox", .place = {10, 48, 52, 18}, .caption = "&Range:",
     .halign = Left},
    {.name = "EdtRange", .kind = EditBox, .parent = "PortsBox", .place = {64, 44, 218, 24}, .tabOrder = 13},
    // The list's own label, so that its letter reaches it too.
    {.name = "LblPorts", .kind = Label, .parent = "PortsBox", .place = {10, 74, 150, 18}, .caption = "Port &list:",
     .halign = Left},
    {.name = "LstPorts", .kind = CheckList, .parent = "PortsBox", .place = {10, 94, 272, 150}, .tabOrder = 14},
    {.name = "BtnStart", .kind = Button, .place = {8, 496, 92, 33}, .caption = "&Start", .picture = Picture::Start,
     .tabOrder = 15, .defaultButton = true},
    {.name = "BtnStop", .kind = Button, .place = {108, 496, 92, 33}, .caption = "St&op", .picture = Picture::Close,
     .tabOrder = 16},
    {.name = "BtnRepeat", .kind = Button, .place = {208, 496, 92, 33}, .caption = "Re&peat failed",
     .tabOrder = 17},
    {.name = "LblReportsDir", .kind = Label, .place = {8, 535, 292, 18}, .caption = "R&eports folder:",
     .halign = Left},
    {.name = "EdtReportsDir", .kind = EditBox, .place = {8, 553, 220, 24}, .tabOrder = 18},
    {.name = "BtnReportsDir", .kind = Button, .place = {232, 552, 68, 26}, .caption = "Bro&wse...", .tabOrder = 19},
    // The selected tile's port alone, in either mode: one silent modem must not hold the others.
    {.name = "BtnStopPort", .kind = Button, .place = {8, 582, 110, 26}, .caption = "Stop t&his port",
     .tabOrder = 20},
    {.name = "BtnReports", .kind = Button, .place = {124, 582, 176, 26}, .caption = "Open reports fol&der",
     .tabOrder = 21},
    {.name = "LblMessage", .kind = Label, .place = {8, 612, 292, 60}, .halign = Left, .wrapping = true},
    {.name = "LblSummary", .kind = Label, .place = {316, 8, 1012, 24}, .halign = Left, .valign = VAlign::Middle,
     .font = {PointsToPixels(12), true}},
    {.name = "TileArea", .kind = Frame, .place = {316, 36, 1012, 636}},
};

// The tile area ends at 316 + 1012 = 1328 and 36 + 636 = 672, which leaves the 8 pixels of margin
// that the controls keep on the left.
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

namespace {

constexpr int kGap = 6;    // between tiles
constexpr int kInset = 8;  // around the tiles, inside the frame's edge and below its top line
constexpr int kScrollBarRoom = 20;  // a vertical scroll bar's width, with room to spare

// The controls that take the rest of the client area: the summary line its width, the tile
// area both.
struct Stretching {
  std::string_view name;
  bool wide;
  bool tall;
};
constexpr Stretching kStretching[] = {{"LblSummary", true, false}, {"TileArea", true, true}};

const Stretching* StretchingOf(std::string_view control) {
  for (const Stretching& s : kStretching) {
    if (s.name == control) return &s;
  }
  return nullptr;
}

}  // namespace

bool Stretches(std::string_view control) { return StretchingOf(control) != nullptr; }

Rect StretchedPlace(std::string_view control, Size client, int dpi) {
  const layout::WindowLayout& table = layout::LineWindow();
  const Rect& place = layout::Find(table, control).place;
  Rect r = layout::Scaled(place, dpi);
  const Stretching* s = StretchingOf(control);
  if (s == nullptr) return r;
  // The edge keeps its distance to the client area's edge, as in the table's window.
  const int right = table.place.width - place.left - place.width;
  const int bottom = table.place.height - place.top - place.height;
  if (s->wide) r.width = std::max(0, client.width - layout::Scaled(right, dpi) - r.left);
  if (s->tall) r.height = std::max(0, client.height - layout::Scaled(bottom, dpi) - r.top);
  return r;
}

std::string ExpectedLineLayoutReport(Size client, int dpi) {
  return layout::ExpectedLayoutReport(layout::LineWindow(), [&](const layout::ControlLayout& control) {
    return StretchedPlace(control.name, client, dpi);
  });
}

Size MinimumClientSize(int dpi) {
  const layout::WindowLayout& table = layout::LineWindow();
  const Rect& area = layout::Find(table, "TileArea").place;
  const int margin = table.place.width - area.left - area.width;
  // The left column: every control that keeps its place, however many there are.
  int right = 0;
  int bottom = 0;
  for (const layout::ControlLayout& control : table.controls) {
    if (!control.parent.empty() || Stretches(control.name)) continue;
    right = std::max(right, control.place.left + control.place.width);
    bottom = std::max(bottom, control.place.top + control.place.height);
  }
  // A readable tile beside a scroll bar: the most tiles scroll in the narrowest window.
  const int width = std::max(right, area.left + 2 * kInset + kReadableTile.width + kScrollBarRoom) + margin;
  const int height = std::max(bottom, area.top + 2 * kInset + kReadableTile.height) + margin;
  return {layout::Scaled(width, dpi), layout::Scaled(height, dpi)};
}

Size StartClientSize(Size workArea, Size frame, int dpi) {
  const Rect table = layout::Scaled(layout::LineWindow().place, dpi);
  const Size least = MinimumClientSize(dpi);
  return {std::max(least.width, std::min(table.width, workArea.width - frame.width)),
          std::max(least.height, std::min(table.height, workArea.height - frame.height))};
}

TileGridPlaces TileGrid(const Rect& area, int count, int scrollBar) {
  count = std::clamp(count, 0, kMaxTiles);
  TileGridPlaces grid;
  grid.contentHeight = area.height;
  if (count == 0) return grid;
  const int width = std::max(1, area.width - 2 * kInset);
  const int height = std::max(1, area.height - 2 * kInset);
  auto across = [](int room, int columns) { return (room - (columns - 1) * kGap) / columns; };
  // Of the column counts that give readable tiles, the one closest to a tile a little wider
  // than tall.
  int best = 0;
  double bestRatio = 1e9;
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const int w = across(width, columns);
    const int h = across(height, rows);
    if (w < kReadableTile.width || h < kReadableTile.height) continue;
    const double ratio = std::abs(std::log(double(w) / h / 1.4));
    if (ratio < bestRatio) {
      bestRatio = ratio;
      best = columns;
    }
  }
  int columns = best;
  int w = 0;
  int h = 0;
  if (columns > 0) {
    w = across(width, columns);
    // Few tiles are not stretched over the whole height.
    h = std::min(across(height, (count + columns - 1) / columns), w * 3 / 4 + 40);
  } else {
    // Too many for the area: whole tiles in as many columns as fit beside the scroll bar.
    const int room = std::max(1, width - scrollBar);
    columns = std::clamp((room + kGap) / (kReadableTile.width + kGap), 1, count);
    w = std::max(1, across(room, columns));
    h = kScrollingTileHeight;
    const int rows = (count + columns - 1) / columns;
    grid.contentHeight = 2 * kInset + rows * h + (rows - 1) * kGap;
    grid.scrolls = grid.contentHeight > area.height;
  }
  for (int i = 0; i < count; ++i) {
    const int column = i % columns;
    const int row = i / columns;
    grid.tiles.push_back({area.left + kInset + column * (w + kGap), area.top + kInset + row * (h + kGap), w, h});
  }
  return grid;
}

layout::Rgb TileTextColour(layout::Rgb background) {
  // The weights add up to 1000, so luma stays within 0 and 255. The colour 0xF49A9A gives 180 and
  // so black text.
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
  // Below the first four lines only whole lines: the details once a line of the last text
  // fits above them, else the last text's first line, else neither.
  const int room = tile.height - pad - y;
  if (room >= 2 * line) {
    parts.details = {pad, tile.height - pad - line, w, line};
    parts.lastText = {pad, y, w, parts.details.top - y};
  } else {
    parts.details = {pad, y, w, 0};
    parts.lastText = {pad, y, w, room >= line ? line : 0};
  }
  return parts;
}

}  // namespace qrv::ui::line
