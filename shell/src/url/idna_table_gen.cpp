// Build-time generator of the UTS #46 mapping table (idna_mapping.cpp includes its output).
//
//   idna_table_gen <mappingTable.json> <output.inc>
//
// The input is the JSON form of Unicode's IdnaMappingTable.txt kept in third_party/idna-mapping
// (see its README): an array of [code point or [first, last], status, mapping?] in code point
// order. The generator checks that form strictly (the entries cover U+0000..U+10FFFF in order
// without gap or overlap, the statuses are known, a mapping is present exactly where the status
// has one and is well-formed UTF-8) and refuses anything else, so a changed data file cannot
// produce a table that silently disagrees with it.
//
// The output is a two-level table: every code point has a 16-bit value (status in the top three
// bits, mapping number below); the values are cut into blocks of 2^kShift code points, equal
// blocks are stored once, and kBlockIndex gives each block's place in kBlocks. The block size is
// the one that makes the two arrays smallest. Mappings are stored once each in kMappingText,
// mapping k being kMappingText[kMappingStart[k] .. kMappingStart[k + 1]).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "idna_mapping.hpp"

namespace {

using shell::url::detail::IdnaStatus;
namespace idna = shell::url::detail::idna;

constexpr char32_t kCodePointCount = 0x110000;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The data file's status numbers.
IdnaStatus status_of(int number) {
  switch (number) {
    case 1:
      return IdnaStatus::kMapped;
    case 2:
      return IdnaStatus::kValid;
    case 3:
      return IdnaStatus::kDisallowed;
    case 6:
      return IdnaStatus::kDeviation;
    case 7:
      return IdnaStatus::kIgnored;
    default:
      fail("unknown status " + std::to_string(number));
  }
}

// Strict UTF-8 to code points (the JSON reader hands over the strings as UTF-8).
std::u32string decode_utf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      fail("ill-formed UTF-8 in a mapping");
    }
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + static_cast<std::size_t>(k) >= text.size()) fail("truncated UTF-8 in a mapping");
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) fail("ill-formed UTF-8 in a mapping");
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      fail("ill-formed UTF-8 in a mapping");
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

struct Table {
  std::vector<uint16_t> values;  // one per code point
  std::vector<std::u32string> mappings;
};

Table read_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  const nlohmann::json all = nlohmann::json::parse(in);
  if (!all.is_array()) fail("the data is not an array");
  Table table;
  table.values.reserve(kCodePointCount);
  std::map<std::u32string, uint16_t> numbers;
  for (const auto& entry : all) {
    if (!entry.is_array() || entry.size() < 2 || entry.size() > 3)
      fail("bad entry " + entry.dump());
    uint32_t first, last;
    if (entry[0].is_array()) {
      if (entry[0].size() != 2) fail("bad range " + entry.dump());
      first = entry[0][0].get<uint32_t>();
      last = entry[0][1].get<uint32_t>();
    } else {
      first = last = entry[0].get<uint32_t>();
    }
    if (first != table.values.size() || last < first || last >= kCodePointCount) {
      fail("entry out of order or out of range: " + entry.dump());
    }
    const IdnaStatus status = status_of(entry[1].get<int>());
    const bool has_mapping = status == IdnaStatus::kMapped || status == IdnaStatus::kDeviation;
    if (has_mapping != (entry.size() == 3)) fail("mapping missing or unexpected: " + entry.dump());
    uint16_t number = 0;
    if (has_mapping) {
      const std::u32string mapping = decode_utf8(entry[2].get<std::string>());
      if (status == IdnaStatus::kMapped && mapping.empty()) fail("empty mapping: " + entry.dump());
      const auto found = numbers.find(mapping);
      if (found != numbers.end()) {
        number = found->second;
      } else {
        if (table.mappings.size() > idna::kMappingMask) fail("too many distinct mappings");
        number = static_cast<uint16_t>(table.mappings.size());
        numbers.emplace(mapping, number);
        table.mappings.push_back(mapping);
      }
    }
    const auto value =
        static_cast<uint16_t>((static_cast<unsigned>(status) << idna::kStatusShift) | number);
    table.values.insert(table.values.end(), last - first + 1, value);
  }
  if (table.values.size() != kCodePointCount) fail("the entries stop before U+10FFFF");
  return table;
}

struct Blocks {
  unsigned shift = 0;
  std::vector<uint16_t> index;
  std::vector<uint16_t> blocks;
  std::size_t bytes() const { return 2 * (index.size() + blocks.size()); }
};

Blocks cut(const std::vector<uint16_t>& values, unsigned shift) {
  Blocks result;
  result.shift = shift;
  const std::size_t size = std::size_t{1} << shift;
  std::map<std::vector<uint16_t>, uint16_t> seen;
  for (std::size_t start = 0; start < values.size(); start += size) {
    std::vector<uint16_t> block(values.begin() + static_cast<std::ptrdiff_t>(start),
                                values.begin() + static_cast<std::ptrdiff_t>(start + size));
    auto found = seen.find(block);
    if (found == seen.end()) {
      const std::size_t number = result.blocks.size() / size;
      if (number > 0xFFFF) fail("too many distinct blocks");
      found = seen.emplace(block, static_cast<uint16_t>(number)).first;
      result.blocks.insert(result.blocks.end(), block.begin(), block.end());
    }
    result.index.push_back(found->second);
  }
  return result;
}

template <typename T>
void write_array(std::ostream& out, const char* type, const char* name, const std::vector<T>& v) {
  out << "const " << type << ' ' << name << '[' << v.size() << "] = {";
  for (std::size_t i = 0; i < v.size(); ++i) {
    out << (i % 12 == 0 ? "\n    " : " ") << static_cast<unsigned long>(v[i]) << ',';
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <mappingTable.json> <output.inc>\n", argv[0]);
    return 2;
  }
  try {
    const Table table = read_table(argv[1]);
    Blocks best;
    for (unsigned shift = 4; shift <= 10; ++shift) {
      Blocks candidate = cut(table.values, shift);
      if (best.index.empty() || candidate.bytes() < best.bytes()) best = std::move(candidate);
    }
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> text;
    for (const auto& mapping : table.mappings) {
      text.insert(text.end(), mapping.begin(), mapping.end());
      starts.push_back(static_cast<uint32_t>(text.size()));
    }
    if (text.size() > 0xFFFF) fail("mapping text too long for 16-bit offsets");

    std::ostringstream out;
    out << "// Generated at build time by idna_table_gen from " << argv[1] << "; do not edit.\n"
        << "// " << table.mappings.size() << " distinct mappings, " << text.size()
        << " code points of mapping text, blocks of " << (1u << best.shift) << " code points, "
        << best.blocks.size() / (std::size_t{1} << best.shift) << " distinct blocks.\n"
        << "constexpr unsigned kShift = " << best.shift << ";\n";
    write_array(out, "uint16_t", "kBlockIndex", best.index);
    write_array(out, "uint16_t", "kBlocks", best.blocks);
    write_array(out, "uint16_t", "kMappingStart", starts);
    write_array(out, "char32_t", "kMappingText", text);

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) fail(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idna_table_gen: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
