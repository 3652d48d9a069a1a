/*
 * Turns a "description|mask" string into Qt name filters, keeps them until the next SetFilter, and
 * offers them in a modal open dialog.
 */
#include "StandardFileChooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace qrv::ui {

QStringList StandardFileChooser::NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
  QStringList filters;
  // The bound on i + 1 drops a last description that has no mask: "Hex|*.hex|All" gives only "Hex
  // (*.hex)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i + 1].isEmpty()) continue;
    filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
  }
  return filters;
}

void StandardFileChooser::SetFilter(const std::string& filter) { nameFilters_ = NameFilters(filter); }

bool StandardFileChooser::Execute(std::string& chosenFileName) {
  QFileDialog dialog(parent_, QStringLiteral("Choose the firmware file"), QDir::currentPath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!nameFilters_.isEmpty()) dialog.setNameFilters(nameFilters_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // encodeName gives the bytes the file system uses for the name; after a cancel chosenFileName is
  // left untouched.
  chosenFileName = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  return true;
}

}  // namespace qrv::ui
