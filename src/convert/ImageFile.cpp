#include "ImageFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FirmwareNames.h"
#include "UploadFileCheck.h"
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

// Lines are read up to this length: long enough that a record with characters behind its
// checksum is told as such, short enough that a file without line ends costs no memory.
constexpr std::size_t MostLineRead = 1024;
static_assert(MostLineRead > LongestRecordLine);
constexpr std::size_t ShortestRecordLine = 1 + 2 + 4 + 2 + 2;

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string Printable(std::string_view text) {
  return PrintableText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Where a refusal points: the file and the line read last.
struct Where {
  const std::string& file;
  std::uint64_t line = 0;

  [[noreturn]] void fail(const std::string& cause) const {
    throw ConvertError(file + " line " + std::to_string(line) + ": " + cause);
  }
  [[noreturn]] void notHex(std::string_view text) const {
    fail("'" + Printable(text) + "' is not a valid hexadecimal number");
  }
};

// Value of a hexadecimal text of at most eight digits; an empty text is 0.
std::uint32_t hexValue(std::string_view text, const Where& at) {
  std::uint32_t value = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) at.notHex(text);
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

// A record's bytes after the colon: count, offset (two), type, up to 255 data bytes, checksum.
using RecordBytes = std::array<std::uint8_t, 4 + MaxDataBytes + 1>;

// Decodes the line as one whole record into bytes and returns its byte count. Flashing what a
// damaged or foreign file says would be worse than not flashing at all. So a line that is no
// record is refused: no colon first, a length other than its count gives, a character that is no
// hexadecimal digit, or a wrong checksum.
std::size_t decodeRecord(const std::string& line, const Where& at, RecordBytes& bytes) {
  if (line[0] != ':') {
    constexpr std::size_t Quoted = 16;
    at.fail("no Intel HEX record: the line starts with '" + Printable(std::string_view(line).substr(0, Quoted)) +
            (line.size() > Quoted ? "..." : "") + "', not with ':'");
  }
  if (line.size() < ShortestRecordLine) {
    at.fail("the record is cut short: " + std::to_string(line.size()) + " characters, where a record has at least " +
            std::to_string(ShortestRecordLine));
  }
  const std::string_view text(line);
  const std::size_t count = hexValue(text.substr(1, 2), at);
  const std::size_t length = ShortestRecordLine + 2 * count;
  if (line.size() < length) {
    at.fail("the record is cut short: its byte count " + Hex2(static_cast<unsigned>(count)) + " needs " +
            std::to_string(length) + " characters, the line has " + std::to_string(line.size()));
  }
  if (line.size() > length) {
    at.fail("the line runs on after the record's checksum: " + std::to_string(line.size()) +
            " characters, where its byte count " + Hex2(static_cast<unsigned>(count)) + " gives " + std::to_string(length));
  }
  const std::uint32_t offset = hexValue(text.substr(3, 4), at);
  bytes[0] = static_cast<std::uint8_t>(count);
  bytes[1] = static_cast<std::uint8_t>(offset >> 8);
  bytes[2] = static_cast<std::uint8_t>(offset);
  const std::size_t total = 4 + count + 1;
  unsigned sum = bytes[0] + bytes[1] + bytes[2];
  const char* p = line.data() + 7;
  for (std::size_t k = 3; k < total; ++k, p += 2) {
    const int hi = hexDigit(p[0]);
    const int lo = hexDigit(p[1]);
    if ((hi | lo) < 0) at.notHex(text.substr(static_cast<std::size_t>(p - line.data()), 2));
    bytes[k] = static_cast<std::uint8_t>(hi << 4 | lo);
    if (k + 1 < total) sum += bytes[k];
  }
  const unsigned stored = bytes[total - 1];
  const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
  if (stored != expected) at.fail("checksum " + Hex2(stored) + ", the record's bytes give " + Hex2(expected));
  return count;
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
  std::uint64_t dataRecords = 0;    // of at least one byte
};

void writeDataRecord(const RecordBytes& bytes, std::size_t count, const Where& at, const ImportState& state,
                     ImageWriter& writer, HexImport& result) {
  const std::uint32_t bank = hexValue(state.segmentDigit, at);
  const std::uint32_t loadOffset = std::uint32_t{bytes[1]} << 8 | bytes[2];
  const std::uint32_t upper = hexValue(state.linearUpper, at);

  // Computed wide so that a large linear address is refused instead of wrapping round to a
  // small offset and overwriting firmware; the writer refuses anything of 2 GiB or more.
  const std::uint64_t offset = (std::uint64_t{bank} << 16) + loadOffset + (std::uint64_t{upper} << 16);
  writer.checkOffset(offset);
  const std::uint64_t end = offset + count;
  const std::uint64_t imageEnd = static_cast<std::uint64_t>(ImageSize);
  if (end > imageEnd) result.bytesBeyondImage += end - std::max(offset, imageEnd);
  writer.write(offset, bytes.data() + 4, count);
}

}  // namespace

void MakeBlankImage(const std::string& imagePath, FileBeside& image) {
  image.create(imagePath);
  // Blank records go out 512 at a time: one system call per 128-byte record made this the
  // slowest step of a conversion, and 64 KiB is still far from holding the image.
  constexpr int RecordsPerWrite = 512;
  static_assert(ImageRecordCount % RecordsPerWrite == 0);
  const std::vector<std::uint8_t> records(std::size_t{ImageRecordSize} * RecordsPerWrite, Blank);
  for (int i = 0; i < ImageRecordCount; i += RecordsPerWrite) image.file().write(records.data(), records.size());
}

HexImport ImportIntelHex(const std::string& chosenFileName, BinaryFile& image) {
  // Before it is opened: a named pipe's opening would wait for a writer.
  if (const std::optional<std::string> refusal = NotAFirmwareFile(chosenFileName)) throw ConvertError(*refusal);
  ImageWriter writer(image);
  HexImport result;
  try {
    TextReader hex;
    hex.open(chosenFileName);
    ImportState state;
    std::string line;
    Where at{chosenFileName};
    RecordBytes bytes;
    while (!state.endSeen) {
      ++at.line;
      switch (hex.readLine(line, MostLineRead)) {
        case TextReader::Line::Read: break;
        case TextReader::Line::End:
          // A download that stopped at a line end leaves records that are whole but not all.
          if (at.line == 1) at.fail("the file is empty: no Intel HEX record");
          --at.line;  // the last line there is
          at.fail("the file ends without an end-of-file record (:00000001FF), so it may be cut short");
        case TextReader::Line::TooLong:
          at.fail("the line is longer than any Intel HEX record (more than " + std::to_string(MostLineRead) +
                  " characters)");
      }
      if (line.empty()) continue;
      const std::size_t count = decodeRecord(line, at, bytes);
      // The record type's second digit selects what is done.
      switch (line[8]) {
        case '0':
          if (count > 0) {
            ++state.dataRecords;
            writeDataRecord(bytes, count, at, state, writer, result);
          }
          break;
        case '1':
          if (state.dataRecords == 0) at.fail("end-of-file record before any data: the file holds no firmware");
          state.endSeen = true;
          break;
        // Their address is read by character position: one of another length would put its
        // checksum into the address.
        case '2':
          if (count != 2) at.fail("an extended segment address record holds 2 bytes, not " + std::to_string(count));
          state.segmentDigit = line.substr(9, 1);
          break;
        case '4':
          if (count != 2) at.fail("an extended linear address record holds 2 bytes, not " + std::to_string(count));
          state.linearUpper = line.substr(9, 4);
          break;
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
  return result;
}

std::string BeyondImageWarning(const std::string& chosenFileName, std::uint64_t bytes) {
  return "Warning: " + chosenFileName + " holds " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " of data beyond the 4 MiB flash, which " + (bytes == 1 ? "is" : "are") + " not uploaded";
}

}  // namespace qrv
