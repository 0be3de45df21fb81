/*
 * Decides whether a downloaded installer may be started, running the cheap local checks before the
 * signature is fetched and the file is hashed. verify_installer() needs a usable key and running
 * version first, then fetches and parses the signature, hashes the file through the descriptor and
 * checks the signature against that hash. Only then does it read the signed comment for the file
 * name and version. The first check that does not pass ends the work with its text.
 */
#include "update/authenticity.hpp"

#include <errno.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "shell/os_error.hpp"
#include "shell/semver.hpp"
#include "update/signature.hpp"

namespace vimel {
namespace {

constexpr const char* kNotConfigured = "update signing key not configured";
constexpr const char* kUnavailable = "installer signature unavailable";
constexpr const char* kInvalid = "installer signature invalid";
constexpr const char* kNotNewer = "installer is not newer than this version";

// BLAKE2b-512 of the first `size` bytes read from `fd`.
shell::Result<FileHash> hash_file(int fd, std::uint64_t size) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> block(1 << 16);
  std::uint64_t offset = 0;
  // pread leaves the descriptor's own position alone, and short reads are fine because the offset
  // moves by what arrived. For 150000 bytes, full reads take 65536, 65536 and 18928.
  while (offset < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return shell::fail(shell::os_error_text(errno));
    }
    if (got == 0) return shell::fail("incomplete download");  // shrank since it was measured
    crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  FileHash hash;
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

std::string signature_url_for(const UpdateSettings& settings, const std::string& name) {
  // Plain concatenation: no slash is added and the name is not escaped, so the configured URL must
  // already end where the name begins.
  return settings.signature_url + name + ".minisig";
}

shell::Result<void> verify_installer(const UpdateSettings& settings, const std::string& name,
                                     int fd, std::uint64_t size) {
  if (settings.public_key.empty()) return shell::fail(kNotConfigured);
  const std::optional<PublicKey> key = parse_public_key(settings.public_key);
  // sodium_init() returns 1 when the library is already initialised, so only a negative result
  // counts as failure.
  if (!key || sodium_init() < 0) return shell::fail(kNotConfigured);
  const auto running = shell::SemanticVersion::parse(settings.running_version);
  if (!running.ok()) return shell::fail(kNotNewer);  // nothing can be shown to be newer

  if (!settings.signature_source || settings.signature_url.empty()) {
    return shell::fail(kUnavailable);
  }
  const std::optional<std::string> text =
      settings.signature_source->fetch(signature_url_for(settings, name));
  if (!text) return shell::fail(kUnavailable);

  const std::optional<SignatureFile> signature = parse_signature_file(*text);
  if (!signature) return shell::fail(kInvalid);
  auto hash = hash_file(fd, size);
  // Passes on the read error or "incomplete download", so a file problem is not reported as a bad
  // signature.
  if (!hash) return shell::fail(std::move(hash).error());
  if (!signature_holds(*key, *signature, *hash)) return shell::fail(kInvalid);

  // The comment is authentic from here on.
  const std::optional<SignedRelease> release = parse_trusted_comment(signature->trusted_comment);
  // A genuine signature made for another file name is refused here.
  if (!release || release->file != name) return shell::fail(kInvalid);
  const auto offered = shell::SemanticVersion::parse(release->version);
  if (!offered.ok()) return shell::fail(kInvalid);
  // Equal precedence is refused too: 1.4.0 offered to a running 1.4.0 compares as 0.
  if (shell::compare_precedence(*offered, *running) <= 0) return shell::fail(kNotNewer);
  return {};
}

}  // namespace vimel
