#include "node/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orefold::node {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Error ErrnoError() {
  return Error(std::strerror(errno));
}

}  // namespace

Result<std::string> ReadTextFile(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "rb"));
  if (!file) return std::unexpected(ErrnoError());
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) {
    text.append(buffer, n);
  }
  // A directory opens on POSIX systems and fails on the first read (EISDIR).
  if (std::ferror(file.get())) return std::unexpected(ErrnoError());
  return text;
}


}  // namespace orefold::node
