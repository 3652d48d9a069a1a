#pragma once
// Units on a line's ports: the number on a modem's label (a barcode reader types it), checked
// before it joins a run, and the ledgers of a reports folder, where a unit's earlier flashes are
// looked for.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// At most this many bytes make one unit number.
inline constexpr std::size_t kMostUnitBytes = 64;

// Why `unit` is no unit number: empty, longer than kMostUnitBytes, or holding a control
// character (a reader set to send Tab or a line end inside the code). Nothing when it is one.
std::optional<std::string> UnitRefusal(const std::string& unit);

// `text` without the spaces and tabs around it: what a reader or a hand typed, as the unit.
std::string UnitOf(const std::string& text);

// Every ledger of line stations in `folder` (the files named "ledger-*.csv", those of the
// stations sharing it included), in the order of their names; none when it cannot be read.
std::vector<std::string> LedgersIn(const std::string& folder);

}  // namespace qrv
