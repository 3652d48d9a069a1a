#pragma once
// The estimate shown before a run and the time taken shown after it.
// Nothing here fails.
#include <cstdint>
#include <string>

namespace qrv {

// Local time of day in milliseconds since midnight.
using TimeOfDay = std::int64_t;
TimeOfDay LocalTimeOfDay();

// Twice the seconds one block is expected to take at the given baud rate.
double RateFactor(int baud);

// " less than 1 minute", " about 1 minute" or " about 5.8 minutes"; decimalSeparator is the
// locale's (DecimalSeparator() by default).
std::string EstimateText(int blockCount, int baud, const std::string& decimalSeparator);
std::string DecimalSeparator();
// "Upload will be 12 blocks," and the estimate.
std::string UploadWillBeText(int blockCount, int baud, const std::string& decimalSeparator);

// "03:27 minutes", "7 seconds", or "unavailable" when the run crossed midnight.
std::string ElapsedTimeText(TimeOfDay runStart, TimeOfDay runEnd);

}  // namespace qrv
