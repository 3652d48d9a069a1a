#pragma once
// What each port number stands for, where the operator picks one: a tooltip on each item of
// the port list (and on the list itself for the selected one).
#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace qrv::ui {

// Keeps the tooltips of box (its port numbers) up to date: set now, and again whenever the
// operator reaches for the list, as adapters come and go. deviceDir gives the port directory.
void ShowPortDevices(QComboBox* box, std::function<std::string()> deviceDir);

}  // namespace qrv::ui
