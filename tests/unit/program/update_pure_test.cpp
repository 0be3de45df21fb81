// Display-free parts of the installer download: names, progress, signatures, path text. (The
// base64 decoders and semantic versions it uses are tested with the shell base.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "update/installer_name.hpp"
#include "update/path_text.hpp"
#include "update/progress.hpp"
#include "update/signature.hpp"
#include "update/update_settings.hpp"

namespace vimel {
namespace {

// Drives the small pure functions behind an installer update with tables of inputs and expected
// answers, plus a few single assertions. A server-supplied filename is cleaned and classified by
// its suffix, byte counts become a percent and a JSON payload, minisign key and signature text is
// parsed, a signature address prefix is derived from the panel address, and a path is turned into
// valid UTF-8. The signature parser hands back the trusted comment as text, which a separate
// function splits into file and version. The tests share no state, so their order does not matter.
struct NameCase {
  const char* label;
  std::string filename;
  std::optional<std::string> name;  // nothing: refused with `error`
  std::optional<InstallerKind> kind;
  const char* error;
};

// Cleaning keeps what follows the last slash or backslash, drops unwanted characters, trims dots
// at both ends, then checks length and suffix. So "..deb" becomes "deb", which has no ".deb"
// suffix and fails as an unsupported kind, not a bad name. The limit applies to the cleaned name:
// 124 + 4 = 128 characters pass, 125 + 4 = 129 fail, yet 200 spaces before "x.deb" do no harm. The
// NUL row passes an explicit length of 6, as a plain literal would end at the NUL.
TEST(InstallerName, CleansAndClassifies) {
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
    // A row that sets a name must also set a kind, because both are dereferenced here; a refused
    // row needs an error text instead.
    if (c.name) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->name, *c.name);
      EXPECT_EQ(result->kind, *c.kind);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// The dot is part of the suffix and letter case is ignored. A bare ".exe" counts here, although
// cleaning would strip its leading dot first.
TEST(InstallerName, KindNeedsTheWholeSuffix) {
  EXPECT_FALSE(installer_kind_of("exe").has_value());
  EXPECT_FALSE(installer_kind_of("appimage").has_value());
  EXPECT_EQ(installer_kind_of(".exe"), InstallerKind::kExe);
  EXPECT_EQ(installer_kind_of("A.APPIMAGE"), InstallerKind::kAppImage);
}

// An unknown total (zero) gives -1 whatever was received, hence the signed result. Halves round
// up: 199 of 200 is 99.5 and gives 100, while 397 of 400 is 99.25 and gives 99. The UINT64_MAX row
// catches a multiplication by 100 that wraps in 64 bits.
TEST(Progress, PercentRoundsAndCaps) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  const std::vector<Case> cases = {
      {0, 0, -1},      {12345, 0, -1}, {1, 3, 33},      {2, 3, 67},
      {150, 100, 100}, {0, 100, 0},    {1, 200, 1},  // 0.5 rounds away from zero
      {199, 200, 100}, {397, 400, 99}, {100, 100, 100}, {UINT64_MAX, 1, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

// Comparing whole strings fixes key order and spacing. The UINT64_MAX row needs exact integers,
// since a double cannot hold that value.
TEST(Progress, PayloadIsCompactAndOrdered) {
  EXPECT_EQ(progress_payload(524288, 1048576),
            R"({"received":524288,"total":1048576,"percent":50})");
  EXPECT_EQ(progress_payload(7, 0), R"({"received":7,"total":0,"percent":-1})");
  EXPECT_EQ(progress_payload(UINT64_MAX, UINT64_MAX),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

// Fields are split at spaces and tabs, may come in either order, and unknown ones are skipped. A
// key must start its field, so "myfile:" does not count. "file: x.deb" is an empty file name
// followed by an ignored word.
TEST(TrustedComment, NeedsExactlyOneFileAndVersion) {
  struct Case {
    const char* comment;
    std::optional<std::pair<std::string, std::string>> release;
  };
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
    // Stops the test on a mismatch, so the expected pair is dereferenced below only when it
    // exists.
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
  // "RUSm" decodes to 0x45 0x44 0xA6: the two algorithm letters, then the first key id byte.
  EXPECT_EQ(parsed->algorithm[0], 'E');
  EXPECT_EQ(parsed->algorithm[1], 'D');
  EXPECT_EQ(parsed->trusted_comment, "file:f.deb version:1.0.1");

  // Strict base64 refuses a carriage return, so the parser has to strip it from each line before
  // decoding.
  std::string crlf;
  for (char c : good) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(parse_signature_file(crlf).has_value());

  // Takes the text by value, leaving `good` intact. A pattern that is not found makes `replace`
  // throw, so a mistyped one cannot pass as a refusal.
  auto without = [&](std::string from, const std::string& what, const std::string& by) {
    return from.replace(from.find(what), what.size(), by);
  };
  // Cuts off the fourth line, leaving three complete ones.
  EXPECT_FALSE(parse_signature_file(good.substr(0, good.rfind("dQq"))).has_value());
  EXPECT_FALSE(parse_signature_file(without(good, "untrusted comment: ", "comment: ")));
  // The pattern includes "file" because "trusted comment: " also occurs inside "untrusted comment:
  // " on the first line.
  EXPECT_FALSE(parse_signature_file(without(good, "trusted comment: file", "trusted: file")));
  EXPECT_FALSE(parse_signature_file(without(good, "XUngY=", "XUngY")));  // padding required
  EXPECT_FALSE(parse_signature_file(without(good, "RUSm", "RUS")));      // one byte short
  // Further text after the fourth line is refused, but an empty line is accepted.
  EXPECT_FALSE(parse_signature_file(good + "extra line\n"));
  EXPECT_TRUE(parse_signature_file(good + "\n").has_value());
}

TEST(PublicKey, ParsesTheBase64Line) {
  auto key = parse_public_key("  RWSmwrfI7QXlxGXsy+PlzTzYiyMOtDaukTKPNZd9Q5BM0/mPJ2ZqJ1h7\n");
  ASSERT_TRUE(key.has_value());
  // The key id is shown by the tool in reverse byte order: C4E505EDC8B7C2A6.
  EXPECT_EQ(key->key_id[0], 0xA6);
  // The id occupies decoded bytes 2 to 9, after the two algorithm bytes, so its last byte is the
  // first one displayed.
  EXPECT_EQ(key->key_id[7], 0xC4);
  EXPECT_FALSE(parse_public_key("").has_value());
  EXPECT_FALSE(
      parse_public_key("RWSmwrfI7QXlxGXsy+PlzTzYiyMOtDaukTKPNZd9Q5BM0/mPJ2ZqJ1").has_value());
  // A signature line is not a key.
  EXPECT_FALSE(parse_public_key("RUSmwrfI7QXlxPaDneJ0YxX9vsJt2Uy3hg6sHAW6a5umjtej12XrR+MKpeJX/"
                                "w2Lu4dPj60jAr+Y3/HoKB3hOudbsRG4fRXUngY=")
                   .has_value());
}

// A configured prefix wins unchanged. Otherwise the panel address must be https; its path and
// query are replaced, the host is lower-cased, and port 443 is dropped while 8443 stays. An empty
// result means no prefix could be derived.
TEST(SignatureUrl, ConfiguredElseThePanelHostsUpdateFolder) {
  struct Case {
    const char* configured;
    const char* panel_url;
    const char* prefix;
  };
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

// U+FFFD (EF BF BD) replaces each invalid piece. E2 82 is a valid start cut short, so it counts as
// one piece; in ED A0 80 the second byte can never follow ED, so each of the three bytes is
// replaced separately. F4 90 80 80 lies above U+10FFFF and gives four.
TEST(PathText, ReplacesInvalidUtf8) {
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
