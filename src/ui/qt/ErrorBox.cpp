/*
 * Runs a modal error box whose text goes through ScreenText, which tries UTF-8 first and Latin-1
 * second.
 */
#include "ErrorBox.h"

#include <QMessageBox>
#include <QStringDecoder>

namespace qrv::ui {

void ShowErrorBox(QWidget* parent, const std::string& text, const char* title) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(title), ScreenText(text), QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

QString ScreenText(const std::string& text) {
  // Stateless counts a sequence cut off at the end as an error, so "caf" plus byte 0xE9 falls back
  // to Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace qrv::ui
