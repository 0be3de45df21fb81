// The path string operations: the documented examples of the page tooling's `path.posix` and the
// corner cases where a plain reading of "strip the last name" goes wrong. The differential test
// (posix_path_node_test.py) holds many more cases to node itself.
#include "shell/posix_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace posix_path = shell::posix_path;

struct OneCase {
  const char* name;
  std::string (*operation)(std::string_view);
  const char* input;
  const char* expected;
};

std::string normalize(std::string_view p) { return posix_path::normalize(p); }
std::string dirname(std::string_view p) { return posix_path::dirname(p); }
std::string extname(std::string_view p) { return posix_path::extname(p); }
std::string basename(std::string_view p) { return posix_path::basename(p); }

TEST(PosixPath, OperationsOnOnePath) {
  const OneCase cases[] = {
      {"normalize empty", normalize, "", "."},
      {"normalize documented", normalize, "/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},
      {"normalize keeps the trailing slash", normalize, "a//b/", "a/b/"},
      {"normalize of nothing with a slash", normalize, "a/../", "./"},
      {"normalize climbs above a relative start", normalize, "../a/../..", "../.."},
      {"normalize stops at the root", normalize, "/a/b/../../../c/", "/c/"},
      {"normalize double leading slash", normalize, "//a", "/a"},
      {"normalize three dots are a name", normalize, "a/.../b/..", "a/..."},
      {"normalize backslash is a name byte", normalize, "a\\..\\b/..", "."},
      {"dirname empty", dirname, "", "."},
      {"dirname documented", dirname, "/foo/bar/baz/asdf/quux", "/foo/bar/baz/asdf"},
      {"dirname of a name", dirname, "a", "."},
      {"dirname of the root", dirname, "/", "/"},
      {"dirname of slashes", dirname, "///", "/"},
      {"dirname ignores trailing slashes", dirname, "/a/b//", "/a"},
      {"dirname takes one slash only", dirname, "/a//b", "/a/"},
      {"dirname keeps a double root", dirname, "//a", "//"},
      {"dirname of a name and slashes", dirname, "a//", "."},
      {"extname documented", extname, "index.coffee.md", ".md"},
      {"extname trailing dot", extname, "index.", "."},
      {"extname none", extname, "index", ""},
      {"extname leading dot", extname, ".index", ""},
      {"extname leading dot and more", extname, ".index.md", ".md"},
      {"extname dot dot", extname, "..", ""},
      {"extname three dots", extname, "...", "."},
      {"extname of the last name only", extname, "a.b/c", ""},
      {"extname ignores trailing slashes", extname, "a.b//", ".b"},
      {"basename documented", basename, "/foo/bar/baz/asdf/quux.html", "quux.html"},
      {"basename of slashes", basename, "///", ""},
      {"basename ignores trailing slashes", basename, "/a/b//", "b"},
  };
  for (const OneCase& c : cases) EXPECT_EQ(c.operation(c.input), c.expected) << c.name;
}

TEST(PosixPath, BasenameWithSuffix) {
  struct Case {
    const char* path;
    std::optional<std::string_view> suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"/foo/quux.html", ".html", "quux"},
      {"/foo/quux.HTML", ".html", "quux.HTML"},  // case counts
      {"file.txt", "", "file.txt"},              // an empty suffix is none
      {"file.txt", std::nullopt, "file.txt"},
      {"a.html//", ".html", "a"},
      {"aaa", "a", "aa"},
      {"aaa", "aaa", ""},      // the suffix is the whole path
      {"/aaa", "aaa", "aaa"},  // the suffix is the whole name: the name stays
      {"a", "ab", "a"},        // longer than the path: not compared at all
      {"/b", "ab", "b"},       // ends with the name, longer than it
      {"/a/b/", "xb", "b/"},   // ... then the path's trailing slashes stay
      {"///", "x", "///"},     // a path of slashes stays as it is
      {"/", "/", ""},
      {"x/a/b", "a/b", "b"},
      // Lengths are compared as the page counts them, in UTF-16 code units: "éb" is two, as
      // long as "b/", though its UTF-8 is three bytes.
      {"b/", "éb", "b/"},
      {"b/", "😀b", "b"},  // three code units: longer than the path
  };
  for (const Case& c : cases)
    EXPECT_EQ(posix_path::basename(c.path, c.suffix), c.expected)
        << c.path << " " << c.suffix.value_or("(none)");
}

TEST(PosixPath, JoinAndResolve) {
  struct Case {
    std::vector<std::string> parts;
    const char* joined;
    const char* resolved;  // from /home/u
  };
  const Case cases[] = {
      {{}, ".", "/home/u"},
      {{""}, ".", "/home/u"},
      {{"/foo", "bar", "baz/asdf", "quux", ".."}, "/foo/bar/baz/asdf", "/foo/bar/baz/asdf"},
      {{"foo", "", "bar/"}, "foo/bar/", "/home/u/foo/bar"},
      {{"a", "../.."}, "..", "/home"},
      {{"a", "/b", "c"}, "a/b/c", "/b/c"},
      {{"/", ".."}, "/", "/"},
      {{"../../../.."}, "../../../..", "/"},
      {{"wwwroot", "static_files/png/", "../gif/image.gif"},
       "wwwroot/static_files/gif/image.gif",
       "/home/u/wwwroot/static_files/gif/image.gif"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& part : c.parts) label += "[" + part + "]";
    EXPECT_EQ(posix_path::join(c.parts), c.joined) << label;
    EXPECT_EQ(posix_path::resolve(c.parts, "/home/u"), c.resolved) << label;
  }
  // Without an absolute start anywhere the answer stays relative, as normalize would leave it.
  const std::vector<std::string> parts = {"a", "../../b"};
  EXPECT_EQ(posix_path::resolve(parts, ""), "../b");
  EXPECT_EQ(posix_path::resolve(std::vector<std::string>{"a", ".."}, ""), ".");
}

TEST(PosixPath, IsAbsolute) {
  EXPECT_TRUE(posix_path::is_absolute("/"));
  EXPECT_TRUE(posix_path::is_absolute("//a"));
  EXPECT_FALSE(posix_path::is_absolute(""));
  EXPECT_FALSE(posix_path::is_absolute(" /a"));
  EXPECT_FALSE(posix_path::is_absolute("\\a"));
}

}  // namespace
