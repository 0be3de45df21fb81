// Display-free parts of the installer download: names, base64, progress, versions, path text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/base64.hpp"
#include "update/installer_name.hpp"
#include "update/path_text.hpp"
#include "update/progress.hpp"
#include "update/semver.hpp"
#include "update/signature.hpp"
#include "update/update_settings.hpp"
#include "update_test_support.hpp"

namespace vimel {
namespace {

// Checks the pure functions of the update code, mostly by running tables of inputs through them
// and comparing with the expected value or refusal. The rows are self-contained and the tests
// share no state, so they can run in any order. Refusals are written as an empty optional, an
// error text, an empty string or a percentage of -1, depending on what the function returns.
// Inputs with NUL or invalid UTF-8 bytes are kept in std::string, those with an embedded NUL being
// given an explicit length. The base64 tests add long and pseudo-random texts that reach block
// boundaries a short row cannot.
struct NameCase {
  const char* label;
  std::string filename;
  std::optional<std::string> name;  // nothing: refused with `error`
  std::optional<InstallerKind> kind;
  const char* error;
};

TEST(InstallerName, CleansAndClassifies) {
  // Only the part after the last slash or backslash counts; unwanted characters and outer dots are
  // then removed before length and kind are judged. So "..deb" is refused: with its dots gone it
  // is "deb", which lacks the whole ".deb" suffix. The limit is 128 characters after cleaning: 124
  // letters plus ".deb" pass and 125 fail, yet 200 spaces before "x.deb" do no harm. The kind
  // comes from the end of the name alone, hence "x.deb.txt" has none and "a.msi.exe" is an exe.
  const std::vector<NameCase> cases = {
      {"windows path", "C:\\Users\\me\\Downloads\\Setup.EXE", "Setup.EXE", InstallerKind::kExe,
       nullptr},
      {"parent steps", "../../x.deb", "x.deb", InstallerKind::kDeb, nullptr},
      {"mixed separators", "a\\b/c\\pkg.msi", "pkg.msi", InstallerKind::kMsi, nullptr},
      {"trailing slash", "downloads/", std::nullopt, std::nullopt, "bad installer name"},
      {"trailing backslash", "downloads\\", std::nullopt, std::nullopt, "bad installer name"},
      {"empty", "", std::nullopt, std::nullopt, "bad installer name"},
      {"only dots", "...", std::nullopt, std::nullopt, "bad installer name"},
      {"two dots then deb", "..deb", std::nullopt, std::nullopt, "unsupported installer kind"},
      {"trailing dots", "x.deb...", "x.deb", InstallerKind::kDeb, nullptr},
      {"non-ASCII letters", "\xD8\xA8\xD8\xB1\xD9\x86\xD8\xA7\xD9\x85\xD9\x87.deb", std::nullopt,
       std::nullopt, "unsupported installer kind"},
      {"space dropped", "My App.AppImage", "MyApp.AppImage", InstallerKind::kAppImage, nullptr},
      {"kept punctuation", "vimel_1.0-2.deb", "vimel_1.0-2.deb", InstallerKind::kDeb, nullptr},
      {"no kind", "notes.txt", std::nullopt, std::nullopt, "unsupported installer kind"},
      {"kind only in the middle", "x.deb.txt", std::nullopt, std::nullopt,
       "unsupported installer kind"},
      {"first suffix wins order", "a.msi.exe", "a.msi.exe", InstallerKind::kExe, nullptr},
      {"128 characters", std::string(124, 'a') + ".deb", std::string(124, 'a') + ".deb",
       InstallerKind::kDeb, nullptr},
      {"129 characters", std::string(125, 'a') + ".deb", std::nullopt, std::nullopt,
       "bad installer name"},
      {"long before cleaning", std::string(200, ' ') + "x.deb", "x.deb", InstallerKind::kDeb,
       nullptr},
      {"NUL dropped", std::string("x\0.deb", 6), "x.deb", InstallerKind::kDeb, nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = clean_installer_name(c.filename);
    if (c.name) {
      // An assertion and not an expectation, because the next checks read the value. A failure
      // here leaves the test body, so the remaining rows do not run.
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->name, *c.name);
      EXPECT_EQ(result->kind, *c.kind);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(InstallerName, KindNeedsTheWholeSuffix) {
  // The dot is part of the suffix, so a bare "exe" has no kind while ".exe" does, even with
  // nothing before it. Letter case does not matter.
  EXPECT_FALSE(installer_kind_of("exe").has_value());
  EXPECT_FALSE(installer_kind_of("appimage").has_value());
  EXPECT_EQ(installer_kind_of(".exe"), InstallerKind::kExe);
  EXPECT_EQ(installer_kind_of("A.APPIMAGE"), InstallerKind::kAppImage);
}

struct Base64Case {
  const char* label;
  std::string text;
  std::optional<std::string> bytes;  // nothing: "bad base64"
};

TEST(Base64, DecodesAsSpecified) {
  // White space is skipped, and the first equals sign ends the input, so whatever follows it is
  // not even checked. A bad character before that point fails the whole text. Padding is optional
  // and bits that do not fill a byte are dropped: "QUI" carries 18 bits, which give the two bytes
  // "AB" and leave 2 over, while the lone "Q" has only 6 bits and decodes successfully to nothing.
  const std::vector<Base64Case> cases = {
      {"plain group", "QUJD", "ABC"},
      {"space inside", "QU JD", "ABC"},
      {"line feed after", "QUJD\n", "ABC"},
      {"all four white-space characters", "\tQ\rU\nJ D ", "ABC"},
      {"one pad", "QUI=", "AB"},
      {"pad then junk", "QUI=$$not base64 at all", "AB"},
      {"many pads", "QQ====", "A"},
      {"two symbols", "QU", "A"},
      {"one symbol", "Q", ""},
      {"empty", "", ""},
      {"first equals ends", "=QUJD", ""},
      {"hyphen after group", "QUJD-", std::nullopt},
      {"url-safe underscore", "QU_D", std::nullopt},
      {"bad before equals", "Q!==", std::nullopt},
      {"vertical tab is not white space", "QUJD\v", std::nullopt},
      {"non-ASCII byte", "QUJD\xC3\xA9", std::nullopt},
      {"NUL byte", std::string("QU\0JD", 5), std::nullopt},
      {"all byte values", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v",
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                   "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                   " !\"#$%&'()*+,-./",
                   48)},
      {"plus and slash", "+/+/", "\xfb\xff\xbf"},
      {"long clean run then tail", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"white space every 5th in a long run", "QUJDR EVGR0 hJSkt MTU5P UFFSU 1RVVl dY",
       "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"left-over bits dropped", "QUJDRA", "ABCD"},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An exactly sized copy, so the address sanitizer sees any read past the end.
    std::vector<char> exact(c.text.begin(), c.text.end());
    auto decoded = decode_base64(std::string_view(exact.data(), exact.size()));
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->view(), *c.bytes);
      // The buffer is sized from the encoded text, white space and trailing junk included, and not
      // from the result. For "QU JD" that is 5 / 4 * 3 + 3 = 6, although 3 bytes come out; the
      // added 3 leave room for a partial group. Any change to the decoder's allocation has to be
      // matched here.
      EXPECT_EQ(decoded->capacity(), c.text.size() / 4 * 3 + 3);
    } else {
      EXPECT_FALSE(decoded.has_value());
    }
  }
}

TEST(Base64, LongTextMatchesGroupByGroupDecoding) {
  // Long enough for every fast path, with white space and a final partial group.
  std::string text;
  std::string expected;
  // Line breaks come every 19 groups and spaces every 7, so the groups keep shifting against any
  // fixed block size. Within a run there are at most 28 symbols before the next white space.
  for (int i = 0; i < 3000; ++i) {
    text += "QUJD";
    expected += "ABC";
    if (i % 19 == 0) text += "\r\n";
    if (i % 7 == 0) text += ' ';
  }
  // A final group of three symbols without padding still yields two bytes, making 3000 * 3 + 2 =
  // 9002 in all.
  text += "QUI";
  expected += "AB";
  auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->view(), expected);
}

TEST(Base64, RandomBytesRoundTripAndAnyBadCharacterFails) {
  // Every symbol value, across the wide block boundaries, with the white space and the bad
  // characters placed at every offset within a block.
  std::string bytes;
  std::uint32_t seed = 12345;
  // 4099 is 3 * 1366 + 1, so the encoder is left with a single byte after the last full group. The
  // fixed seed makes a failure repeatable.
  for (int i = 0; i < 4099; ++i) {
    // Unsigned 32-bit arithmetic wraps by definition, which this generator relies on. The byte is
    // taken from bits 16 to 23 because the lowest bits of such a generator repeat after a short
    // period.
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  const std::string text = update_test::encode_base64(bytes);
  auto decoded = decode_base64(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->view(), bytes);
  for (std::size_t at = 0; at < 80; ++at) {
    // Each round spoils a fresh copy, so exactly one byte is wrong and the failure can be tied to
    // that offset.
    for (char bad : {'-', '_', '\x80', '\0', '.'}) {
      std::string spoiled = text;
      spoiled[at] = bad;
      EXPECT_FALSE(decode_base64(spoiled).has_value()) << "bad byte at " << at;
    }
    std::string spaced = text;
    // One inserted space shifts all later symbols by one place, so the groups no longer line up
    // with the block boundaries.
    spaced.insert(at, " ");
    auto with_space = decode_base64(spaced);
    ASSERT_TRUE(with_space.has_value());
    EXPECT_EQ(with_space->view(), bytes) << "space at " << at;
    std::string ended = text;
    ended[at] = '=';
    auto cut = decode_base64(ended);
    ASSERT_TRUE(cut.has_value());
    // Counts the whole bytes in the symbols before the equals sign. At offset 6 there is one full
    // group, 3 bytes, plus two symbols worth 1 byte, so 4 are expected. A remainder of 1 adds
    // nothing. A remainder of 0 is handled apart because the unsigned subtraction would wrap.
    EXPECT_EQ(cut->view(), bytes.substr(0, at / 4 * 3 + (at % 4 == 0 ? 0 : at % 4 - 1)))
        << "equals at " << at;
  }
}

TEST(Progress, PercentRoundsAndCaps) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // A total of 0 means the size is unknown and gives -1. Halves round up, so 199 of 200 is 99.5
  // and already shows 100: that figure does not prove the download is complete. More received than
  // announced is capped at 100. In the last row, multiplying by 100 in 64 bits would overflow, so
  // the calculation must avoid that.
  const std::vector<Case> cases = {
      {0, 0, -1},      {12345, 0, -1}, {1, 3, 33},      {2, 3, 67},
      {150, 100, 100}, {0, 100, 0},    {1, 200, 1},  // 0.5 rounds away from zero
      {199, 200, 100}, {397, 400, 99}, {100, 100, 100}, {UINT64_MAX, 1, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

TEST(Progress, PayloadIsCompactAndOrdered) {
  // Compared as text, so the key order and the absence of spaces are fixed along with the values.
  EXPECT_EQ(progress_payload(524288, 1048576),
            R"({"received":524288,"total":1048576,"percent":50})");
  EXPECT_EQ(progress_payload(7, 0), R"({"received":7,"total":0,"percent":-1})");
  // Both numbers must keep all 20 digits; passing them through a double, which holds 53
  // significant bits, would change the last ones.
  EXPECT_EQ(progress_payload(UINT64_MAX, UINT64_MAX),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(SemanticVersion, ParsesTheGrammar) {
  // Numeric parts may be 0 but may not start with one, which separates "1.0.0-0.3.7" from
  // "1.0.0-01". Identifiers may consist of hyphens alone but may not be empty. Twenty nines exceed
  // the range of 64 bits and are refused instead of wrapping to some smaller version. Surrounding
  // white space is not trimmed.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"1.0.0", true},
      {"0.0.1", true},
      {"10.20.30", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0+build.5", true},
      {"1.0.0-rc.1+b.2", true},
      {"1.0.0-x-y-z.--", true},
      {"v1.0.0", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-a..b", false},
      {"1.0.0-a_b", false},
      {"", false},
      {"1..0", false},
      {"1.0.0 ", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(parse_semantic_version(text).has_value(), valid) << text;
  }
}

TEST(SemanticVersion, PrecedenceFollowsTheStandard) {
  // Ascending, from the standard's own example and a few more.
  const std::vector<const char*> ascending = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1-rc.1",   "1.0.1",         "1.0.10",
      "1.2.0",      "2.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = parse_semantic_version(ascending[i]);
    auto higher = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_precedence(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    // The swapped call catches a comparison that answers "less" whichever way round it is asked.
    EXPECT_GT(compare_precedence(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata takes no part in precedence, so these two rank as equal though their texts
  // differ.
  EXPECT_EQ(
      compare_precedence(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
      0);
}

TEST(TrustedComment, NeedsExactlyOneFileAndVersion) {
  struct Case {
    const char* comment;
    std::optional<std::pair<std::string, std::string>> release;
  };
  // The comment is split at white space and a field counts only if it starts with the exact
  // prefix, so "myfile:" is ignored and leaves no file. A repeated file or version refuses the
  // whole comment instead of letting the first or last win. In "file: x.deb" the name field ends
  // at the space, so the file is present but empty: a caller cannot take a parsed result to mean a
  // non-empty name.
  const std::vector<Case> cases = {
      {"file:x.deb version:1.0.1", std::pair{"x.deb", "1.0.1"}},
      {"timestamp:1700000000\tfile:x.deb\thashed version:2.0.0", std::pair{"x.deb", "2.0.0"}},
      {"  version:1.0.1   file:x.deb  ", std::pair{"x.deb", "1.0.1"}},
      {"file:x.deb", std::nullopt},
      {"version:1.0.1", std::nullopt},
      {"", std::nullopt},
      {"file:x.deb file:y.deb version:1.0.1", std::nullopt},
      {"file:x.deb version:1.0.1 version:1.0.2", std::nullopt},
      {"file: x.deb version:1.0.1", std::pair{"", "1.0.1"}},
      {"myfile:x.deb version:1.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    auto release = parse_trusted_comment(c.comment);
    // Once both sides agree on having a value, testing one of them is enough before reading both.
    ASSERT_EQ(release.has_value(), c.release.has_value());
    if (release) {
      EXPECT_EQ(release->file, c.release->first);
      EXPECT_EQ(release->version, c.release->second);
    }
  }
}

TEST(SignatureFile, ParsesTheFourLines) {
  const std::string good =
      "untrusted comment: signature from minisign secret key\n"
      "RUSmwrfI7QXlxPaDneJ0YxX9vsJt2Uy3hg6sHAW6a5umjtej12XrR+MKpeJX/w2Lu4dPj60jAr+Y3/"
      "HoKB3hOudbsRG4fRXUngY=\n"
      "trusted comment: file:f.deb version:1.0.1\n"
      "dQqCGVK0ILMFk25nFH79JMVyjzPOU3c3I15y3rnIIbZ4QSeEvyZ7g3Q3CxyaZY9OzufASFZtQkIxuYatw6s5AA==\n";
  auto parsed = parse_signature_file(good);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->algorithm[0], 'E');
  EXPECT_EQ(parsed->algorithm[1], 'D');
  EXPECT_EQ(parsed->trusted_comment, "file:f.deb version:1.0.1");

  // The same four lines with a carriage return before each line feed, as a Windows editor would
  // leave them, must still parse.
  std::string crlf;
  for (char c : good) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(parse_signature_file(crlf).has_value());

  // Takes the text by value, so each refusal below starts from the intact file with one change.
  // The searched text must occur: otherwise find gives npos and replace throws. Only the first
  // match is replaced, which is why the trusted comment is looked up with "file" after it; the
  // words "trusted comment: " alone would match inside "untrusted comment: ".
  auto without = [&](std::string from, const std::string& what, const std::string& by) {
    return from.replace(from.find(what), what.size(), by);
  };
  // Cutting at the start of the fourth line leaves three complete lines, which is not enough.
  EXPECT_FALSE(parse_signature_file(good.substr(0, good.rfind("dQq"))).has_value());
  EXPECT_FALSE(parse_signature_file(without(good, "untrusted comment: ", "comment: ")));
  EXPECT_FALSE(parse_signature_file(without(good, "trusted comment: file", "trusted: file")));
  EXPECT_FALSE(parse_signature_file(without(good, "XUngY=", "XUngY")));  // padding required
  EXPECT_FALSE(parse_signature_file(without(good, "RUSm", "RUS")));      // one byte short
  EXPECT_FALSE(parse_signature_file(good + "extra line\n"));
  // An empty line at the end is tolerated, whereas the text added just above is refused.
  EXPECT_TRUE(parse_signature_file(good + "\n").has_value());
}

TEST(PublicKey, ParsesTheBase64Line) {
  // The spaces in front and the line feed behind are ignored.
  auto key = parse_public_key("  RWSmwrfI7QXlxGXsy+PlzTzYiyMOtDaukTKPNZd9Q5BM0/mPJ2ZqJ1h7\n");
  ASSERT_TRUE(key.has_value());
  // The key id is shown by the tool in reverse byte order: C4E505EDC8B7C2A6.
  EXPECT_EQ(key->key_id[0], 0xA6);
  EXPECT_EQ(key->key_id[7], 0xC4);
  EXPECT_FALSE(parse_public_key("").has_value());
  // Two symbols are missing from the end, so the decoded key is too short and is refused instead
  // of being filled up.
  EXPECT_FALSE(
      parse_public_key("RWSmwrfI7QXlxGXsy+PlzTzYiyMOtDaukTKPNZd9Q5BM0/mPJ2ZqJ1").has_value());
  // A signature line is not a key.
  EXPECT_FALSE(parse_public_key("RUSmwrfI7QXlxPaDneJ0YxX9vsJt2Uy3hg6sHAW6a5umjtej12XrR+MKpeJX/"
                                "w2Lu4dPj60jAr+Y3/HoKB3hOudbsRG4fRXUngY=")
                   .has_value());
}

TEST(SignatureUrl, ConfiguredElseThePanelHostsUpdateFolder) {
  struct Case {
    const char* configured;
    const char* panel_url;
    const char* prefix;
  };
  // A configured prefix is returned as it stands. Otherwise the scheme, host and port of the panel
  // address are kept and its path and query give way to the update folder. The host is lowercased
  // and port 443 disappears as the https default, while 8443 stays. A panel address that is not
  // https, or not a full address, gives an empty prefix.
  const std::vector<Case> cases = {
      {"", "https://panel.vimel.io/app/volunteer?standalone=1",
       "https://panel.vimel.io/app/desktop/updates/"},
      {"https://downloads.vimel.io/sigs/", "https://panel.vimel.io/app/volunteer",
       "https://downloads.vimel.io/sigs/"},
      {"", "https://PANEL.Vimel.IO:8443/app", "https://panel.vimel.io:8443/app/desktop/updates/"},
      {"", "https://panel.vimel.io:443/app", "https://panel.vimel.io/app/desktop/updates/"},
      {"", "http://panel.vimel.io/app", ""},
      {"", "index.html", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signature_url_for_build(c.configured, c.panel_url), c.prefix) << c.panel_url;
  }
}

TEST(PathText, ReplacesInvalidUtf8) {
  // A sequence that starts correctly but is cut short becomes one replacement character, so E2 82
  // gives one. Where the second byte is outside the range its lead byte allows, each byte is
  // replaced by itself: F4 permits 80 to 8F next, so F4 90 80 80 gives four. Valid text, four-byte
  // characters included, passes through unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/vimel-update/x.deb", "/tmp/vimel-update/x.deb"},
      {"/tmp/\xD9\x87\xD9\x85/x.deb", "/tmp/\xD9\x87\xD9\x85/x.deb"},
      {"/tmp/\xFF/x", "/tmp/\xEF\xBF\xBD/x"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                            // cut short: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(path_text(std::filesystem::path(bytes)), text);
}

}  // namespace
}  // namespace vimel
