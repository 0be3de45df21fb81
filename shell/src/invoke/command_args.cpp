#include "shell/command_args.hpp"

#include <simdjson.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "json_reader.hpp"

namespace shell::args {
namespace {

// The string of a keyed payload under `key`, when it is one and its bytes are UTF-8; anything
// else (another key, bytes that are not UTF-8) takes the JSON route, which gives the same
// answer as if the payload had come as the JSON text {<key>: <string>}.
std::optional<std::string_view> keyed_string(const Invocation& call, std::string_view key) {
  auto keyed = call.payload.keyed();
  if (!keyed || keyed->key != key) return std::nullopt;
  if (!simdjson::validate_utf8(keyed->value.data(), keyed->value.size())) return std::nullopt;
  return keyed->value;
}

using detail::JsonMember;
using detail::JsonType;

// The member for `key`, null when the key is absent, or the message when the payload has no
// keys to look in.
Result<const JsonMember*> lookup(const Invocation& call, std::string_view key) {
  if (call.payload.is_bytes()) {
    std::string reason = "expected a JSON value for key `";
    reason.append(key);
    reason.append("` but the call used a raw bytes payload");
    return fail(invalid_args(call.command, key, reason));
  }
  const detail::ParsedPayload& parsed = call.payload.parsed();
  if (!parsed.valid)
    return fail(invalid_args(call.command, key, "the payload is not valid JSON: " + parsed.error));
  return parsed.find(key);
}

std::string_view value_text(const Invocation& call, const JsonMember& member) {
  return call.payload.data().substr(member.begin, member.end - member.begin);
}

std::string wrong_type(const Invocation& call, std::string_view key, JsonType found,
                       std::string_view expected) {
  std::string reason = "invalid type: ";
  reason.append(detail::json_type_name(found));
  reason.append(", expected ");
  reason.append(expected);
  return invalid_args(call.command, key, reason);
}

std::string missing_key(const Invocation& call, std::string_view key) {
  std::string reason = "missing required key `";
  reason.append(key);
  reason.append("`");
  return invalid_args(call.command, key, reason);
}

// The member `key`, which must be there: absent, "missing required key `<key>`".
Result<const JsonMember*> required_member(const Invocation& call, std::string_view key) {
  auto found = lookup(call, key);
  if (!found) return fail(std::move(found).error());
  if (*found == nullptr) return fail(missing_key(call, key));
  return *found;
}

constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedNumber = "a number";
constexpr std::string_view kExpectedU64 = "an unsigned 64-bit integer";

// Whether a JSON number that does not fit a double is too large (true) or too small (false):
// the sign of the decimal exponent of its first significant digit.
bool magnitude_above_one(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  std::int64_t integer_digits = 0;
  std::int64_t leading_fraction_zeros = 0;
  bool significant_in_integer = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    if (number[i] != '0') significant_in_integer = true;
    if (significant_in_integer) ++integer_digits;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (!significant_in_integer && number[i] == '0')
        ++leading_fraction_zeros;
      else
        break;
    }
  }
  while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  std::int64_t order =
      significant_in_integer ? integer_digits + exponent : exponent - leading_fraction_zeros;
  return order > 0;
}

// The nearest float to `value` under round-to-nearest: beyond the largest float by half a unit
// in its last place or more, the infinity of that sign.
float nearest_float(double value) {
  constexpr double kLargest = FLT_MAX;
  constexpr double kOverflowThreshold = kLargest + 0x1p103;  // FLT_MAX + half its ulp (2^104)
  double magnitude = std::fabs(value);
  if (magnitude <= kLargest) return static_cast<float>(value);
  float limit = magnitude >= kOverflowThreshold ? std::numeric_limits<float>::infinity() : FLT_MAX;
  return value < 0 ? -limit : limit;
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key);
  text.append("` for command `");
  text.append(command);
  text.append("`: ");
  text.append(reason);
  return text;
}

std::string state_not_managed(std::string_view command, std::string_view field) {
  std::string text = "state not managed for field `";
  text.append(field);
  text.append("` on command `");
  text.append(command);
  text.append("`: no value of its type was registered with the application");
  return text;
}

// The member `key`, which must be a string.
Result<const JsonMember*> required_string_member(const Invocation& call, std::string_view key) {
  auto found = required_member(call, key);
  if (!found) return found;
  if ((*found)->type != JsonType::kString)
    return fail(wrong_type(call, key, (*found)->type, kExpectedString));
  return found;
}

Result<std::string> required_string(const Invocation& call, std::string_view key) {
  if (auto keyed = keyed_string(call, key)) return std::string(*keyed);
  auto found = required_string_member(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  return detail::decode_json_string(value_text(call, *member), member->has_escapes);
}

Result<StringArg> required_string_view(const Invocation& call, std::string_view key) {
  if (auto keyed = keyed_string(call, key)) return StringArg(*keyed);
  auto found = required_string_member(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  const std::string_view literal = value_text(call, *member);
  if (!member->has_escapes) return StringArg(literal.substr(1, literal.size() - 2));
  return StringArg(detail::decode_json_string(literal, true));
}

Result<bool> required_bool(const Invocation& call, std::string_view key) {
  auto found = required_member(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (member->type != JsonType::kBoolean)
    return fail(invalid_args(call.command, key, "expected a boolean"));
  return call.payload.data()[member->begin] == 't';
}

Result<std::string_view> required_array(const Invocation& call, std::string_view key,
                                        std::string_view expected) {
  auto found = required_member(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (member->type != JsonType::kArray) return fail(wrong_type(call, key, member->type, expected));
  return value_text(call, *member);
}

Result<std::optional<std::string>> optional_string(const Invocation& call, std::string_view key) {
  auto found = lookup(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (!member || member->type == JsonType::kNull) return std::optional<std::string>();
  if (member->type != JsonType::kString)
    return fail(wrong_type(call, key, member->type, kExpectedString));
  return std::optional<std::string>(
      detail::decode_json_string(value_text(call, *member), member->has_escapes));
}

Result<float> optional_float(const Invocation& call, std::string_view key, float fallback) {
  auto found = lookup(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (!member || member->type == JsonType::kNull) return fallback;
  if (member->type != JsonType::kNumber)
    return fail(wrong_type(call, key, member->type, kExpectedNumber));
  std::string_view text = value_text(call, *member);
  double value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (status == std::errc::result_out_of_range) {
    if (magnitude_above_one(text)) {
      return fail(
          invalid_args(call.command, key, "invalid value: number out of range, expected a number"));
    }
    value = text[0] == '-' ? -0.0 : 0.0;  // too small for a double: the nearest float is zero
  } else if (status != std::errc()) {
    return fail(wrong_type(call, key, member->type, kExpectedNumber));
  }
  return nearest_float(value);
}

Result<std::uint64_t> optional_u64(const Invocation& call, std::string_view key,
                                   std::uint64_t fallback) {
  auto found = lookup(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (!member || member->type == JsonType::kNull) return fallback;
  if (member->type != JsonType::kNumber)
    return fail(wrong_type(call, key, member->type, kExpectedU64));
  std::string_view text = value_text(call, *member);
  if (text.find_first_of(".eE") != std::string_view::npos) {
    return fail(invalid_args(call.command, key,
                             "invalid type: number with a fraction or exponent, expected an "
                             "unsigned 64-bit integer"));
  }
  bool negative = text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) {
      return fail(invalid_args(call.command, key,
                               negative ? "invalid value: negative integer, expected an unsigned "
                                          "64-bit integer"
                                        : "invalid value: integer above 18446744073709551615, "
                                          "expected an unsigned 64-bit integer"));
    }
    value = value * 10 + digit;
  }
  if (negative && value != 0) {
    return fail(invalid_args(call.command, key,
                             "invalid value: negative integer, expected an unsigned 64-bit "
                             "integer"));
  }
  return value;
}

Result<std::optional<std::string>> optional_json(const Invocation& call, std::string_view key) {
  auto found = lookup(call, key);
  if (!found) return fail(std::move(found).error());
  const JsonMember* member = *found;
  if (!member) return std::optional<std::string>();
  return std::optional<std::string>(std::string(value_text(call, *member)));
}

}  // namespace shell::args
