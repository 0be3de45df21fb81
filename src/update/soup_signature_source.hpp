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
  std::chrono::seconds timeout{10};               // for the whole request
  std::size_t max_bytes = kMaxSignatureFileSize;  // a longer body counts as no signature
};

// A source that GETs the signature with a session of its own on a worker thread of its own, so
// the calling thread's event loop is never run meanwhile (no other page call can slip in). Only
// https addresses are fetched, redirects included; only a 200 answer counts. The settings'
// test-only proxy and certificate file are honoured when set.
std::shared_ptr<const SignatureSource> make_https_signature_source(const UpdateSettings& settings,
                                                                   HttpsFetchLimits limits = {});

}  // namespace vimel
