// The carrier of the relay's messages through the shell's web-process extension (page_calls.cpp).
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace shell_webext {

// Defines the relay's function that sends one message to the UI process, in `context`: the
// relay world's context of a frame of web page `page` of `extension`.
void define_call_function(JSCContext* context, WebKitWebExtension* extension, std::uint64_t page);

}  // namespace shell_webext
