#pragma once
// Reads an 8-bit text file line by line, as a runtime's text files do. A line ends at a carriage
// return (a line feed right behind it belongs to the same line end) or at a lone line feed. A
// Ctrl-Z (26) ends the text like the end of the file.
// Failures: a FileError with the system's text.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/BinaryFile.h"

namespace qrv {

class TextReader {
public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  void open(const std::string& path);
  void close();
  bool isOpen() const noexcept { return file_.isOpen(); }
  const std::string& name() const noexcept { return name_; }

  // True when no character is left before the end of the text.
  bool atEnd();
  // Reads the next line without its line end into line; false at the end of the text.
  bool readLine(std::string& line);

  enum class Line { Read, End, TooLong };
  // The same, in bounded memory: a line of more than `most` characters is TooLong as soon as
  // that is known, with its first `most` characters in line; nothing more of it is read, so the
  // text can be read no further.
  Line readLine(std::string& line, std::size_t most);

private:
  bool fill();  // false at the end of the file or at a Ctrl-Z

  BinaryFile file_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

}  // namespace qrv
