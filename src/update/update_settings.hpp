// What the installer hand-off needs from the build: the signing key and where signatures live.
#pragma once

#include <string>

namespace vimel {

struct UpdateSettings {
  std::string public_key;     // base64 line of the publisher's public key; empty: not configured
  std::string signature_url;  // prefix; the installer name and ".minisig" are appended
  std::string running_version;  // the program's own version, for the no-downgrade rule
};

}  // namespace vimel
