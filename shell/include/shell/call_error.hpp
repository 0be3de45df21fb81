// Why a call failed: a kind, for the code and tests that must tell failures apart, and the text
// that the page's promise is rejected with. The page sees the text only.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace shell {

enum class CallErrorKind {
  kInvalidArguments,  // the arguments are not what the command takes
  kNotFound,     // what the call names (a window, a resource, a menu item, a file) is not there
  kRefused,      // well-formed, but not done: not permitted, or a bound of the page's is reached
  kTooLarge,     // the input, or what it would make, is beyond a bound
  kNotAnswered,  // the command ended without answering
  kInternal,     // the system failed underneath (an operating-system error, a decoder)
};

// "invalid arguments", "not found", "refused", "too large", "not answered", "internal".
std::string_view call_error_kind_name(CallErrorKind kind);

struct CallError {
  CallErrorKind kind = CallErrorKind::kInternal;
  std::string text;

  static CallError invalid_arguments(std::string text) {
    return {CallErrorKind::kInvalidArguments, std::move(text)};
  }
  static CallError not_found(std::string text) {
    return {CallErrorKind::kNotFound, std::move(text)};
  }
  static CallError refused(std::string text) { return {CallErrorKind::kRefused, std::move(text)}; }
  static CallError too_large(std::string text) {
    return {CallErrorKind::kTooLarge, std::move(text)};
  }
  static CallError not_answered(std::string text) {
    return {CallErrorKind::kNotAnswered, std::move(text)};
  }
  static CallError internal(std::string text) {
    return {CallErrorKind::kInternal, std::move(text)};
  }

  bool operator==(const CallError&) const = default;
};

template <class T>
using CallResult = Result<T, CallError>;

// The outcome of an argument decoder (shell/command_args.hpp), whose failure is always the
// arguments' fault, with its message as an invalid-arguments error.
template <class T>
CallResult<T> argument(Result<T> decoded) {
  if (!decoded) return fail(CallError::invalid_arguments(std::move(decoded).error()));
  return std::move(decoded).value();
}

}  // namespace shell
