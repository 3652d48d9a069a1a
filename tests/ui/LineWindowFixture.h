#pragma once
// The production line window under Qt (offscreen) in a private dosdevices directory, with
// simulated modems on its links: the fixture of the window's cases and of its runs.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"
#include "drills/DrillSupport.h"
#include "line/Station.h"
#include "ui/qt/LineForm.h"
#include "ui/qt/LineTiles.h"
#include "ui/qt/QtControls.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui::test {

using qrv::testsupport::BinPath;
using qrv::testsupport::ChildProcess;
using qrv::testsupport::RandomImage;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;
using qt::LineForm;
using qrv::HostName;
using qrv::StationInFileName;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Where the report button would open, instead of the desktop's file manager.
class UrlCatcher final : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public slots:
  void open(const QUrl& url) { opened << url; }
};

// A window's part that shows inside the window and, for a tile's part, inside what the tile
// area's scroll area shows; its text whole on one line.
inline bool Readable(const QLabel* part, const QWidget* window, const QWidget* shown, std::string& why) {
  const QRect r(part->mapTo(window, QPoint(0, 0)), part->size());
  const QRect visible(shown->mapTo(window, QPoint(0, 0)), shown->size());
  const QFontMetrics metrics(part->font());
  why = part->parentWidget()->objectName().toStdString() + " " + part->objectName().toStdString() + " \"" +
        part->text().toStdString() + "\" at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
        std::to_string(r.width()) + "x" + std::to_string(r.height()) + " in " + std::to_string(visible.width()) + "x" +
        std::to_string(visible.height());
  return window->rect().contains(r) && visible.contains(r) && part->isVisible() &&
         metrics.horizontalAdvance(part->text()) <= r.width() && metrics.height() <= r.height();
}

class LineWindow : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir.path / "dosdevices");
    hooks.deviceDirectory = dir / "dosdevices";
    hooks.settingsFile = dir / "lineUP.txt";
    hooks.reportsFolder = dir / "reports";
    hooks.errorBox = [this](const std::string& text) { errors.push_back(text); };
    hooks.question = [this](const std::string& text) {
      questions.push_back(text);
      return answer;
    };
  }
  void TearDown() override { form.reset(); }

  void openWindow() {
    form = std::make_unique<LineForm>(hooks);
    // As on the screen most of these tests were written for, 1366x768 with a task bar.
    form->fitTo({0, 0, 1366, 728});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  // Modems on DIR/dosdevices/comFIRST ... (--count), each with its flash DIR/flash-comN.bin.
  std::unique_ptr<ChildProcess> startModems(int count, int first, std::vector<std::string> more) {
    return qrv::testsupport::StartModems(dir, count, first, std::move(more),
                                         "modems" + std::to_string(first) + ".err");
  }
  std::unique_ptr<ChildProcess> startModem(int port, std::vector<std::string> faults) {
    const std::string name = "com" + std::to_string(port);
    return qrv::testsupport::StartModem(dir, port, dir / ("flash-" + name + ".bin"), std::move(faults),
                                        name + ".err");
  }
  std::string flashOf(int port) const { return ReadFile(dir / ("flash-com" + std::to_string(port) + ".bin")); }
  // The tiles the window shows.
  qsizetype tileCount() const {
    return form->TileArea->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^Tile\\d+$"))).size();
  }

  QWidget* tile(int port) const { return form->TileArea->findChild<QWidget*>(QStringLiteral("Tile%1").arg(port)); }
  std::string part(int port, const char* name) const {
    QWidget* t = tile(port);
    if (t == nullptr) return "(no tile)";
    return t->findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
  }
  std::string stateOf(int port) const { return part(port, "State"); }
  // The state line and, when there is one, the line under the gauge: "complete / remove the modem".
  std::string stateLines(int port) const {
    const std::string below = part(port, "Blocks");
    return below.empty() ? stateOf(port) : stateOf(port) + " / " + below;
  }
  // n of the tile's "block n of m"; 0 before the transfer.
  int blockOf(int port) const {
    int n = 0;
    return std::sscanf(part(port, "Blocks").c_str(), "block %d of", &n) == 1 ? n : 0;
  }
  layout::Rgb colourOf(int port) const { return tile(port)->palette().color(QPalette::Window).rgb() & 0xFFFFFFu; }
  bool ended(int port) const {
    const std::string s = stateOf(port);
    return s != "running" && s != "waiting" && s != "opening" && !s.starts_with("! no reply") && s != "(no tile)";
  }
  // Every tile's port and state, for a failure's message.
  std::string tilesText() const {
    std::string text;
    for (const line::Tile& t : form->core().tiles()) {
      text += t.title() + ": " + stateOf(t.port) + " | " + part(t.port, "Blocks") + " | " + part(t.port, "LastText") + "\n";
    }
    return text + "message: " + form->LblMessage->text().toStdString() + "\n";
  }
  std::vector<fs::path> reports() const {
    std::vector<fs::path> found;
    if (!fs::exists(dir.path / "reports")) return found;
    for (const auto& entry : fs::directory_iterator(dir.path / "reports")) {
      // A running run's report is an empty file, its name taken, until the run ends.
      if (entry.path().extension() == ".json" && fs::file_size(entry.path()) > 0) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::map<int, std::string> outcomes(const fs::path& report) {
    std::map<int, std::string> byPort;
    const Json parsed = Json::parse(ReadFile(report.string()));
    for (const Json& entry : parsed.at("ports")) {
      byPort[entry.at("port").get<int>()] = entry.at("outcome").get<std::string>();
    }
    return byPort;
  }
  // The range typed into its box and taken with Enter, which starts nothing.
  void typeRangeAndEnter(const std::string& range) {
    form->EdtRange->setFocus();
    form->EdtRange->selectAll();
    QTest::keyClicks(form->EdtRange, QString::fromStdString(range));
    QTest::keyClick(form->EdtRange, Qt::Key_Return);
  }
  // Ports 1 to 32 linked to nothing (each has a device that cannot be opened, so that a run's
  // tiles end at once), and a firmware file in the file box.
  void openWindowOverPortsThatCannotOpen() {
    WriteFile(dir / "fw.bin", RandomImage(4, 5));
    for (int port = 1; port <= line::kMaxTiles; ++port) {
      fs::create_symlink(dir.path / "gone" / ("tty" + std::to_string(port)),
                         dir.path / "dosdevices" / ("com" + std::to_string(port)));
    }
    openWindow();
    form->EdtFile->setText(QString::fromStdString(dir / "fw.bin"));
  }
  // A tile's port and state whole in what the tile area's scroll area shows.
  void expectReadable(int port) const {
    const QWidget* shown = form->TileArea->findChild<QScrollArea*>(QStringLiteral("TileScroll"))->viewport();
    for (const char* which : {"Title", "State"}) {
      std::string why;
      EXPECT_TRUE(Readable(tile(port)->findChild<QLabel*>(QString::fromLatin1(which)), form.get(), shown, why)) << why;
    }
    EXPECT_TRUE(part(port, "Title").starts_with("com" + std::to_string(port) + " ")) << part(port, "Title");
  }
  // Every control of the left column where the table puts it, inside the window.
  void expectLeftColumnWhole() const {
    for (const layout::ControlLayout& control : layout::LineWindow().controls) {
      if (line::Stretches(control.name)) continue;
      const QWidget* widget = form->findChild<QWidget*>(QString::fromLatin1(control.name));
      ASSERT_NE(widget, nullptr) << control.name;
      EXPECT_EQ(widget->geometry(), QRect(control.place.left, control.place.top, control.place.width, control.place.height))
          << control.name;
      EXPECT_TRUE(form->rect().contains(QRect(widget->mapTo(form.get(), QPoint(0, 0)), widget->size()))) << control.name;
    }
  }
  // QRV_LINE_SHOTS=DIR: the window saved there as NAME.
  void saveShot(const std::string& name) const {
    if (const std::string shots = Env("QRV_LINE_SHOTS"); !shots.empty()) {
      form->grab().save(QString::fromStdString((fs::path(shots) / name).string()));
    }
  }
  // The ports list's row of a port; null when the list does not show it.
  QListWidgetItem* rowOf(int port) const {
    for (int i = 0; i < form->LstPorts->count(); ++i) {
      if (form->LstPorts->item(i)->data(Qt::UserRole).toInt() == port) return form->LstPorts->item(i);
    }
    return nullptr;
  }
  // A mouse click on the check box of a row, where the list's style draws it.
  void clickBoxOf(QListWidgetItem* item) {
    form->LstPorts->scrollToItem(item);
    const QRect rect = form->LstPorts->visualItemRect(item);
    QStyleOptionViewItem option;
    option.initFrom(form->LstPorts->viewport());
    option.rect = rect;
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    const QRect box = form->LstPorts->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option,
                                                             form->LstPorts);
    const int x = box.isValid() && rect.contains(box.center()) ? box.center().x() : rect.left() + 10;
    QTest::mouseClick(form->LstPorts->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
  }
  bool waitRunEnded(int ms) {
    return WaitFor([&] { return !form->core().running() && form->BtnStart->isEnabled(); }, ms);
  }

  TempDir dir;
  line::LineWindowCore::Hooks hooks;
  std::vector<std::string> errors;
  std::vector<std::string> questions;  // asked through hooks.question
  bool answer = false;                 // its answer to each
  std::unique_ptr<LineForm> form;
};

}  // namespace qrv::ui::test
