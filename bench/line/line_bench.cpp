// Production line benchmark: the same firmware to N paced simulated modems (32 at 38400 baud
// by default), once by `fwbtool upload --port 1-N` as a user runs it and once from the
// production line window in this process (Qt, offscreen), the modems started afresh for each.
// For each: every line's utilisation from the run's report, the CPU time of the process that
// uploads, and, for the window, how soon it answers a click while all ports run: every
// --click-every ms a thread of its own posts a click to the window's event loop; the click is
// delivered when the loop takes it (a real mouse click on a harmless control, through Qt Test),
// and a zero timer posted with it times the loop's next turn after the click's handler.
// A mode with "-net" after it (window-net, core-net) runs the same with the modems behind one
// Debian ser2net, Com N linked to its rfc2217 address as `fwbtool ports --link` links it.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manyports/ManyModems.h"
#include "serial/PortMap.h"
#include "support/Loopback.h"
#include "ui/qt/LineForm.h"
#include "ui/shared/LineWindowCore.h"

namespace {

using namespace qrv::bench;
using qrv::ui::line::LineWindowCore;
using Clock = std::chrono::steady_clock;

// A mode's name ends in this when its modems sit behind ser2net.
constexpr const char* kNetSuffix = "-net";
constexpr const char* kSer2net = "/usr/sbin/ser2net";

struct Options {
  std::string bin;
  int modems = 32;
  int blocks = 256;
  int baud = 38400;
  std::string eraseTime = "0";
  std::vector<std::string> modes = {"fwbtool", "window"};
  int clickEveryMs = 500;
  std::string shot;  // when given: PREFIX-MODE-running.png 10 s after Start, PREFIX-MODE-done.png at the end
};

struct ModeFigures {
  std::string mode;
  bool ok = false;
  std::map<int, double> utilisation;
  double wall = 0;
  double cpu = 0;
  long blocksWritten = 0;
  std::vector<double> clickMs;  // posted click to its handler done
  std::vector<double> turnMs;   // posted click to the loop's next turn after it
  int clicksHandled = 0;
  double worstClickCpuMs = 0;  // the loop's thread's CPU time during the slowest click
  double loopCpu = 0;  // of cpu: the event loop's thread (the window's own work and the clicks)
  double longestEventMs = 0;   // the longest delivery of one event on the loop's thread
  double longestEventCpuMs = 0;
  std::string longestEvent;
  double setupCpu = 0;  // of cpu: the front made and the choices set, before Start
  double modemCpu = 0;
};

double CpuSecondsOfProcess() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of the event loop's thread, readable from any thread: tells a loop that was
// busy from one that waited for a processor the machine's other work held.
clockid_t guiThreadClock = CLOCK_THREAD_CPUTIME_ID;

double GuiCpuMs() {
  timespec t{};
  ::clock_gettime(guiThreadClock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times every event the loop hands out (the outermost delivery, its nested ones included) and
// keeps the longest while asked to.
class BenchApplication final : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!measuring || depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const Clock::time_point start = Clock::now();
    const double cpuStart = GuiCpuMs();
    const int type = event->type();  // the event may be gone after delivery
    const char* name = receiver->metaObject()->className();
    const bool taken = QApplication::notify(receiver, event);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (wall > longestMs) {
      longestMs = wall;
      longestCpuMs = GuiCpuMs() - cpuStart;
      longestWhat = "event " + std::to_string(type) + " to " + name;
    }
    --depth_;
    return taken;
  }
  bool measuring = false;
  double longestMs = 0;
  double longestCpuMs = 0;
  std::string longestWhat;

private:
  int depth_ = 0;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What a mode drives: the core, the button that starts the run and a harmless control to
// click while it runs.
class Front {
public:
  virtual ~Front() = default;
  virtual LineWindowCore& core() = 0;
  // The firmware file, the baud rate (upload type M+C) and the range of ports, as the front's
  // operator chooses them.
  virtual void choose(const std::string& file, int baud, const std::string& range) = 0;
  virtual QWidget* startButton() = 0;
  virtual QWidget* harmless() = 0;
  virtual QWidget* shown() = 0;  // what the operator sees
};

// The production line window itself, driven as its operator drives it: the file and the range
// typed into their boxes, Start clicked, and while the ports run the capture check box
// clicked (it only remembers the choice for the next run).
class WindowFront final : public Front {
public:
  explicit WindowFront(LineWindowCore::Hooks hooks) : form_(std::move(hooks)) {
    form_.show();
    (void)QTest::qWaitForWindowExposed(&form_);
  }
  LineWindowCore& core() override { return form_.core(); }
  void choose(const std::string& file, int baud, const std::string& range) override {
    form_.EdtFile->setText(QString::fromStdString(file));
    form_.CmbType->setCurrentIndex(0);
    form_.CmbBaud->setCurrentText(QString::number(baud));
    form_.EdtRange->setText(QString::fromStdString(range));
  }
  QWidget* startButton() override { return form_.BtnStart; }
  QWidget* harmless() override { return form_.ChkCapture; }
  QWidget* shown() override { return &form_; }

private:
  qrv::ui::qt::LineForm form_;
};

// The toolkit-free core ticked by a QTimer, as a front end ticks it, under a bare widget with a
// start button and a button that does nothing: the cost of the run and the poll without the
// window's widgets.
class CoreFront final : public Front {
public:
  explicit CoreFront(LineWindowCore::Hooks hooks) : core_(std::move(hooks)) {
    auto* layout = new QVBoxLayout(&widget_);
    start_ = new QPushButton("Start", &widget_);
    idle_ = new QPushButton("Nothing", &widget_);
    layout->addWidget(start_);
    layout->addWidget(idle_);
    QObject::connect(start_, &QPushButton::clicked, [this] { core_.start(); });
    QObject::connect(&timer_, &QTimer::timeout, [this] { core_.poll(); });
    timer_.start(LineWindowCore::kPollMilliseconds);
    widget_.show();
  }
  LineWindowCore& core() override { return core_; }
  void choose(const std::string& file, int baud, const std::string& range) override {
    core_.setFile(file);
    core_.setBaud(baud);
    core_.setType(0);
    core_.refreshPorts();
    if (!core_.setRange(range)) std::fprintf(stderr, "line_bench: the range was refused: %s\n", core_.message().c_str());
  }
  QWidget* startButton() override { return start_; }
  QWidget* harmless() override { return idle_; }
  QWidget* shown() override { return &widget_; }

private:
  LineWindowCore core_;
  QWidget widget_;
  QPushButton* start_ = nullptr;
  QPushButton* idle_ = nullptr;
  QTimer timer_;
};

std::unique_ptr<Front> MakeFront(std::string mode, LineWindowCore::Hooks hooks) {
  if (mode.ends_with(kNetSuffix)) mode.resize(mode.size() - std::strlen(kNetSuffix));
  if (mode == "window") return std::make_unique<WindowFront>(std::move(hooks));
  if (mode == "core") return std::make_unique<CoreFront>(std::move(hooks));
  return nullptr;
}

// A click posted from the operator's thread; the event loop delivers it when it gets to it.
class ClickEvent final : public QEvent {
public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  ClickEvent(Clock::time_point posted, double guiCpuMs) : QEvent(Kind()), posted(posted), guiCpuMs(guiCpuMs) {}
  const Clock::time_point posted;
  const double guiCpuMs;  // the loop's thread's CPU time when it was posted
};

// Lives on the event loop's thread: clicks the target when a ClickEvent arrives and keeps the
// latencies (read only on that thread).
class Clicker final : public QObject {
public:
  explicit Clicker(QWidget* target) : target_(target) {
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
      QObject::connect(button, &QAbstractButton::clicked, this, [this] { ++handled; });
    }
  }
  bool event(QEvent* e) override {
    if (e->type() != ClickEvent::Kind()) return QObject::event(e);
    const auto* click = static_cast<ClickEvent*>(e);
    const Clock::time_point posted = click->posted;
    // Near the left edge: a check box takes clicks on its box and its words only, and the
    // table may make it wider than they are.
    QTest::mouseClick(target_, Qt::LeftButton, {}, QPoint(std::min(8, target_->width() / 2), target_->height() / 2));
    clickMs.push_back(MsSince(posted));
    if (clickMs.back() > worstMs) {
      worstMs = clickMs.back();
      worstCpuMs = GuiCpuMs() - click->guiCpuMs;
    }
    QTimer::singleShot(0, this, [this, posted] { turnMs.push_back(MsSince(posted)); });
    return true;
  }
  std::vector<double> clickMs;
  std::vector<double> turnMs;
  int handled = 0;  // clicks the target's handler took
  double worstMs = 0;     // the slowest click
  double worstCpuMs = 0;  // ... and how long the loop's thread ran meanwhile

private:
  QWidget* target_;
};

// The operator: a click every `every` until stopped, from a thread of its own so that a busy
// event loop delays the click's delivery, not its posting.
class Operator {
public:
  Operator(Clicker& clicker, std::chrono::milliseconds every)
      : thread_([this, &clicker, every] {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, every, [this] { return stopped_; })) {
            QCoreApplication::postEvent(&clicker, new ClickEvent(Clock::now(), GuiCpuMs()));
          }
        }) {}
  ~Operator() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

// One ser2net serving modem k's line on a telnet(rfc2217) accepter of the loopback, each line
// starting at 9600 baud (the window's port sets its own), and Com k of dir/dosdevices linked
// to that address. Ended with the object.
class DeviceServer {
public:
  DeviceServer(const TempDir& dir, int modems, const std::string& lineLinks) {
    std::string why;
    ports_ = qrv::testsupport::ListeningAtReservedPorts(
        modems,
        [&](const std::vector<int>& at) {
          std::ofstream yaml(dir / "ser2net.yaml");
          for (int k = 1; k <= modems; ++k) {
            yaml << "connection: &m" << k << "\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << at[k - 1]
                 << "\n  enable: on\n  connector: serialdev," << lineLinks << k << ",9600n81,local\n";
          }
          yaml.close();
          server_ = std::make_unique<ChildProcess>(
              kSer2net, std::vector<std::string>{"-n", "-d", "-c", dir / "ser2net.yaml", "-P", dir / "ser2net.pid"},
              dir / "ser2net.err");
          return server_->pid();
        },
        [&] { return ReadFile(dir / "ser2net.err"); }, [&] { server_.reset(); }, why);
    if (ports_.empty()) {
      std::fprintf(stderr, "ser2net does not listen: %s\n", why.c_str());
      return;
    }
    for (int k = 1; k <= modems; ++k) {
      const std::optional<std::string> refusal =
          qrv::LinkPort(dir / "dosdevices/", k, "rfc2217://127.0.0.1:" + std::to_string(ports_[k - 1]));
      if (refusal) {
        std::fprintf(stderr, "the network ports cannot be linked: %s\n", refusal->c_str());
        return;
      }
    }
    listening_ = true;
  }
  bool listening() const { return listening_; }

private:
  std::vector<int> ports_;
  std::unique_ptr<ChildProcess> server_;
  bool listening_ = false;
};

ModeFigures RunFwbtool(const Options& o, const std::string& image) {
  ModeFigures fig;
  fig.mode = "fwbtool";
  TempDir dir;
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModems(o.bin, dir, o.modems, o.baud, o.eraseTime);
  if (!modem) return fig;
  const ProcessFigures upload = RunFwbtoolUpload(o.bin, dir, o.modems, o.baud);
  modem->waitExit(std::chrono::seconds(30));
  fig.modemCpu = modem->cpuSeconds();
  fig.wall = upload.wall;
  fig.cpu = upload.cpu;
  if (upload.status != 0) return fig;
  const ReportFigures report = ReadReport(dir / "report.json", dir, image, o.baud);
  fig.utilisation = report.utilisation;
  fig.blocksWritten = report.blocksWritten;
  fig.ok = report.ok;
  return fig;
}

ModeFigures RunInProcess(const Options& o, const std::string& mode, const std::string& image) {
  ModeFigures fig;
  fig.mode = mode;
  TempDir dir;
  WriteFile(dir / "fw.bin", image);
  const bool network = mode.ends_with(kNetSuffix);
  const std::string lineLinks = dir / (network ? "lines/com" : "dosdevices/com");
  auto modem = StartModems(o.bin, dir, o.modems, o.baud, o.eraseTime, lineLinks);
  if (!modem) return fig;
  std::unique_ptr<DeviceServer> server;
  if (network) {
    server = std::make_unique<DeviceServer>(dir, o.modems, lineLinks);
    if (!server->listening()) return fig;
  }

  LineWindowCore::Hooks hooks;
  hooks.deviceDirectory = dir / "dosdevices";
  hooks.settingsFile = dir / "lineUP.txt";
  hooks.reportsFolder = dir / "reports";
  hooks.errorBox = [](const std::string& text) { std::fprintf(stderr, "error box: %s\n", text.c_str()); };

  std::string reportPath;
  const double cpuBefore = CpuSecondsOfProcess();
  const double loopCpuBefore = GuiCpuMs();
  const Clock::time_point wallStart = Clock::now();
  {
    std::unique_ptr<Front> front = MakeFront(mode, hooks);
    if (!front) {
      std::fprintf(stderr, "line_bench: no mode %s\n", mode.c_str());
      return fig;
    }
    LineWindowCore& core = front->core();
    front->choose(dir / "fw.bin", o.baud, "1-" + std::to_string(o.modems));
    fig.setupCpu = CpuSecondsOfProcess() - cpuBefore;
    QTest::mouseClick(front->startButton(), Qt::LeftButton);
    if (!core.running()) {
      std::fprintf(stderr, "line_bench: Start did not start the run: %s\n", core.message().c_str());
      return fig;
    }

    Clicker clicker(front->harmless());
    QEventLoop loop;
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, [&] {
      if (!core.running()) loop.quit();
    });
    ended.start(50);
    // Twice the line time of the whole upload, and a minute.
    const double lineSeconds = o.blocks * kUploadBlock * 10.0 / o.baud;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<long>(2000 * lineSeconds) + 60000), &loop, [&] {
      std::fprintf(stderr, "line_bench: the run did not end in time; stopping it\n");
      core.stop();
    });
    const auto shoot = [&](const char* when) {
      if (!o.shot.empty()) front->shown()->grab().save(QString::fromStdString(o.shot + "-" + mode + "-" + when + ".png"));
    };
    QTimer::singleShot(std::chrono::seconds(10), &loop, [&] { shoot("running"); });
    auto* app = static_cast<BenchApplication*>(QCoreApplication::instance());
    app->measuring = true;
    app->longestMs = 0;
    {
      Operator operatorThread(clicker, std::chrono::milliseconds(o.clickEveryMs));
      loop.exec();
    }
    app->measuring = false;
    shoot("done");
    fig.longestEventMs = app->longestMs;
    fig.longestEventCpuMs = app->longestCpuMs;
    fig.longestEvent = app->longestWhat;
    fig.worstClickCpuMs = clicker.worstCpuMs;
    // The clicks still in the queue and the zero timers of those delivered.
    QCoreApplication::processEvents();
    fig.clickMs = clicker.clickMs;
    fig.turnMs = clicker.turnMs;
    fig.clicksHandled = clicker.handled;
    reportPath = core.lastReport();
    fig.wall = MsSince(wallStart) / 1000.0;
    fig.cpu = CpuSecondsOfProcess() - cpuBefore;
    fig.loopCpu = (GuiCpuMs() - loopCpuBefore) / 1000.0;
  }
  modem->waitExit(std::chrono::seconds(30));
  fig.modemCpu = modem->cpuSeconds();
  if (reportPath.empty()) {
    std::fprintf(stderr, "line_bench: %s wrote no report\n", mode.c_str());
    return fig;
  }
  const ReportFigures report = ReadReport(reportPath, dir, image, o.baud);
  fig.utilisation = report.utilisation;
  fig.blocksWritten = report.blocksWritten;
  fig.ok = report.ok;
  return fig;
}

// The nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void Print(const std::vector<ModeFigures>& runs) {
  std::printf("\n%-11s %6s %9s %9s %8s %8s %9s %9s %7s %10s %10s %10s\n", "mode", "ports", "util.min", "util.med",
              "wall s", "cpu s", "cpu/wall", "ms/block", "clicks", "click max", "click p99", "turn max");
  const ModeFigures* reference = nullptr;
  for (const ModeFigures& f : runs) {
    if (!f.ok) {
      std::printf("%-11s  did not complete\n", f.mode.c_str());
      continue;
    }
    const std::vector<double> u = Values(f.utilisation);
    const std::vector<double> clicks = Sorted(f.clickMs), turns = Sorted(f.turnMs);
    std::printf("%-11s %6zu %9.4f %9.4f %8.1f %8.2f %9.3f %9.3f", f.mode.c_str(), u.size(), u.front(), Median(u), f.wall,
                f.cpu, f.cpu / f.wall, 1000.0 * f.cpu / static_cast<double>(f.blocksWritten));
    if (f.mode == "fwbtool") {
      std::printf(" %7s %10s %10s %10s\n", "-", "-", "-", "-");
      reference = &f;
    } else {
      std::printf(" %7zu %10.1f %10.1f %10.1f\n", clicks.size(), clicks.empty() ? 0 : clicks.back(),
                  Percentile(clicks, 99), turns.empty() ? 0 : turns.back());
    }
  }
  // Port by port: each line's utilisation over the same line's in the reference run.
  const auto printAgainst = [](const ModeFigures& f, const ModeFigures& reference) {
    double worstLine = 1e9;
    for (const auto& [port, value] : f.utilisation) {
      const auto other = reference.utilisation.find(port);
      if (other != reference.utilisation.end()) worstLine = std::min(worstLine, value / other->second);
    }
    const std::vector<double> u = Values(f.utilisation), ref = Values(reference.utilisation);
    const std::vector<double> clicks = Sorted(f.clickMs);
    std::printf("%-11s %12.4f %12.4f %12.4f %10.2f %8.1f ms\n", f.mode.c_str(), worstLine, u.front() / ref.front(),
                Median(u) / Median(ref), f.cpu / reference.cpu, clicks.empty() ? 0 : clicks.back());
  };
  const auto printHeading = [](const char* title) {
    std::printf("\n%s\n%-11s %12s %12s %12s %10s %10s\n", title, "mode", "worst line", "worst/worst", "median/med",
                "cpu", "click max");
  };
  if (reference != nullptr) {
    printHeading("against fwbtool (mode / fwbtool)");
    for (const ModeFigures& f : runs) {
      if (f.ok && &f != reference) printAgainst(f, *reference);
    }
  }
  // Through ser2net against the same front on local pseudo-terminals, when both ran.
  bool headed = false;
  for (const ModeFigures& f : runs) {
    if (!f.ok || !f.mode.ends_with(kNetSuffix)) continue;
    const std::string local = f.mode.substr(0, f.mode.size() - std::strlen(kNetSuffix));
    const auto other = std::find_if(runs.begin(), runs.end(), [&](const ModeFigures& r) { return r.ok && r.mode == local; });
    if (other == runs.end()) continue;
    if (!headed) {
      printHeading("through ser2net against local pseudo-terminals (mode-net / mode)");
      headed = true;
    }
    printAgainst(f, *other);
  }
}

std::vector<std::string> WordList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: line_bench --bin DIR [--modems 32] [--blocks 256] [--baud 38400] [--erase-time S]\n"
               "                  [--modes fwbtool,window] [--click-every 500] [--shot PREFIX]\n"
               "modes: fwbtool (fwbtool upload), window (the production line window), core (its core alone);\n"
               "       window-net, core-net: the same with the modems behind one ser2net, Com N its rfc2217 port\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--bin") o.bin = v;
    else if (a == "--modems") o.modems = std::atoi(v.c_str());
    else if (a == "--blocks") o.blocks = std::atoi(v.c_str());
    else if (a == "--baud") o.baud = std::atoi(v.c_str());
    else if (a == "--erase-time") o.eraseTime = v;
    else if (a == "--modes") o.modes = WordList(v);
    else if (a == "--click-every") o.clickEveryMs = std::atoi(v.c_str());
    else if (a == "--shot") o.shot = v;
    else return Usage();
  }
  if (o.bin.empty() || o.modems < 1 || o.blocks < 1 || o.baud < 1 || o.modes.empty() || o.clickEveryMs < 1) {
    return Usage();
  }
  for (const std::string& mode : o.modes) {
    if (mode.ends_with(kNetSuffix) && !std::filesystem::exists(kSer2net)) {
      std::fprintf(stderr, "line_bench: %s needs %s (scripts/setup test installs it)\n", mode.c_str(), kSer2net);
      return 1;
    }
  }
  // The window runs offscreen unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchApplication app(argc, argv);
  ::pthread_getcpuclockid(::pthread_self(), &guiThreadClock);

  std::printf("%d modems, %d blocks each at %d baud, modem erase %s s; utilisation = line time / (READY to THANK "
              "YOU); a click every %d ms\n",
              o.modems, o.blocks, o.baud, o.eraseTime.c_str(), o.clickEveryMs);
  const std::string image = RandomImage(o.blocks);
  std::vector<ModeFigures> runs;
  bool allOk = true;
  for (const std::string& mode : o.modes) {
    std::printf("%s ...\n", mode.c_str());
    std::fflush(stdout);
    runs.push_back(mode == "fwbtool" ? RunFwbtool(o, image) : RunInProcess(o, mode, image));
    allOk = allOk && runs.back().ok;
    const ModeFigures& f = runs.back();
    std::printf("  %.1f s, %.2f s of CPU (%.2f s before Start); the modems' CPU %.2f s\n", f.wall, f.cpu, f.setupCpu,
                f.modemCpu);
    if (f.mode != "fwbtool") {
      const std::vector<double> clicks = Sorted(f.clickMs);
      std::printf("  the event loop's thread %.2f s of that CPU, the other threads %.2f s\n", f.loopCpu,
                  f.cpu - f.loopCpu);
      std::printf("  %d of %zu clicks handled; the slowest %.1f ms, in which the loop's thread ran %.1f ms;\n"
                  "  the longest event on the loop's thread %.1f ms (%.1f ms of its CPU): %s\n",
                  f.clicksHandled, f.clickMs.size(), clicks.empty() ? 0 : clicks.back(), f.worstClickCpuMs,
                  f.longestEventMs, f.longestEventCpuMs, f.longestEvent.c_str());
    }
    std::fflush(stdout);
  }
  Print(runs);
  return allOk ? 0 : 1;
}
