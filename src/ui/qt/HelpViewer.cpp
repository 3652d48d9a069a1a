/*
 * Shows HTML topics in one reusable dialog, each replacing the one before.
 */
#include "HelpViewer.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ErrorBox.h"

namespace qrv::ui {

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" Help"));
  resize(520, 440);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
}

void HelpViewer::showTopic(const QString& html) {
  browser_->setHtml(html);
  // show() changes nothing on a window already open; the next two calls bring it forward.
  show();
  raise();
  activateWindow();
}

QString HelpViewer::shownHtml() const { return browser_->toHtml(); }

}  // namespace qrv::ui
