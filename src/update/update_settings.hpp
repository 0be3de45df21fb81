// What the installer hand-off needs from the build: the signing key and where signatures live.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vimel {

// Where installer signatures come from. The program's source fetches them over https
// (update/soup_signature_source.hpp); tests give their own.
class SignatureSource {
 public:
  virtual ~SignatureSource() = default;
  // The body of the signature file at `url`, or nothing when it could not be had (network
  // failure, an answer other than 200, a body over the size cap, a disallowed scheme).
  virtual std::optional<std::string> fetch(const std::string& url) const = 0;
};

struct UpdateSettings {
  std::string public_key;       // base64 line of the publisher's public key; empty: not configured
  std::string signature_url;    // prefix; the installer name and ".minisig" are appended
  std::string running_version;  // the program's own version, for the no-downgrade rule

  // Fetches the signature; null: no signature is ever available (every install is refused).
  std::shared_ptr<const SignatureSource> signature_source;

  // Test builds only (the shipped program leaves them empty): send signature requests through
  // this HTTP proxy, and trust the certificates in this PEM file instead of the system's.
  std::string test_proxy_url;
  std::string test_ca_file;
};

// The prefix of signature addresses for a build: `configured` when it is not empty, else
// "https://<panel host>/app/desktop/updates/" with the host of `panel_url` (a non-default port
// kept). Empty when neither gives an https address, so that every install is refused.
std::string signature_url_for_build(std::string_view configured, std::string_view panel_url);

}  // namespace vimel
