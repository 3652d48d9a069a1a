#include "TextReader.h"

#include <cstring>

namespace qrv {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;
}  // namespace

TextReader::~TextReader() = default;  // the file closes quietly

void TextReader::open(const std::string& path) {
  close();
  name_ = path;
  file_.open(path, BinaryFile::Mode::Read);
  buffer_.resize(kBufferSize);
  begin_ = end_ = 0;
  eof_ = false;
}

void TextReader::close() { file_.close(); }

bool TextReader::fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  const std::size_t r = file_.read(buffer_.data(), buffer_.size());
  begin_ = 0;
  end_ = r;
  if (r == 0) {
    eof_ = true;
    return false;
  }
  // Everything from a Ctrl-Z on is no longer part of the text.
  if (const void* z = std::memchr(buffer_.data(), kCtrlZ, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
    eof_ = true;
    return end_ > 0;
  }
  return true;
}

bool TextReader::atEnd() { return !fill(); }

bool TextReader::readLine(std::string& line) { return readLine(line, std::string::npos) == Line::Read; }

TextReader::Line TextReader::readLine(std::string& line, std::size_t most) {
  line.clear();
  if (!fill()) return Line::End;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    std::size_t avail = end_ - begin_;
    std::size_t i = 0;
    while (i < avail && start[i] != '\r' && start[i] != '\n') ++i;
    if (i > most - line.size()) {
      line.append(start, most - line.size());
      return Line::TooLong;
    }
    line.append(start, i);
    begin_ += i;
    if (i < avail) {
      char c = buffer_[begin_++];
      if (c == '\r' && fill() && buffer_[begin_] == '\n') ++begin_;
      return Line::Read;
    }
    if (!fill()) return Line::Read;  // last line without a line end
  }
}

}  // namespace qrv
