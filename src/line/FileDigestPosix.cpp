/*
 * Hashes a file through nettle in 64 KiB reads, so memory use does not grow with the file.
 */
#include <nettle/sha2.h>

#include "line/FileDigest.h"
#include "platform/AsciiText.h"
#include "platform/BinaryFile.h"

namespace qrv {

std::string FileSha256(const std::string& path) {
  qrv::BinaryFile file;
  file.open(path, qrv::BinaryFile::Mode::Read);
  sha256_ctx context;
  sha256_init(&context);
  unsigned char chunk[64 * 1024];
  // A read of zero bytes ends the loop, so an empty file still gets a digest.
  for (std::size_t n; (n = file.read(chunk, sizeof chunk)) > 0;) sha256_update(&context, n, chunk);
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace qrv
