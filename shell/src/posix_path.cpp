#include "shell/posix_path.hpp"

#include <cstddef>
#include <vector>

#include "shell/utf8.hpp"

namespace shell::posix_path {
namespace {

// The names of a path as "." and ".." leave them. Names are views into the caller's strings,
// which outlive the collapser, so a path of many parts is read once and written once.
class Collapser {
 public:
  enum class Above { kKeep, kDrop };  // what ".." does when no name is left to take away
  explicit Collapser(Above above) : above_(above) {}

  void add(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t slash = text.find('/', start);
      if (slash == std::string_view::npos) slash = text.size();
      add_name(text.substr(start, slash - start));
      start = slash + 1;
    }
  }

  std::string joined() const {
    std::size_t size = names_.size();
    for (std::string_view name : names_) size += name.size();
    std::string out;
    out.reserve(size);
    for (std::string_view name : names_) {
      if (!out.empty()) out.push_back('/');
      out.append(name);
    }
    return out;
  }

 private:
  void add_name(std::string_view name) {
    if (name.empty() || name == ".") return;
    if (name == "..") {
      if (!names_.empty() && names_.back() != "..") {
        names_.pop_back();
      } else if (above_ == Above::kKeep) {
        names_.push_back(name);
      }
      return;
    }
    names_.push_back(name);
  }

  Above above_;
  std::vector<std::string_view> names_;
};

// The length of `text` as the page's strings count it: UTF-16 code units.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();)
    units += utf8::next_code_point(text, i) > 0xFFFF ? 2 : 1;
  return units;
}

// [start, end) of the last name of `path`, trailing slashes left out; an empty range when the
// path is empty or all slashes.
struct NameRange {
  std::size_t start;
  std::size_t end;
};

NameRange last_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return {0, 0};
  std::size_t slash = path.rfind('/', end - 1);
  return {slash == std::string_view::npos ? 0 : slash + 1, end};
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing_slash = path.back() == '/';
  Collapser names(absolute ? Collapser::Above::kDrop : Collapser::Above::kKeep);
  names.add(path);
  std::string body = names.joined();
  if (body.empty()) {
    if (absolute) return "/";
    return trailing_slash ? "./" : ".";
  }
  if (trailing_slash) body.push_back('/');
  return absolute ? "/" + body : body;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view current_directory) {
  // Only the parts from the last absolute one on count; before any of them, the current
  // directory stands in for the missing absolute start.
  std::size_t first = parts.size();
  bool absolute = false;
  while (first > 0 && !absolute) {
    --first;
    absolute = is_absolute(parts[first]);
  }
  if (!absolute) absolute = is_absolute(current_directory);
  Collapser names(absolute ? Collapser::Above::kDrop : Collapser::Above::kKeep);
  if (!is_absolute(parts.empty() ? std::string_view() : std::string_view(parts[first])))
    names.add(current_directory);
  for (std::size_t i = first; i < parts.size(); ++i) names.add(parts[i]);
  std::string body = names.joined();
  if (absolute) return "/" + body;
  return body.empty() ? "." : body;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  // Back over the trailing slashes, then over the last name, to the slash in front of it. The
  // first byte is never that slash: a leading "/" is the root.
  std::size_t i = path.size() - 1;
  while (i >= 1 && path[i] == '/') --i;
  while (i >= 1 && path[i] != '/') --i;
  if (i == 0) return absolute ? "/" : ".";
  if (absolute && i == 1) return "//";
  return std::string(path.substr(0, i));
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
  const NameRange range = last_name(path);
  const std::string_view name = path.substr(range.start, range.end - range.start);
  if (!suffix || suffix->empty() || utf16_length(*suffix) > utf16_length(path))
    return std::string(name);
  if (*suffix == path) return "";
  // The suffix is matched against the name from its end. A difference leaves the name whole; a
  // suffix longer than the name that ends with all of it leaves the name with the path's
  // trailing slashes (a path of slashes only stays as it is).
  std::size_t in_name = name.size();
  std::size_t in_suffix = suffix->size();
  while (in_name > 0 && in_suffix > 0) {
    if (name[in_name - 1] != (*suffix)[in_suffix - 1]) return std::string(name);
    --in_name;
    --in_suffix;
  }
  if (in_suffix == 0) return std::string(in_name == 0 ? name : name.substr(0, in_name));
  return std::string(path.substr(range.start));
}

std::string extname(std::string_view path) {
  const NameRange range = last_name(path);
  const std::string_view name = path.substr(range.start, range.end - range.start);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
  return std::string(name.substr(dot));
}

}  // namespace shell::posix_path
