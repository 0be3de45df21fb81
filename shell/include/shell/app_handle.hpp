// The handle that commands get to the running application: events to pages, ending the
// program, managed state, the open windows. Copies share one application; a copy may be used from
// any thread for request_exit, and on the main thread for everything else.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/state.hpp"
#include "shell/window.hpp"

namespace shell {

class AppHandle {
 public:
  // What the running application provides behind a handle. The GTK application implements it;
  // tests give their own.
  class Backend {
   public:
    virtual ~Backend() = default;
    // Sends `event` with `json_payload` (a JSON text) to every listener in every web view.
    // Returns false when it could not be sent.
    virtual bool emit(std::string_view event, std::string_view json_payload) = 0;
    // Asks the event loop to end with `code` after the current event. Thread-safe. Returns
    // false when the loop is already gone.
    virtual bool request_exit(int code) = 0;
    // Last resort when the loop is gone: the shell's clean-up before the process ends.
    virtual void cleanup_before_exit() = 0;
    virtual StateRegistry& state() = 0;
    // The open window labelled `label`, and every open window in the order they were opened
    // (main thread). A backend without windows has none.
    virtual std::optional<Window> window(std::string_view label) {
      (void)label;
      return std::nullopt;
    }
    virtual std::vector<Window> windows() { return {}; }
    // Sends `event` to the listeners in the web views of the window labelled `label` only.
    // Returns false when it could not be sent (no such window, no page API).
    virtual bool emit_to_window(std::string_view label, std::string_view event,
                                std::string_view json_payload) {
      (void)label, (void)event, (void)json_payload;
      return false;
    }
    // The open web view labelled `label` (main thread).
    virtual std::optional<WebView> webview(std::string_view label) {
      (void)label;
      return std::nullopt;
    }
  };

  explicit AppHandle(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  bool emit(std::string_view event, std::string_view json_payload) const {
    return backend_->emit(event, json_payload);
  }
  bool request_exit(int code) const { return backend_->request_exit(code); }
  void cleanup_before_exit() const { backend_->cleanup_before_exit(); }
  StateRegistry& state() const { return backend_->state(); }
  std::optional<Window> window(std::string_view label) const { return backend_->window(label); }
  std::vector<Window> windows() const { return backend_->windows(); }
  bool emit_to_window(std::string_view label, std::string_view event,
                      std::string_view json_payload) const {
    return backend_->emit_to_window(label, event, json_payload);
  }
  std::optional<WebView> webview(std::string_view label) const { return backend_->webview(label); }

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace shell
