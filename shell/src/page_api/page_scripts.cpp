/*
 * Turns two JavaScript templates embedded in the program into the page script and the relay
 * script, and adds them to web views. make() refuses a bad global or scheme name before anything
 * is pasted, then draws one random channel name and fills it into both templates, so that the two
 * halves share it. add_to() wraps the finished sources in WebKit script objects on its first call
 * and gives those same objects to each later content manager.
 */
#include "page_api/page_scripts.hpp"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>

#include "calls/relay_message.hpp"
#include "page_api/call_bounds.hpp"
#include "page_api_relay_js.hpp"
#include "page_api_script_js.hpp"

namespace shell::detail {

namespace {

// Replaces every `@KEY@` of a script template.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(text);
  // Keys are filled in the order given, so a value holding a later key's marker would be expanded
  // too; the values passed here contain no `@`.
  for (const auto& [key, value] : values) {
    std::string marker = "@" + std::string(key) + "@";
    // The search resumes behind the inserted value, so a value that contained its own marker could
    // not keep the loop running for ever.
    for (std::size_t at = out.find(marker); at != std::string::npos;
         at = out.find(marker, at + value.size())) {
      out.replace(at, marker.size(), value);
    }
  }
  return out;
}

// The name of the event by which the two scripts of a frame find each other, unknown to pages.
std::string random_channel() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = "shell-";
  // Each 32-bit word gives eight hex digits, lowest four bits first: 0x12345678 becomes
  // `87654321`. The result is `shell-` and 32 digits.
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j) token.push_back(kHex[(word >> (j * 4)) & 0xf]);
  }
  return token;
}

}  // namespace

bool valid_global_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // A digit is refused only in first place: `a1` passes, `1a` does not. Bytes outside ASCII fail
    // all the ranges.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool valid_scheme_name(std::string_view name) {
  // The test for an empty name must come before `name[0]` is read.
  if (name.empty() || name.size() > 64 || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  // The engine's own schemes are never ours to answer.
  for (std::string_view engine : {"http", "https", "about", "blob", "data", "file", "javascript",
                                  "ws", "wss", "filesystem"}) {
    // Whole names are compared, so `https2` passes; capitals cannot slip through, having failed
    // the loop above.
    if (name == engine) return false;
  }
  return true;
}

Result<PageScripts> PageScripts::make(std::string_view global_name, std::string_view scheme) {
  if (global_name.empty()) return fail("page API needs the name of its page global");
  if (!valid_global_name(global_name))
    return fail("page API global name is not an identifier: " + std::string(global_name));
  if (scheme.empty()) return fail("page API needs the name of its call scheme");
  if (!valid_scheme_name(scheme))
    return fail("page API call scheme is not a scheme name of its own: " + std::string(scheme));
  const std::string channel = random_channel();
  const std::string scheme_length = std::to_string(kSchemeLength);
  std::string page =
      fill(std::string_view(embedded::page_api_script_js, embedded::page_api_script_js_size),
           {{"GLOBAL_NAME", global_name}, {"CHANNEL", channel}, {"SCHEME_LENGTH", scheme_length}});
  std::string relay =
      fill(std::string_view(embedded::page_api_relay_js, embedded::page_api_relay_js_size),
           {{"CHANNEL", channel},
            {"HANDLER", kRelayHandler},
            {"CALL_SCHEME", scheme},
            {"SCHEME_LENGTH", scheme_length},
            {"MAX_CALL", std::to_string(kMaxCallLength)},
            {"MAX_COMMAND", std::to_string(kMaxCommandLength)},
            {"WHOLE_MESSAGE", std::to_string(kWholeMessage)},
            {"MAX_BATCH_CALLS", std::to_string(kMaxBatchCalls)},
            {"MAX_BATCH_LENGTH", std::to_string(kMaxBatchLength)}});
  return PageScripts(std::move(page), std::move(relay));
}

void PageScripts::add_to(WebKitUserContentManager* content) {
  // The two scripts are made together, so testing page_ answers for both.
  if (!page_) {
    page_.reset(webkit_user_script_new(page_source_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr));
    relay_.reset(webkit_user_script_new_for_world(
        relay_source_.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kRelayWorld, nullptr, nullptr));
  }
  webkit_user_content_manager_add_script(content, relay_.get());
  webkit_user_content_manager_add_script(content, page_.get());
}

}  // namespace shell::detail
