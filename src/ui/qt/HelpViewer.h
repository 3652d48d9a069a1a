#pragma once
// A small window that shows one topic of the help file. It is not modal, so that the
// operator can keep it open beside the main window while an upload runs.
#include <QDialog>

class QTextBrowser;

namespace qrv::ui {

class HelpViewer final : public QDialog {
public:
  explicit HelpViewer(QWidget* parent);
  void showTopic(const QString& html);
  QString shownHtml() const;

private:
  QTextBrowser* browser_;
};

}  // namespace qrv::ui
