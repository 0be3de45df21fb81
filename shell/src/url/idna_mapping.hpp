// The UTS #46 IDNA mapping table (https://www.unicode.org/reports/tr46/#IDNA_Mapping_Table) of
// Unicode 16.0, generated at build time from third_party/idna-mapping (idna_table_gen.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace shell::url::detail {

// The statuses of the table. (Unicode 16.0 has no disallowed_STD3_valid or disallowed_STD3_mapped
// any more: UseSTD3ASCIIRules is a check of the validity criteria.)
enum class IdnaStatus : uint8_t { kValid, kIgnored, kMapped, kDeviation, kDisallowed };

struct IdnaEntry {
  IdnaStatus status;
  // The replacement for kMapped and kDeviation (empty for the deviations U+200C and U+200D and
  // for the other statuses).
  std::u32string_view mapping;
};

// The entry of a code point; values above U+10FFFF are disallowed.
IdnaEntry idna_entry(char32_t c);

// How the generated table packs an entry into 16 bits: the status above kStatusShift, the
// number of the mapping below it.
namespace idna {
inline constexpr unsigned kStatusShift = 13;
inline constexpr unsigned kMappingMask = (1u << kStatusShift) - 1;
}  // namespace idna

}  // namespace shell::url::detail
