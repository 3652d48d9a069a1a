#pragma once
// "Choose File" over a standard file dialog: opens in the program's current directory with
// the upload file types, and answers the chosen existing file.
#include <QStringList>

#include "sequencer/SequencerHooks.h"

class QWidget;

namespace qrv::ui {

class StandardFileChooser final : public FileChooser {
public:
  explicit StandardFileChooser(QWidget* parent) : parent_(parent) {}
  void SetFilter(const std::string& filter) override;
  bool Execute(std::string& chosenFileName) override;

  // "Description|mask|..." as name filters of a file dialog ("Description (mask)").
  static QStringList NameFilters(const std::string& filter);

private:
  QWidget* parent_;
  QStringList nameFilters_;
};

}  // namespace qrv::ui
