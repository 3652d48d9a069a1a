// The file chooser's core without a toolkit, with HOME (drive C) in a private temporary
// directory: what it shows through its view as the operator moves through directories, drives
// and file types, and what it keeps for the next showing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shared/ChooserCore.h"

namespace qrv::ui {
namespace {

namespace fs = std::filesystem;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;
using settings_test::ScopedCurrentDir;
using settings_test::ScopedHome;

constexpr char kTwoTypes[] = "Upload (.fwb)|*.fwb|Binary (.bin)|*.bin|";

// What a front end's widgets would hold.
struct Shown : ChooserView {
  std::size_t drive = 99;
  std::vector<DirectoryRow> rows;
  std::size_t current = 99;
  std::string directory;  // the label above the directory list
  std::vector<std::string> files;
  std::optional<std::size_t> file;
  std::vector<std::string> types;
  std::optional<std::size_t> type;
  std::string name;
  bool ok = true;
  std::vector<std::string> reports;
  int fills = 0;  // how often the file list was filled

  void ShowDrive(std::size_t d) override { drive = d; }
  void ShowDirectories(const std::vector<DirectoryRow>& r, std::size_t c, const std::string& s) override {
    rows = r;
    current = c;
    directory = s;
  }
  void ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) override {
    files = names;
    file = selected;
    ++fills;
  }
  void ShowTypes(const std::vector<FileType>& list, std::optional<std::size_t> selected) override {
    types.clear();
    for (const FileType& t : list) types.push_back(t.description);
    type = selected;
  }
  void ShowFileName(const std::string& text) override { name = text; }
  void ShowOk(bool shown) override { ok = shown; }
  void Report(const std::string& text) override { reports.push_back(text); }

  std::vector<std::string> rowTexts() const {
    std::vector<std::string> texts;
    for (const DirectoryRow& row : rows) texts.push_back(std::string(static_cast<std::size_t>(row.level), '>') + row.text);
    return texts;
  }
};

class ChooserCoreTest : public ::testing::Test {
protected:
  ChooserCoreTest() { fs::create_directories(home); }

  ChooserCore& create() {
    core.emplace(shown);
    core->FormCreate();
    return *core;
  }
  void file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), "x");
  }
  std::string dataFile() const { return ReadFile((home / "RUVadozi.set").string()); }

  TempDir temp;
  fs::path home = temp.path / "home";
  fs::path other = temp.path / "other";  // another drive
  ScopedHome scopedHome{home.string()};
  ScopedCurrentDir scopedCwd{temp.path};
  Shown shown;
  std::optional<ChooserCore> core;  // destroyed first
};

TEST_F(ChooserCoreTest, OpensInTheRememberedDirectoryWithItsTreeAndSubdirectories) {
  fs::create_directories(home / "Fw" / "v2" / "old");
  fs::create_directories(home / "Fw" / "v2" / "New");
  file(home / "Fw" / "v2" / "fw.hex");
  WriteFile((home / "RUVadozi.set").string(), "C:\\FW\\V2\r\n");
  ChooserCore& c = create();
  const fs::path v2 = home / "Fw" / "v2";
  EXPECT_EQ(c.Directory(), v2.string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), v2));
  EXPECT_EQ(shown.drive, 0u);
  // The tree from drive C's root down, then the subdirectories sorted without regard to case.
  EXPECT_EQ(shown.rowTexts(), (std::vector<std::string>{"C:\\", ">Fw", ">>v2", ">>>New", ">>>old"}));
  EXPECT_EQ(shown.current, 2u);
  EXPECT_EQ(shown.rows[0].path, home.string());
  EXPECT_EQ(shown.rows[1].path, (home / "Fw").string());
  EXPECT_EQ(shown.rows[3].path, (v2 / "New").string());
  EXPECT_EQ(shown.directory, "C:\\Fw\\v2");
  // No file type given yet: every file, the mask in the box, OK hidden.
  EXPECT_EQ(shown.types, std::vector<std::string>{"All files (*.*)"});
  EXPECT_EQ(shown.files, std::vector<std::string>{"fw.hex"});
  EXPECT_EQ(shown.name, "*.*");
  EXPECT_FALSE(shown.ok);

  // A row opened: the tree follows, and going up a row works the same way.
  c.OpenDirectoryRow(3);
  EXPECT_EQ(c.Directory(), (v2 / "New").string());
  EXPECT_EQ(shown.rowTexts(), (std::vector<std::string>{"C:\\", ">Fw", ">>v2", ">>>New"}));
  c.OpenDirectoryRow(0);
  EXPECT_EQ(c.Directory(), home.string());
  EXPECT_EQ(shown.rowTexts(), (std::vector<std::string>{"C:\\", ">Fw"}));
  EXPECT_EQ(shown.directory, "C:\\");
  EXPECT_TRUE(shown.reports.empty());
}

TEST_F(ChooserCoreTest, FileTypesSetTheMaskAndTheFileNameBoxFollows) {
  file(home / "a.fwb");
  file(home / "B.FWB");
  file(home / "c.bin");
  ChooserCore& c = create();
  c.SetFilter(kTwoTypes);
  EXPECT_EQ(shown.types, (std::vector<std::string>{"Upload (.fwb)", "Binary (.bin)"}));
  EXPECT_EQ(shown.type, 0u);
  EXPECT_EQ(c.Mask(), "*.fwb");
  EXPECT_EQ(shown.files, (std::vector<std::string>{"a.fwb", "B.FWB"}));
  EXPECT_EQ(shown.name, "*.fwb");

  c.FileSelected(1);
  EXPECT_EQ(shown.name, "B.FWB");
  c.FileNameChanged("B.FWB");
  EXPECT_TRUE(shown.ok);
  c.FileNameChanged("*.x");  // a mask leaves OK as it was
  EXPECT_TRUE(shown.ok);
  c.FileNameChanged("");
  EXPECT_FALSE(shown.ok);

  // Another type: its mask in the box, no file selected; the same filter again changes nothing.
  c.TypeChosen(1);
  EXPECT_EQ(shown.files, std::vector<std::string>{"c.bin"});
  EXPECT_EQ(shown.file, std::nullopt);
  EXPECT_EQ(shown.name, "*.bin");
  const int fills = shown.fills;
  c.SetFilter(kTwoTypes);
  c.TypeChosen(7);  // no such entry
  EXPECT_EQ(c.Mask(), "*.bin");
  EXPECT_EQ(shown.fills, fills);
}

TEST_F(ChooserCoreTest, AcceptTakesAnExistingFileAndRemembersTheDirectoryShown) {
  file(home / "fw" / "a.hex");
  file(other / "far.hex");
  ChooserCore& c = create();
  c.OpenDirectory((home / "fw").string());
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"*.hex", false},                         // a mask
      {"missing.hex", false},                   // nothing of that name
      {"a.hex", true},                          // in the directory shown
      {(other / "far.hex").string(), true},     // a full path on another drive
  };
  for (const auto& test : cases) {
    EXPECT_EQ(c.Accept(test.name), test.accepted) << test.name;
    EXPECT_EQ(c.SelectedFile(), test.name);
  }
  // The directory shown is remembered, not the file's.
  EXPECT_EQ(dataFile(), "C:\\FW\r\n");
}

TEST_F(ChooserCoreTest, ADirectoryThatCannotBeEnteredIsReportedAndTheChooserStays) {
  fs::create_directories(home / "sub");
  fs::create_directories(home / "keep");
  ChooserCore& c = create();
  ASSERT_EQ(shown.rowTexts(), (std::vector<std::string>{"C:\\", ">keep", ">sub"}));
  fs::remove_all(home / "sub");
  c.OpenDirectoryRow(2);
  ASSERT_EQ(shown.reports.size(), 1u);
  EXPECT_EQ(shown.reports[0].rfind("File not found", 0), 0u) << shown.reports[0];
  EXPECT_NE(shown.reports[0].find((home / "sub").string()), std::string::npos) << shown.reports[0];
  EXPECT_EQ(c.Directory(), home.string());
  EXPECT_EQ(shown.rowTexts(), (std::vector<std::string>{"C:\\", ">keep"}));  // the row that went is gone
  // The directory shown again: nothing changes, the name typed included.
  shown.name = "typed.hex";
  c.OpenDirectory(home.string());
  EXPECT_EQ(shown.name, "typed.hex");
  EXPECT_EQ(shown.reports.size(), 1u);
}

TEST_F(ChooserCoreTest, RefreshKeepsTheSelectedFileAndFallsBackToTheNearestParent) {
  file(home / "fw" / "b.hex");
  ChooserCore& c = create();
  c.OpenDirectory((home / "fw").string());
  c.FileSelected(0);
  file(home / "fw" / "a.hex");  // comes before it
  c.Refresh();
  EXPECT_EQ(shown.files, (std::vector<std::string>{"a.hex", "b.hex"}));
  EXPECT_EQ(shown.file, 1u);
  EXPECT_EQ(shown.name, "b.hex");  // the box is left as it was

  // The selected file gone: nothing selected.
  fs::remove(home / "fw" / "b.hex");
  c.Refresh();
  EXPECT_EQ(shown.file, std::nullopt);

  // The directory shown gone: its nearest parent that is there.
  fs::create_directories(home / "fw" / "v2" / "v3");
  c.OpenDirectory((home / "fw" / "v2" / "v3").string());
  fs::remove_all(home / "fw" / "v2");
  c.Refresh();
  EXPECT_EQ(c.Directory(), (home / "fw").string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), home / "fw"));
  EXPECT_TRUE(shown.reports.empty());
}

TEST_F(ChooserCoreTest, EachDriveKeepsItsLastDirectory) {
  fs::create_directories(home / "fw");
  fs::create_directories(other);
  ChooserCore& c = create();
  ASSERT_EQ(c.Drives().size(), 2u);
  EXPECT_EQ(c.Drives()[0].label, "c: [home]");
  c.OpenDirectory((home / "fw").string());

  c.DriveChosen(1);  // the root drive starts at its root
  EXPECT_EQ(c.Directory(), "/");
  EXPECT_EQ(shown.drive, 1u);
  EXPECT_EQ(shown.rows[0].text, "/");
  c.OpenDirectory(other.string());
  EXPECT_EQ(shown.directory, other.string());

  c.DriveChosen(0);
  EXPECT_EQ(c.Directory(), (home / "fw").string());
  EXPECT_EQ(shown.drive, 0u);
  c.DriveChosen(1);
  EXPECT_EQ(c.Directory(), other.string());
  c.DriveChosen(1);  // the drive shown
  c.DriveChosen(5);  // no such drive
  EXPECT_EQ(c.Directory(), other.string());

  // A drive whose last directory has gone: its nearest parent.
  fs::remove_all(home / "fw");
  c.DriveChosen(0);
  EXPECT_EQ(c.Directory(), home.string());
  EXPECT_EQ(shown.drive, 0u);
}

}  // namespace
}  // namespace qrv::ui
