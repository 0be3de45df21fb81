// The shell's web-process extension: hands an answer of bytes into the page's world through
// shared memory, instead of the call scheme, whose responses the engine reads 8 KiB at a time on
// the UI thread.
//
// It decides nothing. The UI process answered the call (after its own access decision on the
// engine's record of the calling frame) with a key that only the calling document's relay got.
// The relay, in the shell's private world, hands the key and its document's token to the
// pickup function defined here; this sends them to the UI process, which checks them as it does
// for a fetch of the answer and replies with a sealed memfd holding the bytes. The bytes are
// offered, for the duration of one call back into the relay, to the page world of that same
// frame only, where the page API takes them with the function defined there (and removes from
// the page's reach at document start): read straight into an ArrayBuffer of the page's world,
// one copy. Whatever goes wrong, the relay is told so and fetches the answer the old way.
//
// Only memory that the UI process sent in reply to a pickup of this extension is ever read; its
// size is checked against the descriptor's and bounded; every descriptor is closed before the
// function that received it returns.
#include <gio/gunixfdlist.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "page_calls.hpp"

namespace {

// Names shared with the UI process (page_api/replies.cpp).
constexpr char kPickupMessage[] = "shell-bytes-pickup";
constexpr char kPickupFunction[] = "__shell_bytes_pickup__";
constexpr char kTakeFunction[] = "__shell_bytes_take__";
// The relay's document token (page_api_relay.js), set into its world for each new document.
constexpr char kTokenName[] = "__shell_token__";

struct Extension {
  WebKitWebExtension* extension = nullptr;
  WebKitScriptWorld* relay_world = nullptr;
  std::uint64_t max_bytes = 0;
};
Extension* self = nullptr;

// The bytes offered to one frame's page world while the relay's callback runs.
struct Offer {
  bool open = false;
  std::uint64_t frame = 0;
  std::string key;
  int fd = -1;
  std::uint64_t size = 0;
};
Offer offer;

void close_offer() {
  if (offer.fd >= 0) close(offer.fd);
  offer = Offer{};
}

// What a function defined in a frame's world knows about where it lives.
struct Place {
  std::uint64_t page = 0;
  std::uint64_t frame = 0;
};

bool is_key(const char* key) {
  if (key == nullptr || std::strlen(key) != 32) return false;
  for (const char* c = key; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

bool is_token(const char* token) {
  if (token == nullptr) return false;
  std::size_t length = std::strlen(token);
  if (length == 0 || length > 64) return false;
  for (const char* c = token; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

struct Pickup {
  std::uint64_t frame = 0;
  std::string key;
  JSCValue* done = nullptr;
};

void call_done(JSCValue* done, bool offered) {
  JSCValue* result =
      jsc_value_function_call(done, G_TYPE_BOOLEAN, offered ? TRUE : FALSE, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

// The memfd of a reply, when it holds exactly the size the reply states and no more than the
// bound; -1 otherwise. The caller owns (and closes) what is returned.
int bytes_of(WebKitUserMessage* reply, std::uint64_t* size) {
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (fds == nullptr) return -1;
  // Every descriptor that came is ours to close: the first is kept, the others go now.
  int count = 0;
  gint* all = g_unix_fd_list_steal_fds(fds, &count);
  int fd = count > 0 ? all[0] : -1;
  for (int i = 1; i < count; ++i) close(all[i]);
  g_free(all);
  if (fd < 0) return -1;
  struct stat info {};
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)")) ||
      fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  g_variant_get(parameters, "(t)", size);
  if (*size > self->max_bytes || static_cast<std::uint64_t>(info.st_size) != *size) {
    close(fd);
    return -1;
  }
  return fd;
}

void on_pickup_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pickup = static_cast<Pickup*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  std::uint64_t size = 0;
  int fd = reply ? bytes_of(reply, &size) : -1;
  if (fd < 0) {
    call_done(pickup->done, false);
  } else {
    // Offered while the relay's callback runs (it hands the key to the page API, which takes
    // the bytes at once); whatever is not taken by then is closed.
    close_offer();
    offer.open = true;
    offer.frame = pickup->frame;
    offer.key = pickup->key;
    offer.fd = fd;
    offer.size = size;
    call_done(pickup->done, true);
    close_offer();
  }
  g_object_unref(pickup->done);
  delete pickup;
}

// pickup(key, token, done) in the relay's world: asks the UI process for the bytes of answer
// `key` of document `token`; done(true) while they are offered to this frame's page world,
// done(false) when they did not come.
void pickup_bytes(const char* key, const char* token, JSCValue* done, gpointer data) {
  const auto* place = static_cast<const Place*>(data);
  if (done == nullptr || !jsc_value_is_function(done)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(self->extension, place->page);
  if (page == nullptr || !is_key(key) || !is_token(token)) {
    call_done(done, false);
    return;
  }
  auto* pickup = new Pickup{place->frame, key, JSC_VALUE(g_object_ref(done))};
  WebKitUserMessage* message =
      webkit_user_message_new(kPickupMessage, g_variant_new("(ss)", key, token));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_pickup_reply, pickup);
}

// take(key) in the page's world: the bytes offered to this frame under `key`, as an ArrayBuffer
// of this world, or null.
JSCValue* take_bytes(const char* key, gpointer data) {
  const auto* place = static_cast<const Place*>(data);
  JSCContext* context = jsc_context_get_current();
  if (!offer.open || offer.frame != place->frame || key == nullptr || offer.key != key)
    return jsc_value_new_null(context);
  int fd = offer.fd;
  std::uint64_t size = offer.size;
  offer.fd = -1;
  close_offer();
  g_autoptr(JSCValue) array =
      jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(size));
  gsize length = 0;
  auto* target = array && jsc_value_is_typed_array(array)
                     ? static_cast<char*>(jsc_value_typed_array_get_data(array, &length))
                     : nullptr;
  bool read_all = target != nullptr && length == size;
  for (std::uint64_t at = 0; read_all && at < size;) {
    ssize_t got =
        pread(fd, target + at, static_cast<std::size_t>(size - at), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      read_all = false;
    else
      at += static_cast<std::uint64_t>(got);
  }
  close(fd);
  if (!read_all) return jsc_value_new_null(context);
  return jsc_value_typed_array_get_buffer(array);
}

void define(JSCContext* context, const char* name, GCallback callback, const Place& place,
            GType returns, guint arguments, GType first, GType second, GType third) {
  g_autoptr(JSCValue) function = jsc_value_new_function(
      context, name, callback, new Place(place),
      [](gpointer data) { delete static_cast<Place*>(data); }, returns, arguments, first, second,
      third);
  jsc_context_set_value(context, name, function);
}

// Sets the relay's token for the document whose window was just made: 36 hex digits of 18 bytes
// from the system's random source. The relay makes its own (with the engine's crypto object, which
// then costs its world the set-up of the web crypto interface) when this one is not there; so
// when the random source fails, null is set (never a token of an earlier document).
void set_token(JSCContext* context) {
  unsigned char bytes[18];
  for (std::size_t at = 0; at < sizeof bytes;) {
    ssize_t got = getrandom(bytes + at, sizeof bytes - at, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      g_autoptr(JSCValue) none = jsc_value_new_null(context);
      jsc_context_set_value(context, kTokenName, none);
      return;
    }
    at += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char text[sizeof bytes * 2 + 1];
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  text[sizeof text - 1] = '\0';
  g_autoptr(JSCValue) value = jsc_value_new_string(context, text);
  jsc_context_set_value(context, kTokenName, value);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  Place place{webkit_web_page_get_id(page), webkit_frame_get_id(frame)};
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  if (world == self->relay_world) {
    define(context, kPickupFunction, G_CALLBACK(pickup_bytes), place, G_TYPE_NONE, 3, G_TYPE_STRING,
           G_TYPE_STRING, JSC_TYPE_VALUE);
    shell_webext::define_call_function(context, self->extension, place.page);
    set_token(context);
  } else {
    define(context, kTakeFunction, G_CALLBACK(take_bytes), place, JSC_TYPE_VALUE, 1, G_TYPE_STRING,
           G_TYPE_NONE, G_TYPE_NONE);
  }
}

}  // namespace

// The engine's entry point. The UI process gives the name of the relay's world and the largest
// answer it sends, as "(st)"; anything else leaves the extension idle.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (self != nullptr || data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(st)")))
    return;
  const char* world_name = nullptr;
  guint64 max_bytes = 0;
  g_variant_get(data, "(&st)", &world_name, &max_bytes);
  if (world_name == nullptr || *world_name == '\0' || max_bytes == 0) return;
  self = new Extension{extension, webkit_script_world_new_with_name(world_name), max_bytes};
  g_signal_connect(self->relay_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
