#pragma once
// Both windows of the program, TForm1 and TForm2, written down once for every front end: each
// control's kind, place, caption, font, colour, alignment, wrapping, tab order and picture.
// The Qt window and the Win32 window build their controls from these tables, so moving a
// button is one edit here. Plain C++: no toolkit's types.
// Failures: a control name that no table has throws std::out_of_range; nothing else fails.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sequencer/Controls.h"

namespace qrv::ui {

// The name under which the system shows the running program, and the caption of its error
// boxes.
inline constexpr char kApplicationTitle[] = "Strelix Flash Device Upload";

}  // namespace qrv::ui

namespace qrv::ui::layout {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

enum class Kind {
  Image,        // a picture centred in its area
  Label,        // static text of fixed size
  Frame,        // a group box; a caption only where the table or the model gives one
  DropDownList, // pick one item, nothing can be typed
  Button,       // push button, with a small picture beside its caption unless Picture::None
  ProgressBar,  // the gauge
  EditBox,      // one line of text
  ListBox,      // rows of 16 pixels (the chooser's file and directory lists)
  CheckBox,     // a check box with its caption beside it
  CheckList,    // rows of 16 pixels, each with a check box (the line window's ports)
};

enum class HAlign { Left, Centre, Right };
enum class VAlign { Top, Middle };

// Pictures of the buttons and the logo; each front end supplies them from its resources
// (ours, or the platform's standard help, OK and Cancel pictures).
enum class Picture { None, Logo, Start, File, Back, Close, StandardHelp, StandardOk, StandardCancel };

// RGB as 0xRRGGBB; kSystemColour: the toolkit's own.
using Rgb = std::uint32_t;
inline constexpr Rgb kSystemColour = 0xFF000000u;
inline constexpr Rgb kBlack = 0x000000u;
inline constexpr Rgb kWhite = 0xFFFFFFu;
inline constexpr Rgb RgbOf(Colour colour) { return static_cast<Rgb>(colour); }

// The tables are in units of a 96-DPI screen. A front end lays a table out at its window's DPI
// through Scaled, the one rounding for both windows. Edges are scaled, not sizes: whatever lies
// inside a frame at 96 DPI stays inside it at any DPI, and neighbours never overlap.
inline constexpr int kBaseDpi = 96;
int Scaled(int units, int dpi);
Rect Scaled(const Rect& place, int dpi);

// Font sizes are given in points of a 96 dpi screen, the screen the layout was drawn for;
// fixing them in pixels keeps every text inside its fixed-size label whatever the display's
// own dpi.
inline constexpr int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

struct Font {
  int pixels = 0;  // character height; 0: the window's base font
  bool bold = false;
  bool italic = false;
};

// A control's character height in pixels at dpi: its own font's, else the window's base font's.
struct WindowLayout;
int FontPixels(const WindowLayout& window, const Font& font, int dpi);
// A size in points of the controls model at dpi.
int PointsToPixels(int points, int dpi);

struct ControlLayout {
  std::string_view name{};
  Kind kind = Kind::Label;
  std::string_view parent{};  // empty: the window's client area; parents come before children
  Rect place{};               // inside the parent
  std::string_view caption{}; // "&" marks the accelerator letter that follows it
  HAlign halign = HAlign::Centre;
  VAlign valign = VAlign::Top;
  bool wrapping = false;
  Font font{};
  Rgb colour = kBlack;                  // text colour from start-up
  Rgb background = kSystemColour;       // kSystemColour: the control's usual background
  Picture picture = Picture::None;
  int tabOrder = -1;                    // position in the keyboard order; -1: takes no focus
  std::span<const char* const> items{}; // a list's items
  int rowsShown = 0;                    // rows shown when a drop-down list opens
  bool defaultButton = false;           // Enter presses it
  bool cancelButton = false;            // Escape presses it
  bool hiddenAtStart = false;           // hidden at creation (what the model shows, it shows)
};

struct WindowLayout {
  std::string_view name;
  std::string_view caption;
  Rect place;        // top left on the screen; width and height of the client area
  bool fixedSize;    // a dialog border that cannot be resized
  std::string_view fontFamily;
  int fontPixels;    // the base font's character height
  std::span<const ControlLayout> controls;
};

const WindowLayout& MainWindow();         // TForm1
const WindowLayout& FileChooserWindow();  // TForm2
const WindowLayout& LineWindow();         // the production line window (LineLayout.h)

// The control of that name; throws std::out_of_range when there is none, so a misspelt
// name fails at once and loudly.
const ControlLayout& Find(const WindowLayout& window, std::string_view name);

// The accelerator letter of a caption ("&Start Upload" gives 'S'), or 0 without one; "&&"
// is a literal ampersand.
char Accelerator(std::string_view caption);

// A control's number among its window's controls (a Win32 control identifier): 100 and up,
// in the table's order; 0 for a name the window does not have.
int ControlId(const WindowLayout& window, std::string_view name);
std::string_view ControlName(const WindowLayout& window, int id);  // empty for no control

// The controls that take the keyboard focus, in keyboard order.
std::vector<const ControlLayout*> TabOrder(const WindowLayout& window);

// What a front end has laid out, as one text that both front ends and the table write alike, so
// that the lists can be compared line by line. One line per control of the table, in the table's
// order: "Name left,top widthxheight", then the caption in quotes where the table gives one. Then
// the keyboard order.
struct LaidOutControl {
  std::string name;
  Rect place;
  std::string caption;  // as the control holds it, accelerator marks included
};
std::string LayoutReport(const WindowLayout& window, const std::vector<LaidOutControl>& controls,
                         const std::vector<std::string>& tabOrder);
// The report of a front end that lays out exactly what the table says, at dpi.
std::string ExpectedLayoutReport(const WindowLayout& window, int dpi = kBaseDpi);
// The same with each control where placeOf puts it (a window whose controls follow its size).
std::string ExpectedLayoutReport(const WindowLayout& window, const std::function<Rect(const ControlLayout&)>& placeOf);

// The sequencer's controls model, as the front ends copy it into their widgets: which member
// of the model each named control shows. One list, so that both front ends show the same.
struct ModelLabel {
  std::string_view name;
  LabelState Controls::*state;
};
struct ModelVisibility {
  std::string_view name;
  bool Controls::*visible;
};
struct ModelText {
  std::string_view name;
  std::string Controls::*text;
};
inline constexpr ModelLabel kModelLabels[] = {
    {"Label12", &Controls::Label12}, {"Label8", &Controls::Label8}, {"Label15", &Controls::Label15},
    {"Label4", &Controls::Label4},   {"Label2", &Controls::Label2}, {"Label10", &Controls::Label10},
};
inline constexpr ModelVisibility kModelVisibility[] = {
    {"OpeningBox", &Controls::OpeningBox},       {"MainBox", &Controls::MainBox},
    {"RunBox", &Controls::RunBox},               {"Gauge", &Controls::Gauge},
    {"BtnChooseFile", &Controls::BtnChooseFile}, {"BtnStartRun", &Controls::BtnStartRun},
    {"BtnRepeatUpload", &Controls::BtnRepeatUpload}, {"BtnBackToStart", &Controls::BtnBackToStart},
};
// Captions of frames and buttons, and label texts, that follow the model.
inline constexpr ModelText kModelTexts[] = {
    {"MainBox", &Controls::MainBoxCaption},
    {"BtnCaptureFile", &Controls::BtnCaptureFileCaption},
    {"Label11", &Controls::Label11},
};

}  // namespace qrv::ui::layout
