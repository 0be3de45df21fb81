// A web process that crashed or was killed (or outgrew its memory limit): the page is loaded
// again once, in a new process; a second end within a minute of the first shows the shell's
// page that says so, with a Reload button, so that a page that brings its process down every
// time does not loop.
#include <cstdint>
#include <memory>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "own_page.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-web-process";
constexpr std::int64_t kRepeatWindowUs = std::int64_t{60} * G_USEC_PER_SEC;

struct WebProcessRecord {
  explicit WebProcessRecord(const BehaviourContext& context)
      : context(&context), texts(&context.app->context.own_pages) {}
  const BehaviourContext* context;
  const OwnPageTexts* texts;     // the application's, which outlive every web view
  std::int64_t last_end_us = 0;  // monotonic; 0: none yet
};

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Ended on purpose by our own side: nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* record = static_cast<WebProcessRecord*>(data);
  const std::int64_t now = g_get_monotonic_time();
  const bool again = record->last_end_us != 0 && now - record->last_end_us < kRepeatWindowUs;
  record->last_end_us = now;
  // The engine's reason, and what the window does about it; the page's origin, not its address.
  const char* uri = webkit_web_view_get_uri(view);
  log_warning(
      *record->context, "web-process-ended",
      {{"reason",
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit" : "crashed"},
       {"origin", origin_of(uri != nullptr ? uri : "")},
       {"then", again ? "own page" : "reloaded"}});
  if (!again) {
    // A reload of the page the view showed (of the address behind the shell's page, if it was
    // showing one).
    webkit_web_view_reload(view);
    return;
  }
  OwnPage page;
  page.kind = OwnPageKind::kWebProcessEnded;
  page.text = &OwnPageLanguage::web_process_ended;
  page.button = &OwnPageLanguage::reload;
  page.address = uri != nullptr ? uri : "";
  page.detail = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                    ? "The page used more memory than it may."
                    : "";
  show_own_page(view, *record->texts, page);
}

}  // namespace

void install_web_process_recovery(BehaviourContext& context) {
  auto& record =
      glib::attach_record(context.view, kRecordKey, std::make_unique<WebProcessRecord>(context));
  g_signal_connect(context.view, "web-process-terminated", G_CALLBACK(on_terminated), &record);
}

}  // namespace shell::detail
