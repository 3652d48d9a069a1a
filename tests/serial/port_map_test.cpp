// What each port number stands for: entries of a temporary dosdevices directory that lead to
// real pseudo-terminals, to nothing, or are no links at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pty.h"
#include "serial/PortMap.h"
#include "serial/PortsPresent.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qrv;
using testsupport::TempDir;
using testsupport::WriteFile;
using serial_test::Pty;

namespace {

// Exercises the port map functions against a temporary directory of comN entries and a real
// pseudo-terminal that stands in for a serial adapter. The fixture gives each test its own
// directory, so entries made in one test are not seen by another. Tests place links, files or
// directories there, by hand or through LinkPort, then read them back through the describing and
// listing functions. Messages are compared as exact texts, so a change of wording in the port map
// shows up here.
class PortMapTest : public ::testing::Test {
protected:
  TempDir dir;
  Pty pty;
  // The trailing slash matters: entry() appends the file name directly, so port 3 becomes
  // "<temp>/dosdevices/com3".
  std::string devices() const { return dir / "dosdevices/"; }
  std::string entry(int port) const { return devices() + "com" + std::to_string(port); }
  void SetUp() override { fs::create_directories(devices()); }

  // LinkPort returns an empty optional on success. Turning that into "no error" makes a wrongly
  // accepted link fail the comparison with a readable text.
  std::string linkError(int port, const std::string& device) {
    return LinkPort(devices(), port, device).value_or("no error");
  }
};

TEST_F(PortMapTest, EachEntrySaysWhatThePortIsAndWhatIsWrongWithIt) {
  fs::create_symlink(pty.path, entry(2));
  // Nothing creates the target, so this link dangles, as it would with the adapter unplugged.
  fs::create_symlink(dir / "gone/ttyUSB0", entry(3));
  WriteFile(entry(4), "a file");
  fs::create_directory(entry(5));
  // The target has to exist on the machine, otherwise this would be a second dangling link and not
  // a link to the wrong kind of file.
  fs::create_symlink("/etc/hostname", entry(6));
  struct Case {
    int port;
    std::string summary;
    bool present;
  };
  const std::vector<Case> cases = {
      {2, "Com 2: " + entry(2) + " -> " + pty.path + ", present, you may open it", true},
      {3,
       "Com 3: " + entry(3) + " -> " + (dir / "gone/ttyUSB0") + ", the link leads nowhere (" + (dir / "gone/ttyUSB0") +
           " does not exist): plug the adapter in, or make Com 3 another device with fwbtool ports --link 3 DEVICE",
       false},
      {4,
       "Com 4: " + entry(4) + ", " + entry(4) +
           " is a file, not a link to a device: remove it, or replace it with fwbtool ports --link 4 DEVICE",
       false},
      {5,
       "Com 5: " + entry(5) + ", " + entry(5) +
           " is a directory, not a link to a device: remove it, or replace it with fwbtool ports --link 5 DEVICE",
       false},
      {6,
       "Com 6: " + entry(6) + " -> /etc/hostname, /etc/hostname is not a character device (a serial port is one, "
       "e.g. /dev/ttyUSB0)",
       false},
  };
  for (const Case& c : cases) {
    const PortInfo info = DescribePort(devices(), c.port);
    EXPECT_EQ(PortSummary(info), c.summary);
    EXPECT_EQ(info.device, entry(c.port));
    EXPECT_EQ(info.present, c.present) << c.port;
    // In these cases a port that is present may also be opened, so one flag serves both checks;
    // the dialout test below covers a port where the two differ.
    EXPECT_EQ(info.mayOpen, c.present) << c.port;
  }
  // Without an entry the port is the machine's own serial port.
  const PortInfo plain = DescribePort(devices(), 7);
  // Port numbers start at 1 and ttyS numbers at 0, so port 7 is ttyS6.
  EXPECT_EQ(plain.device, "/dev/ttyS6");
  EXPECT_TRUE(plain.entry.empty());
  // Only the start is compared, because the rest depends on whether this machine has the device.
  // rfind with position 0 matches at the beginning or not at all.
  EXPECT_EQ(PortSummary(plain).rfind("Com 7: /dev/ttyS6, ", 0), 0u) << PortSummary(plain);
}

TEST_F(PortMapTest, ADeviceThisUserMayNotOpenNamesTheGroupThatMay) {
  const group* dialout = ::getgrnam("dialout");
  // Root is needed to give the terminal to a group of choice, and getgrnam returns null where the
  // group does not exist.
  if (::geteuid() != 0 || dialout == nullptr) GTEST_SKIP() << "needs root and a dialout group";
  // Owner without rights, the group with them: as anyone but a member of dialout.
  ASSERT_EQ(::fchown(pty.slave, static_cast<uid_t>(-1), dialout->gr_gid), 0);
  ASSERT_EQ(::fchmod(pty.slave, 0060), 0);
  fs::create_symlink(pty.path, entry(1));
  PortInfo info;
  {
    // Root passes file mode checks, so the port has to be described inside this scope; info is
    // declared outside to outlive it.
    const testsupport::WithoutRootFilePower asAUser;
    info = DescribePort(devices(), 1);
  }
  EXPECT_TRUE(info.present);
  EXPECT_FALSE(info.mayOpen);
  EXPECT_EQ(info.problem, "you may not open it: join the group dialout (sudo adduser root dialout, then log in again)");
}

TEST_F(PortMapTest, UnreachedDevicesAreListedOnceUnderTheirStableName) {
  Pty second;
  const fs::path dev = dir.path / "dev";
  fs::create_directories(dev / "serial/by-id");
  fs::create_symlink(pty.path, dev / "ttyUSB0");
  fs::create_symlink(second.path, dev / "ttyACM0");
  // Has the name of a serial adapter but is a regular file, so it must not appear in the list.
  WriteFile(dev / "ttyUSB1", "not a device");
  // A relative target is resolved from the link's own directory: two levels up from serial/by-id
  // is dev, which gives dev/ttyUSB0.
  fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R-if00-port0");
  const std::string real = fs::canonical(pty.path).string();
  const std::string realSecond = fs::canonical(second.path).string();

  // Scans again at each call, so the same lambda shows the list before and after the links are
  // made.
  auto paths = [&] {
    std::vector<std::string> out;
    for (const SerialDevice& d : UnreachedSerialDevices(devices(), dev.string())) out.push_back(d.path + " " + d.device);
    return out;
  };
  // ttyUSB0 is absent because its by-id name leads to the same terminal and is the one listed.
  // ttyACM0 has no by-id link and keeps its plain name.
  EXPECT_EQ(paths(), (std::vector<std::string>{(dev / "serial/by-id/usb-FTDI_FT232R-if00-port0").string() + " " + real,
                                               (dev / "ttyACM0").string() + " " + realSecond}));
  ASSERT_EQ(LinkPort(devices(), 19, (dev / "ttyACM0").string()), std::nullopt);
  ASSERT_EQ(LinkPort(devices(), 1, (dev / "serial/by-id/usb-FTDI_FT232R-if00-port0").string()), std::nullopt);
  EXPECT_EQ(paths(), std::vector<std::string>{});
}

TEST_F(PortMapTest, LinkMakesThePortTheDeviceAndReplacesOnlyALink) {
  // fs::remove deletes a directory only when it is empty, which holds here because SetUp has just
  // made it.
  fs::remove(devices());  // made on demand
  ASSERT_EQ(LinkPort(devices(), 3, pty.path), std::nullopt);
  EXPECT_EQ(fs::read_symlink(entry(3)), pty.path);
  Pty other;
  ASSERT_EQ(LinkPort(devices(), 3, other.path), std::nullopt);
  EXPECT_EQ(fs::read_symlink(entry(3)), other.path);
  // Exactly one entry means that replacing the link left no temporary or old file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(devices()), fs::directory_iterator()), 1);

  {
    // A relative device name is taken from the current directory. It has to be stored as an
    // absolute path, since a link holding just "null" would be looked up inside the dosdevices
    // directory.
    const testsupport::ScopedCurrentDir in("/dev");
    ASSERT_EQ(LinkPort(devices(), 4, "null"), std::nullopt);
  }
  EXPECT_EQ(fs::read_symlink(entry(4)), "/dev/null");
}

// USB adapters often get numbers above 19: a link made for one puts it after 1 to 19 in the
// window's list, and the device counts as reached.
TEST_F(PortMapTest, PortsAbove19ThatHaveALinkFollowTheFixedOnes) {
  ASSERT_EQ(LinkPort(devices(), 23, pty.path), std::nullopt);
  ASSERT_EQ(LinkPort(devices(), 255, pty.path), std::nullopt);
  fs::create_symlink(pty.path, entry(3));  // within 1 to 19: listed there already
  std::vector<std::string> expected;
  for (int port = 1; port <= 19; ++port) expected.push_back(std::to_string(port));
  expected.push_back("23");
  expected.push_back("255");
  EXPECT_EQ(PortListItems(devices()), expected);
  // Scanning starts at port 20, so com3 is left out although it leads to the same terminal.
  const auto above = PresentPorts(devices(), 20);
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(above[0].port, 23);
  EXPECT_EQ(above[0].name, pty.path);
  // Looked at alone, each port is there exactly when the whole list has it.
  for (int port : {3, 22, 23, 255}) EXPECT_EQ(PortPresent(devices(), port), port != 22) << port;
  EXPECT_EQ(PortSummary(DescribePort(devices(), 23)), "Com 23: " + entry(23) + " -> " + pty.path + ", present, you may open it");
  // A missing directory is no error: the fixed ports 1 to 19 are still offered.
  EXPECT_EQ(PortListItems(dir / "none/").size(), 19u);
}

TEST_F(PortMapTest, LinkRefusesWhatIsNoSerialDeviceAndLeavesTheEntryAlone) {
  WriteFile(entry(5), "the user's");
  WriteFile(dir / "plain", "x");
  struct Case {
    int port;
    std::string device;
    std::string error;
  };
  // The last three cases pass a good device, so only the occupied entry or the number can cause
  // the refusal; 0 and 256 lie just outside the range 1 to 255.
  const std::vector<Case> cases = {
      {3, dir / "ttyUSB9", "cannot link Com 3 to " + (dir / "ttyUSB9") + ": there is no such device (is the adapter plugged in?)"},
      {3, dir / "plain", "cannot link Com 3 to " + (dir / "plain") +
                             ": it is not a character device (a serial port is one, e.g. /dev/ttyUSB0)"},
      {5, pty.path, "cannot link Com 5 to " + pty.path + ": " + entry(5) +
                        " is there and is no link; it is left as it is (remove it first)"},
      {0, pty.path, "port must be a number from 1 to 255, not 0"},
      {256, pty.path, "port must be a number from 1 to 255, not 256"},
  };
  for (const Case& c : cases) EXPECT_EQ(linkError(c.port, c.device), c.error);
  // symlink_status looks at the entry itself, so even a dangling link left by a refused call would
  // be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry(3))));
  EXPECT_EQ(testsupport::ReadFile(entry(5)), "the user's");
}

// Only a link goes: the port is the system's again. A file there is the user's and stays.
TEST_F(PortMapTest, UnlinkTakesAwayALinkAndRefusesAnythingElse) {
  ASSERT_EQ(LinkPort(devices(), 3, pty.path), std::nullopt);
  EXPECT_EQ(UnlinkPort(devices(), 3), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry(3))));
  EXPECT_EQ(PortDevicePath(devices(), 3), "/dev/ttyS2");
  // A second removal is reported, not passed over; an empty optional would not equal this text.
  EXPECT_EQ(UnlinkPort(devices(), 3), "Com 3 has no link " + entry(3) + " to take away");

  WriteFile(entry(5), "the user's");
  EXPECT_EQ(UnlinkPort(devices(), 5), entry(5) + " is no link; it is left as it is");
  EXPECT_EQ(testsupport::ReadFile(entry(5)), "the user's");
}

}  // namespace
