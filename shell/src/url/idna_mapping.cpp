// Lookup in the generated UTS #46 mapping table (see idna_mapping.hpp and idna_table_gen.cpp).
#include "idna_mapping.hpp"

#include <cstddef>

namespace shell::url::detail {
namespace {

// kShift, kBlockIndex, kBlocks, kMappingStart, kMappingText.
#include "idna_mapping_table.inc"

}  // namespace

IdnaEntry idna_entry(char32_t c) {
  if (c > 0x10FFFF) return {IdnaStatus::kDisallowed, {}};
  const std::size_t block = kBlockIndex[c >> kShift];
  const unsigned value = kBlocks[(block << kShift) | (c & ((1u << kShift) - 1))];
  const auto status = static_cast<IdnaStatus>(value >> idna::kStatusShift);
  if (status != IdnaStatus::kMapped && status != IdnaStatus::kDeviation) return {status, {}};
  const unsigned number = value & idna::kMappingMask;
  const std::size_t start = kMappingStart[number];
  return {status, std::u32string_view(kMappingText + start, kMappingStart[number + 1] - start)};
}

}  // namespace shell::url::detail
