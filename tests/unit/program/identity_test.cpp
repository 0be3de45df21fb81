// The program's compiled-in identity, icon and local assets, the set-up step's choice of page
// and its window description, and the shell's context and version types. No display needed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "build_settings.hpp"
#include "panel_window.hpp"
#include "shell/config.hpp"
#include "shell/url.hpp"

namespace {

using namespace std::string_view_literals;

// Binary mode keeps newline translation away from the bytes, because callers compare icons and the
// page byte for byte. The path is joined to the source root, so the tests do not depend on the
// working directory.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(VIMEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  // The ASSERT_ macros need a function that returns void, so this helper records a failure with
  // the path and carries on. A file that did not open then reads as an empty string.
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's context with the catalogues of this build folder.
shell::AppContext context(const std::string& catalogues = VIMEL_LOCALE_DIR) {
  // Each call builds a context of its own and hands it over by value. The own-page test passes a
  // different folder to see what absent catalogues do.
  auto built = vimel::make_app_context(catalogues);
  EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
  return std::move(built).value();
}

// ---- Identity --------------------------------------------------------------------------------

TEST(Identity, CompiledInValues) {
  const shell::AppContext app = context();
  EXPECT_EQ(app.identity.product_name, "Vimel-volunteer");
  EXPECT_EQ(app.identity.identifier, "io.vimel.desktop.volunteer");
  EXPECT_EQ(app.identity.authors, "Vimel");
  // The dash is U+2014, three bytes of UTF-8.
  EXPECT_EQ(app.identity.description, "Vimel desktop standalone \xe2\x80\x94 volunteer");
  EXPECT_EQ(app.identity.license, "MIT");
  EXPECT_EQ(app.local_scheme, "vimel");
  // The origin is the scheme plus the fixed host, with no trailing slash and no path.
  EXPECT_EQ(shell::local_origin(app), "vimel://localhost");
}

TEST(Identity, VersionIsASemanticVersion) {
  // Binding a reference to a member of the returned temporary extends the life of the whole
  // context to the end of the test. This holds while identity and version are plain data members;
  // an accessor function in the chain would leave the reference dangling.
  const shell::SemanticVersion& version = context().identity.version;
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 0u);
  EXPECT_EQ(version.patch, 0u);
  EXPECT_EQ(version.pre_release, "");
  EXPECT_EQ(version.build, "");
  // Empty pre-release and build parts add no "-" or "+" to the text.
  EXPECT_EQ(version.to_string(), "1.0.0");
}

TEST(Identity, WindowIconIs32By32RgbaOfTheIconSet) {
  const shell::RgbaImage icon = context().window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 × 32 pixels at 4 bytes each make 4096. A wrong size stops the test here, before the pixels
  // are compared and counted.
  ASSERT_EQ(icon.pixels.size(), 4096u);
  EXPECT_EQ(icon.pixels, read_source_file("icons/32x32.rgba"));
  // Drawn, not empty: some pixels are opaque and some are transparent (the rounded corners).
  int opaque = 0, transparent = 0;
  // Alpha is the fourth byte of each RGBA pixel, so the walk visits indices 3, 7, 11 and so on up
  // to 4095, which is 1024 values.
  for (std::size_t i = 3; i < icon.pixels.size(); i += 4) {
    // Plain char may be signed, and then a 0xff byte would read as -1 and never equal 255.
    auto alpha = static_cast<unsigned char>(icon.pixels[i]);
    opaque += alpha == 255;
    transparent += alpha == 0;
  }
  EXPECT_GT(opaque, 0);
  EXPECT_GT(transparent, 0);
}

TEST(Identity, IconSetFilesArePresent) {
  for (const char* name : {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.png", "icons/icon.ico"}) {
    const std::string bytes = read_source_file(name);
    // Eight bytes is the length of the PNG signature, so an empty or cut-off file fails. Beyond
    // its length, a file's content is not looked at here.
    EXPECT_GT(bytes.size(), 8u) << name;
  }
  // The signature mixes a byte above 0x7f with line-ending characters, so a file damaged by text
  // conversion fails this comparison.
  EXPECT_EQ(read_source_file("icons/32x32.png").substr(0, 8), "\x89PNG\r\n\x1a\n"sv);
}

// ---- Local assets ----------------------------------------------------------------------------

TEST(Assets, TableHoldsExactlyTheFallbackPage) {
  const shell::AppContext app = context();
  // A second compiled-in asset makes this fail, so adding one means updating this test as well.
  ASSERT_EQ(app.assets.assets().size(), 1u);
  const shell::Asset* page = app.assets.find("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime_type, "text/html");
  const std::string original = read_source_file("dist-stub/index.html");
  EXPECT_LT(page->compressed.size(), original.size());  // stored compressed
  // The round trip ties the compiled-in stream to the page in the source tree: editing that page
  // without regenerating the asset shows up as a difference below.
  auto served = shell::decompress(*page);
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(*served, original);
}

TEST(Assets, FallbackPageIsABlankDocument) {
  const std::string page = read_source_file("dist-stub/index.html");
  // rfind with position 0 can match at the very start only, which makes it a prefix test that does
  // not scan the rest of the page.
  EXPECT_EQ(page.rfind("<!doctype html>\n", 0), 0u);
  EXPECT_TRUE(page.ends_with("\n<html><body></body></html>\n"));
  // These are opening fragments without the closing bracket, so a tag with attributes is found
  // too. The search is case-sensitive.
  for (const char* forbidden : {"<script", "<style", "<link", "<meta", "<iframe", "<img"})
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
}

TEST(Assets, LookupIsByExactPath) {
  const shell::AppContext app = context();
  // Each entry is a near miss: no leading slash, an extra one, other letter case, a trailing
  // blank, a percent-encoded letter, a cut name. find does no normalising, so a caller has to pass
  // the path in its stored form.
  for (const char* path : {"index.html", "/index.html/", "/INDEX.HTML", "/index.html ", "/",
                           "/%69ndex.html", "//index.html", "/index.htm", ""})
    EXPECT_EQ(app.assets.find(path), nullptr) << path;
}

TEST(Assets, CorruptOrMisrecordedStreamsFail) {
  const shell::AppContext app = context();
  // This refers into the table held by app, so app has to outlive it. The cases below change
  // copies and leave the original intact.
  const shell::Asset& page = *app.assets.find("/index.html");
  shell::Asset wrong_size = page;
  // The stream itself is intact here; the recorded size alone is off by one, first below and then
  // above. Decompression therefore has to yield exactly the recorded number of bytes.
  wrong_size.size = page.size - 1;
  EXPECT_FALSE(shell::decompress(wrong_size).ok());
  wrong_size.size = page.size + 1;
  EXPECT_FALSE(shell::decompress(wrong_size).ok());
  shell::Asset truncated = page;
  // Half a stream with the right recorded size must fail, not return the part that could be
  // decoded.
  truncated.compressed = page.compressed.substr(0, page.compressed.size() / 2);
  EXPECT_FALSE(shell::decompress(truncated).ok());
  shell::Asset garbage = page;
  garbage.compressed = "\xff\xff\xff\xff not brotli";
  EXPECT_FALSE(shell::decompress(garbage).ok());
}

// ---- The set-up step's page and window -------------------------------------------------------

struct PageCase {
  const char* panel_url;
  std::optional<std::string> remote_href;  // nullopt: the local page
};

class ChoosePage : public testing::TestWithParam<PageCase> {};

// Only the first four bytes, compared with their case, decide. "htt" and "HTTPS:" give the local
// page although the latter is a valid scheme, while anything starting with "http" goes to the URL
// parser.
TEST_P(ChoosePage, ByteExactHttpPrefix) {
  const PageCase& c = GetParam();
  auto page = vimel::choose_panel_page(c.panel_url);
  ASSERT_TRUE(page.ok()) << page.error().reason;
  if (c.remote_href) {
    ASSERT_TRUE(std::holds_alternative<shell::RemotePage>(*page));
    // The expected value is the parser's serialised form, not the input: the host is lower-cased,
    // a default port dropped, dot segments resolved and a missing path written as "/".
    EXPECT_EQ(std::get<shell::RemotePage>(*page).url, *c.remote_href);
  } else {
    ASSERT_TRUE(std::holds_alternative<shell::LocalPage>(*page));
    // The page's path has no leading slash, unlike the "/index.html" key of the asset table.
    EXPECT_EQ(std::get<shell::LocalPage>(*page).path, "index.html");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosePage,
    testing::Values(PageCase{"https://panel.vimel.io/app/volunteer?standalone=1",
                             "https://panel.vimel.io/app/volunteer?standalone=1"},
                    PageCase{"http://panel.vimel.io/app/volunteer?standalone=1",
                             "http://panel.vimel.io/app/volunteer?standalone=1"},
                    PageCase{"http:panel.vimel.io", "http://panel.vimel.io/"},
                    PageCase{"https://Panel.Vimel.IO:443/a/../b", "https://panel.vimel.io/b"},
                    PageCase{"HTTPS://panel.vimel.io/", std::nullopt},
                    PageCase{"Https://panel.vimel.io/", std::nullopt},
                    PageCase{"hTTp://panel.vimel.io/", std::nullopt}, PageCase{"", std::nullopt},
                    PageCase{"htt", std::nullopt}, PageCase{"index.html", std::nullopt},
                    PageCase{"/app/volunteer?standalone=1", std::nullopt},
                    PageCase{" https://panel.vimel.io/", std::nullopt},
                    PageCase{"vimel://localhost/index.html", std::nullopt}));

struct InvalidCase {
  const char* panel_url;
  // The parser's own name for the error, compared in full, so renaming one there breaks these
  // cases.
  const char* reason;
};

class InvalidPanelUrl : public testing::TestWithParam<InvalidCase> {};

// Text that starts with "http" but does not parse is an error and does not fall back to the local
// page. Compare "htt" above, which is local, with "http" here, which fails.
TEST_P(InvalidPanelUrl, FailsWithTheParsersReason) {
  auto page = vimel::choose_panel_page(GetParam().panel_url);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().reason, GetParam().reason);
  EXPECT_EQ(vimel::invalid_panel_url_message(page.error()),
            std::string("invalid VIMEL_PANEL_URL: ") + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidPanelUrl,
    testing::Values(InvalidCase{"http", "missing-scheme-non-relative-URL"},
                    InvalidCase{"httpfoo", "missing-scheme-non-relative-URL"},
                    InvalidCase{"http://", "host-missing"},
                    InvalidCase{"https://panel.vimel.io:99999/", "port-out-of-range"},
                    InvalidCase{"http://exa mple.vimel.io/", "domain-invalid-code-point"},
                    InvalidCase{"https://[::1", "IPv6-unclosed"}));

TEST(PanelWindow, Description) {
  // The title opens with a two-byte UTF-8 letter, to show that text outside ASCII passes through
  // unchanged.
  shell::WindowDescription window = vimel::describe_panel_window(
      shell::RemotePage{"https://panel.vimel.io/"}, "\xd9\x87 title", {"one();", "two();"});
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "\xd9\x87 title");
  EXPECT_EQ(window.inner_size, (shell::Size{1280, 800}));
  ASSERT_TRUE(window.min_inner_size.has_value());
  EXPECT_EQ(*window.min_inner_size, (shell::Size{480, 360}));
  EXPECT_TRUE(window.maximized);
  // The size is asserted first because the lines below index the list. The scripts must also keep
  // the order in which they were given.
  ASSERT_EQ(window.init_scripts.size(), 2u);
  for (const shell::InitScript& script : window.init_scripts) {
    EXPECT_EQ(script.frames, shell::ScriptFrames::kTopFrameOnly);
    EXPECT_EQ(script.time, shell::ScriptTime::kDocumentStart);
  }
  EXPECT_EQ(window.init_scripts[0].source, "one();");
  EXPECT_EQ(window.init_scripts[1].source, "two();");
}

// The configure-time check read the host with a simple reader; the real parser must agree.
TEST(BuildSettings, RemotePanelUrlIsOnThePanelDomain) {
  const std::string_view url = vimel::settings::panel_url;
  // The same case-sensitive prefix that choose_panel_page goes by. Without a remote URL there is
  // no host to compare, so the test is skipped rather than passed.
  if (!url.starts_with("http")) GTEST_SKIP() << "built with the local page";
  auto parsed = shell::url::parse(url);
  ASSERT_TRUE(parsed.ok()) << parsed.error().reason;
  const std::string host = parsed->hostname();
  const std::string domain(vimel::settings::panel_domain);
  // The dot in front of the domain matters: without it a host that merely ends in the same letters
  // would count as a subdomain.
  EXPECT_TRUE(host == domain || host.ends_with("." + domain)) << host << " vs " << domain;
}

// ---- Shell context types ---------------------------------------------------------------------

shell::AppContextBuilder valid_builder(std::string identifier, std::string scheme) {
  // 2 × 2 pixels at 4 bytes each make 16. Static storage keeps the bytes alive after the return,
  // for the image in the builder that is handed back.
  static const std::string pixels(16, '\xff');
  shell::Identity identity;
  identity.product_name = "Example";
  identity.identifier = std::move(identifier);
  shell::AppContextBuilder builder;
  builder.identity(identity)
      .window_icon({2, 2, pixels})
      .assets(shell::AssetTable(std::vector<shell::Asset>{}))
      .local_scheme(std::move(scheme));
  return builder;
}

TEST(AppContextBuilder, AcceptsAWellFormedContext) {
  auto built = valid_builder("org.example.app", "app").build();
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(shell::local_origin(*built), "app://localhost");
}

TEST(AppContextBuilder, RefusesIdentifiersThatAreNoFolderName) {
  // Among these are a parent step, both kinds of slash, a double dot, a leading and a trailing
  // dot, and a blank.
  for (const char* id : {"", "../evil", "a/b", "a..b", ".hidden", "trailing.", "sp ace", "a\\b"})
    EXPECT_FALSE(valid_builder(id, "app").build().ok()) << id;
}

TEST(AppContextBuilder, RefusesBadSchemes) {
  // Refused are the empty scheme, a capital letter, a leading digit, a blank and a colon.
  for (const char* scheme : {"", "App", "1app", "a pp", "a:b"})
    EXPECT_FALSE(valid_builder("org.example.app", scheme).build().ok()) << scheme;
}

// Every text of every language is there, and the failed loads that name their host say where.
void expect_complete(const shell::OwnPageLanguage& language) {
  using Text = shell::OwnPageText shell::OwnPageLanguage::*;
  // Pointers to members let one loop check many fields. A text added to the struct is not checked
  // until it is listed here or below.
  const Text naming_the_host[] = {
      &shell::OwnPageLanguage::host_not_found, &shell::OwnPageLanguage::refused,
      &shell::OwnPageLanguage::timed_out,      &shell::OwnPageLanguage::connection_lost,
      &shell::OwnPageLanguage::redirect_loop,  &shell::OwnPageLanguage::bad_response,
      &shell::OwnPageLanguage::untrusted,      &shell::OwnPageLanguage::load_failed};
  const Text others[] = {&shell::OwnPageLanguage::offline,
                         &shell::OwnPageLanguage::web_process_ended};
  for (Text text : naming_the_host) {
    EXPECT_FALSE((language.*text).heading.empty()) << language.tag;
    // The placeholder must survive translation letter for letter, braces included.
    EXPECT_NE((language.*text).text.find("{host}"), std::string::npos) << language.tag;
  }
  for (Text text : others) {
    EXPECT_FALSE((language.*text).heading.empty()) << language.tag;
    EXPECT_FALSE((language.*text).text.empty()) << language.tag;
  }
  EXPECT_FALSE(language.retry.empty()) << language.tag;
  EXPECT_FALSE(language.reload.empty()) << language.tag;
}

TEST(AppContextBuilder, OwnPagesSpeakTheShellsEnglishUnlessGivenOtherLanguages) {
  // No texts are set on this builder, so build supplies the default.
  auto plain = valid_builder("org.example.app", "app").build();
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_EQ(plain->own_pages.languages.size(), 1u);
  EXPECT_EQ(plain->own_pages.languages[0].tag, "en");
  EXPECT_EQ(plain->own_pages.languages[0].direction, shell::TextDirection::kLeftToRight);
  expect_complete(plain->own_pages.languages[0]);

  // The program's own: Persian, right to left, then English.
  const shell::AppContext app = context();
  ASSERT_EQ(app.own_pages.languages.size(), 2u);
  EXPECT_EQ(app.own_pages.languages[0].tag, "fa");
  EXPECT_EQ(app.own_pages.languages[0].direction, shell::TextDirection::kRightToLeft);
  EXPECT_EQ(app.own_pages.languages[1].tag, "en");
  EXPECT_EQ(app.own_pages.languages[1].direction, shell::TextDirection::kLeftToRight);
  for (const shell::OwnPageLanguage& language : app.own_pages.languages) expect_complete(language);
  // The Persian texts are the catalogue's translations of the shell's English ones.
  const shell::OwnPageLanguage& fa = app.own_pages.languages[0];
  EXPECT_EQ(fa.offline.heading, "اتصال به اینترنت برقرار نیست");
  EXPECT_EQ(fa.connection_lost.heading, "اتصال قطع شد");
  EXPECT_EQ(fa.retry, "تلاش دوباره");
  const shell::OwnPageLanguage english = shell::english_own_page_texts();
  // English must match the shell's text and Persian must differ from it, which shows that a
  // translation was really found.
  EXPECT_EQ(app.own_pages.languages[1].connection_lost.text, english.connection_lost.text);
  EXPECT_NE(fa.connection_lost.text, english.connection_lost.text);
  // A program away from its catalogues shows its pages in English alone.
  const shell::AppContext moved = context("/nonexistent");
  // A missing catalogue folder is no error: the context still builds, one language shorter.
  ASSERT_EQ(moved.own_pages.languages.size(), 1u);
  EXPECT_EQ(moved.own_pages.languages[0].tag, "en");

  auto none = valid_builder("org.example.app", "app");
  // An explicitly empty list is refused, unlike never setting the texts, which gives English.
  none.own_page_texts(shell::OwnPageTexts{{}});
  EXPECT_FALSE(none.build().ok());
  for (const char* tag : {"", "e n", "en\"", "<b>"}) {
    shell::OwnPageTexts texts;
    // Default-made texts already hold one language, so the tag is the one thing changed.
    texts.languages[0].tag = tag;
    auto bad_tag = valid_builder("org.example.app", "app");
    bad_tag.own_page_texts(texts);
    EXPECT_FALSE(bad_tag.build().ok()) << tag;
  }
}

TEST(AppContextBuilder, RefusesMissingPartsAndMismatchedIcons) {
  EXPECT_FALSE(shell::AppContextBuilder().local_scheme("app").build().ok());
  auto builder = valid_builder("org.example.app", "app");
  // 3 × 2 pixels need 24 bytes and "short" has 5. The later call replaces the valid icon set by
  // valid_builder.
  builder.window_icon({3, 2, std::string_view("short")});
  EXPECT_FALSE(builder.build().ok());
  auto relative = valid_builder("org.example.app", "app");
  // The asset's path lacks the leading slash that lookups use.
  relative.assets(shell::AssetTable(std::vector<shell::Asset>{{"index.html", "text/html", "", 0}}));
  EXPECT_FALSE(relative.build().ok());
}

}  // namespace
