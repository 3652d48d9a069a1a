/*
 * Hashes a file through CNG: 64 KiB reads feed one hash object until a read returns zero bytes,
 * and finishing it gives the digest as hex. A CNG call that fails throws, so no digest of a partly
 * hashed file is returned.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "line/FileDigest.h"
#include "platform/AsciiText.h"
#include "platform/BinaryFile.h"

namespace qrv {

namespace {
// The algorithm and hash handles of CNG, closed on every way out.
struct Sha256Hash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  Sha256Hash() {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
      // The destructor does not run for an object whose constructor throws, so a provider opened
      // before the hash failed is closed here.
      close();
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  ~Sha256Hash() { close(); }
  void close() {
    // The hash goes before the provider it was made from; the nulls make a repeated close do
    // nothing.
    if (hash) ::BCryptDestroyHash(hash);
    if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    hash = nullptr;
    algorithm = nullptr;
  }
};
}  // namespace

std::string FileSha256(const std::string& path) {
  qrv::BinaryFile file;
  file.open(path, qrv::BinaryFile::Mode::Read);
  Sha256Hash sha;
  unsigned char chunk[64 * 1024];
  for (std::size_t n; (n = file.read(chunk, sizeof chunk)) > 0;) {
    if (!BCRYPT_SUCCESS(::BCryptHashData(sha.hash, chunk, static_cast<ULONG>(n), 0))) {
      throw std::runtime_error("SHA-256 failed");
    }
  }
  unsigned char digest[32];
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(sha.hash, digest, sizeof digest, 0))) throw std::runtime_error("SHA-256 failed");
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace qrv
