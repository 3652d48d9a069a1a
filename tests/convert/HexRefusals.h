#pragma once
// The Intel HEX files the conversion refuses, with what it says of each: one table for the
// conversion itself (both platforms) and for fwbtool convert run as a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFiles.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace convert_test {

struct HexRefusal {
  const char* what;
  std::string text;  // the file's content
  enum class Entry { File, Directory, Fifo } entry = Entry::File;
  int line = 0;       // the line the refusal names; 0 for an entry that is no file
  std::string cause;  // after "NAME line N: ", or after NAME for an entry that is no file
};

inline std::string RefusalText(const HexRefusal& r, const std::string& name) {
  return r.line == 0 ? name + r.cause : name + " line " + std::to_string(r.line) + ": " + r.cause;
}

#ifndef _WIN32
inline void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }
#else
inline void MakeFifo(const std::string& path) { FAIL() << "no named pipe among files here: " << path; }
#endif

// Makes the case's entry at path: the file with its text, the directory or the named pipe.
inline void MakeEntry(const HexRefusal& r, const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  switch (r.entry) {
    case HexRefusal::Entry::File: qrv::testsupport::WriteFile(path, r.text); break;
    case HexRefusal::Entry::Directory: std::filesystem::create_directory(path); break;
    case HexRefusal::Entry::Fifo: MakeFifo(path); break;
  }
}

inline std::vector<HexRefusal> HexRefusals() {
  using Entry = HexRefusal::Entry;
  const std::string data = ":0400100001020304E2\r\n";
  const std::string end = ":00000001FF\r\n";
  std::vector<HexRefusal> cases = {
      {"a line without the start code", data + " :0400140005060708CE\r\n" + end, Entry::File, 2,
       "no Intel HEX record: the line starts with ' :04001400050607...', not with ':'"},
      {"a wrong checksum", ":0400100001020304E3\r\n" + end, Entry::File, 1, "checksum E3, the record's bytes give E2"},
      {"no end-of-file record", data + ":0400140005060708CE\r\n", Entry::File, 2,
       "the file ends without an end-of-file record (:00000001FF), so it may be cut short"},
      {"a Ctrl-Z before the end-of-file record", data + "\x1A" + end, Entry::File, 1,
       "the file ends without an end-of-file record (:00000001FF), so it may be cut short"},
      {"no data record", ":020000040008F2\r\n" + end, Entry::File, 2,
       "end-of-file record before any data: the file holds no firmware"},
      {"the end-of-file record alone", end, Entry::File, 1,
       "end-of-file record before any data: the file holds no firmware"},
      {"only data records of no bytes", ":00001000F0\r\n" + end, Entry::File, 2,
       "end-of-file record before any data: the file holds no firmware"},
      {"a line longer than any record", ":" + std::string(5000, '0') + "\r\n" + end, Entry::File, 1,
       "the line is longer than any Intel HEX record (more than 1024 characters)"},
      {"a line longer than any record, without line ends", std::string(300000, 'A'), Entry::File, 1,
       "the line is longer than any Intel HEX record (more than 1024 characters)"},
      {"an empty file", "", Entry::File, 1, "the file is empty: no Intel HEX record"},
      {"text that is no Intel HEX",
       "# Network services, Internet style\n#\ntcpmux\t\t1/tcp\t\t\t\t# TCP port service multiplexer\n",
       Entry::File, 1, "no Intel HEX record: the line starts with '# Network servic...', not with ':'"},
      {"a file cut inside a record", data + ":04001400050607", Entry::File, 2,
       "the record is cut short: its byte count 04 needs 19 characters, the line has 15"},
      {"a record shorter than any", data + ":0400100\r\n" + end, Entry::File, 2,
       "the record is cut short: 8 characters, where a record has at least 11"},
      {"a byte count beyond the data field", ":020010000155\r\n" + end, Entry::File, 1,
       "the record is cut short: its byte count 02 needs 15 characters, the line has 13"},
      {"characters behind the checksum", ":0400100001020304E200\r\n" + end, Entry::File, 1,
       "the line runs on after the record's checksum: 21 characters, where its byte count 04 gives 19"},
      {"an extended address record of one byte", ":0100000408F3\r\n" + data + end, Entry::File, 1,
       "an extended linear address record holds 2 bytes, not 1"},
      {"an extended segment record of no byte", ":00000002FE\r\n" + data + end, Entry::File, 1,
       "an extended segment address record holds 2 bytes, not 0"},
      // Escaped in the text, which goes on behind it.
      {"a NUL in a record", std::string(":0400100001020\0" "04E2\r\n", 21) + end, Entry::File, 1,
       "'0\\x00' is not a valid hexadecimal number"},
      {"a control byte instead of the start code", "\x1B[2J:0400100001020304E2\r\n" + end, Entry::File, 1,
       "no Intel HEX record: the line starts with '\\x1B[2J:04001000010...', not with ':'"},
      {"a directory", "", Entry::Directory, 0, " is a directory, not a firmware file"},
  };
#ifndef _WIN32
  // Its opening would wait for a writer for ever.
  cases.push_back({"a named pipe", "", Entry::Fifo, 0, " is a named pipe (FIFO), not a firmware file"});
#endif
  return cases;
}

}  // namespace convert_test
