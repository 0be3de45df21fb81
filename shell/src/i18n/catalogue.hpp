// A message catalogue of one language (a GNU .mo file, as msgfmt writes it), read as a whole.
// For texts in a language other than the user's own: the shell's own pages say what happened in
// several languages at once, which the locale-bound lookup of text.hpp cannot give.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shell::i18n {

class Catalogue {
 public:
  // A catalogue is a few hundred texts; a larger file is not one of ours and is not read.
  static constexpr std::size_t kMaxBytes = std::size_t{4} * 1024 * 1024;

  // The catalogue in `bytes`; nothing when they are not a well-formed catalogue (a wrong magic
  // number, a table or a text outside the bytes, a text without its terminating NUL).
  static std::optional<Catalogue> parse(std::string_view bytes);
  // The catalogue in the regular file at `path`; nothing when it is missing, is larger than
  // kMaxBytes or is not well-formed.
  static std::optional<Catalogue> read(const std::string& path);

  // The translation of `text` (its first form, for a text with plural forms); nothing for a
  // text the catalogue does not translate.
  std::optional<std::string_view> find(std::string_view text) const;
  // The translation of `text`, or `text` itself.
  std::string_view translate(std::string_view text) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, std::string> entries_;
};

// Where msgfmt's catalogue of `domain` in `language` lies under a locale folder:
// "<folder>/<language>/LC_MESSAGES/<domain>.mo".
std::string catalogue_path(std::string_view folder, std::string_view language,
                           std::string_view domain);

}  // namespace shell::i18n
