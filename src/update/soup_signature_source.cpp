/*
 * Fetches a small text over HTTPS, following a limited number of redirects, and returns its body
 * or nothing on any failure it detects. Each fetch starts a worker thread with its own GLib main
 * context and libsoup session, while the calling thread waits for the deadline and cancels the
 * request if it passes. The call blocks until the worker has ended, so it does not belong on a UI
 * thread. Addresses are checked for https before each request, redirect targets included.
 */
#include "update/soup_signature_source.hpp"

#include <libsoup/soup.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/url.hpp"

namespace vimel {
namespace {

bool is_https(const char* scheme) { return scheme && g_ascii_strcasecmp(scheme, "https") == 0; }

// An address that may be fetched: https, with a host, as the program's URL parser reads it
// (relative to `base` for a redirect's Location).
std::optional<shell::url::Url> https_address(std::string_view text, const shell::url::Url* base) {
  // Invalid UTF-8 is replaced before parsing, since a Location header may hold arbitrary bytes.
  auto url = shell::url::parse(shell::url::replace_invalid_utf8(text), base);
  if (!url.ok() || url->scheme != "https" || !url->host) return std::nullopt;
  return std::move(*url);
}

bool is_redirect(guint status) {
  return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND ||
         status == SOUP_STATUS_SEE_OTHER || status == SOUP_STATUS_TEMPORARY_REDIRECT ||
         status == SOUP_STATUS_PERMANENT_REDIRECT;
}

class HttpsSignatureSource : public SignatureSource {
 public:
  HttpsSignatureSource(std::string proxy_url, std::string ca_file, HttpsFetchLimits limits)
      : proxy_url_(std::move(proxy_url)), ca_file_(std::move(ca_file)), limits_(limits) {}

  std::optional<std::string> fetch(const std::string& url) const override {
    std::optional<shell::url::Url> address = https_address(url, nullptr);
    if (!address) return std::nullopt;

    // The worker owns everything it creates; this thread only waits, then cancels a request
    // that overruns the deadline and waits for the worker to wind down.
    struct Shared {
      std::mutex mutex;
      std::condition_variable done_cv;
      bool done = false;
      std::optional<std::string> body;
    };
    auto shared = std::make_shared<Shared>();
    // GCancellable may be cancelled from another thread, which is how the deadline reaches a
    // blocked send or read.
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    GCancellable* worker_cancellable = cancellable;  // outlives the worker: joined below
    // Capturing `this` and the raw cancellable relies on the join below: neither may go away while
    // the worker runs.
    std::thread worker([this, first = std::move(*address), shared, worker_cancellable] {
      std::optional<std::string> body = fetch_here(first, worker_cancellable);
      std::lock_guard lock(shared->mutex);
      shared->body = std::move(body);
      shared->done = true;
      shared->done_cv.notify_all();
    });
    {
      std::unique_lock lock(shared->mutex);
      // The predicate covers a worker that finished before the wait began, as well as spurious
      // wake-ups.
      if (!shared->done_cv.wait_for(lock, limits_.timeout, [&] { return shared->done; })) {
        g_cancellable_cancel(cancellable);
      }
    }
    // Must run on both paths, as destroying a joinable std::thread terminates the program. It also
    // makes the unlocked read of `body` below sound. A body completed just as the deadline passed
    // is still returned.
    worker.join();
    return std::move(shared->body);
  }

 private:
  // Runs on the worker thread, under a main context of its own.
  std::optional<std::string> fetch_here(const shell::url::Url& first,
                                        GCancellable* cancellable) const {
    g_autoptr(GMainContext) context = g_main_context_new();
    // Keeps the session's asynchronous work off the application's main loop. send() creates and
    // releases the session between this push and the pop, so it never outlives its context.
    g_main_context_push_thread_default(context);
    std::optional<std::string> body = send(first, cancellable);
    g_main_context_pop_thread_default(context);
    return body;
  }

  std::optional<std::string> send(const shell::url::Url& first, GCancellable* cancellable) const {
    const guint seconds = static_cast<guint>(limits_.timeout.count());
    // These timeouts bound a stalled connection only; a server that keeps trickling bytes is
    // stopped by the deadline in fetch().
    g_autoptr(SoupSession) session = static_cast<SoupSession*>(
        g_object_new(SOUP_TYPE_SESSION, "timeout", seconds, "idle-timeout", seconds, nullptr));
    if (!proxy_url_.empty()) {
      g_autoptr(GProxyResolver) resolver = g_simple_proxy_resolver_new(proxy_url_.c_str(), nullptr);
      soup_session_set_proxy_resolver(session, resolver);
    }
    if (!ca_file_.empty()) {
      g_autoptr(GError) error = nullptr;
      g_autoptr(GTlsDatabase) database = g_tls_file_database_new(ca_file_.c_str(), &error);
      // An unreadable CA file fails the fetch instead of falling back to the default certificates.
      if (!database) return std::nullopt;
      soup_session_set_tls_database(session, database);
    }

    shell::url::Url current = first;
    // With max_redirects at 3, up to four requests are sent, and a redirect in the fourth answer
    // ends the fetch.
    for (unsigned redirects = 0;; ++redirects) {
      const std::string address = shell::url::serialize(current, /*exclude_fragment=*/true);
      g_autoptr(SoupMessage) message = soup_message_new("GET", address.c_str());
      // libsoup reads the address with a parser of its own: it must agree that it is https.
      if (!message || !is_https(g_uri_get_scheme(soup_message_get_uri(message)))) {
        return std::nullopt;
      }
      // Every redirect comes back here, to be checked before anything is sent to its target.
      soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
      g_autoptr(GError) error = nullptr;
      g_autoptr(GInputStream) stream = soup_session_send(session, message, cancellable, &error);
      if (!stream) return std::nullopt;
      const guint status = soup_message_get_status(message);
      // Only status 200 yields a body; another success status, such as 204, falls through and
      // fails as not being a redirect.
      if (status == SOUP_STATUS_OK && is_https(g_uri_get_scheme(soup_message_get_uri(message)))) {
        return read_body(stream, cancellable);
      }
      g_input_stream_close(stream, nullptr, nullptr);
      if (!is_redirect(status) || redirects >= limits_.max_redirects) return std::nullopt;
      // `location` points into the message's headers, so it must be parsed before this round ends
      // and releases the message.
      const char* location =
          soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
      if (!location) return std::nullopt;
      // Relative targets resolve against the address just requested, not the first one: "/b" stays
      // on the current host.
      std::optional<shell::url::Url> next = https_address(location, &current);
      if (!next) return std::nullopt;
      current = std::move(*next);
    }
  }

  std::optional<std::string> read_body(GInputStream* stream, GCancellable* cancellable) const {
    std::string body;
    char block[8192];
    while (true) {
      g_autoptr(GError) error = nullptr;
      const gssize got = g_input_stream_read(stream, block, sizeof block, cancellable, &error);
      if (got < 0) return std::nullopt;
      // Zero is the end of the stream; errors are negative and discard what was read so far.
      if (got == 0) break;
      body.append(block, static_cast<std::size_t>(got));
      // Checked after each block, so memory exceeds the limit by at most one block, whatever
      // length the server announces. A body of exactly max_bytes is accepted.
      if (body.size() > limits_.max_bytes) {
        g_input_stream_close(stream, nullptr, nullptr);
        return std::nullopt;
      }
    }
    g_input_stream_close(stream, nullptr, nullptr);
    return body;
  }

  std::string proxy_url_;
  std::string ca_file_;
  HttpsFetchLimits limits_;
};

}  // namespace

// The proxy and CA strings are copied into the source, so it does not depend on `settings`
// afterwards. Leaving either empty keeps libsoup's default for it.
std::shared_ptr<const SignatureSource> make_https_signature_source(const UpdateSettings& settings,
                                                                   HttpsFetchLimits limits) {
  return std::make_shared<HttpsSignatureSource>(settings.test_proxy_url, settings.test_ca_file,
                                                limits);
}

}  // namespace vimel
