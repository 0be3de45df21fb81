// Installer signatures: the publisher's public key, signature files and their trusted comment.
//
// A signature file has four lines: an untrusted comment, the base64 of the algorithm ("ED": the
// file's BLAKE2b-512 hash is signed), the key id and the Ed25519 signature, the trusted comment,
// and the base64 of a second signature over the first signature followed by the trusted
// comment. The public key is the base64 of "Ed", the key id and the Ed25519 key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vimel {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

// The base64 line of a public key (surrounding white space allowed); nothing if malformed.
std::optional<PublicKey> parse_public_key(std::string_view line);

struct SignatureFile {
  std::array<unsigned char, 2> algorithm{};  // "ED" (hashed) or the legacy "Ed"
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<unsigned char, 64> global_signature{};
};

// Largest signature file accepted, well above what a one-line comment needs.
inline constexpr std::size_t kMaxSignatureFileSize = std::size_t{64} * 1024;

// Parses the four lines (LF or CRLF endings); nothing if malformed.
std::optional<SignatureFile> parse_signature_file(std::string_view text);

// The BLAKE2b-512 hash of a file's content, as the signature covers it.
using FileHash = std::array<unsigned char, 64>;

// True when `signature` is of the hashed kind, made with `key` (by key id), and both of its
// signatures hold: the one over `file_hash` and the one over the signature and the comment.
bool signature_holds(const PublicKey& key, const SignatureFile& signature,
                     const FileHash& file_hash);

// The two tokens the publisher signs into the trusted comment.
struct SignedRelease {
  std::string file;     // value of the one "file:" token
  std::string version;  // value of the one "version:" token
};

// Splits the comment on spaces and tabs; it must carry exactly one "file:" and exactly one
// "version:" token. Other tokens are ignored.
std::optional<SignedRelease> parse_trusted_comment(std::string_view comment);

}  // namespace vimel
