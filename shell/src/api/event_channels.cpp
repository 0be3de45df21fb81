/*
 * Keeps, for each web view, the event listeners its documents registered, and carries each event
 * to the documents that listen for it. A document is known by its token, and its channel appears
 * with the first listen and goes with the last unlisten. A top-level document gets events through
 * a script call into its view. A frame polls instead: wait parks a reply, deliver queues the event
 * and answers that reply, and the frame must wait again for more. A null answer tells the frame to
 * stop waiting.
 */
#include "event_channels.hpp"

#include <algorithm>

#include "shell/utf8.hpp"

namespace shell::detail {

namespace {
// A frame that does not come back for queued events within this many is taken to be gone.
constexpr std::size_t kMaxQueuedEvents = 1024;
}  // namespace

struct EventChannels::Channel {
  bool top = false;
  // A multiset, so the same event and handler registered twice need two unlisten calls.
  std::multiset<std::pair<std::string, std::uint64_t>> listeners;
  WebKitScriptMessageReply* parked = nullptr;  // a reference of ours while set
  JSCContext* parked_context = nullptr;        // likewise
  std::vector<std::string> queued;             // event name, payload text, event name, ...

  bool listens_to(std::string_view event) const {
    // Pairs sort by name, then handler, so searching from handler 0 lands on the first entry of
    // that name: with ("a", 5) and ("b", 2) held, "a" finds ("a", 5).
    auto it = listeners.lower_bound({std::string(event), 0});
    return it != listeners.end() && it->first == event;
  }

  void park(WebKitScriptMessageReply* reply, JSCContext* context) {
    // One reply is parked at a time; an earlier one is answered with null before its references
    // are overwritten.
    release(false);
    parked = webkit_script_message_reply_ref(reply);
    parked_context = JSC_CONTEXT(g_object_ref(context));
  }

  // Answers the parked reply with the queued events, or with null (stop waiting).
  void release(bool with_events) {
    if (!parked) return;
    if (with_events) {
      std::vector<const char*> strv;
      strv.reserve(queued.size() + 1);
      for (const std::string& s : queued) strv.push_back(s.c_str());
      // The array is read up to a null pointer. Its entries borrow from queued, which may be
      // cleared only after the JavaScript array is built.
      strv.push_back(nullptr);
      g_autoptr(JSCValue) events = jsc_value_new_array_from_strv(parked_context, strv.data());
      webkit_script_message_reply_return_value(parked, events);
      queued.clear();
    } else {
      g_autoptr(JSCValue) stop = jsc_value_new_null(parked_context);
      webkit_script_message_reply_return_value(parked, stop);
    }
    g_clear_pointer(&parked, webkit_script_message_reply_unref);
    g_clear_object(&parked_context);
  }

  // Erasing a channel by any path therefore answers its parked reply, so no frame is left waiting
  // on it.
  ~Channel() { release(false); }
};

struct EventChannels::View {
  // Borrowed, no reference taken: remove_view must run before the web view is destroyed.
  WebKitWebView* view = nullptr;
  std::map<std::string, std::unique_ptr<Channel>, std::less<>> channels;  // by token
};

EventChannels::EventChannels(const char* world, const char* deliver_body)
    : world_(world), deliver_body_(deliver_body) {}

EventChannels::~EventChannels() = default;

void EventChannels::add_view(std::uint64_t view_id, WebKitWebView* view) {
  auto record = std::make_unique<View>();
  record->view = view;
  // A repeated id replaces the old record and drops its channels.
  views_.insert_or_assign(view_id, std::move(record));
}

void EventChannels::remove_view(std::uint64_t view_id) { views_.erase(view_id); }

// The record itself stays, so the view's next document can listen again.
void EventChannels::clear_view(std::uint64_t view_id) {
  if (auto it = views_.find(view_id); it != views_.end()) it->second->channels.clear();
}

void EventChannels::listen(std::uint64_t view_id, bool top, std::string_view token,
                           std::string_view event, std::uint64_t handler) {
  auto view = views_.find(view_id);
  if (view == views_.end()) return;
  auto& channels = view->second->channels;
  if (top) {
    // A new top-level document: the channels of the old one (and of its frames) are gone.
    for (auto it = channels.begin(); it != channels.end();) {
      if (it->second->top && it->first != token) {
        it = channels.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto it = channels.find(token);
  if (it == channels.end()) {
    auto channel = std::make_unique<Channel>();
    channel->top = top;
    it = channels.emplace(std::string(token), std::move(channel)).first;
  }
  it->second->listeners.emplace(std::string(event), handler);
}

void EventChannels::unlisten(std::uint64_t view_id, std::string_view token, std::string_view event,
                             std::uint64_t handler) {
  auto view = views_.find(view_id);
  if (view == views_.end()) return;
  auto& channels = view->second->channels;
  auto it = channels.find(token);
  if (it == channels.end()) return;
  auto& listeners = it->second->listeners;
  auto entry = listeners.find({std::string(event), handler});
  // Erasing by iterator removes one entry, where erasing by value would remove every duplicate.
  if (entry != listeners.end()) listeners.erase(entry);
  if (listeners.empty()) channels.erase(it);
}

void EventChannels::wait(std::uint64_t view_id, bool top, std::string_view token,
                         WebKitScriptMessageReply* reply, JSCContext* context) {
  Channel* channel = nullptr;
  if (auto view = views_.find(view_id); view != views_.end() && !top) {
    auto it = view->second->channels.find(token);
    if (it != view->second->channels.end()) channel = it->second.get();
  }
  // A top-level caller, an unknown view and a token without listeners all get null at once, so a
  // frame must listen before it waits.
  if (channel == nullptr) {
    g_autoptr(JSCValue) stop = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, stop);
    return;
  }
  channel->park(reply, context);
  // Events that came between two waits are handed over immediately, in the order they were queued.
  if (!channel->queued.empty()) channel->release(true);
}

// A null `only` means every view, an empty list none.
void EventChannels::deliver(const std::vector<std::uint64_t>* only, std::string_view event,
                            std::string_view json_payload) {
  // GVariant strings must be valid UTF-8.
  std::string payload = utf8::replace_invalid(json_payload);
  std::string name = utf8::replace_invalid(event);
  for (auto& [id, view] : views_) {
    if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
    for (auto it = view->channels.begin(); it != view->channels.end();) {
      Channel& channel = *it->second;
      if (!channel.listens_to(name)) {
        ++it;
        continue;
      }
      if (channel.top) {
        deliver_to_top(view->view, it->first, name, payload);
      } else {
        channel.queued.push_back(name);
        channel.queued.push_back(payload);
        if (channel.parked) {
          channel.release(true);
        } else if (channel.queued.size() > 2 * kMaxQueuedEvents) {
          // Each event adds two strings, so 1024 unfetched events make 2048 and are kept; the next
          // makes 2050 and drops the channel. erase already yields the next element, hence no
          // increment.
          it = view->channels.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
}

void EventChannels::deliver_to_top(WebKitWebView* view, const std::string& token,
                                   const std::string& event, const std::string& payload) const {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  // Token, event and payload travel as named arguments, not as script source, so they need no
  // quoting. With no callback given, the script's result is not looked at.
  webkit_web_view_call_async_javascript_function(view, deliver_body_, -1,
                                                 g_variant_builder_end(&arguments), world_, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
