// The path string operations on any bytes: nothing reads outside its input, and the answers keep
// the promises the operations make to one another. The input is split at NUL bytes into the
// parts of join and resolve; the first part is also the path of the one-path operations and the
// second the suffix of basename.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/posix_path.hpp"

namespace {

namespace posix_path = shell::posix_path;

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_normal(const std::string& path) { return posix_path::normalize(path) == path; }

bool has_name(std::string_view path, std::string_view name) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == name) return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized copy, so that any read past the end is seen by the address sanitizer.
  std::unique_ptr<char[]> copy(new char[size]);
  for (std::size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(data[i]);
  const std::string_view input(copy.get(), size);

  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    parts.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string& path = parts.front();

  // normalize: idempotent, never empty, keeps absoluteness; an absolute answer never climbs.
  const std::string normal = posix_path::normalize(path);
  check(!normal.empty() && is_normal(normal));
  check(posix_path::is_absolute(normal) == posix_path::is_absolute(path));
  if (posix_path::is_absolute(normal)) check(!has_name(normal, "..") && !has_name(normal, "."));

  // join and resolve answer normalized paths; resolve from an absolute start answers an absolute
  // path without a trailing slash.
  const std::string joined = posix_path::join(parts);
  check(!joined.empty() && is_normal(joined));
  const std::string resolved = posix_path::resolve(parts, "/start/here");
  check(posix_path::is_absolute(resolved) && is_normal(resolved));
  check(resolved == "/" || resolved.back() != '/');
  check(posix_path::resolve(std::vector<std::string>{resolved}, "/elsewhere") == resolved);

  // dirname, basename, extname: a name has no slash, the extension ends the name, and the
  // directory is a beginning of the path (or "." / "/" / "//").
  const std::string base = posix_path::basename(path);
  check(base.find('/') == std::string::npos);
  const std::string ext = posix_path::extname(path);
  check(base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0);
  check(ext.empty() || ext.front() == '.');
  const std::string directory = posix_path::dirname(path);
  check(!directory.empty());
  check(path.starts_with(directory) || directory == "." || directory == "/");

  const std::string_view suffix = parts.size() > 1 ? std::string_view(parts[1]) : "";
  const std::string stripped = posix_path::basename(path, suffix);
  check(stripped.size() <= path.size());
  check(path.find(stripped) != std::string::npos);
  // Without a slash in the path, taking the suffix off leaves a beginning of the name.
  if (path.find('/') == std::string::npos) check(base.starts_with(stripped));
  return 0;
}
