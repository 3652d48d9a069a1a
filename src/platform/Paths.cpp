#include "Paths.h"

namespace qrv {

std::filesystem::path Utf8Path(const std::string& name) { return std::u8string(name.begin(), name.end()); }

std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

std::string FolderOf(const std::string& path) { return Utf8Name(Utf8Path(path).parent_path()); }

std::string LeafOf(const std::string& path) { return Utf8Name(Utf8Path(path).filename()); }

std::string FullFolderOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(Utf8Path(path), error);
  if (error) full = Utf8Path(path);
  return Utf8Name(full.lexically_normal().parent_path());
}

}  // namespace qrv
