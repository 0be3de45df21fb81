// Installer signatures fetched over https.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "update/signature.hpp"
#include "update/update_settings.hpp"

namespace vimel {

struct HttpsFetchLimits {
  std::chrono::seconds timeout{10};               // for the whole request, redirects included
  std::size_t max_bytes = kMaxSignatureFileSize;  // a longer body counts as no signature
  // Redirects followed, each to an https address; one more counts as no signature.
  unsigned max_redirects = 5;
};

// A source that GETs the signature with a session of its own on a worker thread of its own, so
// the calling thread's event loop is never run meanwhile (no other page call can slip in). Only
// https addresses are fetched: the session follows no redirect itself; each one is resolved here
// with the program's URL parser and followed only to an https address, so no step of the way is
// ever plain http. Only a 200 answer counts. The settings' test-only proxy and certificate file
// are honoured when set.
std::shared_ptr<const SignatureSource> make_https_signature_source(const UpdateSettings& settings,
                                                                   HttpsFetchLimits limits = {});

}  // namespace vimel
