/*
 * Passes names to and from std::filesystem as UTF-8, whatever the narrow encoding is.
 */
#include "Paths.h"

namespace qrv {

std::filesystem::path Utf8Path(const std::string& name) { return std::u8string(name.begin(), name.end()); }

std::string FullFolderOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(Utf8Path(path), error);
  // When completing the name fails, a bare name gives an empty folder.
  if (error) full = Utf8Path(path);
  const std::u8string folder = full.lexically_normal().parent_path().u8string();
  return std::string(folder.begin(), folder.end());
}

}  // namespace qrv
