#include "ImageFile.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FirmwareNames.h"
#include "platform/TextReader.h"

namespace qrv {

namespace {

constexpr std::uint8_t Blank = 0xFF;
constexpr std::size_t MaxDataBytes = 255;  // the byte count field's range

// Value of each character as a hexadecimal digit, -1 for any other character.
constexpr std::array<std::int8_t, 256> HexDigitTable = [] {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
  return table;
}();

int hexDigit(char c) { return HexDigitTable[static_cast<unsigned char>(c)]; }

[[noreturn]] void notHex(std::string_view text, std::uint64_t lineNumber) {
  throw ConvertError("'" + std::string(text) + "' is not a valid hexadecimal number (line " +
                     std::to_string(lineNumber) + ")");
}

// Value of a hexadecimal text of at most eight digits; an empty text is 0.
std::uint32_t hexValue(std::string_view text, std::uint64_t lineNumber) {
  std::uint32_t value = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) notHex(text, lineNumber);
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

// Collects the data records' writes and hands runs of adjacent records to the image file as one
// write, so that a file of sixteen-byte records does not cost one system call per record. The
// writes reach the file in record order, so a later record still overwrites an earlier one;
// flush() must run before any error leaves the import, so that what came before stays on disk.
class ImageWriter {
public:
  explicit ImageWriter(BinaryFile& image) : image_(image), buffer_(Capacity) {}

  // An offset that cannot be positioned to fails here, with what came before written.
  void checkOffset(std::uint64_t offset) {
    if (offset <= BinaryFile::kMaxOffset) return;
    flush();
    image_.seek(static_cast<std::int64_t>(offset));
  }

  void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    const bool extendsRun = length_ > 0 && offset == start_ + length_ &&
                            offset <= BinaryFile::kMaxOffset && length_ + n <= Capacity;
    if (!extendsRun) {
      flush();
      image_.seek(static_cast<std::int64_t>(offset));  // refuses 2 GiB or more
      start_ = offset;
    }
    std::memcpy(buffer_.data() + length_, data, n);
    length_ += n;
  }

  void flush() {
    if (length_ == 0) return;
    const std::size_t n = length_;
    length_ = 0;  // a failed write is not tried again by a later flush
    image_.seek(static_cast<std::int64_t>(start_));
    image_.write(buffer_.data(), n);
  }

private:
  static constexpr std::size_t Capacity = 64 * 1024;

  BinaryFile& image_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

// What the records read so far say about where the next data record goes.
struct ImportState {
  std::string segmentDigit;         // empty counts as 0
  std::string linearUpper = "0";
  bool endSeen = false;
};

void writeDataRecord(const std::string& line, std::uint64_t lineNumber, const ImportState& state,
                     ImageWriter& writer) {
  const std::string_view text(line);
  const std::uint32_t count = hexValue(text.substr(1, 2), lineNumber);
  const std::uint32_t bank = hexValue(state.segmentDigit, lineNumber);
  const std::uint32_t loadOffset = hexValue(text.substr(3, 4), lineNumber);
  const std::uint32_t upper = hexValue(state.linearUpper, lineNumber);

  // Computed wide so that a large linear address is refused instead of wrapping round to a
  // small offset and overwriting firmware; the writer refuses anything of 2 GiB or more.
  const std::uint64_t offset = (std::uint64_t{bank} << 16) + loadOffset + (std::uint64_t{upper} << 16);
  writer.checkOffset(offset);

  std::array<std::uint8_t, MaxDataBytes> data;
  // Bytes are taken by position alone: a count larger than the data field reads the checksum
  // characters as data, and only a line that runs out of characters stops the import.
  const std::size_t available = (line.size() - 9) / 2;
  const std::size_t whole = count < available ? count : available;
  const char* p = line.data() + 9;
  for (std::size_t k = 0; k < whole; ++k, p += 2) {
    const int hi = hexDigit(p[0]);
    const int lo = hexDigit(p[1]);
    if ((hi | lo) < 0) notHex(text.substr(9 + 2 * k, 2), lineNumber);
    data[k] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (whole < count) {
    const std::string_view rest = text.substr(9 + 2 * whole);
    if (!rest.empty()) {
      throw ConvertError("'" + std::string(rest) + "' is not a whole data byte: the line ends (line " +
                         std::to_string(lineNumber) + ")");
    }
    throw ConvertError("data byte " + std::to_string(whole + 1) + " of " + std::to_string(count) +
                       " is missing: the line ends (line " + std::to_string(lineNumber) + ")");
  }
  writer.write(offset, data.data(), count);
}

}  // namespace

void MakeBlankImage(const std::string& imagePath, BinaryFile& image) {
  CreateBesideFirmware(imagePath, image);
  // Blank records go out 512 at a time: one system call per 128-byte record made this the
  // slowest step of a conversion, and 64 KiB is still far from holding the image.
  constexpr int RecordsPerWrite = 512;
  static_assert(ImageRecordCount % RecordsPerWrite == 0);
  const std::vector<std::uint8_t> records(std::size_t{ImageRecordSize} * RecordsPerWrite, Blank);
  for (int i = 0; i < ImageRecordCount; i += RecordsPerWrite) image.write(records.data(), records.size());
}

void ImportIntelHex(const std::string& chosenFileName, BinaryFile& image) {
  ImageWriter writer(image);
  try {
    TextReader hex;
    hex.open(chosenFileName);
    ImportState state;
    std::string line;
    std::uint64_t lineNumber = 0;
    while (!state.endSeen && hex.readLine(line)) {
      ++lineNumber;
      // A line without a ninth character (the record type's second digit) is no record.
      if (line.size() < 9) continue;
      switch (line[8]) {
        case '0': writeDataRecord(line, lineNumber, state, writer); break;
        case '1': state.endSeen = true; break;
        case '2': state.segmentDigit = line.substr(9, 1); break;
        case '4': state.linearUpper = line.substr(9, 4); break;
        default: break;
      }
    }
    writer.flush();
    hex.close();
  } catch (...) {
    try {
      writer.flush();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

}  // namespace qrv
