// Unicode ToASCII of UTS #46 (https://www.unicode.org/reports/tr46/#ToASCII), revision 33
// (Unicode 16.0), as the URL Standard's domain to ASCII runs it: CheckBidi and CheckJoiners true,
// Transitional_Processing false, IgnoreInvalidPunycode false, and CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength as given.
//
// The mapping step uses the table of idna_mapping.hpp (Unicode 16.0). ICU, the system's copy,
// gives what the other steps need of the Unicode Character Database: NFC, General_Category (a
// label must not start with a mark), Bidi_Class (CheckBidi), Canonical_Combining_Class and
// Joining_Type (CheckJoiners), in the Unicode version of that ICU. Punycode is punycode.hpp.
#pragma once

#include <string>
#include <string_view>

namespace shell::url::detail {

struct Uts46Options {
  bool check_hyphens = false;
  bool use_std3_ascii_rules = false;
  bool verify_dns_length = false;
};

// ToASCII of the domain (UTF-8; an ill-formed subpart reads as U+FFFD, which is disallowed). On
// success, sets output to the result and returns true; returns false where UTS #46 records an
// error (output is then unspecified).
bool uts46_to_ascii(std::string_view domain, const Uts46Options& options, std::string& output);

}  // namespace shell::url::detail
