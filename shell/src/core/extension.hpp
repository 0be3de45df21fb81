// Internal: a module of the shell that plugs into the web engine (the page API transport and the
// built-in page interfaces). The application owns its extensions and calls these hooks on the
// main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/window.hpp"

namespace shell::detail {

class Extension {
 public:
  virtual ~Extension() = default;

  // Once, when the application is built: the handle that invocations will carry.
  virtual void on_attach(const AppHandle& app) { (void)app; }

  // Once, after the web context exists and before any web view is created (register URI
  // schemes and their security flags here).
  virtual void on_web_context(WebKitWebContext* context) { (void)context; }

  // For every web view, before its first load. `handle` names it and its window.
  virtual void on_web_view(WebKitWebView* view, WebKitUserContentManager* content,
                           const WebView& handle) {
    (void)view, (void)content, (void)handle;
  }

  // Called when a web view is destroyed.
  virtual void on_web_view_destroyed(WebKitWebView* view) { (void)view; }

  // Whether this module's access policy gives a document of `origin` (serialized) any rights
  // in the web view `handle`: the pages the window's desktop behaviour treats as its own.
  virtual bool admits_origin(const WebView& handle, std::string_view origin) const {
    (void)handle, (void)origin;
    return false;
  }

  // Whether `scheme` is one this module serves itself (its call scheme, say): addresses of it
  // are the page's own business and never go to another program of the desktop.
  virtual bool serves_scheme(std::string_view scheme) const {
    (void)scheme;
    return false;
  }

  // Event emission from native code (AppHandle::emit). Returns true when this extension
  // delivered the event; the application asks each extension in turn.
  virtual bool emit(std::string_view event, std::string_view json_payload) {
    (void)event, (void)json_payload;
    return false;
  }

  // Event emission from native code to the pages of one web view only (the shell's events about
  // that web view, such as file drops). Returns true when this extension delivered the event.
  virtual bool emit_to_webview(std::uint64_t webview_id, std::string_view event,
                               std::string_view json_payload) {
    (void)webview_id, (void)event, (void)json_payload;
    return false;
  }
};

}  // namespace shell::detail
