/*
 * Holds the control tables of the main window and the file chooser as compile-time constants, and
 * answers questions about them by name, number and keyboard order. Front ends get a window's
 * table, scale its 96-DPI places and fonts to their own DPI, and build their controls from the
 * result. The report functions turn either a front end's actual layout or the table itself into
 * the same text format, so the two can be compared. Nothing here changes after start-up, so
 * references and pointers into these tables stay valid for the whole run.
 */
#include "Layout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/Version.h"

namespace qrv::ui::layout {

namespace {

constexpr Rgb kBlue = RgbOf(Colour::Blue);
// Both windows use this as their base font height; FontPixels falls back on it for a control whose
// own font has 0 pixels.
constexpr int kBasePixels = 13;
// Starting at 100 leaves 0 free to mean "no such control" and keeps clear of the Win32 button
// numbers IDOK (1) and IDCANCEL (2).
constexpr int kFirstControlId = 100;

// The tables keep only a span over these item arrays, not a copy, so the arrays need static
// storage.
constexpr const char* kPorts[] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9", "10",
                                  "11", "12", "13", "14", "15", "16", "17", "18", "19"};
// LineLayout.cpp has its own lists of baud rates and upload types; a change here does not reach
// the line window.
constexpr const char* kBauds[] = {"19200", "38400"};
constexpr const char* kUploadTypes[] = {"M+C", "BULK"};

using enum Kind;
using enum HAlign;

// Parents come before what they hold. Labels are centred and top-aligned unless given
// otherwise; the focus order of the main window is the order of this table.
constexpr ControlLayout kMainControls[] = {
    // Header.
    {.name = "Image1", .kind = Image, .place = {216, 1, 361, 77}, .valign = VAlign::Middle,
     .picture = Picture::Logo},
    {.name = "Label5", .kind = Label, .place = {168, 82, 457, 34}, .caption = "QRV-750 Flash Upload",
     .font = {32, true, true}},

    // Opening panel.
    {.name = "OpeningBox", .kind = Frame, .place = {89, 122, 577, 343}},
    {.name = "Label6", .kind = Label, .parent = "OpeningBox", .place = {80, 24, 417, 41},
     .caption = "Utility to Upload unit Firmware into Flash memory, via a serial port", .wrapping = true,
     .font = {PointsToPixels(13)}},
    {.name = "Label13", .kind = Label, .parent = "OpeningBox", .place = {58, 88, 461, 33},
     .caption = "Attach the Unit Remote Control Port to the Computer Serial Port", .wrapping = true,
     .font = {PointsToPixels(11)}, .colour = kBlue},
    {.name = "Label3", .kind = Label, .parent = "OpeningBox", .place = {158, 141, 119, 18},
     .caption = "Select Com Port:", .halign = Right, .colour = kBlue},
    {.name = "CommPortBox", .kind = DropDownList, .parent = "OpeningBox", .place = {288, 137, 49, 24},
     .tabOrder = 0, .items = kPorts, .rowsShown = 12},
    {.name = "GroupBox1", .kind = Frame, .parent = "OpeningBox", .place = {64, 208, 449, 129}},
    {.name = "Label9", .kind = Label, .parent = "GroupBox1", .place = {32, 17, 41, 16}, .caption = "Baud:",
     .halign = Right},
    {.name = "BaudRateBox", .kind = DropDownList, .parent = "GroupBox1", .place = {75, 14, 73, 24}, .tabOrder = 1,
     .items = kBauds, .rowsShown = 6},
    // Wider and taller than first drawn, into the free room beside it: at 11 points its text
    // needs two lines of about 230 pixels, and the first place cut off its last words.
    {.name = "Label22", .kind = Label, .parent = "GroupBox1", .place = {8, 47, 240, 38},
     .caption = "Configure the modem baud rate to match the Upload baud rate", .wrapping = true,
     .font = {PointsToPixels(11)}, .colour = kBlue},
    {.name = "Up_type", .kind = DropDownList, .parent = "GroupBox1", .place = {322, 14, 81, 24}, .tabOrder = 2,
     .items = kUploadTypes, .rowsShown = 8},
    {.name = "Label7", .kind = Label, .parent = "GroupBox1", .place = {256, 47, 177, 34},
     .caption = "Select the Upload type", .wrapping = true, .font = {PointsToPixels(12)}, .colour = kBlue},
    {.name = "Btn2Upload", .kind = Button, .parent = "GroupBox1", .place = {144, 88, 185, 33},
     .caption = "&Start Upload", .picture = Picture::Start, .tabOrder = 3},

    // Run panel and the run box inside it.
    {.name = "MainBox", .kind = Frame, .place = {151, 122, 453, 321}},
    {.name = "Label12", .kind = Label, .parent = "MainBox", .place = {36, 24, 365, 16}, .colour = kBlue},
    {.name = "Label8", .kind = Label, .parent = "MainBox", .place = {3, 48, 447, 16}},
    {.name = "BtnChooseFile", .kind = Button, .parent = "MainBox", .place = {144, 128, 153, 33},
     .caption = "Choose File", .picture = Picture::File, .tabOrder = 4},
    {.name = "RunBox", .kind = Frame, .parent = "MainBox", .place = {7, 68, 439, 225}},
    {.name = "Label15", .kind = Label, .parent = "RunBox", .place = {11, 16, 417, 37}, .wrapping = true},
    {.name = "Label4", .kind = Label, .parent = "RunBox", .place = {8, 65, 425, 24}},
    {.name = "Label2", .kind = Label, .parent = "RunBox", .place = {12, 105, 417, 32}, .wrapping = true,
     .colour = kBlue},
    {.name = "Gauge", .kind = ProgressBar, .parent = "RunBox", .place = {104, 140, 233, 33}},
    // It lies where the gauge is shown later.
    {.name = "BtnStartRun", .kind = Button, .parent = "RunBox", .place = {156, 132, 129, 33},
     .caption = "Start &Upload", .picture = Picture::File, .tabOrder = 5},
    {.name = "Label10", .kind = Label, .parent = "RunBox", .place = {8, 185, 425, 37}},

    // Bottom row, footer and the top right corner.
    {.name = "BtnCaptureFile", .kind = Button, .place = {83, 482, 153, 33}, .caption = "&Enable Capture File",
     .tabOrder = 6},
    {.name = "Label11", .kind = Label, .place = {243, 491, 212, 17}, .caption = "Disabled", .halign = Left,
     .colour = kBlue},
    {.name = "BtnHelp", .kind = Button, .place = {528, 482, 89, 33}, .caption = "&Help",
     .picture = Picture::StandardHelp, .tabOrder = 7},
    {.name = "BtnClose", .kind = Button, .place = {622, 482, 89, 33}, .caption = "&Close", .picture = Picture::Close,
     .tabOrder = 8},
    {.name = "GroupBox2", .kind = Frame, .place = {83, 518, 628, 53}},
    {.name = "Title1", .kind = Label, .parent = "GroupBox2", .place = {7, 13, 615, 16},
     .caption = "Strelix Flash Devices  -  firmware upload for the QRV-750 modem family"},
    {.name = "Title2", .kind = Label, .parent = "GroupBox2", .place = {76, 32, 476, 16},
     .caption = "Product code QFU-750  -  version " QRV_VERSION},
    {.name = "BtnRepeatUpload", .kind = Button, .place = {616, 4, 121, 33}, .caption = "&Repeat Upload",
     .picture = Picture::Back, .tabOrder = 9},
    {.name = "BtnBackToStart", .kind = Button, .place = {616, 42, 137, 33}, .caption = "&Go Back to Start",
     .picture = Picture::Back, .tabOrder = 10},
};

// The chooser's labels are left-aligned and centred in their height.
constexpr ControlLayout kChooserControls[] = {
    {.name = "GroupBox1", .kind = Frame, .place = {35, 7, 422, 305}},
    {.name = "Label4", .kind = Label, .parent = "GroupBox1", .place = {32, 24, 63, 16}, .caption = "File Name:",
     .halign = Left, .valign = VAlign::Middle},
    {.name = "FileNameBox", .kind = EditBox, .parent = "GroupBox1", .place = {32, 48, 145, 24}, .tabOrder = 3},
    {.name = "FileListBox1", .kind = ListBox, .parent = "GroupBox1", .place = {32, 96, 145, 113}, .tabOrder = 0},
    {.name = "Label2", .kind = Label, .parent = "GroupBox1", .place = {224, 40, 97, 19}, .caption = "Directories:",
     .halign = Left, .valign = VAlign::Middle},
    // As wide as the directory list, whose directory it shows shortened to fit.
    {.name = "CurDirLbl", .kind = Label, .parent = "GroupBox1", .place = {224, 64, 145, 16}, .halign = Left,
     .valign = VAlign::Middle},
    {.name = "DirectoryListBox1", .kind = ListBox, .parent = "GroupBox1", .place = {224, 96, 145, 113},
     .background = kWhite, .tabOrder = 1},
    {.name = "Label6", .kind = Label, .parent = "GroupBox1", .place = {211, 212, 178, 14},
     .caption = "Double click to change directory", .halign = Left, .valign = VAlign::Middle, .font = {12}},
    {.name = "Label1", .kind = Label, .parent = "GroupBox1", .place = {211, 232, 134, 19}, .caption = "Drive:",
     .halign = Left, .valign = VAlign::Middle},
    {.name = "DriveComboBox1", .kind = DropDownList, .parent = "GroupBox1", .place = {211, 256, 198, 22},
     .tabOrder = 2, .rowsShown = 8},
    {.name = "Label5", .kind = Label, .parent = "GroupBox1", .place = {20, 232, 85, 19}, .caption = "File Type:",
     .halign = Left, .valign = VAlign::Middle},
    {.name = "FilterComboBox1", .kind = DropDownList, .parent = "GroupBox1", .place = {20, 256, 169, 24},
     .tabOrder = 4, .rowsShown = 8},
    {.name = "BtnOK", .kind = Button, .place = {123, 322, 89, 33}, .caption = "OK", .picture = Picture::StandardOk,
     .tabOrder = 6, .defaultButton = true, .hiddenAtStart = true},
    {.name = "BtnCancel", .kind = Button, .place = {250, 322, 89, 33}, .caption = "Cancel",
     .picture = Picture::StandardCancel, .tabOrder = 5, .cancelButton = true},
};

constexpr WindowLayout kMainWindow{
    .name = "TForm1",
    .caption = "FIRMWARE UPLOAD UTILITY FOR STRELIX FLASH-UPLOAD DEVICES  -  QRV-750 Modems",
    // The size is the client area: the controls need all of 800 x 600 below a title bar of
    // any height.
    .place = {0, 0, 800, 600},
    .fixedSize = false,
    .fontFamily = "Arial",
    .fontPixels = kBasePixels,
    .controls = kMainControls,
};

// The two buttons end at 322 + 33 = 355, which leaves 9 units below them in the client height of
// 364. A control added lower down needs a larger height here, as the operator cannot resize this
// window.
constexpr WindowLayout kChooserWindow{
    .name = "TForm2",
    .caption = "Select a File Name",
    .place = {147, 103, 488, 364},
    .fixedSize = true,
    .fontFamily = "Arial",
    .fontPixels = kBasePixels,
    .controls = kChooserControls,
};

}  // namespace

const WindowLayout& MainWindow() { return kMainWindow; }
const WindowLayout& FileChooserWindow() { return kChooserWindow; }

// Searches in table order. Names are unique only within a window: both tables have a "GroupBox1"
// and a "Label2", so the window must be given too. The exception's text names the window and the
// missing control.
const ControlLayout& Find(const WindowLayout& window, std::string_view name) {
  for (const ControlLayout& control : window.controls) {
    if (control.name == name) return control;
  }
  throw std::out_of_range(std::string(window.name) + " has no control " + std::string(name));
}

// The number is the control's position in the table plus 100: in the main window Image1 is 100,
// Label5 is 101 and OpeningBox is 102. Inserting or moving a table entry therefore renumbers those
// behind it, so a number should be asked for here and not written down elsewhere. Unlike Find, an
// unknown name is answered with 0 and does not throw.
int ControlId(const WindowLayout& window, std::string_view name) {
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    if (window.controls[i].name == name) return kFirstControlId + static_cast<int>(i);
  }
  return 0;
}

// The reverse of ControlId: 101 gives index 1, which is Label5 in the main window. The 0 that
// ControlId returns for an unknown name becomes index -100 and so gives an empty name.
std::string_view ControlName(const WindowLayout& window, int id) {
  const int index = id - kFirstControlId;
  if (index < 0 || static_cast<std::size_t>(index) >= window.controls.size()) return {};
  return window.controls[static_cast<std::size_t>(index)].name;
}

char Accelerator(std::string_view caption) {
  // Comparing at + 1 with the size keeps the look at the next character inside the caption,
  // ignores a lone "&" at the end, and lets an empty caption skip the loop without an unsigned
  // wrap.
  for (std::size_t at = 0; at + 1 < caption.size(); ++at) {
    if (caption[at] != '&') continue;
    // The letter is returned as written, without a change of case. In "Save && &Exit" the first
    // pair is stepped over and the result is 'E'.
    if (caption[at + 1] != '&') return caption[at + 1];
    ++at;  // "&&" is an ampersand shown as such
  }
  return 0;
}

// Gives pointers into the window's own table, so they last only as long as that table does. In the
// chooser the order differs from the table's: FileListBox1 (0) comes first, although FileNameBox
// (3) stands above it.
std::vector<const ControlLayout*> TabOrder(const WindowLayout& window) {
  std::vector<const ControlLayout*> order;
  // The loop variable must stay a reference: the address of a copy would dangle after each pass.
  for (const ControlLayout& control : window.controls) {
    if (control.tabOrder >= 0) order.push_back(&control);
  }
  // This sort is not stable, so two controls with the same tabOrder could come out either way
  // round; the numbers must be distinct within a window for the reports to match.
  std::ranges::sort(order, {}, &ControlLayout::tabOrder);
  return order;
}

// Writes places exactly as given, relative to the parent and already scaled. At 96 DPI the
// chooser's OK button gives: TForm2 BtnOK 123,322 89x33 "OK". The table decides only whether a
// caption is written; its text comes from the laid-out control, so a wrong caption shows up as a
// difference. A control whose name the table lacks makes Find throw.
std::string LayoutReport(const WindowLayout& window, const std::vector<LaidOutControl>& controls,
                         const std::vector<std::string>& tabOrder) {
  std::string report;
  for (const LaidOutControl& control : controls) {
    const Rect& r = control.place;
    report += std::string(window.name) + " " + control.name + " " + std::to_string(r.left) + "," +
              std::to_string(r.top) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
    // Captions the operator sees from the start; live texts (a directory, a status line)
    // have none in the table and are not compared.
    if (!Find(window, control.name).caption.empty()) report += " \"" + control.caption + "\"";
    report += "\n";
  }
  // The last line is written even when no control takes the focus; it then ends after the colon.
  report += std::string(window.name) + " tab order:";
  for (const std::string& name : tabOrder) report += " " + name;
  report += "\n";
  return report;
}

// At 120 DPI, 2 units are 2.5 pixels: (240 + 48) / 96 gives 3. At 96 DPI a value comes back
// unchanged. The product is formed in long long so that a large value cannot overflow int before
// the division.
int Scaled(int units, int dpi) {
  // Rounded half away from zero, as MulDiv does.
  const long long product = static_cast<long long>(units) * dpi;
  const long long half = kBaseDpi / 2;
  // Integer division cuts towards zero, so a negative product is rounded as its positive
  // counterpart and negated afterwards: -2 units at 120 DPI give -3, where adding half directly
  // would give -2.
  return static_cast<int>(product >= 0 ? (product + half) / kBaseDpi : -((-product + half) / kBaseDpi));
}

Rect Scaled(const Rect& place, int dpi) {
  const int left = Scaled(place.left, dpi);
  const int top = Scaled(place.top, dpi);
  // Width and height are the differences between scaled edges. At 120 DPI Label3 of the main
  // window, left 158 and width 119, gets left 198 and right edge 346, hence width 148. Scaling the
  // width by itself would give 149 and push the right edge one pixel too far.
  return {left, top, Scaled(place.left + place.width, dpi) - left, Scaled(place.top + place.height, dpi) - top};
}

// The fallback is chosen before scaling, so both kinds of font follow the DPI: at 144 DPI a font
// of 12 pixels becomes 18, and the base font of 13 becomes 20.
int FontPixels(const WindowLayout& window, const Font& font, int dpi) {
  return Scaled(font.pixels > 0 ? font.pixels : window.fontPixels, dpi);
}

// Rounds twice on purpose of agreement with FontPixels: points become whole pixels at 96 DPI
// first, as in the tables, and those are scaled. 11 points are 15 pixels, then 19 at 120 DPI;
// going there in one step would give 18.
int PointsToPixels(int points, int dpi) { return Scaled(PointsToPixels(points), dpi); }

std::string ExpectedLayoutReport(const WindowLayout& window, int dpi) {
  return ExpectedLayoutReport(window, [dpi](const ControlLayout& control) { return Scaled(control.place, dpi); });
}

// Calls placeOf once for each control, in table order, and takes the names and captions from the
// table, accelerator marks included. placeOf must hold a function, since calling an empty
// std::function throws. The place it returns goes into the report unchanged, so any scaling is its
// own task.
std::string ExpectedLayoutReport(const WindowLayout& window, const std::function<Rect(const ControlLayout&)>& placeOf) {
  std::vector<LaidOutControl> controls;
  for (const ControlLayout& control : window.controls) {
    controls.push_back({std::string(control.name), placeOf(control), std::string(control.caption)});
  }
  std::vector<std::string> tabOrder;
  for (const ControlLayout* control : TabOrder(window)) tabOrder.emplace_back(control->name);
  return LayoutReport(window, controls, tabOrder);
}

}  // namespace qrv::ui::layout
