// The programs as a user gets them: cmake --install into a scratch prefix, the Debian package
// that cpack makes, unpacked with dpkg -x, and an upload with the installed fwbtool to the
// installed simulated modem, as root and as an ordinary user (nobody), each with a home
// directory of its own in the scratch directory.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Serves as both user and group number, since RunCommand hands the same value to --reuid and
// --regid; on Debian 65534 is the user nobody and the group nogroup.
constexpr uid_t kNobody = 65534;
constexpr const char* kComplete = "complete: the modem has the firmware";

// What one finished command left behind; status stays -1 until the exit has been waited for.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// command run to its end; as `uid` (kNobody, or the test's own user for anything else).
Outcome RunCommand(const TempDir& dir, std::vector<std::string> command, uid_t uid = ::geteuid()) {
  // The test's own uid needs no switch, so those commands run directly and work without root.
  if (uid != ::geteuid()) {
    const std::string id = std::to_string(uid);
    // The switch goes in front of the command, so {"/bin/true"} becomes setpriv --reuid=65534
    // --regid=65534 --clear-groups -- /bin/true. Clearing the groups drops the supplementary ones
    // of root, which would otherwise still open files to the program; the "--" keeps setpriv from
    // reading the program's own options.
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  Outcome run;
  // The first element is the program and the rest its arguments, so command must not be empty.
  // Every call with the same dir uses the same run.err, so calls must follow one another, and the
  // text is copied into the result before the next call.
  ChildProcess child(command[0], {command.begin() + 1, command.end()}, dir / "run.err");
  // Output is read to its end before the wait: a child stuck on a full pipe would never exit.
  run.out = child.readAll();
  run.status = child.waitExit();
  run.err = ReadFile(dir / "run.err");
  return run;
}

// Every file below root, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  // Directories are left out, so an empty one that should not be there goes unnoticed by the
  // comparisons.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  // The iterator gives no fixed order; sorting makes the result comparable with a plain ==.
  std::sort(files.begin(), files.end());
  return files;
}

// Kept in the byte order that FilesBelow sorts into, because the tests compare whole vectors: a
// new file belongs at its sorted place, not at the end. An entry missing here fails the tests just
// as a file missing from the tree does.
const std::vector<std::string> kInstalledFiles = {
    "bin/fwbtool",
    "bin/qrv750-line",
    "bin/qrv750-modem",
    "bin/qrv750-upload",
    "share/applications/qrv750-line.desktop",
    "share/applications/qrv750-upload.desktop",
    "share/bash-completion/completions/fwbtool",
    "share/doc/qrv750-upload/changelog.Debian.gz",
    "share/doc/qrv750-upload/copyright",
    "share/icons/hicolor/48x48/apps/qrv750-upload.png",
    "share/icons/hicolor/64x64/apps/qrv750-upload.png",
    "share/icons/hicolor/scalable/apps/qrv750-upload.svg",
    "share/lintian/overrides/qrv750-upload",
    "share/man/man1/fwbtool.1.gz",
    "share/man/man1/qrv750-line.1.gz",
    "share/man/man1/qrv750-modem.1.gz",
    "share/man/man1/qrv750-upload.1.gz",
    "share/metainfo/com.strelix.qrv750_upload.metainfo.xml",
    "share/qrv750-upload/RUVadozi.HLP",
};

// Each name stands for a program in bin/ and for its page in man1, so an entry needs both.
const char* const kPrograms[] = {"fwbtool", "qrv750-line", "qrv750-modem", "qrv750-upload"};
const char* const kDesktopEntries[] = {"qrv750-line.desktop", "qrv750-upload.desktop"};

// A scratch directory that an ordinary user may enter, with the build installed below it in
// prefix/ (bin/, share/).
class Installed : public ::testing::Test {
protected:
  TempDir dir;
  fs::path prefix() const { return dir.path / "prefix"; }
  std::string bin(const std::string& program) const { return (prefix() / "bin" / program).string(); }

  // Runs before each test, so each one has a fresh install that it may write to without touching
  // another's.
  void SetUp() override {
    // This is mode 0755. Without the search right for others, nobody could reach neither the
    // programs in prefix/ nor a home directory made beside it.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // cmake --install copies what is already built and builds nothing, so a stale build directory
    // is tested as it stands.
    const Outcome install =
        RunCommand(dir, {QRV_CMAKE, "--install", QRV_BUILD_DIR, "--prefix", prefix().string()});
    // A fatal failure in SetUp keeps the test body from running on a half-made tree.
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }

  // A home directory owned by uid, with nothing in it.
  std::string homeOf(uid_t uid, const std::string& name) const {
    const fs::path home = dir.path / name;
    fs::create_directories(home);
    // Giving the directory to another user takes root, so tests that pass kNobody call
    // canRunAsNobody first. It is EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(::chown(home.c_str(), uid, uid), 0);
    return home.string();
  }

  // Whether this test may run programs as nobody (root, and setpriv allowed to switch).
  bool canRunAsNobody() {
    // Being root is not enough: a container may deny the change of user. Running /bin/true through
    // setpriv tries it for real, and only when the first check holds.
    return ::geteuid() == 0 && RunCommand(dir, {"/bin/true"}, kNobody).status == 0;
  }
};

TEST_F(Installed, TheTreeHoldsTheProgramsTheirDataAndValidDescriptions) {
  EXPECT_EQ(FilesBelow(prefix()), kInstalledFiles);
  // With --no-net the result does not depend on the network or on the sites the metainfo links to.
  const Outcome validate =
      RunCommand(dir, {"/usr/bin/appstreamcli", "validate", "--no-net",
                       (prefix() / "share/metainfo/com.strelix.qrv750_upload.metainfo.xml").string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  for (const char* entry : kDesktopEntries) {
    const Outcome desktop =
        RunCommand(dir, {"/usr/bin/desktop-file-validate", (prefix() / "share/applications" / entry).string()});
    EXPECT_EQ(desktop.status, 0) << entry << ": " << desktop.out << desktop.err;
    // The validator can print a warning and still exit with 0, so silence is asked for as well.
    EXPECT_EQ(desktop.out + desktop.err, "") << entry;
  }
  for (const char* page : kPrograms) {
    // Points man at the scratch prefix alone, so a page already installed on the machine cannot
    // stand in for a missing one; -w prints the page's path instead of the page.
    const ScopedEnv manPath("MANPATH", (prefix() / "share/man").string());
    const Outcome man = RunCommand(dir, {"/usr/bin/man", "-w", page});
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.out, (prefix() / "share/man/man1" / page).string() + ".1.gz\n");
    // The argument after the script becomes $0, so the path needs no quoting inside it; the substr
    // drops the newline that man printed. The pipeline's status is that of mandoc.
    const Outcome lint = RunCommand(
        dir, {"/bin/sh", "-c", "gzip -dc \"$0\" | mandoc -Tlint -Wwarning", man.out.substr(0, man.out.size() - 1)});
    EXPECT_EQ(lint.status, 0) << page << ": " << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "") << page;
  }
}

// Each program names itself and the project's version, and prints its usage without opening a
// window (there is no display here); its manual page holds every option that usage names.
TEST_F(Installed, EveryProgramHasVersionHelpAndAPageWithEveryOptionOfItsHelp) {
  // The programs inherit this environment. With all three unset, one that set up its window system
  // before looking at --version or --help would fail here, even where the tests themselves run
  // under a display or an offscreen platform.
  const ScopedEnv display("DISPLAY", std::nullopt);
  const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  for (const char* program : kPrograms) {
    const Outcome version = RunCommand(dir, {bin(program), "--version"});
    EXPECT_EQ(version.status, 0) << program << version.err;
    EXPECT_EQ(version.out, std::string(program) + " " + QRV_VERSION + "\n");

    const Outcome help = RunCommand(dir, {bin(program), "--help"});
    EXPECT_EQ(help.status, 0) << program << help.err;
    EXPECT_THAT(help.out, HasSubstr("--version"));
    // A wide page keeps man from breaking a long option at a hyphen, which would hide it from the
    // substring search below.
    const ScopedEnv width("MANWIDTH", "200");
    const Outcome page = RunCommand(
        dir, {"/usr/bin/man", "-l", (prefix() / "share/man/man1" / program).string() + ".1.gz"});
    ASSERT_EQ(page.status, 0) << page.err;
    // Every --name in the help text.
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
      // The name ends at the first character that is neither a lower-case letter nor a hyphen:
      // "--port=N" gives "--port". At the end of the text end is npos, and substr then takes all
      // that is left.
      const std::size_t end = help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
      const std::string option = help.out.substr(at, end - at);
      // A bare "--" is no option and is passed over.
      if (option.size() > 2) {
        EXPECT_THAT(page.out, HasSubstr(option)) << program << "(1) lacks an option of its --help";
      }
    }
  }
}

TEST_F(Installed, TheDebianPackageHoldsTheSameFilesNeedsItsLibrariesAndItsFwbtoolRuns) {
  const std::string packages = dir / "packages";
  const Outcome cpack = RunCommand(
      dir, {QRV_CPACK, "-G", "DEB", "--config", std::string(QRV_BUILD_DIR) + "/CPackConfig.cmake", "-B", packages});
  ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
  std::string deb;
  // Found by its extension, so the test need not know the version and architecture in the file
  // name; cpack's working directory beside it does not match.
  for (const auto& e : fs::directory_iterator(packages))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << cpack.out;

  // As a Debian packager checks it: no error and no warning, pedantic tags shown.
  const Outcome lintian =
      RunCommand(dir, {"/usr/bin/lintian", "--pedantic", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  // Pedantic tags do not change lintian's exit status under this --fail-on, but they are printed,
  // so this line makes them fail the test too.
  EXPECT_EQ(lintian.out, "");

  // The names are matched as substrings, so version conditions and longer names such as
  // libqt6core6t64 pass as well.
  const Outcome depends = RunCommand(dir, {"/usr/bin/dpkg-deb", "--field", deb, "Depends"});
  for (const char* package : {"libc6", "libstdc++6", "libqt6widgets6", "libqt6core6", "fonts-liberation"})
    EXPECT_THAT(depends.out, HasSubstr(package));

  // dpkg -x only unpacks: it runs no maintainer scripts, checks no dependencies and leaves the
  // system's package database alone.
  const fs::path root = dir.path / "root";
  const Outcome unpack = RunCommand(dir, {"/usr/bin/dpkg", "-x", deb, root.string()});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  std::vector<std::string> expected;
  // The package has the same tree below usr/; one prefix on every entry keeps the list sorted.
  for (const std::string& file : kInstalledFiles) expected.push_back("usr/" + file);
  EXPECT_EQ(FilesBelow(root), expected);

  // An empty home means no com links of the machine's user can change the listing. XDG_DATA_HOME
  // is unset because it would take precedence over HOME.
  const ScopedEnv home("HOME", homeOf(::geteuid(), "home"));
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const Outcome ports = RunCommand(dir, {(root / "usr/bin/fwbtool").string(), "ports"});
  EXPECT_EQ(ports.status, 0) << ports.err;
  EXPECT_THAT(ports.out, StartsWith("Com N is " + (dir / "home/.local/share/qrv750-upload/dosdevices/") +
                                    "comN when that exists, else /dev/ttyS<N-1>.\n"));
  // Com 19 has no link in the empty home, so it falls back to ttyS<N-1>, here 19 - 1 = 18.
  EXPECT_THAT(ports.out, HasSubstr("\nCom 19: /dev/ttyS18, "));
}

// The whole way of a user with an installed program: the simulated modem, its device made
// Com 3 with fwbtool ports --link, an upload with capture; the files land in the user's data
// directory, none beside the installed programs.
class InstalledUpload : public Installed, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstalledUpload, CompletesAndLeavesTheCaptureFileInTheUsersDataDirectory) {
  // Made a std::string first, since == on two const char* would compare addresses.
  const bool asNobody = std::string(GetParam()) == "nobody";
  if (asNobody && !canRunAsNobody()) GTEST_SKIP() << "cannot run programs as nobody here";
  const uid_t uid = asNobody ? kNobody : ::geteuid();
  const std::string home = homeOf(uid, GetParam());
  const std::string data = home + "/.local/share/qrv750-upload/";
  const ScopedEnv homeVar("HOME", home);
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  std::string image(3 * 1024, '\xFF');
  // Byte 9 of each block gets the block's own number, so offsets 9, 1033 and 2057 hold 1, 2 and 3.
  // Blocks swapped, repeated or lost then show in the flash comparison.
  for (int block = 0; block < 3; ++block) image[block * 1024 + 9] = static_cast<char>(block + 1);
  WriteFile(home + "/fw.bin", image);
  ASSERT_EQ(::chown((home + "/fw.bin").c_str(), uid, uid), 0);

  std::vector<std::string> modemCommand = {bin("qrv750-modem"), "--flash", home + "/flash.bin", "--once"};
  // RunCommand would wait for the modem to end, but it must live through the upload, so the switch
  // of user is repeated here. Running as uid also lets it write flash.bin in that user's home.
  if (asNobody) {
    const std::string id = std::to_string(uid);
    modemCommand.insert(modemCommand.begin(),
                        {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  ChildProcess modem(modemCommand[0], {modemCommand.begin() + 1, modemCommand.end()}, dir / "modem.err");
  // The modem's first line names its device, so waiting for it keeps the link and the upload from
  // starting too early.
  const auto ready = modem.readLine();
  ASSERT_TRUE(ready) << ReadFile(dir / "modem.err");
  const std::string device = ready->substr(ready->find("/dev/"));

  // The link lands in the data directory below HOME, where the upload finds com3 without being
  // given --dosdevices.
  const Outcome link = RunCommand(dir, {bin("fwbtool"), "ports", "--link", "3", device}, uid);
  ASSERT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(link.out, "Com 3: " + data + "dosdevices/com3 -> " + device + ", present, you may open it\n");
  EXPECT_EQ(link.err, "");

  const Outcome upload =
      RunCommand(dir, {bin("fwbtool"), "upload", "--port", "3", "--capture", home + "/fw.bin"}, uid);
  EXPECT_EQ(upload.status, 0) << upload.out << upload.err;
  EXPECT_THAT(upload.out, HasSubstr(kComplete));
  EXPECT_EQ(upload.err, "");
  // Relies on --once, which ends the modem after one upload.
  EXPECT_EQ(modem.waitExit(), 0);

  EXPECT_THAT(ReadFile(data + "Capture.txt"), StartsWith("[start]\r\n"));
  // Only the image's 3072 bytes are compared; the flash file may be longer.
  EXPECT_EQ(ReadFile(home + "/flash.bin").substr(0, image.size()), image);
  EXPECT_EQ(FilesBelow(prefix()), kInstalledFiles);  // nothing written beside the programs
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  // The mask drops the file type bits, leaving the permissions: the user alone may enter the
  // directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The parameter becomes the end of the test's name, so a new value may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AsRootAndAsAUser, InstalledUpload, ::testing::Values("self", "nobody"),
                         [](const auto& info) { return std::string(info.param); });

// Bad input gives one message naming the path, and the rest goes on.
TEST_F(Installed, ADataDirectoryThatCannotBeCreatedCostsOnlyTheCapture) {
  WriteFile(dir / "not-a-home", "a file");
  // HOME is a regular file, so no directory can be made below it, even by root, whom missing
  // permissions would not stop.
  const ScopedEnv home("HOME", dir / "not-a-home");
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const std::string data = dir / "not-a-home/.local/share/qrv750-upload/";
  WriteFile(dir / "fw.bin", std::string(1024, 'x'));

  // The modem puts its link in the directory that the upload gets as --dosdevices, so Com 2 is
  // found without the data directory and only the capture depends on it.
  ChildProcess modem(bin("qrv750-modem"), {"--link", dir / "ports/com2", "--flash", dir / "flash.bin", "--once"},
                     dir / "modem.err");
  ASSERT_TRUE(modem.readLine()) << ReadFile(dir / "modem.err");
  const Outcome upload = RunCommand(
      dir, {bin("fwbtool"), "upload", "--port", "2", "--capture", "--dosdevices", dir / "ports", dir / "fw.bin"});
  EXPECT_EQ(upload.status, 0) << upload.out << upload.err;
  EXPECT_THAT(upload.out, HasSubstr(kComplete));
  EXPECT_EQ(upload.err, "fwbtool: Cannot create the data directory " + data + " (Path not found)\n");

  // Here the same failure is fatal, because the link itself would live in the data directory.
  // /dev/null exists, so the device is not what is refused.
  const Outcome link = RunCommand(dir, {bin("fwbtool"), "ports", "--link", "3", "/dev/null"});
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.err, "fwbtool: Cannot create the data directory " + data + " (Path not found)\n");
}

// A user outside the group that may open the port learns how to join it, where the open fails.
TEST_F(Installed, AnOpenRefusedForWantOfRightsNamesTheGroupToJoin) {
  if (!canRunAsNobody()) GTEST_SKIP() << "cannot run programs as nobody here";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout here";
  // Started without --once: the refused open brings no upload to end it, so the test stops it with
  // SIGTERM and still expects a status of 0.
  ChildProcess modem(bin("qrv750-modem"), {"--link", dir / "ports/com3", "--flash", dir / "flash.bin"},
                     dir / "modem.err");
  const auto ready = modem.readLine();
  ASSERT_TRUE(ready) << ReadFile(dir / "modem.err");
  const std::string named = ready->substr(ready->find("/dev/"));
  // With --link the device may be followed by more text, so the name is cut at the first space;
  // without one, find gives npos and the whole rest is kept.
  const std::string device = named.substr(0, named.find(' '));
  // As a serial port is on Debian: root's, read and write for the group dialout only.
  ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
  // Nobody is neither the owner nor in the group, and RunCommand has cleared the supplementary
  // groups, so the open must fail.
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  // The firmware where nobody may convert it: the run converts it before it opens the port.
  std::filesystem::create_directories(dir.path / "fw");
  // Open to all, so that nobody can write the converted file there; otherwise the run would fail
  // before it reached the port.
  std::filesystem::permissions(dir.path / "fw", std::filesystem::perms::all);
  WriteFile(dir / "fw/fw.bin", std::string(1024, 'x'));
  const ScopedEnv home("HOME", homeOf(kNobody, "home"));

  const Outcome upload = RunCommand(
      dir, {bin("fwbtool"), "upload", "--port", "3", "--dosdevices", dir / "ports", dir / "fw/fw.bin"}, kNobody);
  EXPECT_EQ(upload.status, 1) << upload.out << upload.err;
  EXPECT_THAT(upload.err, HasSubstr("Permission denied"));
  EXPECT_THAT(upload.err, HasSubstr("Com 3 is " + dir / "ports/com3"));
  EXPECT_THAT(upload.err, HasSubstr("join the group dialout (sudo adduser nobody dialout, then log in again)"));
  modem.signal(SIGTERM);
  EXPECT_EQ(modem.waitExit(), 0);
}

TEST_F(Installed, LinkingAMissingDeviceNamesIt) {
  const ScopedEnv home("HOME", homeOf(::geteuid(), "home"));
  const Outcome link = RunCommand(dir, {bin("fwbtool"), "ports", "--link", "3", "/dev/ttyUSB-gone"});
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.err,
            "fwbtool: cannot link Com 3 to /dev/ttyUSB-gone: there is no such device (is the adapter plugged in?)\n");
  // symlink_status looks at the link itself. A plain exists(path) follows it and would report a
  // dangling com3 as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "home/.local/share/qrv750-upload/dosdevices/com3")));
}

TEST_F(Installed, WithoutHomeTheDataDirectoryIsBelowThePasswordEntrysHome) {
  if (!canRunAsNobody()) GTEST_SKIP() << "cannot run programs as nobody here";
  const passwd* nobody = ::getpwuid(kNobody);
  // If that home existed, the link below might succeed, so the refusal can be tested only where it
  // is absent.
  if (nobody == nullptr || fs::exists(nobody->pw_dir)) GTEST_SKIP() << "nobody has a home directory here";
  const ScopedEnv home("HOME", std::nullopt);
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const std::string data = std::string(nobody->pw_dir) + "/.local/share/qrv750-upload/";
  // Listing the ports only names the directory and does not need it to exist, so it succeeds where
  // the link below fails.
  const Outcome ports = RunCommand(dir, {bin("fwbtool"), "ports"}, kNobody);
  EXPECT_EQ(ports.status, 0) << ports.err;
  EXPECT_THAT(ports.out, StartsWith("Com N is " + data + "dosdevices/comN"));
  const Outcome link = RunCommand(dir, {bin("fwbtool"), "ports", "--link", "3", "/dev/null"}, kNobody);
  EXPECT_EQ(link.status, 1);
  // The reason differs from the one given when HOME is a file: here nobody lacks the right to
  // create the directory, so it is "File access denied", not "Path not found".
  EXPECT_EQ(link.err, "fwbtool: Cannot create the data directory " + data + " (File access denied)\n");
}

}  // namespace
}  // namespace qrv::testsupport
