#pragma once
// The SHA-256 of a file, for the report: which firmware a station sent, beyond its name.
// nettle on Linux, the system's CNG (bcrypt) on Windows.
// Failures: a FileError when the file cannot be read.
#include <string>

namespace qrv {

// 64 lower-case hexadecimal digits, as sha256sum prints them. Read failures throw FileError.
std::string FileSha256(const std::string& path);

}  // namespace qrv
