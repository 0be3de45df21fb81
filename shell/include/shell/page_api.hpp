// The page API: a global object in every frame of every page, through which page script calls
// native commands and listens to and emits events.
//
// Page side (the global's name is PageApiOptions::global_name):
//   G.invoke(command, args)        -> Promise of the command's JSON result (an ArrayBuffer for
//                                     an answer of bytes); rejects with the error text itself
//                                     (a string). `args` is sent as JSON, or as raw bytes when
//                                     it is an ArrayBuffer or a typed array
//   G.event.listen(name, handler)  -> Promise of a function that stops listening; the handler
//                                     gets {event, payload} with the payload parsed
//   G.event.emit(name, payload)    -> Promise; every listener of the application gets it
//   G.event.emitTo(label, name, payload) -> Promise; the listeners in that window get it
//
// Native side: every call is checked by the access policy, on the origin of the calling frame as
// the engine records it and the label of the calling window, before anything else happens.
// Permitted calls of the built-in interfaces are answered by the shell (app, event, window,
// webview, path, image, menu, resources); the built-ins that the catalogue declares and no
// interface serves yet (tray.*, app.show, app.hide, app.set_theme, and creating, closing,
// moving or resizing windows and web views) answer "command <name> not found" when a rule
// grants them (outside the default sets they are refused by the policy first). Every other
// permitted call goes to the application's command handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"

namespace shell {

class AppBuilder;

namespace detail {
class Extension;
}

struct PageApiOptions {
  // Name of the page's global object: a JavaScript identifier. Required.
  std::string global_name;
  // Name of the URL scheme that carries large calls (and answers of bytes) to the shell: a
  // scheme in canonical form (lowercase), not one of the engine's own nor the local pages'.
  // Required.
  std::string call_scheme;
  // Answers of app.name, app.version and app.identifier.
  Identity identity;
  // Origin of the pages the shell serves from the embedded assets (local pages).
  std::string local_origin;
  // Beginning of the names of the application's own events (e.g. "app://"): pages may listen
  // to them but not emit them, as with the shell's own "window://" and "drag://". Empty: the
  // application reserves none.
  std::string reserved_event_prefix;
  // The folder of the shell's web-process extension (the build's "web-extensions" folder, or
  // where the program installs it), through which answers of bytes reach the pages without the
  // call scheme. Empty, or a folder without it: they come through the call scheme.
  std::string web_extension_folder;
};

// The page API as an engine module of the application. Fails when the options are empty or
// malformed (a global name that is not an identifier, a call scheme that is not a scheme name
// of its own, an empty local origin).
Result<std::unique_ptr<detail::Extension>> make_page_api(policy::AccessPolicy policy,
                                                         CommandHandler handler,
                                                         PageApiOptions options);

// Installs the page API into the application that `builder` will build.
Result<void> install_page_api(AppBuilder& builder, policy::AccessPolicy policy,
                              CommandHandler handler, PageApiOptions options);

}  // namespace shell
