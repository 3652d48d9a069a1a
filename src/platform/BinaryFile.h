#pragma once
// A binary file positioned, read and written by byte offset.
// Failures: a FileError with the system's text. A read at the end of the file is none: it
// returns a short count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qrv {

class BinaryFile {
public:
  enum class Mode {
    Read,              // existing file, reading only
    ReadWrite,         // existing file, reading and writing
    CreateReadWrite,   // create or replace (truncate), reading and writing
    CreateNew,         // create a file that must not exist yet (a link there is refused, not followed)
    // Reading and writing a regular file of this user's, made when missing, for adding to: a
    // link there, another user's file or anything but a regular file is refused, never opened.
    OwnFile,
  };

  BinaryFile() = default;
  ~BinaryFile();  // closes quietly; call close() to see a failing close
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;

  // Opens path; a file that is open already is closed first.
  void open(const std::string& path, Mode mode);
  // Closes the file; does nothing when none is open.
  void close();
  bool isOpen() const noexcept { return fd_ != -1; }
  // The name it was opened by, or the one given to nameInErrors: what its errors name.
  const std::string& name() const noexcept { return name_; }
  // Its errors name `name` from now on: a file written under a temporary name is known to the
  // operator by the one it takes when whole.
  void nameInErrors(std::string name) { name_ = std::move(name); }

  // Positions at offset. Offsets are 32-bit signed in the file layer we stand in for:
  // 2 GiB or more, or a negative offset, cannot be positioned to.
  void seek(std::int64_t offset);
  std::int64_t position() const noexcept { return pos_; }
  std::int64_t size() const;

  // Reads up to n bytes at the current position; fewer only at the end of the file.
  std::size_t read(void* buffer, std::size_t n);
  // Writes all n bytes at the current position; a short write is "Disk full".
  void write(const void* buffer, std::size_t n);
  // What was written is on the disk when this returns.
  void sync();
  // Cuts the file back to `size` bytes, taking away what a failed write left beyond them; the
  // position stays.
  void truncate(std::int64_t size);

  static constexpr std::int64_t kMaxOffset = 0x7FFFFFFF;

private:
  [[noreturn]] void fail(int err) const;
  void requireOpen() const;

  // The file descriptor (POSIX) or HANDLE (Windows); -1, which is also INVALID_HANDLE_VALUE,
  // when none is open.
  std::intptr_t fd_ = -1;
  std::int64_t pos_ = 0;
  std::string name_;
};

}  // namespace qrv
