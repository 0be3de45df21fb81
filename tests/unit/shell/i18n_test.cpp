// The shell's text helpers: "{name}" places, and catalogue files read whole, as msgfmt writes
// them (both byte orders, contexts, plural forms) and as they must not be trusted (every table
// and text bounded by the file).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/text.hpp"

namespace {

using shell::i18n::Catalogue;
using shell::i18n::fill;

TEST(Fill, PutsValuesIntoTheirPlaces) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // All cases share the same two values. A brace with no name in it or no closing brace is
  // ordinary text and stays as it is.
  const Case cases[] = {
      {"one place", "Saved “{name}”.", "Saved “report.pdf”."},
      {"places in another order", "در {folder} ذخیره شد: «{name}»",
       "در /home/u/Downloads ذخیره شد: «report.pdf»"},
      {"a place twice", "{name} and {name}", "report.pdf and report.pdf"},
      {"an unknown place stays", "{nobody} {name}", "{nobody} report.pdf"},
      {"braces without a name stay", "{} { {name", "{} { {name"},
      {"a value's braces are not read again", "{folder}", "/home/u/Downloads"},
      {"no places", "Retry", "Retry"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill(c.text, {{"name", "report.pdf"}, {"folder", "/home/u/Downloads"}}), c.expected);
  }
  // The text is gone through once and inserted values are not looked at again. Replacing one name
  // after the other would turn the inserted "{b}" into x as well and give "xx".
  EXPECT_EQ(fill("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "{b}x");
}

// The bytes of a catalogue with the given {original, translation} texts, as a .mo file in the
// given byte order, without a hash table.
std::string mo_bytes(const std::vector<std::pair<std::string, std::string>>& texts,
                     bool big_endian = false) {
  std::string out;
  // Appends 32 bits in the chosen order: 28 becomes 1c 00 00 00 in little-endian and 00 00 00 1c
  // in big-endian.
  const auto word = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
  };
  const auto n = static_cast<std::uint32_t>(texts.size());
  // The header is seven words, 28 bytes, and each table entry is two words. Two texts thus put the
  // tables at 28 and 44 and the first string at 60.
  const std::uint32_t originals = 28, translations = originals + 8 * n;
  std::uint32_t data = translations + 8 * n;
  // The magic number is written in the file's own byte order, which is how a reader can tell the
  // two orders apart.
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // A hash table of size zero; the offset after it then points to where the strings begin.
  word(0);
  word(data);
  std::string strings;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> original_table, translation_table;
  for (const auto& [original, translation] : texts) {
    // An entry holds the length without the closing NUL, and the offset from the start of the
    // file. The NUL is written all the same, and a NUL inside a plural text counts towards the
    // length.
    original_table.emplace_back(original.size(), data + strings.size());
    strings += original + '\0';
  }
  for (const auto& [original, translation] : texts) {
    translation_table.emplace_back(translation.size(), data + strings.size());
    strings += translation + '\0';
  }
  // The tables must come in the order the header gives, originals first, and before the strings,
  // or the offsets worked out above would point elsewhere.
  for (auto [length, offset] : original_table) word(length), word(offset);
  for (auto [length, offset] : translation_table) word(length), word(offset);
  return out + strings;
}

// Overwrites four bytes in place, in little-endian only, so it fits what mo_bytes() makes by
// default. The offset must leave room for all four.
void put_word(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(Catalogue, ReadsTextsInBothByteOrders) {
  // "\4" is the byte that joins a context to its text. The plural entry holds both forms with a
  // NUL between them, on each side.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"Retry", "تلاش دوباره"},
      {"menu\4Open", "باز کردن"},
      {std::string("{count} file") + '\0' + "{count} files",
       std::string("{count} پرونده") + '\0' + "{count} پرونده"},
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    auto catalogue = Catalogue::parse(mo_bytes(texts, big));
    ASSERT_TRUE(catalogue.has_value());
    // Four entries went in; the one with the empty original is the catalogue's header, and
    // find("") does not give it out either.
    EXPECT_EQ(catalogue->size(), 3u) << "the header is not a text";
    EXPECT_EQ(catalogue->translate("Retry"), "تلاش دوباره");
    EXPECT_EQ(catalogue->translate("menu\4Open"), "باز کردن");
    // A plural entry is found by its singular alone and gives the first of its translated forms.
    EXPECT_EQ(catalogue->translate("{count} file"), "{count} پرونده");
    // For a text it does not have, translate() gives the text itself back, while find() says that
    // there is none.
    EXPECT_EQ(catalogue->translate("Reload"), "Reload");
    EXPECT_FALSE(catalogue->find("Reload").has_value());
    EXPECT_FALSE(catalogue->find("").has_value());
  }
}

TEST(Catalogue, RefusesBytesThatAreNotAWellFormedCatalogue) {
  const std::string good = mo_bytes({{"Retry", "تلاش دوباره"}, {"Reload", "بارگیری دوباره"}});
  // Makes sure that the refusals below come from the change made to these bytes and not from the
  // bytes themselves.
  ASSERT_TRUE(Catalogue::parse(good).has_value());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cut at 40 falls inside the first table, which runs from 28 to 44. Cutting three bytes off
  // the end takes the last text's NUL and part of the text.
  std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than the header", good.substr(0, 20)},
      {"cut inside the texts", good.substr(0, good.size() - 3)},
      {"cut inside the tables", good.substr(0, 40)},
  };
  // Works on a fresh copy each time, so each case has only one word wrong.
  const auto changed = [&](std::size_t offset, std::uint32_t value) {
    std::string bytes = good;
    put_word(bytes, offset, value);
    return bytes;
  };
  cases.push_back({"another magic number", changed(0, 0x12345678)});
  cases.push_back({"a revision of another layout", changed(4, 0x00020000)});
  cases.push_back({"more texts than the file can hold", changed(8, 0xffffffff)});
  // The table takes 16 bytes, and 0xfffffff0 + 16 is 0 in 32 bits. A check that added them in that
  // width would wrap around and let the table pass.
  cases.push_back({"original table past the end", changed(12, 0xfffffff0)});
  cases.push_back({"translation table past the end", changed(16, 0xfffffff0)});
  // The first table entry starts at 28 with the length of "Retry", and its offset follows at 32.
  cases.push_back({"a text's offset past the end", changed(28 + 4, 0xfffffff0)});
  cases.push_back({"a text's length past the end", changed(28, 0xffffffff)});
  // "Retry" has 5 bytes and its NUL is the sixth. A length of 6 takes the NUL in, and the byte
  // after it is then the R of "Reload" instead of a NUL. The text still lies inside the file, so
  // checking the file's bounds alone would not catch this.
  cases.push_back({"a text's length past its NUL", changed(28, 6)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Catalogue::parse(c.bytes).has_value());
  }
}

// A temporary folder for one test, removed with all its contents when the object goes.
class Folder {
 public:
  Folder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/i18n-test.XXXXXX";
    // The name is filled in within the string itself, which is why it is copied to path_ only
    // afterwards.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~Folder() { EXPECT_EQ(std::system(("rm -rf '" + path_ + "'").c_str()), 0); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What msgfmt itself writes (with its hash table) reads as the catalogue that was written.
TEST(Catalogue, ReadsWhatMsgfmtWrites) {
  Folder folder;
  const std::string po = folder.path() + "/fa.po";
  // The stream is a temporary and closes at the end of the statement, so msgfmt finds the whole
  // file.
  std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                       "msgid \"Retry\"\nmsgstr \"تلاش دوباره\"\n\n"
                       "msgctxt \"download bar\"\nmsgid \"Open\"\nmsgstr \"باز کردن\"\n\n"
                       "msgid \"Saved “{name}” in {folder}.\"\n"
                       "msgstr \"«{name}» در {folder} ذخیره شد.\"\n\n"
                       "#, fuzzy\nmsgid \"Reload\"\nmsgstr \"نادرست\"\n";
  for (const char* endianness : {"little", "big"}) {
    SCOPED_TRACE(endianness);
    const std::string path =
        shell::i18n::catalogue_path(folder.path() + "/locale", "fa", "org.example.app");
    EXPECT_EQ(path, folder.path() + "/locale/fa/LC_MESSAGES/org.example.app.mo");
    // Both rounds write to the same path: mkdir -p accepts the folder from the first one, and
    // msgfmt replaces its file. VIMEL_TEST_MSGFMT names the program to run.
    const std::string command = "mkdir -p '" + folder.path() + "/locale/fa/LC_MESSAGES' && '" +
                                VIMEL_TEST_MSGFMT + "' --endianness=" + endianness + " -o '" +
                                path + "' '" + po + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto catalogue = Catalogue::read(path);
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->translate("Retry"), "تلاش دوباره");
    // The msgctxt of the source file becomes the part of the key before "\4".
    EXPECT_EQ(catalogue->translate("download bar\4Open"), "باز کردن");
    EXPECT_EQ(catalogue->translate("Saved “{name}” in {folder}."),
              "«{name}» در {folder} ذخیره شد.");
    // msgfmt leaves fuzzy entries out unless told otherwise, so the wrong translation never gets
    // into the file.
    EXPECT_FALSE(catalogue->find("Reload").has_value()) << "a fuzzy translation is left out";
  }
  EXPECT_FALSE(Catalogue::read(folder.path() + "/missing.mo").has_value());
  // On Linux a folder can be opened for reading and only reading from it fails, so a successful
  // open is not enough to go by.
  EXPECT_FALSE(Catalogue::read(folder.path()).has_value()) << "a folder is not a catalogue";
}

}  // namespace
