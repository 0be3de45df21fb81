#include "shell/call_error.hpp"

namespace shell {

std::string_view call_error_kind_name(CallErrorKind kind) {
  switch (kind) {
    case CallErrorKind::kInvalidArguments:
      return "invalid arguments";
    case CallErrorKind::kNotFound:
      return "not found";
    case CallErrorKind::kRefused:
      return "refused";
    case CallErrorKind::kTooLarge:
      return "too large";
    case CallErrorKind::kNotAnswered:
      return "not answered";
    case CallErrorKind::kInternal:
      return "internal";
  }
  return "internal";
}

}  // namespace shell
