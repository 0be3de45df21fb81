// The progress report sent to pages after every installer piece.
#pragma once

#include <cstdint>
#include <string>

namespace vimel {

inline constexpr const char* kProgressEvent = "vimel://update-progress";

// -1 when no total was announced; otherwise received / total as a percentage, rounded to the
// nearest integer (halves away from zero) and capped at 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The compact payload {"received":R,"total":T,"percent":P}, members in that order.
std::string progress_payload(std::uint64_t received, std::uint64_t total);

}  // namespace vimel
