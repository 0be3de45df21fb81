// The kinds of the built-ins' failures (the page sees their texts, which the interface tests
// hold), and the worker pool handing a task's result, failure or not, to the main thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "builtins/image_decode.hpp"
#include "builtins/menu_items.hpp"
#include "page_api_router_support.hpp"
#include "shell/call_error.hpp"

namespace {

using shell::CallErrorKind;
using shell::CallResult;

// The braces build the string from a list of chars, so zero bytes stay in it: 54 gives 36 00 00 00
// in hex, low byte first.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
          static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}
// Keeps only the low 16 bits of the value; anything above them is dropped.
std::string le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// A 24-bit BMP header claiming side × side pixels, with a few bytes of them.
std::string bmp_header(std::uint32_t side) {
  // The fields add up to 14 bytes of file header and 40 of image header, which is the 54 given as
  // the pixels' offset. The file size of 1054 is true whatever the side, so only width and height
  // claim more than is there.
  return "BM" + le32(54 + 1000) + le32(0) + le32(54) + le32(40) + le32(side) + le32(side) +
         le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) +
         std::string(1000, '\0');
}

template <class T>
std::string describe(const CallResult<T>& result) {
  // Success drops the value, so one comparison of strings covers results of different types; a
  // failure shows its kind and its text together.
  if (result) return "ok";
  return std::string(shell::call_error_kind_name(result.error().kind)) + ": " + result.error().text;
}

TEST(BuiltinErrors, ImageFilesByWhatStandsInTheWay) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("builtin-errors-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string regular = (dir / "small.bin").string();
  {
    std::FILE* f = std::fopen(regular.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::fclose(f);
  }
  const std::string link = (dir / "link").string();
  // The link leads to a file that reads well, so its refusal can only come from its being a link.
  std::filesystem::create_symlink(regular, link);
  const std::string fifo = (dir / "fifo").string();
  // Nothing ever opens the other end of this FIFO. A reader that opened it in the ordinary
  // blocking way would hang the test here instead of refusing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = (dir / "large.bin").string();
  int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Stretching the empty file sets its size to one byte over the limit without writing the data.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(shell::detail::kMaxImageFileBytes) + 1), 0);
  close(fd);
  const std::string missing = (dir / "missing").string();
  // Goes through a regular file as if it were a folder, so the system answers ENOTDIR (20) rather
  // than ENOENT (2); both count as "not found".
  const std::string under_file = regular + "/x";

  struct Case {
    std::string path;
    std::string expected;
  };
  // The NUL case gives its length of 3, since a plain literal would end at the NUL and name the
  // path "a".
  const Case cases[] = {
      {regular, "ok"},
      {missing, "not found: cannot open " + missing + ": No such file or directory (errno 2)"},
      {under_file, "not found: cannot open " + under_file + ": Not a directory (errno 20)"},
      {link, "refused: " + link + " is a symbolic link"},
      {fifo, "refused: " + fifo + " is not a regular file"},
      {dir.string(), "refused: " + dir.string() + " is not a regular file"},
      {large, "too large: " + large + " is larger than 64 MiB"},
      {"", "invalid arguments: the path is empty"},
      {std::string("a\0b", 3), "invalid arguments: the path holds a NUL character"},
  };
  // EXPECT lets the remaining cases run after a mismatch and still reaches the removal of the
  // folder.
  for (const Case& c : cases)
    EXPECT_EQ(describe(shell::detail::read_image_file(c.path)), c.expected);
  std::filesystem::remove_all(dir);
}

TEST(BuiltinErrors, ImagesByWhatIsWrongWithThem) {
  struct Case {
    std::string bytes;
    // Only the start is compared, so the PNG case, a right signature followed by junk, pins the
    // kind and leaves the decoder's wording open.
    std::string kind_and_start;
  };
  const Case cases[] = {
      {"not an image", "invalid arguments: Unrecognized image file format"},
      {bmp_header(100000), "too large: image too large: 100000\u00d7100000"},
      {"\x89PNG\r\n\x1a\n" + std::string(40, 'x'), "invalid arguments: "},
  };
  for (const Case& c : cases) {
    const std::string described = describe(shell::detail::decode_image(c.bytes));
    // With position 0, rfind can match at the very start only, so 0 means "starts with".
    EXPECT_EQ(described.rfind(c.kind_and_start, 0), 0u) << described;
  }
}

TEST(BuiltinErrors, MenuItemsByWhatIsWrongWithThem) {
  const std::string item = R"({"id":"a","text":"A"})";
  // Three items against a room of 2 in the table below, so the third is one too many. The expected
  // text names 4096 all the same, not the room that was passed.
  std::string many = "[";
  for (int i = 0; i < 3; ++i)
    many += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\",\"text\":\"x\"}";
  many += "]";
  std::string deep = R"({"id":"leaf","text":"x"})";
  // Each round wraps what is there in one more submenu, so s0 is the innermost and the highest
  // number the outermost. The error names s0 with a position of eight parts, one for each level
  // down to it.
  for (int depth = 0; depth < shell::detail::kMaxMenuDepth; ++depth)
    deep = R"({"kind":"submenu","id":"s)" + std::to_string(depth) + R"(","text":"x","items":[)" +
           deep + "]}";
  struct Case {
    std::string items;
    std::size_t room;
    std::string expected;
  };
  const Case cases[] = {
      {"[" + item + "]", 10, "ok"},
      {"{}", 10, "invalid arguments: items must be an array"},
      {"[1]", 10, "invalid arguments: menu item at position 0 must be an object"},
      {"[" + item + "," + item + "]", 10, "invalid arguments: duplicate menu item id \"a\""},
      {R"([{"kind":"radio","id":"r","text":"R"}])", 10,
       "invalid arguments: menu item at position 0 has an unknown kind \"radio\" (normal, check, "
       "separator or submenu)"},
      {R"([{"id":"a","text":"A","enabled":1}])", 10,
       "invalid arguments: menu item \"a\" at position 0: `enabled` must be a boolean"},
      {many, 2, "too large: too many menu items: a menu holds at most 4096"},
      {"[" + deep + "]", 100,
       "too large: menu item \"s0\" at position 0.0.0.0.0.0.0.0: submenus nest at most 8 deep"},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty set: several use the id "a", and only the one with the item
    // twice may report a duplicate.
    std::unordered_set<std::string> ids;
    EXPECT_EQ(describe(shell::detail::read_menu_items(c.items, c.room, ids)), c.expected)
        << c.items;
  }
}

// Work on the pool reports failure in its result, with its kind; an exception that escapes it
// all the same is an internal error, and the pool's thread goes on with the next piece of work.
TEST(BuiltinErrors, ThePoolHandsOnWhatTheWorkReturned) {
  shell::testing::MainQueue main_queue;
  auto pool = main_queue.pool();
  std::vector<std::string> done;
  // A success is kept as its number, since describe() would turn both 7 and 8 into "ok".
  const auto keep = [&done](CallResult<int> outcome) {
    done.push_back(outcome ? std::to_string(*outcome) : describe(outcome));
  };
  pool->run([]() -> CallResult<int> { return 7; }, keep);
  pool->run([]() -> CallResult<int> { return shell::fail(shell::CallError::too_large("big")); },
            keep);
  pool->run([]() -> CallResult<int> { throw std::runtime_error("out of luck"); }, keep);
  // This piece comes after the one that throws, so its 8 shows that the pool still works.
  pool->run([]() -> CallResult<int> { return 8; }, keep);
  std::size_t ran = 0;
  // Asks for no more than the outcomes still due, and fails when a call ran none, so a lost
  // outcome cannot keep the loop going forever.
  while (ran < 4) {
    std::size_t now = main_queue.run(4 - ran);
    ASSERT_GT(now, 0u);
    ran += now;
  }
  // The outcomes may come in another order than the work was given, so they are sorted; digits
  // sort before letters, hence the expected order.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"7", "8", "internal: out of luck", "too large: big"}));
}

}  // namespace
