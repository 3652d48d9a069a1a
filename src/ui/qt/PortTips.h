#pragma once
// What each port number stands for, where the operator picks one: a tooltip on each item of
// the port list (and on the list itself for the selected one), and the lines that the help
// topic on ports shows in place of its "@ports" line.
#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace qrv::ui {

// Keeps the tooltips of box (items "1" to "19") up to date: set now, and again whenever the
// operator reaches for the list, as adapters come and go. deviceDir gives the port directory.
void ShowPortDevices(QComboBox* box, std::function<std::string()> deviceDir);

// Help text lines: where the port links are (and, for an installed program, that the data
// directory holds them), one list item per port, then the serial devices no number reaches.
std::vector<std::string> PortHelpLines(const std::string& deviceDir);

}  // namespace qrv::ui
