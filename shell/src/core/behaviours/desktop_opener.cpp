// The desktop's opener: `xdg-open` for a link the window hands out, a mail or telephone
// address, or a downloaded file or its folder; and when the desktop cannot help
// (DesktopBehaviour::opener_failure_bar), a bar over the page that says so in plain words,
// instead of nothing: xdg-open is not installed, no program is set up for that kind of link or
// file, the file is no longer there. One such bar per window; a new failure replaces its text.
//
// The opener runs as a child process of its own, by program name with an argument list (never
// through a shell), with no descriptor of ours but standard error (input from /dev/null, output
// to nowhere); its end is watched without waiting for it, and it may end long after it started
// (the generic opener waits for the browser it started), when the window may be gone.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "behaviour.hpp"
#include "gsupport/owned.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kBarKey = "shell-opener-bar";

struct OpenerBar {
  GtkWidget* bar = nullptr;  // owned by the overlay
  GtkWidget* label = nullptr;
};

// One start of the opener, until it ends.
struct OpenerRun {
  GWeakRef view;  // the web view that handed the item out; may go first
  std::string argument;
  Handed what = Handed::kLink;
  OpenerRun() { g_weak_ref_init(&view, nullptr); }
  ~OpenerRun() { g_weak_ref_clear(&view); }
  OpenerRun(const OpenerRun&) = delete;
  OpenerRun& operator=(const OpenerRun&) = delete;
};

const char* handed_name(Handed what) {
  switch (what) {
    case Handed::kLink:
      return "link";
    case Handed::kFile:
      return "file";
    case Handed::kFolder:
      return "folder";
  }
  return "link";
}

std::string scheme_of(const std::string& address) {
  auto parsed = url::parse(address);
  return parsed.ok() ? parsed->scheme : std::string();
}

std::string base_name(const std::string& path) {
  g_autofree gchar* name = g_path_get_basename(path.c_str());
  return name;
}

// xdg-open's exit statuses (its manual): the file does not exist; a tool it needs, or a program
// for the item, was not found; the action failed.
constexpr int kNoSuchFile = 2;
constexpr int kNoTool = 3;
constexpr int kActionFailed = 4;

// What the bar says when the opener ended with `status` (a spawn failure has its own words).
std::string failure_text(const OpenerRun& run, int status) {
  const bool no_program = status == kNoTool || status == kActionFailed;
  switch (run.what) {
    case Handed::kLink: {
      const std::string scheme = scheme_of(run.argument);
      if (no_program && (scheme == "http" || scheme == "https"))
        return _("No web browser is set up to open this link.");
      if (no_program && !scheme.empty())
        return i18n::fill(_("No program is set up to open {scheme} links."),
                          {{"scheme", i18n::isolated(scheme + ":")}});
      break;
    }
    case Handed::kFile:
      if (status == kNoSuchFile)
        return i18n::fill(_("“{name}” is no longer there."),
                          {{"name", i18n::isolated(base_name(run.argument))}});
      if (no_program)
        return i18n::fill(_("No program is set up to open “{name}”."),
                          {{"name", i18n::isolated(base_name(run.argument))}});
      break;
    case Handed::kFolder:
      if (status == kNoSuchFile)
        return i18n::fill(_("The folder {folder} is no longer there."),
                          {{"folder", i18n::isolated(run.argument)}});
      if (no_program)
        return i18n::fill(_("No file manager is set up to show the folder {folder}."),
                          {{"folder", i18n::isolated(run.argument)}});
      break;
  }
  return i18n::fill(_("The desktop could not open it (xdg-open ended with status {status})."),
                    {{"status", std::to_string(status)}});
}

void on_bar_response(GtkInfoBar* bar, gint, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }

// Tells of a failure: in the window's bar (when it has one) and in the log. Nothing of the
// argument goes to the log: an address may carry a token, a file name is the user's.
void tell_failure(WebKitWebView* view, const OpenerRun& run, const std::string& text,
                  const std::string& status) {
  BehaviourContext* context = view != nullptr ? behaviour_context(view) : nullptr;
  if (context == nullptr) return;
  const std::string scheme = run.what == Handed::kLink ? scheme_of(run.argument) : "";
  log_warning(*context, "opener-failed",
              {{"item", handed_name(run.what)}, {"scheme", scheme}, {"status", status}});
  auto* bar = glib::attached_record<OpenerBar>(view, kBarKey);
  if (bar == nullptr) return;
  gtk_label_set_text(GTK_LABEL(bar->label), text.c_str());
  gtk_widget_show(bar->bar);
}

void on_opener_ended(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenerRun> run(static_cast<OpenerRun*>(data));
  auto* process = G_SUBPROCESS(source);
  g_autoptr(GError) error = nullptr;
  if (!g_subprocess_wait_finish(process, result, &error)) return;  // not watched to the end
  glib::ObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(g_weak_ref_get(&run->view)));
  if (g_subprocess_get_if_exited(process)) {
    const int status = g_subprocess_get_exit_status(process);
    if (status != 0)
      tell_failure(view.get(), *run, failure_text(*run, status), std::to_string(status));
  } else if (g_subprocess_get_if_signaled(process)) {
    const int signal = g_subprocess_get_term_sig(process);
    tell_failure(
        view.get(), *run,
        i18n::fill(_("The desktop could not open it (xdg-open ended with status {status})."),
                   {{"status", "signal " + std::to_string(signal)}}),
        "signal " + std::to_string(signal));
  }
}

}  // namespace

bool hand_to_desktop(WebKitWebView* view, const std::string& argument, Handed what) {
  if (argument.empty() || argument.find('\0') != std::string::npos) return false;
  // argv[1] is always a parsed absolute address or an absolute path, never an option.
  if (argument.front() == '-') return false;
  auto run = std::make_unique<OpenerRun>();
  g_weak_ref_set(&run->view, view);
  run->argument = argument;
  run->what = what;
  const gchar* argv[] = {kOpener, argument.c_str(), nullptr};
  g_autoptr(GError) error = nullptr;
  // Searched for on PATH; without G_SUBPROCESS_FLAGS_STDIN_INHERIT its input is /dev/null, and
  // a GSubprocess leaves no descriptor of ours open in the child but the standard ones.
  g_autoptr(GSubprocess) process =
      g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
  if (process == nullptr) {
    const bool missing = g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT);
    tell_failure(view, *run,
                 missing ? _("xdg-open is not installed, so links and files cannot be opened "
                             "outside this window.")
                         : i18n::fill(_("The desktop could not open it: xdg-open did not start "
                                        "({reason})."),
                                      {{"reason", error->message}}),
                 missing ? "not installed" : "not started");
    return false;
  }
  g_subprocess_wait_async(process, nullptr, on_opener_ended, run.release());
  return true;
}

void install_opener_failure_bar(BehaviourContext& context) {
  auto& bar = glib::attach_record(context.view, kBarKey, std::make_unique<OpenerBar>());
  // An overlay of its own over what the window holds so far, the bar at its top edge.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), context.content);
  bar.bar = gtk_info_bar_new();
  gtk_widget_set_name(bar.bar, "opener-failure-bar");
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar.bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar.bar), TRUE);
  bar.label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(bar.label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(bar.label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar.bar))), bar.label);
  gtk_widget_set_valign(bar.bar, GTK_ALIGN_START);
  gtk_widget_set_halign(bar.bar, GTK_ALIGN_FILL);
  g_signal_connect(bar.bar, "response", G_CALLBACK(on_bar_response), nullptr);
  gtk_widget_show_all(bar.bar);
  gtk_widget_hide(bar.bar);
  gtk_widget_set_no_show_all(bar.bar, TRUE);  // hidden until there is something to tell
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar.bar);
  context.content = overlay;
}

}  // namespace shell::detail
