// The GNU .mo layout (gettext's manual, "The Format of GNU MO Files"): a header of 32-bit words
// in the writer's byte order (the magic number 0x950412de tells which), the number of texts N,
// the offsets of two tables of N {length, offset} pairs, one for the original texts and one for
// their translations, each text NUL-terminated. Texts with plural forms hold their forms one
// after the other, NUL-separated; a text with a context is "context\4text". The hash table is
// not needed to read the whole file and is not read.
#include "catalogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace shell::i18n {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;

struct Reader {
  std::string_view bytes;
  bool swapped = false;

  std::optional<std::uint32_t> word(std::size_t offset) const {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    std::uint32_t little = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    std::uint32_t big = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return swapped ? big : little;
  }

  // The text that the table entry at `entry` names: `length` bytes followed by a NUL.
  std::optional<std::string_view> text(std::size_t entry) const {
    auto length = word(entry);
    auto offset = word(entry + 4);
    if (!length || !offset) return std::nullopt;
    if (*offset > bytes.size() || bytes.size() - *offset <= *length) return std::nullopt;
    if (bytes[*offset + *length] != '\0') return std::nullopt;
    return bytes.substr(*offset, *length);
  }
};

}  // namespace

std::optional<Catalogue> Catalogue::parse(std::string_view bytes) {
  Reader reader{bytes};
  auto magic = reader.word(0);
  if (!magic) return std::nullopt;
  if (*magic == kSwappedMagic) {
    reader.swapped = true;
  } else if (*magic != kMagic) {
    return std::nullopt;
  }
  auto revision = reader.word(4);
  auto count = reader.word(8);
  auto originals = reader.word(12);
  auto translations = reader.word(16);
  // Major revisions 0 and 1 share this layout.
  if (!revision || (*revision >> 16) > 1 || !count || !originals || !translations)
    return std::nullopt;
  // Each text takes at least a table pair (8 bytes) in each table.
  if (*count > bytes.size() / 16) return std::nullopt;
  Catalogue catalogue;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto original = reader.text(std::size_t{*originals} + std::size_t{i} * 8);
    auto translation = reader.text(std::size_t{*translations} + std::size_t{i} * 8);
    if (!original || !translation) return std::nullopt;
    // The first form of each; the empty text is the catalogue's header, not a text.
    const std::string_view key = original->substr(0, original->find('\0'));
    const std::string_view value = translation->substr(0, translation->find('\0'));
    if (key.empty() || value.empty()) continue;
    catalogue.entries_.emplace(std::string(key), std::string(value));
  }
  return catalogue;
}

std::optional<Catalogue> Catalogue::read(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<Catalogue> catalogue;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::size_t>(status.st_size) <= kMaxBytes) {
    std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed = true;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    // A file that grew after fstat is not read as a part of itself.
    if (!failed && filled < bytes.size()) {
      bytes.resize(filled);
      catalogue = parse(bytes);
    }
  }
  close(fd);
  return catalogue;
}

std::optional<std::string_view> Catalogue::find(std::string_view text) const {
  auto found = entries_.find(std::string(text));
  if (found == entries_.end()) return std::nullopt;
  return std::string_view(found->second);
}

std::string_view Catalogue::translate(std::string_view text) const {
  return find(text).value_or(text);
}

std::string catalogue_path(std::string_view folder, std::string_view language,
                           std::string_view domain) {
  std::string path(folder);
  path += '/';
  path += language;
  path += "/LC_MESSAGES/";
  path += domain;
  path += ".mo";
  return path;
}

}  // namespace shell::i18n
