/*
 * Checks how ParsePorts turns a list of text values into port numbers or an error. One table holds
 * values it takes, the other values it refuses, and each row is parsed on its own. A result has
 * either ports and an empty error, or an error and no ports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "line/PortList.h"

namespace qrv {
namespace {

using ::testing::HasSubstr;

struct Taken {
  std::vector<std::string> values;
  std::vector<int> ports;
};

// Ports stay in the order written and are not sorted. A range includes both its ends, so 5-5 is
// one port.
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
    const PortList list = ParsePorts(c.values);
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.ports, c.ports);
  }
}

struct Refused {
  std::vector<std::string> values;
  const char* says;
};

TEST(PortList, APortNamedTwiceOrOutsideOneTo255IsRefused) {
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
    const PortList list = ParsePorts(c.values);
    EXPECT_THAT(list.error, HasSubstr(c.says));
    // Ports read before the mistake are dropped too: 1-3 followed by 3 leaves none.
    EXPECT_TRUE(list.ports.empty());
  }
}

}  // namespace
}  // namespace qrv
