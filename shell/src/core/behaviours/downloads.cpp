// Managed downloads.
//
// Who may download: a document of an origin the access policy admits in the window (as the
// request's Referer names it, or a blob: address's own origin), within a short time of a user's
// key or button press that reached a document of an admitted origin
// (BehaviourContext::last_press_in), and at most kDownloadsPerPress for one press. Anything else (a
// hidden foreign frame, a page that downloads by itself, a click in a foreign frame, a run of
// downloads) is cancelled when the download starts, before any file exists.
//
// Room: a download that would leave less than a reserve free on the download folder's file
// system (kReserveBytes, or a tenth of a smaller file system) is stopped, with the bar saying
// so: before anything is written when the server states the size, and otherwise as soon as what
// was written brings the free space under the reserve.
//
// Where: the XDG download folder ($HOME when there is none), under the cleaned suggested name.
// The engine writes into a temporary file of ours beside it (".<name>.XXXXXX.part", made with
// O_EXCL), and only a complete download is renamed to the final name; the rename never replaces
// a file (RENAME_NOREPLACE, or link() where the file system lacks it) and takes the first free
// name of "report.pdf", "report (1).pdf", ..., so no existing file is ever lost, and another
// process creating the same name at the same time makes us take the next one.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "behaviour.hpp"
#include "gsupport/record.hpp"
#include "i18n/text.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr const char* kBarKey = "shell-download-bar";
constexpr const char* kJobKey = "shell-download-job";
// How long after a user's key or button press a download counts as the user's, and how many
// one press allows.
constexpr std::int64_t kUserActionWindowUs = 10'000'000;
constexpr unsigned kDownloadsPerPress = 3;
// What a download leaves free on the file system at least, and how often (in bytes written) the
// free space is looked at while it runs.
constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kRoomCheckBytes = std::uint64_t{8} << 20;
constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxNumbered = 9999;

enum BarResponse { kOpenFile = 1, kShowFolder = 2 };

struct DownloadBar {
  WebKitWebView* view = nullptr;  // whose record this is
  GtkWidget* bar = nullptr;       // owned by the overlay
  GtkWidget* label = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* folder = nullptr;
  std::string saved_path;  // the file the bar tells of; empty after a failure
};

struct DownloadJob {
  DownloadJob() = default;
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;
  // A download that goes before it finished leaves no placeholder behind.
  ~DownloadJob() {
    if (!temporary.empty()) g_unlink(temporary.c_str());
  }

  std::string origin;  // of the download's address, for the log
  std::string folder;
  std::string name;       // cleaned suggested name
  std::string temporary;  // our placeholder the engine writes into; empty once renamed
  bool failed = false;
  std::string failure;  // plain words for the bar
  std::uint64_t received = 0;
  std::uint64_t checked_at = 0;  // `received` when the free space was last looked at
};

// The free space of the file system that holds `folder`, and what is kept free on it; none when
// the system cannot tell.
struct Room {
  std::uint64_t free = 0;
  std::uint64_t reserve = 0;
};

std::optional<Room> room_of(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  Room room;
  room.free = static_cast<std::uint64_t>(info.f_bavail) * unit;
  room.reserve = std::min(kReserveBytes, static_cast<std::uint64_t>(info.f_blocks) * unit / 10);
  return room;
}

std::string size_text(std::uint64_t bytes) {
  g_autofree gchar* text = g_format_size(bytes);
  return text;
}

// A file name made safe to create in the download folder from what the server or page
// suggested: no path separators, control characters or invalid UTF-8, no leading dots, at most
// 200 bytes; "download" when nothing is left.
std::string clean_download_name(std::string_view suggested) {
  // Only the last path component counts, whichever separator the page used.
  std::size_t cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  g_autofree gchar* valid = g_utf8_make_valid(suggested.data(), suggested.size());
  std::string name;
  for (const char* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 ||
        (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
      continue;  // control characters, and direction overrides that disguise an extension
    name.append(p, g_utf8_next_char(p) - p);
  }
  // No hidden files, no "." or "..", no trailing dots or spaces.
  std::size_t start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.size() > kMaxNameBytes) {
    // Keep the extension; cut the stem at a character boundary.
    std::size_t dot = name.rfind('.');
    std::string extension =
        dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
    std::string stem = name.substr(0, name.size() - extension.size());
    std::size_t keep = kMaxNameBytes - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xc0) == 0x80) --keep;
    name = stem.substr(0, keep) + extension;
  }
  return name.empty() ? "download" : name;
}

// "report.pdf" with n = 2 gives "report (2).pdf"; n = 0 gives the name itself.
std::string numbered_name(const std::string& name, int n) {
  if (n == 0) return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder == nullptr || *folder == '\0') folder = g_get_home_dir();
  return folder;
}

DownloadBar* bar_of(WebKitWebView* view) {
  return view ? glib::attached_record<DownloadBar>(view, kBarKey) : nullptr;
}

void show_bar(WebKitWebView* view, const std::string& text, GtkMessageType type,
              const std::string& saved_path) {
  DownloadBar* bar = bar_of(view);
  if (bar == nullptr) return;
  bar->saved_path = saved_path;
  gtk_label_set_text(GTK_LABEL(bar->label), text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), type);
  gtk_widget_set_visible(bar->open, !saved_path.empty());
  gtk_widget_set_visible(bar->folder, !saved_path.empty());
  gtk_widget_show(bar->bar);
}

void on_bar_response(GtkInfoBar* info_bar, gint response, gpointer data) {
  auto* bar = static_cast<DownloadBar*>(data);
  // "Open" and "Show in folder" leave the bar up (the user may want both); closing hides it.
  if (response == kOpenFile && !bar->saved_path.empty()) {
    hand_to_desktop(bar->view, bar->saved_path, Handed::kFile);
  } else if (response == kShowFolder && !bar->saved_path.empty()) {
    g_autofree gchar* folder = g_path_get_dirname(bar->saved_path.c_str());
    hand_to_desktop(bar->view, folder, Handed::kFolder);
  } else {
    gtk_widget_hide(GTK_WIDGET(info_bar));
  }
}

// Renames the finished temporary file to the first free numbered name; never replaces a file.
// Returns the final path, or an errno value.
Result<std::string, int> move_into_place(const DownloadJob& job) {
  for (int n = 0; n <= kMaxNumbered; ++n) {
    g_autofree gchar* target =
        g_build_filename(job.folder.c_str(), numbered_name(job.name, n).c_str(), nullptr);
    if (renameat2(AT_FDCWD, job.temporary.c_str(), AT_FDCWD, target, RENAME_NOREPLACE) == 0)
      return std::string(target);
    int error = errno;
    if (error == EEXIST) continue;
    if (error != EINVAL && error != ENOSYS) return fail(error);
    // A file system without RENAME_NOREPLACE: link() fails as well when the name is taken.
    if (link(job.temporary.c_str(), target) == 0) {
      g_unlink(job.temporary.c_str());
      return std::string(target);
    }
    error = errno;
    if (error != EEXIST) return fail(error);
  }
  return fail(EEXIST);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* job = glib::attached_record<DownloadJob>(download, kJobKey);
  if (job == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  job->folder = download_folder();
  job->name = clean_download_name(suggested != nullptr ? suggested : "");
  if (g_mkdir_with_parents(job->folder.c_str(), 0700) != 0) {
    job->failed = true;
    job->failure =
        i18n::fill(_("“{name}” could not be saved: the folder {folder} cannot be made ({reason})."),
                   {{"name", i18n::isolated(job->name)},
                    {"folder", i18n::isolated(job->folder)},
                    {"reason", g_strerror(errno)}});
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string pattern = "." + job->name + ".XXXXXX.part";
  g_autofree gchar* temporary = g_build_filename(job->folder.c_str(), pattern.c_str(), nullptr);
  int fd = g_mkstemp_full(temporary, O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    job->failed = true;
    job->failure = i18n::fill(_("“{name}” could not be saved in {folder}: {reason}."),
                              {{"name", i18n::isolated(job->name)},
                               {"folder", i18n::isolated(job->folder)},
                               {"reason", g_strerror(errno)}});
    webkit_download_cancel(download);
    return TRUE;
  }
  close(fd);
  job->temporary = temporary;
  // A stated size that would not leave the reserve free: stopped before anything is written.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const std::uint64_t stated = response ? webkit_uri_response_get_content_length(response) : 0;
  if (auto room = room_of(job->folder); room && stated > 0 && stated + room->reserve > room->free) {
    job->failed = true;
    job->failure = i18n::fill(
        _("“{name}” was not downloaded: it needs {size}, which would leave less than {reserve} "
          "free on the disk of {folder}."),
        {{"name", i18n::isolated(job->name)},
         {"size", i18n::isolated(size_text(stated))},
         {"reserve", i18n::isolated(size_text(room->reserve))},
         {"folder", i18n::isolated(job->folder)}});
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree gchar* uri = g_filename_to_uri(temporary, nullptr, nullptr);
  // The placeholder is ours, made just now: the engine may write over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// While it runs, every kRoomCheckBytes: a download that brings the free space under the reserve
// is stopped.
void on_received_data(WebKitDownload* download, guint64 length, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  job->received += length;
  if (job->failed || job->folder.empty() || job->received - job->checked_at < kRoomCheckBytes)
    return;
  job->checked_at = job->received;
  auto room = room_of(job->folder);
  if (!room || room->free >= room->reserve) return;
  job->failed = true;
  job->failure = i18n::fill(
      _("“{name}” was stopped: less than {reserve} was left free on the disk of {folder}."),
      {{"name", i18n::isolated(job->name)},
       {"reserve", i18n::isolated(size_text(room->reserve))},
       {"folder", i18n::isolated(job->folder)}});
  webkit_download_cancel(download);
}

// The failure in the log: the download's origin, the name it was to have (the page's choice,
// which the log escapes and cuts) and what went wrong.
void log_failure(WebKitDownload* download, const DownloadJob& job, const char* kind) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (BehaviourContext* context = view != nullptr ? behaviour_context(view) : nullptr)
    log_warning(*context, "download-failed",
                {{"origin", job.origin}, {"name", job.name}, {"kind", kind}});
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  job->failed = true;
  if (!job->failure.empty()) {
    log_failure(download, *job, "not saved");
    return;
  }
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;  // nothing for the bar
  const bool destination =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION);
  log_failure(download, *job, destination ? "not written" : "connection");
  // The values are views: the isolated texts must outlive them.
  const std::string name = i18n::isolated(job->name);
  const std::string folder = i18n::isolated(job->folder);
  const i18n::Value values[] = {{"name", name}, {"folder", folder}, {"reason", error->message}};
  if (destination) {
    job->failure = job->name.empty()
                       ? i18n::fill(_("The file could not be written in {folder}: {reason}."),
                                    {values[1], values[2]})
                       : i18n::fill(_("“{name}” could not be written in {folder}: {reason}."),
                                    {values[0], values[1], values[2]});
  } else {
    job->failure =
        job->name.empty()
            ? i18n::fill(
                  _("The file was not downloaded: the server or the connection failed ({reason})."),
                  {values[2]})
            : i18n::fill(
                  _("“{name}” was not downloaded: the server or the connection failed ({reason})."),
                  {values[0], values[2]});
  }
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* job = static_cast<DownloadJob*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (job->failed) {
    if (!job->temporary.empty()) g_unlink(job->temporary.c_str());
    job->temporary.clear();
    if (!job->failure.empty()) show_bar(view, job->failure, GTK_MESSAGE_ERROR, {});
    return;
  }
  auto placed = move_into_place(*job);
  if (!placed.ok()) {
    g_unlink(job->temporary.c_str());
    job->temporary.clear();
    log_failure(download, *job, "not placed");
    show_bar(view,
             i18n::fill(_("“{name}” could not be saved in {folder}: {reason}."),
                        {{"name", i18n::isolated(job->name)},
                         {"folder", i18n::isolated(job->folder)},
                         {"reason", g_strerror(placed.error())}}),
             GTK_MESSAGE_ERROR, {});
    return;
  }
  job->temporary.clear();
  g_autofree gchar* base = g_path_get_basename(placed->c_str());
  show_bar(view,
           i18n::fill(_("Saved “{name}” in {folder}."),
                      {{"name", i18n::isolated(base)}, {"folder", i18n::isolated(job->folder)}}),
           GTK_MESSAGE_INFO, *placed);
}

// Whether the download comes from an admitted document after a user's press in one, within the
// press's few downloads (counted here).
bool may_download(BehaviourContext& desktop, WebKitDownload* download) {
  UserPress* press = desktop.last_press_in(&BehaviourContext::admitted, kUserActionWindowUs);
  if (press == nullptr || press->downloads >= kDownloadsPerPress) return false;
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string requester = requester_origin(request);
  if (requester.empty()) {
    // A blob: address carries the origin of the document that made it.
    const char* address = webkit_uri_request_get_uri(request);
    auto parsed = address ? url::parse(address) : url::parse("");
    if (parsed.ok() && parsed->scheme == "blob") requester = parsed->origin();
  }
  if (!desktop.admitted(requester)) return false;
  ++press->downloads;
  return true;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  BehaviourContext* desktop = view ? behaviour_context(view) : nullptr;
  if (desktop == nullptr || !desktop->options.managed_downloads) return;  // the engine's own
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = webkit_uri_request_get_uri(request);
  const std::string origin = origin_of(address != nullptr ? address : "");
  if (!may_download(*desktop, download)) {
    webkit_download_cancel(download);
    // Origins only: who asked (the requesting document) and whence.
    std::string requester = requester_origin(request);
    log_info(*desktop, "download-refused",
             {{"origin", requester.empty() ? "none" : requester}, {"from", origin}});
    return;
  }
  auto& job = glib::attach_record(download, kJobKey, std::make_unique<DownloadJob>());
  job.origin = origin;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &job);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), &job);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &job);
}

// Every download of the application passes here first, once it is connected: downloads of web
// views whose window does not manage them are left to the engine.
void watch_downloads(WebKitWebContext* web_context) {
  const gulong connected =
      g_signal_handler_find(web_context, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                            reinterpret_cast<gpointer>(on_download_started), nullptr);
  if (connected == 0)
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace

void install_managed_downloads(BehaviourContext& context) {
  watch_downloads(context.app->web_context.get());
  DownloadBar* bar = &glib::attach_record(context.view, kBarKey, std::make_unique<DownloadBar>());
  bar->view = context.view;
  // The window holds an overlay of the web view and its bar.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), context.content);
  bar->bar = gtk_info_bar_new();
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar->bar), TRUE);
  bar->open = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), _("Open"), kOpenFile);
  bar->folder = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), _("Show in folder"), kShowFolder);
  bar->label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(bar->label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(bar->label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar))),
                    bar->label);
  gtk_widget_set_valign(bar->bar, GTK_ALIGN_END);
  gtk_widget_set_halign(bar->bar, GTK_ALIGN_FILL);
  g_signal_connect(bar->bar, "response", G_CALLBACK(on_bar_response), bar);
  gtk_widget_show_all(bar->bar);
  gtk_widget_hide(bar->bar);
  gtk_widget_set_no_show_all(bar->bar, TRUE);  // hidden until there is something to tell
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->bar);
  context.content = overlay;
}

}  // namespace shell::detail
