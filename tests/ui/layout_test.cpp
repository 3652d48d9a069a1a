// The Qt window and the file chooser are laid out as the shared table says: every control's
// place and caption, and the keyboard order.
#include "WindowFixture.h"
#include "settings/SettingsTestSupport.h"
#include "support/TestSupport.h"
#include "ui/qt/QtControls.h"
#include "ui/qt/TForm2.h"

namespace qrv::ui::test {
namespace {

using qrv::testsupport::TempDir;
using settings_test::ScopedCurrentDir;
using settings_test::ScopedHome;

using Layout = WindowFixture;

TEST_F(Layout, MainWindowIsTheTable) {
  startWindow();
  EXPECT_EQ(QtLayoutReport(form.get(), layout::MainWindow()), layout::ExpectedLayoutReport(layout::MainWindow()));
  // The same after a run has shown the run panel: the model moves nothing.
  form->sequencer().controls().MainBox = true;
  form->sequencer().controls().MainBoxCaption = "Main Software Upload";
  form->ShowControls();
  const std::string report = QtLayoutReport(form.get(), layout::MainWindow());
  EXPECT_NE(report.find("TForm1 BtnClose 622,482 89x33 \"&Close\""), std::string::npos) << report;
}

TEST(LayoutOfTheChooser, FileChooserIsTheTable) {
  TempDir temp;
  ScopedHome home{temp.path.string()};
  ScopedCurrentDir cwd{temp.path};
  TForm2 chooser(nullptr, [](const std::string& text) { ADD_FAILURE() << text; });
  EXPECT_EQ(QtLayoutReport(&chooser, layout::FileChooserWindow()),
            layout::ExpectedLayoutReport(layout::FileChooserWindow()));
}

// A chooser owned by the main window has controls of the same names (GroupBox1, Label4, ...);
// each window reports only its own.
TEST_F(Layout, EachWindowReportsItsOwnControls) {
  TempDir temp;
  ScopedHome home{temp.path.string()};
  ScopedCurrentDir cwd{temp.path};
  startWindow();
  auto* chooser = new TForm2(form.get(), [](const std::string& text) { ADD_FAILURE() << text; });
  EXPECT_EQ(QtLayoutReport(form.get(), layout::MainWindow()), layout::ExpectedLayoutReport(layout::MainWindow()));
  EXPECT_EQ(QtLayoutReport(chooser, layout::FileChooserWindow()),
            layout::ExpectedLayoutReport(layout::FileChooserWindow()));
}

}  // namespace
}  // namespace qrv::ui::test
