/*
 * Reads a public key and a signature file from text, checks the signature pair against a file's
 * hash, and extracts the release named in the trusted comment. The parsers check form only and
 * prove nothing about origin. A caller must therefore get true from signature_holds before relying
 * on what parse_trusted_comment finds in the same SignatureFile. Malformed input gives an empty
 * result, and a failed check gives false.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "shell/base64.hpp"

namespace vimel {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Strict base64 (standard alphabet, padding required, no white space) into exactly `size`
// bytes.
bool decode_exact(std::string_view text, unsigned char* out, std::size_t size) {
  const std::optional<shell::ByteBuffer> bytes = shell::decode_base64_strict(text);
  // The exact size is required before the copy, so `out` is neither overrun nor left partly
  // filled.
  if (!bytes || bytes->size() != size) return false;
  std::memcpy(out, bytes->data(), size);
  return true;
}

// Next line of `text` without its LF or CRLF ending; nothing at the end of the text.
std::optional<std::string_view> next_line(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const std::size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  // A final line ending does not produce another line: "a\n" yields "a" and then nothing, whereas
  // "a\n\n" yields "a", an empty line and then nothing.
  text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool sodium_ready() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure. The static runs it once, even with several threads, and a failure is remembered for
  // the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  // `first` was found, so the search from the end finds a character too and the length is at least
  // 1.
  line = line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
  // Layout: 2 bytes of algorithm, 8 of key id, 32 of key, hence the offsets 2 and 10 below.
  unsigned char raw[2 + 8 + 32];
  if (!decode_exact(line, raw, sizeof raw)) return std::nullopt;
  if (raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), raw + 2, 8);
  std::memcpy(key.key.data(), raw + 10, 32);
  return key;
}

std::optional<SignatureFile> parse_signature_file(std::string_view text) {
  if (text.size() > kMaxSignatureFileSize) return std::nullopt;
  auto untrusted = next_line(text);
  auto signature_line = next_line(text);
  auto trusted = next_line(text);
  auto global_line = next_line(text);
  // Tests for missing lines only; an empty line counts as present and fails later on its prefix or
  // its base64.
  if (!untrusted || !signature_line || !trusted || !global_line) return std::nullopt;
  // Nothing but empty lines may follow.
  while (auto rest = next_line(text)) {
    if (!rest->empty()) return std::nullopt;
  }
  // Both prefixes end in a space, which is required too.
  if (!starts_with(*untrusted, kUntrustedPrefix) || !starts_with(*trusted, kTrustedPrefix)) {
    return std::nullopt;
  }

  SignatureFile file;
  unsigned char raw[2 + 8 + 64];
  if (!decode_exact(*signature_line, raw, sizeof raw)) return std::nullopt;
  // The algorithm is stored unchecked; signature_holds is what refuses an unwanted one.
  std::memcpy(file.algorithm.data(), raw, 2);
  std::memcpy(file.key_id.data(), raw + 2, 8);
  std::memcpy(file.signature.data(), raw + 10, 64);
  file.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));
  if (!decode_exact(*global_line, file.global_signature.data(), file.global_signature.size())) {
    return std::nullopt;
  }
  return file;
}

bool signature_holds(const PublicKey& key, const SignatureFile& signature,
                     const FileHash& file_hash) {
  if (!sodium_ready()) return false;
  // Only the hashed kind: the legacy kind signs the whole file and is refused.
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') return false;
  // The key id is only a label that picks out the wrong key early; the proof is in the two checks
  // below.
  if (signature.key_id != key.key_id) return false;
  if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(),
                                  key.key.data()) != 0) {
    return false;
  }
  // The second signature covers the 64 signature bytes followed by the comment without its prefix.
  // This ties the comment to this very signature, so one taken from another release's file does
  // not pass. The untrusted comment is covered by neither signature.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                     signed_comment.size(), key.key.data()) == 0;
}

// For "file:a.exe version:1.2.0 x:1" the result is "a.exe" and "1.2.0". A value ends at the first
// space or tab, and an empty one, as in "file:", still counts as present.
std::optional<SignedRelease> parse_trusted_comment(std::string_view comment) {
  constexpr std::string_view kFile = "file:";
  constexpr std::string_view kVersion = "version:";
  std::optional<std::string> file, version;
  std::size_t i = 0;
  while (i < comment.size()) {
    const std::size_t start = comment.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    std::size_t end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view token = comment.substr(start, end - start);
    i = end;
    std::optional<std::string>* slot = nullptr;
    std::string_view value;
    if (starts_with(token, kFile)) {
      slot = &file;
      value = token.substr(kFile.size());
    } else if (starts_with(token, kVersion)) {
      slot = &version;
      value = token.substr(kVersion.size());
    } else {
      continue;
    }
    // Refusing repeats leaves no question of which of two values counts.
    if (slot->has_value()) return std::nullopt;  // a second token of the same name
    *slot = std::string(value);
  }
  if (!file || !version) return std::nullopt;
  return SignedRelease{std::move(*file), std::move(*version)};
}

}  // namespace vimel
