#include "PortTips.h"

#include <QComboBox>
#include <QEvent>
#include <QObject>

#include "ErrorBox.h"
#include "platform/ProgramFiles.h"
#include "serial/PortMap.h"

namespace qrv::ui {

namespace {

class PortTipsFilter final : public QObject {
public:
  PortTipsFilter(QComboBox* box, std::function<std::string()> deviceDir)
      : QObject(box), box_(box), deviceDir_(std::move(deviceDir)) {
    refresh();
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
    return false;
  }

private:
  void refresh() {
    const std::string dir = deviceDir_();
    for (int i = 0; i < box_->count(); ++i) {
      const int port = box_->itemText(i).toInt();
      if (port < kFirstPort || port > kLastPort) continue;
      box_->setItemData(i, ScreenText(PortSummary(DescribePort(dir, port))), Qt::ToolTipRole);
    }
    showSelected();
  }

  void showSelected() {
    const int index = box_->currentIndex();
    box_->setToolTip(index < 0 ? QString() : box_->itemData(index, Qt::ToolTipRole).toString());
  }

  QComboBox* box_;
  std::function<std::string()> deviceDir_;
};

}  // namespace

void ShowPortDevices(QComboBox* box, std::function<std::string()> deviceDir) {
  box->installEventFilter(new PortTipsFilter(box, std::move(deviceDir)));
}

std::vector<std::string> PortHelpLines(const std::string& deviceDir) {
  std::vector<std::string> lines;
  lines.push_back("On this computer port N is " + deviceDir + "comN when that exists, else /dev/ttyS<N-1>:");
  lines.emplace_back();
  for (int port = kFirstPort; port <= kLastPort; ++port)
    lines.push_back("- " + PortSummary(DescribePort(deviceDir, port)));
  lines.emplace_back();
  const WritableFiles files = WritableFilesDir();
  if (files.perUser) {
    lines.push_back("The program is installed, so the files it writes and the port links you set up live in your "
                    "data directory " + files.dir + ": Capture.txt, commsUP.txt and dosdevices/.");
    lines.emplace_back();
  }
  const std::vector<SerialDevice> unreached = UnreachedSerialDevices(deviceDir);
  if (unreached.empty()) {
    lines.push_back("No other serial device (USB adapter) is present.");
    return lines;
  }
  lines.push_back("Serial devices that no Com number reaches yet:");
  lines.emplace_back();
  for (const SerialDevice& d : unreached)
    lines.push_back("- " + d.path + (d.path == d.device ? std::string() : " (" + d.device + ")"));
  lines.emplace_back();
  lines.push_back("Make Com N one of them with the command: fwbtool ports --link N DEVICE");
  return lines;
}

}  // namespace qrv::ui
