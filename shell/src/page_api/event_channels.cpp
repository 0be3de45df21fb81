#include "page_api/event_channels.hpp"

#include <algorithm>

#include "gsupport/owned.hpp"
#include "shell/utf8.hpp"

namespace shell::detail {

struct EventChannels::Channel {
  bool top = false;
  bool hidden = false;      // in the back/forward cache: hears nothing until shown again
  std::uint64_t order = 0;  // when the channel was made, to retire the oldest top document
  std::multiset<std::pair<std::string, std::uint64_t>> listeners;
  ScriptReply parked;                          // a frame's wait, answered when there are events
  glib::ObjectPtr<JSCContext> parked_context;  // where its answer is made
  // Events waiting to be sent, as the relay takes them (append_event): for a frame, those
  // queued until it comes back for them; for the top-level document, those of this turn.
  std::string queued;
  std::size_t queued_events = 0;
  std::size_t queued_bytes() const { return queued.size(); }
  void clear_queue() {
    queued.clear();
    queued_events = 0;
  }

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
      g_autoptr(GBytes) bytes = g_bytes_new_static(queued.data(), queued.size());
      g_autoptr(JSCValue) events = jsc_value_new_string_from_bytes(parked_context.get(), bytes);
      webkit_script_message_reply_return_value(parked.get(), events);
      released = queued_bytes();
      clear_queue();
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
  bool gathered = false;  // a document has events of this turn to be sent

  using Iterator = std::map<std::string, std::unique_ptr<Channel>, std::less<>>::iterator;
  Iterator drop(Iterator it) {
    if (!it->second->top) queued_bytes -= it->second->queued_bytes();
    return channels.erase(it);
  }
};

namespace {

class Flusher final : public EventFlush {
 public:
  explicit Flusher(EventChannels& channels) : channels_(channels) {}
  void flush_view(std::uint64_t view_id) override { channels_.flush_view(view_id); }

 private:
  EventChannels& channels_;
};

}  // namespace

EventChannels::EventChannels(const char* world, const char* deliver_body)
    : world_(world), deliver_body_(deliver_body), flusher_(std::make_shared<Flusher>(*this)) {}

EventChannels::~EventChannels() {
  if (flush_source_ != 0) g_source_remove(flush_source_);
}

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
    if (!channel.top) view->second->queued_bytes -= channel.queued_bytes();
    channel.clear_queue();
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

namespace {

// `text` as the engine takes it: UTF-8 (ill-formed bytes as U+FFFD) and no NUL (U+FFFD too: the
// engine's strings of the call end at one). Nearly every text is so already, and is not copied.
std::string_view engine_text(std::string_view text, std::string& storage) {
  if (utf8::is_valid(text) && text.find('\0') == std::string_view::npos) return text;
  storage = utf8::replace_invalid(text);
  std::string out;
  for (char c : storage) {
    if (c == '\0') {
      out.append("\xef\xbf\xbd");
    } else {
      out.push_back(c);
    }
  }
  storage = std::move(out);
  return storage;
}

// One event as the relay reads a batch of them: the name and the payload text, each after its
// length in UTF-16 units and a colon ("<length>:<name><length>:<payload>").
void append_event(std::string& out, std::string_view name, std::string_view payload) {
  out.append(std::to_string(utf8::utf16_length(name)));
  out.push_back(':');
  out.append(name);
  out.append(std::to_string(utf8::utf16_length(payload)));
  out.push_back(':');
  out.append(payload);
}

}  // namespace

void EventChannels::deliver(const std::vector<std::uint64_t>* only, std::string_view event,
                            std::string_view json_payload) {
  std::string name_storage, payload_storage;
  const std::string_view name = engine_text(event, name_storage);
  const std::string_view payload = engine_text(json_payload, payload_storage);
  std::string piece;  // the event as every channel queues it, made once
  bool gathered = false;
  for (auto& [id, view] : views_) {
    if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
    for (auto it = view->channels.begin(); it != view->channels.end();) {
      Channel& channel = *it->second;
      if (channel.hidden || !channel.listens_to(name)) {
        ++it;
        continue;
      }
      if (piece.empty()) append_event(piece, name, payload);
      channel.queued.append(piece);
      ++channel.queued_events;
      if (channel.top) {
        // Sent at the end of the turn, with the turn's other events; a turn that emits very
        // many sends them in several calls.
        view->gathered = gathered = true;
        if (channel.queued_events >= kMaxBatchEvents || channel.queued_bytes() >= kMaxBatchBytes)
          send_to_top(view->view, it->first, channel);
        ++it;
        continue;
      }
      view->queued_bytes += piece.size();
      if (channel.parked) {
        // Answered at the end of the turn, with the turn's other events.
        view->gathered = gathered = true;
        if (channel.queued_events >= kMaxBatchEvents || channel.queued_bytes() >= kMaxBatchBytes)
          view->queued_bytes -= channel.release(true);
      } else if (channel.queued_events > kMaxQueuedEvents ||
                 channel.queued_bytes() > kMaxQueuedBytes) {
        it = view->drop(it);
        continue;
      }
      ++it;
    }
    // Over the view's bound, the frames that are furthest behind go first.
    while (view->queued_bytes > kMaxQueuedBytesPerView) {
      auto fullest = std::max_element(
          view->channels.begin(), view->channels.end(), [](const auto& a, const auto& b) {
            auto behind = [](const Channel& c) { return c.top ? 0 : c.queued_bytes(); };
            return behind(*a.second) < behind(*b.second);
          });
      view->drop(fullest);
    }
  }
  if (gathered) schedule_flush();
}

void EventChannels::flush(View& view) {
  if (!view.gathered) return;
  view.gathered = false;
  for (auto& [token, channel] : view.channels) {
    if (channel->top) {
      if (!channel->queued.empty()) send_to_top(view.view, token, *channel);
    } else if (channel->parked && !channel->queued.empty()) {
      view.queued_bytes -= channel->release(true);
    }
  }
}

void EventChannels::flush_view(std::uint64_t view_id) {
  auto view = views_.find(view_id);
  if (view != views_.end()) flush(*view->second);
}

void EventChannels::flush_all() {
  for (auto& [id, view] : views_) flush(*view);
}

// At the end of the main-loop turn: a source of the highest priority runs before anything else
// the next iteration dispatches.
void EventChannels::schedule_flush() {
  if (flush_source_ != 0) return;
  flush_source_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<EventChannels*>(data);
        self->flush_source_ = 0;
        self->flush_all();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The document's events of the turn as one call of the relay's deliver function: its token and
// the events as one string, as the relay passes them on (append_event).
void EventChannels::send_to_top(WebKitWebView* view, const std::string& token,
                                Channel& channel) const {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "events", g_variant_new_string(channel.queued.c_str()));
  channel.clear_queue();
  webkit_web_view_call_async_javascript_function(view, deliver_body_, -1,
                                                 g_variant_builder_end(&arguments), world_, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace shell::detail
