// The two document-start scripts of the page API, filled in for one page global and one call
// scheme: page_api.js in the page's own world, page_api_relay.js in the relay's private world.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>

#include "gsupport/owned.hpp"
#include "shell/result.hpp"

namespace shell::detail {

// The relay's script world, the message handler registered in it alone, and the body of the
// function that hands events to the relay of a top-level document.
inline constexpr const char* kRelayWorld = "shell-page-api";
inline constexpr const char* kRelayHandler = "page_api";
inline constexpr const char* kDeliverBody = "__shell_deliver__(token, events);";

// A JavaScript identifier of ASCII letters, digits, `_` and `$`, not starting with a digit.
bool valid_global_name(std::string_view name);
// A URL scheme in its canonical form: a lowercase ASCII letter, then lowercase letters, digits,
// `+`, `-` or `.`; not one of the engine's own schemes.
bool valid_scheme_name(std::string_view name);

class PageScripts {
 public:
  // The scripts for the page global `global_name` and the call scheme `scheme`; fails when
  // either is empty or malformed. Only these checked names and a random channel name go into
  // the scripts; nothing of any page ever does.
  static Result<PageScripts> make(std::string_view global_name, std::string_view scheme);

  // Adds both scripts to a web view's content manager, the relay first so that, in the common
  // case, the page API finds it at once.
  void add_to(WebKitUserContentManager* content);

 private:
  PageScripts(std::string page_source, std::string relay_source)
      : page_source_(std::move(page_source)), relay_source_(std::move(relay_source)) {}

  using UserScript = glib::Owned<WebKitUserScript, webkit_user_script_unref>;
  std::string page_source_;
  std::string relay_source_;
  UserScript page_;  // made with the first web view
  UserScript relay_;
};

}  // namespace shell::detail
