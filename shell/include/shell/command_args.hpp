// Decoding a call's arguments by key. (Answers are written with shell/json_writer.hpp.)
//
// Every decoder looks one key up in the call's payload and returns either the native value or the
// full message the page should see, which names the key and the command and carries the reason:
//   invalid args `text` for command `tts_speak`: invalid type: number, expected a string
// Rules shared by all keyed decoders:
//   - a raw byte body has no keys: every keyed argument fails (required or optional);
//   - a payload that is not a JSON object has no keys: every key is absent;
//   - JSON null counts as absent for optional arguments and as the wrong type for required ones;
//   - a payload that is not valid JSON fails the first keyed argument decoded;
//   - when a key occurs twice in an object, the last occurrence counts (as in JSON.parse);
//   - strings are decoded whole; an escaped lone surrogate (\ud800 without its pair) becomes
//     U+FFFD, the way the page's own engine converts such a string to UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.hpp"
#include "shell/json_writer.hpp"
#include "shell/result.hpp"

namespace shell::args {

// A JSON string. Absent: "missing required key `<key>`".
Result<std::string> required_string(const Invocation& call, std::string_view key);

// A string argument read where it lies when it can be: the string of a keyed payload (see
// Payload::keyed) or a JSON literal without escapes, as a view of the call's payload (valid
// while the payload is); otherwise the decoded text, held here. For large arguments that a
// command only reads (an installer piece), so that they are not copied.
class StringArg {
 public:
  explicit StringArg(std::string_view in_payload) : view_(in_payload) {}
  explicit StringArg(std::string decoded)
      : owned_(std::make_unique<std::string>(std::move(decoded))), view_(*owned_) {}
  std::string_view view() const { return view_; }

 private:
  std::unique_ptr<std::string> owned_;
  std::string_view view_;
};

// A JSON string, as required_string decodes it, without a copy where it can (see StringArg).
Result<StringArg> required_string_view(const Invocation& call, std::string_view key);

// A JSON boolean. Absent: "missing required key `<key>`"; any other value, null included:
// "expected a boolean".
Result<bool> required_bool(const Invocation& call, std::string_view key);

// The text of a JSON array, exactly as it appears in the payload (valid while the call's
// payload is), for the shell's array reader (invoke/json_reader.hpp). Absent: "missing
// required key `<key>`"; any other value, null included: "invalid type: <type>, expected
// <expected>".
Result<std::string_view> required_array(const Invocation& call, std::string_view key,
                                        std::string_view expected = "an array");

// A JSON string, or no value when absent or null.
Result<std::optional<std::string>> optional_string(const Invocation& call, std::string_view key);

// Any JSON number, converted to the nearest single-precision float; `fallback` when absent or
// null. A number beyond the range of a double is an invalid value.
Result<float> optional_float(const Invocation& call, std::string_view key, float fallback);

// A JSON integer written without fraction or exponent, 0 to 2^64-1; `fallback` when absent or
// null. A fraction or exponent (even "1.0" or "1e3") is the wrong type; a negative integer, or
// an integer above 2^64-1, is an invalid value. "-0" is 0.
Result<std::uint64_t> optional_u64(const Invocation& call, std::string_view key,
                                   std::uint64_t fallback);

// The value of `key` as JSON text, exactly as it appears in the payload; no value when absent.
// (For built-ins that pass any JSON value on, such as event payloads.)
Result<std::optional<std::string>> optional_json(const Invocation& call, std::string_view key);

// The message for a missing managed state:
//   state not managed for field `slot` on command `update_begin`: ...
std::string state_not_managed(std::string_view command, std::string_view field);

// The application's managed value of type T, for the parameter named `field`.
template <class T>
Result<std::shared_ptr<T>> managed_state(const Invocation& call, std::string_view field) {
  std::shared_ptr<T> value = call.app.state().template get<T>();
  if (!value) return fail(state_not_managed(call.command, field));
  return value;
}

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace shell::args
