// The parsers of signature material from the network and the build: the signature file, its
// trusted comment, public keys and versions. Nothing may crash; parsed values must be
// consistent; version precedence must be a total order on what it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/semver.hpp"
#include "update/signature.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto signature = vimel::parse_signature_file(text)) {
    if (signature->trusted_comment.find('\n') != std::string::npos) std::abort();
    vimel::PublicKey key;
    key.key_id = signature->key_id;
    vimel::FileHash hash{};
    // The all-zero key is of small order: nothing verifies under it.
    if (vimel::signature_holds(key, *signature, hash)) std::abort();
    (void)vimel::parse_trusted_comment(signature->trusted_comment);
  }
  if (auto release = vimel::parse_trusted_comment(text)) {
    for (char c : release->file + release->version) {
      if (c == ' ' || c == '\t') std::abort();
    }
  }
  (void)vimel::parse_public_key(text);

  // Two versions: the input split at its first newline.
  const std::size_t newline = text.find('\n');
  const auto a = shell::SemanticVersion::parse(text.substr(0, newline));
  const auto b = newline == std::string_view::npos
                     ? a
                     : shell::SemanticVersion::parse(text.substr(newline + 1));
  if (a.ok() && b.ok()) {
    const int ab = shell::compare_precedence(*a, *b);
    const int ba = shell::compare_precedence(*b, *a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
    if (shell::compare_precedence(*a, *a) != 0) std::abort();
    // What parses prints back as itself, and parses again to an equal version.
    const auto again = shell::SemanticVersion::parse(a->to_string());
    if (!again.ok() || !(*again == *a)) std::abort();
  }
  return 0;
}
