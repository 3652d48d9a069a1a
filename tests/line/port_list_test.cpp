/*
 * Exercises ParsePorts, which turns a run's port values into one flat list of numbers or a refusal
 * text. Tables of inputs cover plain numbers, ranges and comma lists, then values that must be
 * refused. The later tests mix in network addresses and device names, which come back as numbers
 * that AddressOfPort, PortLabel and PortRangeText turn into text again. A list and a refusal
 * exclude each other, so the tests check for a list before they dereference it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "line/PortList.h"
#include "serial/NetAddress.h"

namespace qrv {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

// One value may itself hold a comma list, so `ports` is the flat result across all the values:
// "10-12" and "2,4" give 10, 11, 12, 2, 4, unsorted.
struct Taken {
  std::vector<std::string> values;
  std::vector<int> ports;
};

TEST(PortList, NumbersRangesAndListsInTheOrderGiven) {
  const Taken cases[] = {
      {{"3"}, {3}},
      {{"1-4,7"}, {1, 2, 3, 4, 7}},
      {{"19", "1"}, {19, 1}},
      {{"5-5"}, {5}},
      {{"10-12", "2,4"}, {10, 11, 12, 2, 4}},
      {{"18-21"}, {18, 19, 20, 21}},
      {{"255"}, {255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const OrRefusal<std::vector<int>> list = ParsePorts(c.values);
    // Must be an ASSERT: the next line dereferences the list, which holds nothing after a refusal.
    ASSERT_TRUE(list) << *list.refusal();
    EXPECT_EQ(*list, c.ports);
  }
}

struct Refused {
  std::vector<std::string> values;
  // Part of the refusal, not the whole text.
  const char* says;
};

TEST(PortList, APortNamedTwiceOrOutsideOneTo255IsRefused) {
  // Repeats are found across values as well as within one, and the first repeat met is the one
  // named: "1-4" then "2-6" names 2, not 3 or 4.
  const Refused cases[] = {
      {{"1-3", "3"}, "port 3 is named twice"},
      {{"2,2"}, "port 2 is named twice"},
      {{"1-4", "2-6"}, "port 2 is named twice"},
      {{"0"}, "not 0"},
      {{"256"}, "from 1 to 255 or a range such as 1-4, not 256"},
      {{"1-256"}, "not 1-256"},
      {{"03"}, "not 03"},
      {{"-3"}, "not -3"},
      // An empty item is named by the whole value, and where it is.
      {{"1,"}, "1,: an empty item after the last comma"},
      {{"1,,2"}, "1,,2: an empty item between commas"},
      {{",3"}, ",3: an empty item before the first comma"},
      {{"4", ","}, ",: an empty item before the first comma"},
      {{"a"}, "not a"},
      {{"4-2"}, "port range 4-2 runs backwards"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const OrRefusal<std::vector<int>> list = ParsePorts(c.values);
    EXPECT_THAT(list.refusal(), Optional(HasSubstr(c.says)));
    EXPECT_FALSE(list);
  }
}

// A network port's address stands where a number may, alone or in a list; it is given a number
// of its own, and the run's text of its ports names it by its address again.
TEST(PortList, NetworkPortsMixWithNumbersAndAreNamedByTheirAddresses) {
  // The range after the address expands to 1 and 2, and 2 was already given by the first value.
  const OrRefusal<std::vector<int>> list = ParsePorts({"2", "rfc2217://bench-3:2001,1-2", "tcp://[::1]:7"});
  EXPECT_THAT(list.refusal(), Optional(HasSubstr("port 2 is named twice")));
  const OrRefusal<std::vector<int>> mixed = ParsePorts({"7", "rfc2217://bench-3:2001,3", "tcp://[::1]:7"});
  ASSERT_TRUE(mixed) << *mixed.refusal();
  ASSERT_EQ(mixed->size(), 4u);
  EXPECT_EQ((*mixed)[0], 7);
  // The number an address gets is not pinned here, only that it leads back to the address.
  EXPECT_EQ(AddressOfPort((*mixed)[1]), "rfc2217://bench-3:2001");
  EXPECT_EQ((*mixed)[2], 3);
  EXPECT_EQ(AddressOfPort((*mixed)[3]), "tcp://[::1]:7");
  // Unlike the parsed list, the text is ordered: 7 was given before 3 but follows it, and the
  // addresses come after the plain numbers.
  EXPECT_EQ(PortRangeText(*mixed), "3,7,rfc2217://bench-3:2001,tcp://[::1]:7");
  // The text can be parsed again as a single value. Addresses seen in earlier calls are no
  // repeats, since only one call's values are compared.
  const OrRefusal<std::vector<int>> again = ParsePorts({PortRangeText(*mixed)});
  ASSERT_TRUE(again) << *again.refusal();
  EXPECT_EQ(again->size(), 4u);

  // The second value shows that repeats need not be adjacent.
  for (const char* twice : {"rfc2217://bench-3:2001,rfc2217://bench-3:2001", "tcp://h:1,3,tcp://h:1"}) {
    SCOPED_TRACE(twice);
    EXPECT_THAT(ParsePorts({twice}).refusal(), Optional(HasSubstr("is named twice")));
  }
  const OrRefusal<std::vector<int>> bad = ParsePorts({"1", "tcp://bench:0"});
  EXPECT_THAT(bad.refusal(),
              Optional(HasSubstr("tcp://bench:0 is not a network port: the port must be a number from 1 to 65535")));
  EXPECT_FALSE(bad);
}

// fwbtool's --port also takes a device: on POSIX its path, given a number as an address is and
// named as given; on Windows its COM name, which is its number. The line window takes neither.
TEST(PortList, DeviceNamesAreTakenOnlyWhereAsked) {
  // The hyphens in the first path do not make it a range, while the comma after it still separates
  // items.
  const OrRefusal<std::vector<int>> paths =
      ParsePorts({"/dev/serial/by-id/usb-FTDI-if00-port0,3", "/dev/ttyUSB0"}, DeviceNames::Paths);
  ASSERT_TRUE(paths) << *paths.refusal();
  ASSERT_EQ(paths->size(), 3u);
  EXPECT_EQ(AddressOfPort((*paths)[0]), "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(PortLabel((*paths)[0]), "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ((*paths)[1], 3);
  EXPECT_EQ(AddressOfPort((*paths)[2]), "/dev/ttyUSB0");
  EXPECT_EQ(ParsePorts({"/dev/ttyUSB0,/dev/ttyUSB0"}, DeviceNames::Paths).refusal(), "port /dev/ttyUSB0 is named twice");

  // Unescaped, the second value starts with \\.\com12: the prefix and lower case are accepted, and
  // 12 is the port.
  const OrRefusal<std::vector<int>> com = ParsePorts({"COM5", "\\\\.\\com12,3"}, DeviceNames::ComNames);
  ASSERT_TRUE(com) << *com.refusal();
  EXPECT_EQ(*com, (std::vector<int>{5, 12, 3}));
  // A COM name and its plain number are the same port.
  EXPECT_EQ(ParsePorts({"COM5,5"}, DeviceNames::ComNames).refusal(), "port 5 is named twice");

  // The same COM5 is refused in different words under None and Paths, because the text lists what
  // that mode accepts. COM0 and COM256 lie just outside 1 to 255.
  const struct {
    const char* value;
    DeviceNames devices;
    const char* says;
  } refused[] = {
      {"/dev/ttyUSB0", DeviceNames::None, "port must be a number from 1 to 255 or a range such as 1-4, not /dev/ttyUSB0"},
      {"COM5", DeviceNames::None, "port must be a number from 1 to 255 or a range such as 1-4, not COM5"},
      {"COM5", DeviceNames::Paths, "a device such as /dev/ttyUSB0 or an address such as tcp://HOST:PORT, not COM5"},
      {"COM0", DeviceNames::ComNames, "a COM port such as COM5 or an address such as tcp://HOST:PORT, not COM0"},
      {"COM256", DeviceNames::ComNames, "not COM256"},
      {"/dev/ttyUSB0", DeviceNames::ComNames, "not /dev/ttyUSB0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    const OrRefusal<std::vector<int>> list = ParsePorts({c.value}, c.devices);
    EXPECT_THAT(list.refusal(), Optional(HasSubstr(c.says)));
    EXPECT_FALSE(list);
  }
}

}  // namespace
}  // namespace qrv
