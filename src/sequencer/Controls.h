#pragma once
// What the sequencer and the run commands show: a model of the main window's controls that
// the front end copies into its widgets (the window) or prints (the command line).
// Nothing here fails.
#include <cstdint>
#include <string>

namespace qrv {

enum class Colour : std::uint32_t { Black = 0x000000, Blue = 0x0000FF, Red = 0xFF0000 };

struct LabelState {
  std::string text;
  Colour colour = Colour::Black;
  int pointSize = 0;  // 0: the window's base font
  bool visible = true;
  bool operator==(const LabelState&) const = default;
};

struct Controls {
  // Opening panel inputs, written by the front end when the operator picks.
  std::string CommPortBoxText = "1";
  std::string BaudRateBoxText = "38400";
  int UpTypeIndex = 0;  // 0 "M+C", 1 "BULK"

  bool OpeningBox = true;
  bool MainBox = false;
  std::string MainBoxCaption;
  bool RunBox = false;

  LabelState Label12{"", Colour::Blue};
  LabelState Label8;
  LabelState Label15;
  LabelState Label4;
  LabelState Label2{"", Colour::Blue};
  LabelState Label10{"", Colour::Black, 0, false};

  bool Gauge = false;
  int GaugeMax = 100;
  int GaugePosition = 0;

  bool BtnChooseFile = false;
  bool BtnStartRun = false;
  bool BtnRepeatUpload = false;
  bool BtnBackToStart = false;

  // Capture switch and its label.
  std::string BtnCaptureFileCaption = "&Enable Capture File";
  std::string Label11 = "Disabled";

  int HelpContext = 1;
  int TickIntervalMs = 500;

  bool operator==(const Controls&) const = default;
};

}  // namespace qrv
