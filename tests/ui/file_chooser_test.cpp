// The file chooser TForm2 under the offscreen platform, with HOME (drive C) in a private
// temporary directory: its lists, the OK rules, the state it keeps between showings, the
// data-directory file, and "Choose File" of the main window through it.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "settings/SettingsTestSupport.h"
#include "support/TestSupport.h"
#include "support/UploadFiles.h"
#include "ui/shared/ChooserLists.h"
#include "ui/qt/ErrorBox.h"
#include "ui/qt/TForm2.h"

namespace qrv::ui::test {
namespace {

using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;
using settings_test::ScopedCurrentDir;
using settings_test::ScopedHome;

// Each entry is a description and a pattern, both ended by a bar, so the closing bar adds no sixth
// entry. The tests select types by position in this text: index 1 is "*.bin" and index 4 is
// "*.hex", so reordering it changes what they check.
constexpr char kUploadFilter[] =
    "Strelix Upload (.fwb)|*.fwb|Binary (.bin)|*.bin|"
    "Intel HEX (.h86)|*.h86|Intel HEX (.mcs)|*.mcs|"
    "Intel HEX (.hex)|*.hex|";

// Rows are read in display order, so a comparison with an expected vector checks the sorting as
// well as the contents.
std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> texts;
  for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text().toStdString());
  return texts;
}

std::vector<std::string> Texts(const QComboBox* box) {
  std::vector<std::string> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
  return texts;
}

// A real click (or double-click: a click, then the second press as a double-click) on the
// row of that text.
void ClickRow(QListWidget* list, const QString& text, bool twice = false) {
  const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
  // The assertion leaves only this helper, not the test that called it: with a missing or
  // ambiguous row nothing is clicked and the caller goes on to its own checks.
  ASSERT_EQ(items.size(), 1) << text.toStdString();
  // visualItemRect answers in viewport coordinates, which is why the mouse events go to the
  // viewport and not to the list widget itself.
  const QPoint at = list->visualItemRect(items.front()).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Compares what the paths resolve to, not their spelling, so a temporary directory reached through
// a symbolic link still counts as the same one.
bool IsCurrentDirectory(const fs::path& dir) { return fs::equivalent(fs::current_path(), dir); }

// Runs the chooser modally; whileShown acts inside the showing. A showing that whileShown
// leaves open (a failed assertion) is cancelled so that the test goes on.
bool Show(TForm2& chooser, const std::function<void()>& whileShown, std::string* chosen = nullptr) {
  // Execute blocks until the showing ends, so whileShown has to be queued beforehand: the zero
  // timer fires once Execute runs its event loop. The flag then proves that it did run, as
  // otherwise the assertions inside would be skipped without notice.
  bool ran = false;
  QTimer::singleShot(0, &chooser, [&] {
    ran = true;
    whileShown();
    if (chooser.isVisible()) chooser.BtnCancelClick();
  });
  // A placeholder that no test expects as a file name, so an Execute that answers true without
  // writing a name cannot pass unnoticed.
  std::string name = "(none)";
  const bool ok = chooser.Execute(name);
  EXPECT_TRUE(ran);
  if (chosen != nullptr) *chosen = name;
  return ok;
}

// Members are destroyed in reverse order of declaration, and the tests depend on it: the chooser
// goes while the errors vector its callback appends to still exists, and the temporary directory
// goes last, after the scoped home and current directory that point into it.
class Chooser : public ::testing::Test {
protected:
  // Only home is made here. The other directory appears when a test first puts a file in it.
  Chooser() { fs::create_directories(home); }

  TForm2& create() {
    // The new chooser is fully built before the assignment destroys the previous one. After a
    // second call, references from the first call dangle and must not be used.
    chooser = std::make_unique<TForm2>(nullptr, [this](const std::string& text) { errors.push_back(text); });
    return *chooser;
  }
  // The content seldom matters to the chooser, which goes by names and by whether a regular file
  // exists, so one byte is enough. Missing parent directories are made on the way.
  void file(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), bytes);
  }
  // The text is compared with its line end included, so the tests also pin the "\r\n" after the
  // stored directory.
  std::string dataFile() const { return ReadFile((home / "RUVadozi.set").string()); }

  TempDir temp;
  fs::path home = temp.path / "home";
  fs::path other = temp.path / "other";  // another drive
  ScopedHome scopedHome{home.string()};
  ScopedCurrentDir scopedCwd{temp.path};
  std::vector<std::string> errors;
  std::unique_ptr<TForm2> chooser;  // destroyed first
};

// The fixture starts in the parent of home, so finding home as the current directory shows that
// creating the chooser moved there. With no RUVadozi.set present, home is also the data directory.
TEST_F(Chooser, CreatedHiddenInTheHomeDirectoryWithAllFiles) {
  file(home / "a.fwb");
  TForm2& c = create();
  EXPECT_FALSE(c.isVisible());
  EXPECT_EQ(c.windowTitle(), "Select a File Name");
  EXPECT_EQ(c.size(), QSize(488, 364));
  EXPECT_EQ(c.pos(), QPoint(147, 103));
  EXPECT_EQ(c.DataFilesDir(), home.string());
  EXPECT_EQ(c.Directory(), home.string());
  EXPECT_TRUE(IsCurrentDirectory(home));
  EXPECT_EQ(Texts(c.FilterComboBox1), std::vector<std::string>{"All files (*.*)"});
  EXPECT_EQ(c.FileNameBox->text(), "*.*");
  // The chooser itself is not shown yet, so isVisible would be false for all its children.
  // isHidden tells whether the button was hidden explicitly.
  EXPECT_TRUE(c.BtnOK->isHidden());
  EXPECT_EQ(c.font().family(), "Arial");
  EXPECT_EQ(c.font().pixelSize(), 13);
  EXPECT_TRUE(errors.empty());
}

// Five entries in home could match "*.fwb", but only two may be listed: "B.FWB" matches despite
// its case and sorts after "a.fwb", while "c.bin" has another type, ".hidden.fwb" is a dot file
// and "dir.fwb" is a directory.
TEST_F(Chooser, FirstShowingAfterStartUpload) {
  file(home / "a.fwb");
  file(home / "B.FWB");
  file(home / "c.bin");
  file(home / ".hidden.fwb");
  fs::create_directories(home / "dir.fwb");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  EXPECT_FALSE(Show(c, [&] {
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(c.pos(), QPoint(147, 103));
    EXPECT_EQ(Texts(c.FilterComboBox1),
              (std::vector<std::string>{"Strelix Upload (.fwb)", "Binary (.bin)", "Intel HEX (.h86)", "Intel HEX (.mcs)",
                                        "Intel HEX (.hex)"}));
    EXPECT_EQ(c.FilterComboBox1->currentText(), "Strelix Upload (.fwb)");
    EXPECT_EQ(c.FileNameBox->text(), "*.fwb");
    EXPECT_FALSE(c.BtnOK->isVisible());
    EXPECT_TRUE(c.BtnCancel->isVisible());
    EXPECT_EQ(Texts(c.FileListBox1), (std::vector<std::string>{"a.fwb", "B.FWB"}));
    EXPECT_EQ(c.focusWidget(), c.FileListBox1);
    // QRV_SCREENSHOTS=DIR: the chooser as it first shows, and with a file picked, saved there.
    if (const std::string shots = Env("QRV_SCREENSHOTS"); !shots.empty()) {
      // The pictures are taken after the checks because the click changes the name box and the OK
      // button. The showing still ends as cancelled, so the expected result is the same with or
      // without them.
      c.grab().save(QString::fromStdString(shots + "/qt-chooser.png"));
      ClickRow(c.FileListBox1, "a.fwb");
      c.grab().save(QString::fromStdString(shots + "/qt-chooser-picked.png"));
    }
  }));
}

// Follows the OK button through its three rules: a plain name shows it, an empty box hides it, and
// a mask leaves it as it was. The last rule allows OK to be pressed on a mask, which closes the
// chooser but makes Execute answer false.
TEST_F(Chooser, OkFollowsTheFileNameBoxAndAMaskEndsAsCancel) {
  file(home / "a.fwb");
  file(home / "c.bin");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  EXPECT_FALSE(Show(c, [&] {
    ClickRow(c.FileListBox1, "a.fwb");
    EXPECT_EQ(c.FileNameBox->text(), "a.fwb");
    EXPECT_EQ(c.FileNameBox->selectedText(), "a.fwb");
    EXPECT_TRUE(c.BtnOK->isVisible());
    c.FileNameBox->clear();
    EXPECT_FALSE(c.BtnOK->isVisible());
    QTest::keyClicks(c.FileNameBox, "*");  // a mask leaves OK as it was: hidden
    EXPECT_FALSE(c.BtnOK->isVisible());
    c.FileNameBox->setText("a.fwb");
    EXPECT_TRUE(c.BtnOK->isVisible());

    // Another file type: its mask goes into the box, no file is selected, OK stays shown.
    c.FilterComboBox1->setCurrentIndex(1);
    EXPECT_EQ(c.Mask(), "*.bin");
    EXPECT_EQ(c.FileNameBox->text(), "*.bin");
    EXPECT_EQ(Texts(c.FileListBox1), std::vector<std::string>{"c.bin"});
    EXPECT_TRUE(c.FileListBox1->selectedItems().isEmpty());
    EXPECT_TRUE(c.BtnOK->isVisible());
    Click(c.BtnOK);
    EXPECT_FALSE(c.isVisible());
  }));
  // The mask stays readable as the selected text even though the showing counted as cancelled.
  EXPECT_EQ(c.SelectedFile(), "*.bin");
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(fs::exists(home / "RUVadozi.set"));  // only an accepted file is remembered
}

TEST_F(Chooser, OkAnswersOnlyForAnExistingFile) {
  file(home / "sub" / "fw.hex");
  fs::create_directories(home / "sub" / "deeper");
  file(home / "top.hex");
  file(other / "far.hex");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  // Opening the directory also makes it the current one. The relative names in the table below are
  // resolved from there, both by the chooser and by the is_regular_file check at the end of each
  // round.
  c.OpenDirectory((home / "sub").string());
  ASSERT_TRUE(IsCurrentDirectory(home / "sub"));
  const struct {
    std::string typed;
    bool ok;
  } cases[] = {
      {"fw.hex", true},                        // a bare name, from the shown directory
      {"../top.hex", true},                    // relative to the shown directory
      {(other / "far.hex").string(), true},    // a full path on another drive
      {"top.hex", false},                      // not in the shown directory
      {"FW.HEX", false},                       // names are used as typed
      {"missing.hex", false},
      {"deeper", false},                       // a directory is no file
      {"*.hex", false},
      {"fw.*", false},
  };
  // One chooser serves all rows, so each showing must leave the directory at "sub" for the next.
  // An accepted file from elsewhere, such as "../top.hex", must not move it.
  for (const auto& test : cases) {
    std::string chosen;
    const bool ok = Show(
        c,
        [&] {
          c.FileNameBox->setText(QString::fromStdString(test.typed));
          // The handler is called directly because the button may be hidden, and each row has to
          // reach the OK rules whatever its text did to the button.
          c.BtnOKClick();
        },
        &chosen);
    EXPECT_EQ(ok, test.ok) << test.typed;
    // The typed text is kept for refused names too, so SelectedFile alone does not tell whether a
    // file was accepted; the result of Execute does.
    EXPECT_EQ(c.SelectedFile(), test.typed);
    if (ok) {
      EXPECT_EQ(chosen, test.typed);
    }
    // What the dialog answers, the caller finds from the current directory.
    EXPECT_EQ(fs::is_regular_file(test.typed), test.ok) << test.typed;
  }
  // The directory list's directory is remembered, also for a file from another drive.
  EXPECT_EQ(dataFile(), "C:\\SUB\r\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(Chooser, DoubleClickOnAFileAcceptsIt) {
  file(home / "a.fwb");
  file(home / "b.fwb");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  std::string chosen;
  EXPECT_TRUE(Show(c, [&] { ClickRow(c.FileListBox1, "b.fwb", true); }, &chosen));
  EXPECT_EQ(chosen, "b.fwb");
  // Home plays the root of drive C, so a file accepted there stores just "C:\" and the line end.
  EXPECT_EQ(dataFile(), "C:\\\r\n");
}

TEST_F(Chooser, ReopeningShowsTheLastDirectoryTypeAndName) {
  file(home / "fw" / "one.hex");
  file(home / "fw" / "two.hex");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  EXPECT_FALSE(Show(c, [&] {
    c.OpenDirectory((home / "fw").string());
    c.FilterComboBox1->setCurrentIndex(4);
    ClickRow(c.FileListBox1, "two.hex");
    Click(c.BtnCancel);
  }));
  // "&Start Upload" again gives the same filter text, which changes nothing.
  c.SetFilter(kUploadFilter);
  // Added after the first showing, so "three.hex" can only appear below if the next showing reads
  // the directory again.
  file(home / "fw" / "three.hex");
  std::string chosen;
  EXPECT_TRUE(Show(
      c,
      [&] {
        EXPECT_EQ(c.Directory(), (home / "fw").string());
        EXPECT_TRUE(IsCurrentDirectory(home / "fw"));
        EXPECT_EQ(c.FilterComboBox1->currentText(), "Intel HEX (.hex)");
        EXPECT_EQ(c.FileNameBox->text(), "two.hex");
        EXPECT_TRUE(c.BtnOK->isVisible());
        // The list is read again for the showing, the name and its selection kept.
        EXPECT_EQ(Texts(c.FileListBox1), (std::vector<std::string>{"one.hex", "three.hex", "two.hex"}));
        ASSERT_EQ(c.FileListBox1->selectedItems().size(), 1);
        EXPECT_EQ(c.FileListBox1->selectedItems().front()->text(), "two.hex");
        Click(c.BtnOK);
      },
      &chosen));
  EXPECT_EQ(chosen, "two.hex");

  // A filter text that differs starts again at its first entry.
  c.SetFilter("Binary (.bin)|*.bin|Intel HEX (.hex)|*.hex|");
  EXPECT_EQ(c.FilterComboBox1->currentText(), "Binary (.bin)");
  EXPECT_EQ(c.FileNameBox->text(), "*.bin");
  // An empty filter leaves no file types to choose from, and the mask falls back to "*.*" instead
  // of becoming empty.
  c.SetFilter("");
  EXPECT_EQ(c.FilterComboBox1->count(), 0);
  EXPECT_EQ(c.Mask(), "*.*");
}

// The list holds the drive's root, then the path down to the open directory, then its
// subdirectories. At "fw" that gives "C:\", "fw", "V1", "v2", sorted without regard to case and
// without ".git". Opening "v2" drops its sibling "V1" and adds "old".
TEST_F(Chooser, DirectoryListShowsTheTreeAndOpensOnDoubleClickOrEnter) {
  fs::create_directories(home / "fw" / "v2" / "old");
  fs::create_directories(home / "fw" / "V1");
  fs::create_directories(home / "fw" / ".git");
  file(home / "fw" / "a.hex");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  c.OpenDirectory((home / "fw").string());
  EXPECT_EQ(Texts(c.DirectoryListBox1), (std::vector<std::string>{"C:\\", "fw", "V1", "v2"}));
  EXPECT_EQ(c.DirectoryListBox1->currentItem()->text(), "fw");
  EXPECT_EQ(c.CurDirLbl->text(), "C:\\fw");
  EXPECT_FALSE(Show(c, [&] {
    ClickRow(c.DirectoryListBox1, "v2");  // one click only selects
    EXPECT_EQ(c.Directory(), (home / "fw").string());
    // Only the double-click is sent, since the single click above has already made "v2" the
    // current row.
    QTest::mouseDClick(c.DirectoryListBox1->viewport(), Qt::LeftButton, {},
                       c.DirectoryListBox1->visualItemRect(c.DirectoryListBox1->currentItem()).center());
    EXPECT_EQ(c.Directory(), (home / "fw" / "v2").string());
    EXPECT_TRUE(IsCurrentDirectory(home / "fw" / "v2"));
    EXPECT_EQ(Texts(c.DirectoryListBox1), (std::vector<std::string>{"C:\\", "fw", "v2", "old"}));
    EXPECT_EQ(c.CurDirLbl->text(), "C:\\fw\\v2");
    // Changing directory puts the mask back into the name box, so a name picked in the old
    // directory is not carried into the new one.
    EXPECT_EQ(c.FileNameBox->text(), "*.fwb");

    // Enter opens the directory and presses no OK.
    c.FileNameBox->setText("a.hex");
    // OK has to be showing at this point, or the check that Enter does not press it would prove
    // nothing.
    ASSERT_TRUE(c.BtnOK->isVisible());
    c.DirectoryListBox1->setFocus();
    // Row 0 is the drive's root, so Enter goes from "fw\v2" straight to home, two levels up.
    c.DirectoryListBox1->setCurrentRow(0);
    QTest::keyClick(c.DirectoryListBox1, Qt::Key_Return);
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(c.Directory(), home.string());
    EXPECT_EQ(Texts(c.DirectoryListBox1), (std::vector<std::string>{"C:\\", "fw"}));
    EXPECT_EQ(c.FileNameBox->text(), "*.fwb");
  }));
}

// Each drive keeps its own last directory. Drive C stays at "fw" while the root drive moves from
// "/" to the other directory, and switching back and forth returns to each. Opening a directory by
// path selects the drive it belongs to.
TEST_F(Chooser, DriveListMovesBetweenHomeAndTheRoot) {
  fs::create_directories(home / "fw");
  file(other / "far.fwb");
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  c.OpenDirectory((home / "fw").string());
  ASSERT_EQ(c.DriveComboBox1->count(), 2);
  EXPECT_TRUE(c.DriveComboBox1->currentText().startsWith("c:"));

  c.DriveComboBox1->setCurrentIndex(1);  // the root drive starts at its root
  EXPECT_EQ(c.Directory(), "/");
  EXPECT_TRUE(IsCurrentDirectory("/"));
  EXPECT_EQ(c.DirectoryListBox1->item(0)->text(), "/");

  c.OpenDirectory(other.string());  // a directory off drive C
  EXPECT_EQ(c.DirectoryListBox1->currentItem()->text(), "other");
  EXPECT_EQ(Texts(c.FileListBox1), std::vector<std::string>{"far.fwb"});
  c.DriveComboBox1->setCurrentIndex(0);  // back to drive C's directory
  EXPECT_EQ(c.Directory(), (home / "fw").string());
  c.DriveComboBox1->setCurrentIndex(1);
  EXPECT_EQ(c.Directory(), other.string());

  c.OpenDirectory((home / "fw").string());  // a directory on drive C moves the drive list too
  EXPECT_EQ(c.DriveComboBox1->currentIndex(), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Chooser, LongDirectoryIsShortenedInTheMiddle) {
  const fs::path deep = home / "firmware-releases-for-the-modem" / "branch-with-a-long-name" / "v2";
  fs::create_directories(deep);
  TForm2& c = create();
  c.OpenDirectory(deep.string());
  const QString text = c.CurDirLbl->text();
  EXPECT_TRUE(text.startsWith("C:\\fir")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("\\v2")) << text.toStdString();
  EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
  // Measured with the label's own font, so the limit holds whichever font the platform really
  // supplies.
  EXPECT_LE(QFontMetrics(c.CurDirLbl->font()).horizontalAdvance(text), c.DirectoryListBox1->width());
}

TEST_F(Chooser, DirectoryThatHasGone) {
  fs::create_directories(home / "sub" / "inner");
  TForm2& c = create();
  fs::remove_all(home / "sub");
  c.OpenDirectory((home / "sub").string());
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and leaves the rest free.
  EXPECT_EQ(errors[0].rfind("File not found", 0), 0u) << errors[0];
  EXPECT_EQ(c.Directory(), home.string());
  // "sub" still existed when the chooser was created, so its absence here shows that the failed
  // opening refreshed the list even though the directory did not change.
  EXPECT_EQ(Texts(c.DirectoryListBox1), std::vector<std::string>{"C:\\"});

  // The shown directory gone between showings: the next showing opens its nearest parent.
  fs::create_directories(home / "sub" / "inner");
  c.OpenDirectory((home / "sub" / "inner").string());
  fs::remove_all(home / "sub");
  // Both "inner" and "sub" are gone, so the search upwards ends at home. This fallback is silent:
  // the error count below stays at the one from the explicit opening.
  EXPECT_FALSE(Show(c, [&] { EXPECT_EQ(c.Directory(), home.string()); }));
  EXPECT_TRUE(IsCurrentDirectory(home));
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Chooser, AcceptedDirectoryIsRememberedAndFoundCaseBlind) {
  file(home / "Fw" / "v2" / "fw.hex");
  file(other / "far.hex");
  {
    TForm2& c = create();
    c.OpenDirectory((home / "Fw" / "v2").string());
    EXPECT_TRUE(Show(c, [&] {
      c.FileNameBox->setText("fw.hex");
      c.BtnOKClick();
    }));
    EXPECT_EQ(dataFile(), "C:\\FW\\V2\r\n");
  }
  // The next program run opens there, although the stored name is upper case.
  fs::current_path(temp.path);
  // Replaces the chooser from the block above, whose reference has gone out of scope. The stored
  // "C:\FW\V2" has to be matched to the real "Fw/v2" on disk, and the label shows the real
  // spelling again.
  TForm2& again = create();
  EXPECT_EQ(again.DataFilesDir(), (home / "Fw" / "v2").string());
  EXPECT_EQ(again.Directory(), (home / "Fw" / "v2").string());
  EXPECT_TRUE(IsCurrentDirectory(home / "Fw" / "v2"));
  EXPECT_EQ(again.CurDirLbl->text(), "C:\\Fw\\v2");

  // A file accepted while another drive is shown stores drive C's root.
  again.OpenDirectory(other.string());
  EXPECT_TRUE(Show(again, [&] {
    again.FileNameBox->setText("far.hex");
    again.BtnOKClick();
  }));
  // A directory off drive C has no "C:\" form, so the root is written. It replaces the "C:\FW\V2"
  // stored earlier; the old value is not kept.
  EXPECT_EQ(dataFile(), "C:\\\r\n");
  EXPECT_TRUE(errors.empty());
}

// A home where RUVadozi.set cannot be written (as C:\ is for a standard Windows user): OK
// stands without a word, the user's data directory keeps the folder, and the next chooser
// starts there.
TEST_F(Chooser, UnwritableDataDirectoryFileMovesToTheUsersDataDirectory) {
  // Set before any chooser exists, so the fallback location lies inside the private directory and
  // the test leaves the user's real data alone.
  const qrv::testsupport::ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
  file(home / "fw/fw.fwb");
  // A directory that already has the file's name makes writing fail whatever the permissions are,
  // so the test gives the same result when run as root.
  fs::create_directories(home / "RUVadozi.set");  // not even root can write a file there
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  EXPECT_TRUE(errors.empty());
  std::string chosen;
  EXPECT_TRUE(Show(
      c,
      [&] {
        ClickRow(c.DirectoryListBox1, "fw", true);
        ClickRow(c.FileListBox1, "fw.fwb");
        Click(c.BtnOK);
      },
      &chosen));
  EXPECT_EQ(chosen, "fw.fwb");
  // The streamed operand is evaluated only when the expectation fails, which means the vector is
  // not empty, so front() is valid there.
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(ReadFile(home / "data/qrv750-upload/RUVadozi.set"), "C:\\FW\r\n");
  // Creating another chooser stands for the next program run. It must find the directory through
  // the fallback file, because home still has only a directory of that name. The earlier reference
  // is dead from here on.
  EXPECT_EQ(create().DataFilesDir(), (home / "fw").string());
}

TEST_F(Chooser, UnreadableDataDirectoryFileIsReportedOnceAtCreation) {
  fs::create_directories(home / "fw");
  settings_test::LinkToUnreadableFile((home / "RUVadozi.set").string());
  TForm2& c = create();
  // Counted right after creation, before any showing. The failed read is not fatal: the chooser
  // starts in home, as it does when there is no file.
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(c.Directory(), home.string());
}

TEST_F(Chooser, NamesGoBackByteForByte) {
  // The byte 0xE9 followed by a dot is not valid UTF-8, so decoding it for the screen loses it. A
  // name rebuilt from the row's text would not name the file; the chooser has to hand back the
  // original bytes.
  const std::string latin1 = "fw\xE9.hex";  // not UTF-8
  file(home / latin1);
  file(home / "caf\xC3\xA9.hex");  // UTF-8
  TForm2& c = create();
  c.SetFilter(kUploadFilter);
  c.FilterComboBox1->setCurrentIndex(4);
  for (const std::string& name : {latin1, std::string("caf\xC3\xA9.hex")}) {
    std::string chosen;
    EXPECT_TRUE(Show(
        c,
        [&] {
          // The row is looked up by its displayed form, while the answer below is compared with
          // the raw name.
          ClickRow(c.FileListBox1, ScreenText(name));
          Click(c.BtnOK);
        },
        &chosen));
    EXPECT_EQ(chosen, name);
  }
}

TEST_F(Chooser, KeyboardOrder) {
  TForm2& c = create();
  const std::vector<QWidget*> expected = {c.FileListBox1, c.DirectoryListBox1, c.DriveComboBox1, c.FileNameBox,
                                          c.FilterComboBox1, c.BtnCancel, c.BtnOK};
  std::vector<QWidget*> order;
  QWidget* w = c.FileListBox1;
  do {
    // The focus chain also passes through widgets that are not under test, so only the expected
    // ones are collected. The loop ends when the ring closes or all seven are found, and a widget
    // missing from the chain gives a shorter vector, not an endless loop.
    if (std::find(expected.begin(), expected.end(), w) != expected.end()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != c.FileListBox1 && order.size() < expected.size());
  EXPECT_EQ(order, expected);
}

// Descriptions and patterns are taken in turn from the front, and a missing pattern becomes empty.
// "A|*.a|B" therefore ends with {"B", ""}. One closing bar only ends the last pattern, but in
// "A|*.a||" a bar is left over and yields a pair of two empty texts.
TEST(FileTypes, SplitFromTheFront) {
  const struct {
    std::string filter;
    std::vector<std::pair<std::string, std::string>> types;
  } cases[] = {
      {kUploadFilter,
       {{"Strelix Upload (.fwb)", "*.fwb"},
        {"Binary (.bin)", "*.bin"},
        {"Intel HEX (.h86)", "*.h86"},
        {"Intel HEX (.mcs)", "*.mcs"},
        {"Intel HEX (.hex)", "*.hex"}}},
      {"All files (*.*)|*.*", {{"All files (*.*)", "*.*"}}},
      {"A|*.a|B", {{"A", "*.a"}, {"B", ""}}},
      {"A|*.a||", {{"A", "*.a"}, {"", ""}}},
      {"A|", {{"A", ""}}},
      {"", {}},
  };
  for (const auto& test : cases) {
    std::vector<std::pair<std::string, std::string>> types;
    for (const FileType& type : SplitFilter(test.filter)) types.emplace_back(type.description, type.pattern);
    EXPECT_EQ(types, test.types) << test.filter;
  }
}

// The rows fix the mask rules: "*.*" also matches a name without a dot, a semicolon separates
// alternatives, brackets are literal, and an empty mask matches nothing. A question mark takes
// exactly one character: in "fw.hex" it would use up the dot that "fw?.hex" still needs.
TEST(FileTypes, MaskMatchesWithoutRegardToCase) {
  const struct {
    std::string name, mask;
    bool matches;
  } cases[] = {
      {"fw.fwb", "*.fwb", true},     {"FW.FWB", "*.fwb", true},        {"fw.fwb.bak", "*.fwb", false},
      {"fwb", "*.fwb", false},       {"README", "*.*", true},          {"a.b", "*.*", true},
      {"fw.hex", "*.h86;*.hex", true}, {"fw[1].hex", "fw[1].hex", true}, {"fw1.hex", "fw[1].hex", false},
      {"fw.hex", "", false},         {"fw.hex", "fw?.hex", false},     {"fw1.hex", "fw?.hex", true},
  };
  for (const auto& test : cases) EXPECT_EQ(MatchesMask(test.name, test.mask), test.matches) << test.name << " " << test.mask;
}

// "Choose File" of the main window through the chooser: the name it hands back is found
// from the directory it showed.
class ChooseFileInTheWindow : public WindowFixture {
protected:
  void TearDown() override {
    // The order matters. The window keeps a plain pointer to the chooser, so it is detached first.
    // The chooser is then destroyed before the window that is its Qt parent, which would otherwise
    // delete it a second time. The current directory is moved back before the base class cleans
    // up. The window is null if the test stopped before starting it.
    if (form) form->setFileChooser(nullptr);
    realChooser.reset();
    fs::current_path(startDir);
    WindowFixture::TearDown();
  }
  // Taken when the fixture is constructed, before a chooser can change the current directory.
  fs::path startDir = fs::current_path();
  std::unique_ptr<ScopedHome> scopedHome;
  std::unique_ptr<TForm2> realChooser;
};

TEST_F(ChooseFileInTheWindow, ChosenNameIsUsedFromTheShownDirectory) {
  const fs::path home = dir / "home";
  fs::create_directories(home / "fw");
  // HOME must be replaced before the chooser is created, because it picks its starting directory
  // at creation.
  scopedHome = std::make_unique<ScopedHome>(home.string());
  // The argument 3 comes back in the "Upload will be 3 blocks," text awaited at the end, which
  // shows that this very file was read.
  WriteFile((home / "fw" / "fw.fwb").string(), qrv::testsupport::SoundUploadFile(3));
  portOnPseudoTerminal();
  startWindow();
  realChooser = std::make_unique<TForm2>(form.get(), [this](const std::string& text) { errors.push_back(text); });
  form->setFileChooser(realChooser.get());
  Click(form->Btn2Upload);
  ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 5000)) << form->Label12->text().toStdString();

  TForm2& c = *realChooser;
  // Queued before the click on "Choose File", because that click does not return until the modal
  // chooser closes. The cancel at the end keeps a failed pick from blocking the test forever.
  QTimer::singleShot(0, &c, [&] {
    EXPECT_EQ(c.FileNameBox->text(), "*.fwb");
    c.OpenDirectory((home / "fw").string());
    ClickRow(c.FileListBox1, "fw.fwb");
    Click(c.BtnOK);
    if (c.isVisible()) c.BtnCancelClick();
  });
  Click(form->BtnChooseFile);
  // The chooser hands back the bare name "fw.fwb", which exists only in "home/fw". The window can
  // read it only because the chooser left that directory as the current one.
  ASSERT_TRUE(WaitFor([&] { return form->Label8->text().startsWith("Upload will be 3 blocks,"); }, 5000))
      << form->Label8->text().toStdString() << " / " << form->Label12->text().toStdString();
  EXPECT_FALSE(form->BtnChooseFile->isVisible());
  EXPECT_EQ(ReadFile((home / "RUVadozi.set").string()), "C:\\FW\r\n");
  EXPECT_TRUE(errors.empty()) << errors[0];
}

}  // namespace
}  // namespace qrv::ui::test
