#include "page_api/event_channels.hpp"

#include <algorithm>

#include "gsupport/owned.hpp"
#include "page_api/replies.hpp"
#include "shell/utf8.hpp"

namespace shell::detail {

struct EventChannels::Channel {
  bool top = false;
  bool hidden = false;      // in the back/forward cache: hears nothing until shown again
  std::uint64_t order = 0;  // when the channel was made, to retire the oldest top document
  std::multiset<std::pair<std::string, std::uint64_t>> listeners;
  ScriptReply parked;                          // a frame's wait, answered when there are events
  glib::ObjectPtr<JSCContext> parked_context;  // where its answer is made
  std::vector<std::string> queued;             // event name, payload text, event name, ...
  std::size_t queued_bytes = 0;

  bool listens_to(std::string_view event) const {
    auto it = listeners.lower_bound({std::string(event), 0});
    return it != listeners.end() && it->first == event;
  }

  void park(WebKitScriptMessageReply* reply, JSCContext* context) {
    release(false);
    parked.reset(webkit_script_message_reply_ref(reply));
    parked_context = glib::take_ref(context);
  }

  // Answers the parked reply with the queued events, or with null (stop waiting). Returns the
  // bytes that left the queue.
  std::size_t release(bool with_events) {
    if (!parked) return 0;
    std::size_t released = 0;
    if (with_events) {
      std::vector<const char*> strv;
      strv.reserve(queued.size() + 1);
      for (const std::string& s : queued) strv.push_back(s.c_str());
      strv.push_back(nullptr);
      g_autoptr(JSCValue) events = jsc_value_new_array_from_strv(parked_context.get(), strv.data());
      webkit_script_message_reply_return_value(parked.get(), events);
      queued.clear();
      released = queued_bytes;
      queued_bytes = 0;
    } else {
      g_autoptr(JSCValue) stop = jsc_value_new_null(parked_context.get());
      webkit_script_message_reply_return_value(parked.get(), stop);
    }
    parked.reset();
    parked_context.reset();
    return released;
  }

  ~Channel() { release(false); }
};

struct EventChannels::View {
  WebKitWebView* view = nullptr;
  std::map<std::string, std::unique_ptr<Channel>, std::less<>> channels;  // by token
  std::size_t queued_bytes = 0;                                           // of all its channels

  using Iterator = std::map<std::string, std::unique_ptr<Channel>, std::less<>>::iterator;
  Iterator drop(Iterator it) {
    queued_bytes -= it->second->queued_bytes;
    return channels.erase(it);
  }
};

EventChannels::EventChannels(const char* world, const char* deliver_body)
    : world_(world), deliver_body_(deliver_body) {}

EventChannels::~EventChannels() = default;

void EventChannels::add_view(std::uint64_t view_id, WebKitWebView* view) {
  auto record = std::make_unique<View>();
  record->view = view;
  views_.insert_or_assign(view_id, std::move(record));
}

void EventChannels::remove_view(std::uint64_t view_id) { views_.erase(view_id); }

Result<void> EventChannels::listen(std::uint64_t view_id, bool top, std::string_view token,
                                   std::string_view event, std::uint64_t handler) {
  auto view_it = views_.find(view_id);
  if (view_it == views_.end()) return {};
  View& view = *view_it->second;
  auto it = view.channels.find(token);
  if (it == view.channels.end()) {
    if (top) {
      // The top-level documents kept are the newest few: the current one and the cached ones.
      std::size_t tops = 0;
      auto oldest = view.channels.end();
      for (auto c = view.channels.begin(); c != view.channels.end(); ++c) {
        if (!c->second->top) continue;
        ++tops;
        if (oldest == view.channels.end() || c->second->order < oldest->second->order) oldest = c;
      }
      if (tops >= kMaxTopDocumentsPerView) view.drop(oldest);
    }
    if (view.channels.size() >= kMaxChannelsPerView) {
      return fail("too many documents listening in this window (at most " +
                  std::to_string(kMaxChannelsPerView) + ")");
    }
    auto channel = std::make_unique<Channel>();
    channel->top = top;
    channel->order = next_channel_++;
    it = view.channels.emplace(std::string(token), std::move(channel)).first;
  }
  Channel& channel = *it->second;
  if (channel.listeners.size() >= kMaxListenersPerDocument) {
    return fail("too many event listeners in this document (at most " +
                std::to_string(kMaxListenersPerDocument) + ")");
  }
  channel.listeners.emplace(std::string(event), handler);
  return {};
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
  if (entry != listeners.end()) listeners.erase(entry);
  if (listeners.empty()) view->second->drop(it);
}

void EventChannels::wait(std::uint64_t view_id, bool top, std::string_view token,
                         WebKitScriptMessageReply* reply, JSCContext* context) {
  Channel* channel = nullptr;
  View* view = nullptr;
  if (auto v = views_.find(view_id); v != views_.end() && !top) {
    view = v->second.get();
    auto it = view->channels.find(token);
    if (it != view->channels.end() && !it->second->hidden) channel = it->second.get();
  }
  if (channel == nullptr) {
    g_autoptr(JSCValue) stop = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, stop);
    return;
  }
  channel->park(reply, context);
  if (!channel->queued.empty()) view->queued_bytes -= channel->release(true);
}

void EventChannels::drop_document(std::uint64_t view_id, std::string_view token) {
  auto view = views_.find(view_id);
  if (view == views_.end()) return;
  auto it = view->second->channels.find(token);
  if (it != view->second->channels.end()) view->second->drop(it);
}

void EventChannels::set_hidden(std::uint64_t view_id, std::string_view token, bool hidden) {
  auto view = views_.find(view_id);
  if (view == views_.end()) return;
  auto it = view->second->channels.find(token);
  if (it == view->second->channels.end()) return;
  Channel& channel = *it->second;
  channel.hidden = hidden;
  if (hidden) {
    // Nothing is kept for a hidden document: its frame stops waiting, and waits again when
    // it is shown.
    channel.release(false);
    view->second->queued_bytes -= channel.queued_bytes;
    channel.queued.clear();
    channel.queued_bytes = 0;
  }
}

std::size_t EventChannels::listening(const std::vector<std::uint64_t>* only,
                                     std::string_view event) const {
  std::size_t count = 0;
  for (const auto& [id, view] : views_) {
    if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
    for (const auto& [token, channel] : view->channels)
      if (!channel->hidden && channel->listens_to(event)) ++count;
  }
  return count;
}

void EventChannels::deliver(const std::vector<std::uint64_t>* only, std::string_view event,
                            std::string_view json_payload) {
  std::string payload = utf8::replace_invalid(json_payload);
  std::string name = utf8::replace_invalid(event);
  std::size_t size = payload.size() + name.size();
  for (auto& [id, view] : views_) {
    if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
    for (auto it = view->channels.begin(); it != view->channels.end();) {
      Channel& channel = *it->second;
      if (channel.hidden || !channel.listens_to(name)) {
        ++it;
        continue;
      }
      if (channel.top) {
        deliver_to_top(view->view, it->first, name, payload);
        ++it;
        continue;
      }
      channel.queued.push_back(name);
      channel.queued.push_back(payload);
      channel.queued_bytes += size;
      view->queued_bytes += size;
      if (channel.parked) {
        view->queued_bytes -= channel.release(true);
      } else if (channel.queued.size() > 2 * kMaxQueuedEvents ||
                 channel.queued_bytes > kMaxQueuedBytes) {
        it = view->drop(it);
        continue;
      }
      ++it;
    }
    // Over the view's bound, the frames that are furthest behind go first.
    while (view->queued_bytes > kMaxQueuedBytesPerView) {
      auto fullest = std::max_element(view->channels.begin(), view->channels.end(),
                                      [](const auto& a, const auto& b) {
                                        return a.second->queued_bytes < b.second->queued_bytes;
                                      });
      view->drop(fullest);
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
  webkit_web_view_call_async_javascript_function(view, deliver_body_, -1,
                                                 g_variant_builder_end(&arguments), world_, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
