#include "update/soup_signature_source.hpp"

#include <libsoup/soup.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vimel {
namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

bool is_https(const char* scheme) { return scheme && g_ascii_strcasecmp(scheme, "https") == 0; }

class HttpsSignatureSource : public SignatureSource {
 public:
  HttpsSignatureSource(std::string proxy_url, std::string ca_file, HttpsFetchLimits limits)
      : proxy_url_(std::move(proxy_url)), ca_file_(std::move(ca_file)), limits_(limits) {}

  std::optional<std::string> fetch(const std::string& url) const override {
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    const bool https = is_https(g_uri_get_scheme(parsed));
    g_uri_unref(parsed);
    if (!https) return std::nullopt;

    // The worker owns everything it creates; this thread only waits, then cancels a request
    // that overruns the deadline and waits for the worker to wind down.
    struct Shared {
      std::mutex mutex;
      std::condition_variable done_cv;
      bool done = false;
      std::optional<std::string> body;
    };
    auto shared = std::make_shared<Shared>();
    GCancellable* cancellable = g_cancellable_new();
    std::thread worker([this, url, shared, cancellable] {
      std::optional<std::string> body = fetch_here(url, cancellable);
      std::lock_guard lock(shared->mutex);
      shared->body = std::move(body);
      shared->done = true;
      shared->done_cv.notify_all();
    });
    {
      std::unique_lock lock(shared->mutex);
      if (!shared->done_cv.wait_for(lock, limits_.timeout, [&] { return shared->done; })) {
        g_cancellable_cancel(cancellable);
      }
    }
    worker.join();
    g_object_unref(cancellable);
    return std::move(shared->body);
  }

 private:
  // Runs on the worker thread, under a main context of its own.
  std::optional<std::string> fetch_here(const std::string& url, GCancellable* cancellable) const {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::optional<std::string> body = send(url, cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return body;
  }

  std::optional<std::string> send(const std::string& url, GCancellable* cancellable) const {
    const guint seconds = static_cast<guint>(limits_.timeout.count());
    GObjectPtr<SoupSession> session(static_cast<SoupSession*>(
        g_object_new(SOUP_TYPE_SESSION, "timeout", seconds, "idle-timeout", seconds, nullptr)));
    if (!proxy_url_.empty()) {
      GObjectPtr<GProxyResolver> resolver(g_simple_proxy_resolver_new(proxy_url_.c_str(), nullptr));
      soup_session_set_proxy_resolver(session.get(), resolver.get());
    }
    if (!ca_file_.empty()) {
      GError* error = nullptr;
      GObjectPtr<GTlsDatabase> database(g_tls_file_database_new(ca_file_.c_str(), &error));
      if (!database) {
        g_clear_error(&error);
        return std::nullopt;
      }
      soup_session_set_tls_database(session.get(), database.get());
    }

    GObjectPtr<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) return std::nullopt;
    GError* error = nullptr;
    GObjectPtr<GInputStream> stream(
        soup_session_send(session.get(), message.get(), cancellable, &error));
    if (!stream) {
      g_clear_error(&error);
      return std::nullopt;
    }
    // Redirects were followed: the address finally answered must still be https.
    if (soup_message_get_status(message.get()) != SOUP_STATUS_OK ||
        !is_https(g_uri_get_scheme(soup_message_get_uri(message.get())))) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      return std::nullopt;
    }

    std::string body;
    char block[8192];
    while (true) {
      const gssize got =
          g_input_stream_read(stream.get(), block, sizeof block, cancellable, &error);
      if (got < 0) {
        g_clear_error(&error);
        return std::nullopt;
      }
      if (got == 0) break;
      body.append(block, static_cast<std::size_t>(got));
      if (body.size() > limits_.max_bytes) {
        g_input_stream_close(stream.get(), nullptr, nullptr);
        return std::nullopt;
      }
    }
    g_input_stream_close(stream.get(), nullptr, nullptr);
    return body;
  }

  std::string proxy_url_;
  std::string ca_file_;
  HttpsFetchLimits limits_;
};

}  // namespace

std::shared_ptr<const SignatureSource> make_https_signature_source(const UpdateSettings& settings,
                                                                   HttpsFetchLimits limits) {
  return std::make_shared<HttpsSignatureSource>(settings.test_proxy_url, settings.test_ca_file,
                                                limits);
}

}  // namespace vimel
