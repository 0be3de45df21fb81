// The shell's own pages: rendering and showing them, and noting which one a web view shows.
#include "own_page.hpp"

#include <memory>
#include <string_view>

#include "gsupport/record.hpp"

namespace shell::detail {
namespace {

constexpr const char* kRecordKey = "shell-own-page";

struct OwnPageRecord {
  OwnPageKind kind = OwnPageKind::kLoadFailed;
  std::string address;
  bool showing = false;
  // The next load that starts is the shell's own page, not a page of the web.
  bool own_load_starting = false;
};

OwnPageRecord* record_of(WebKitWebView* view) {
  return glib::attached_record<OwnPageRecord>(view, kRecordKey);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  OwnPageRecord* record = record_of(view);
  if (record == nullptr) return;
  if (record->own_load_starting) {
    record->own_load_starting = false;
    return;
  }
  record->showing = false;  // a page of the web from now on
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool is_web_address(std::string_view address) {
  return address.starts_with("https://") || address.starts_with("http://");
}

// `text` with each "{host}" replaced by `host`.
std::string with_host(std::string_view text, std::string_view host) {
  constexpr std::string_view kHost = "{host}";
  std::string out;
  for (std::size_t at = text.find(kHost); at != std::string_view::npos; at = text.find(kHost)) {
    out.append(text.substr(0, at));
    out.append(host);
    text.remove_prefix(at + kHost.size());
  }
  out.append(text);
  return out;
}

// The texts of all languages, escaped and joined by " / " (the title, the button).
template <class Part>
std::string joined(const OwnPageTexts& texts, Part part) {
  std::string out;
  for (const OwnPageLanguage& language : texts.languages) {
    if (!out.empty()) out += " / ";
    out += escaped(part(language));
  }
  return out;
}

}  // namespace

std::string render_own_page(const OwnPageTexts& texts, const OwnPage& page) {
  auto heading = [&](const OwnPageLanguage& language) {
    return with_host((language.*page.text).heading, page.host);
  };
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      // No script of the page's own, nothing loaded from anywhere, no form.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src "
      "'none'; frame-src 'none'; img-src 'none'; media-src 'none'; font-src 'none'; form-action "
      "'none'; base-uri 'none'; style-src 'unsafe-inline'\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<title>" +
      joined(texts, heading) +
      "</title><style>"
      "html{color-scheme:light dark}"
      "body{font-family:sans-serif;max-width:40em;margin:12vh auto;padding:0 1.5em;"
      "line-height:1.6}"
      "h1{font-size:1.4em;margin:0 0 .3em}section{margin-bottom:1.8em}"
      ".detail{font-size:.85em;opacity:.7;direction:ltr;overflow-wrap:anywhere}"
      "a.button{display:inline-block;padding:.5em 1.4em;border-radius:.4em;background:#1a73e8;"
      "color:#fff;text-decoration:none;font-size:1.05em}"
      "</style></head><body>";
  for (std::size_t i = 0; i < texts.languages.size(); ++i) {
    const OwnPageLanguage& language = texts.languages[i];
    const OwnPageText& text = language.*page.text;
    html += std::string("<section dir=\"") +
            (language.direction == TextDirection::kRightToLeft ? "rtl" : "ltr") + "\" lang=\"" +
            escaped(language.tag) + "\"><h1>" + escaped(with_host(text.heading, page.host)) +
            "</h1><p>" + escaped(with_host(text.text, page.host)) + "</p>";
    if (i + 1 == texts.languages.size() && !page.detail.empty())
      html += "<p class=\"detail\">" + escaped(page.detail) + "</p>";
    html += "</section>";
  }
  if (is_web_address(page.address)) {
    html += "<p><a class=\"button\" id=\"again\" href=\"" + escaped(page.address) + "\">" +
            joined(texts, [&](const OwnPageLanguage& language) { return language.*page.button; }) +
            "</a></p>";
  }
  html += "</body></html>";
  return html;
}

void show_own_page(WebKitWebView* view, const OwnPageTexts& texts, const OwnPage& page) {
  OwnPageRecord* record = record_of(view);
  if (record == nullptr) {
    record = &glib::attach_record(view, kRecordKey, std::make_unique<OwnPageRecord>());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }
  record->kind = page.kind;
  record->address = page.address;
  record->showing = true;
  record->own_load_starting = true;
  const std::string html = render_own_page(texts, page);
  // No base address: the document is about:blank with an opaque origin (see own_page.hpp).
  // The content address is what the page stands in for, so that a reload loads it again.
  const char* content = page.address.empty() ? "about:blank" : page.address.c_str();
  webkit_web_view_load_alternate_html(view, html.c_str(), content, nullptr);
}

std::optional<std::string> own_page_address(WebKitWebView* view, OwnPageKind kind) {
  OwnPageRecord* record = record_of(view);
  if (record == nullptr || !record->showing || record->kind != kind) return std::nullopt;
  return record->address;
}

}  // namespace shell::detail
