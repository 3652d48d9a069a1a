/*
 * Gives the port items of a combo box a tooltip each and copies the selected item's tooltip to the
 * box itself; an event filter on the box renews them before it handles a mouse press, a key press
 * or a tooltip request.
 */
#include "PortTips.h"

#include <QComboBox>
#include <QEvent>
#include <QObject>

#include "ErrorBox.h"
#include "serial/PortMap.h"
#include "serial/PortsPresent.h"

namespace qrv::ui {

namespace {

class PortTipsFilter final : public QObject {
public:
  // The box is also the parent, so the filter is deleted with it and box_ needs no check.
  PortTipsFilter(QComboBox* box, std::function<std::string()> deviceDir)
      : QObject(box), box_(box), deviceDir_(std::move(deviceDir)) {
    refresh();
    // A new selection just copies the tooltip already stored; the port directory is not read
    // again.
    QObject::connect(box, &QComboBox::currentIndexChanged, this, [this] { showSelected(); });
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::ToolTip:
        refresh();
        break;
      default:
        break;
    }
    // The event goes on to the box; true would swallow the click or key meant for it.
    return false;
  }

private:
  void refresh() {
    const std::string dir = deviceDir_();
    for (int i = 0; i < box_->count(); ++i) {
      const int port = box_->itemText(i).toInt();
      // An item numbered outside kFirstPort to kHighestPort keeps whatever tooltip it has.
      if (port < kFirstPort || port > kHighestPort) continue;
      box_->setItemData(i, ScreenText(PortSummary(DescribePort(dir, port))), Qt::ToolTipRole);
    }
    showSelected();
  }

  void showSelected() {
    const int index = box_->currentIndex();
    // With nothing selected the index is -1, and the box's tooltip is cleared.
    box_->setToolTip(index < 0 ? QString() : box_->itemData(index, Qt::ToolTipRole).toString());
  }

  QComboBox* box_;
  std::function<std::string()> deviceDir_;
};

}  // namespace

void ShowPortDevices(QComboBox* box, std::function<std::string()> deviceDir) {
  box->installEventFilter(new PortTipsFilter(box, std::move(deviceDir)));
}

}  // namespace qrv::ui
