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
constexpr std::int64_t kRepeatWindowUs = 60 * G_USEC_PER_SEC;

struct WebProcessRecord {
  std::int64_t last_end_us = 0;  // monotonic; 0: none yet
};

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Ended on purpose by our own side: nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* record = static_cast<WebProcessRecord*>(data);
  const std::int64_t now = g_get_monotonic_time();
  const bool again = record->last_end_us != 0 && now - record->last_end_us < kRepeatWindowUs;
  record->last_end_us = now;
  if (!again) {
    // A reload of the page the view showed (of the address behind the shell's page, if it was
    // showing one).
    webkit_web_view_reload(view);
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  OwnPage page;
  page.kind = OwnPageKind::kWebProcessEnded;
  page.address = uri != nullptr ? uri : "";
  page.heading_fa = "صفحه از کار افتاد";
  page.heading_en = "The page stopped working";
  // A raw literal: the formatter keeps re-breaking long Persian literals otherwise.
  page.text_fa =
      R"(بخشی از برنامه که صفحه را نشان می‌دهد در کمتر از یک دقیقه دو بار از کار افتاد. برای بارگیری دوباره دکمه را بزنید.)";
  page.text_en =
      "The part of the program that shows the page stopped twice within a minute. Press Reload "
      "to load the page again.";
  page.detail = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                    ? "The page used more memory than it may."
                    : "";
  page.button_fa = "بارگیری دوباره";
  page.button_en = "Reload";
  show_own_page(view, page);
}

}  // namespace

void install_web_process_recovery(BehaviourContext& context) {
  auto& record =
      glib::attach_record(context.view, kRecordKey, std::make_unique<WebProcessRecord>());
  g_signal_connect(context.view, "web-process-terminated", G_CALLBACK(on_terminated), &record);
}

}  // namespace shell::detail
