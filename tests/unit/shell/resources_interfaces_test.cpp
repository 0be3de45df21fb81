// The built-in interfaces image.*, menu.* and resources.* without a display, through the call
// router: the resource table (owners, ids, bounds, release), decoding with its bounds checked
// on crafted headers, and menus as GIO models.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builtins/image_decode.hpp"
#include "builtins/menu.hpp"
#include "builtins/registry.hpp"
#include "calls/call_router.hpp"
#include "calls/resource_table.hpp"
#include "page_api_router_support.hpp"
#include "shell/command_args.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace {

using shell::detail::Caller;
using shell::detail::CallRouter;
using shell::detail::ResourceTable;
using shell::testing::MainQueue;
using shell::testing::NullBackend;
using shell::testing::RecordingBus;

constexpr std::string_view kLocal = "vimel://localhost";
constexpr std::string_view kPanel = "https://panel.vimel.test";

// ---- Small images written here, byte by byte ----

std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void chunk(std::string& png, std::string_view type, std::string_view data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  png.append(body);
  put32(png, crc32(body));
}

// A PNG of `width`×`height` claimed in its header, with `rows` (filter byte first) stored
// uncompressed in a zlib stream; colour type 6 (RGBA) or 2 (RGB).
std::string png(std::uint32_t width, std::uint32_t height, std::string_view rows, int colour = 6) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string{8, static_cast<char>(colour), 0, 0, 0};
  chunk(out, "IHDR", header);
  std::string zlib = "\x78\x01";
  zlib.push_back(1);  // the last block, stored
  auto size = static_cast<std::uint16_t>(rows.size());
  zlib.push_back(static_cast<char>(size & 0xff));
  zlib.push_back(static_cast<char>(size >> 8));
  zlib.push_back(static_cast<char>(~size & 0xff));
  zlib.push_back(static_cast<char>((~size >> 8) & 0xff));
  zlib.append(rows);
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : rows) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(zlib, (b << 16) | a);
  chunk(out, "IDAT", zlib);
  chunk(out, "IEND", "");
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// 2×2 RGBA, alpha partly transparent: un-premultiplied values must come back as written.
const std::string kRgbaRows = bytes({0, 0xff, 0, 0, 0xff, 0, 0x80, 0, 0x40,  //
                                     0, 0x10, 0x20, 0x30, 0, 0xfe, 0xfd, 0xfc, 0x80});
const std::string kRgbaPixels = bytes({0xff, 0, 0, 0xff, 0, 0x80, 0, 0x40,  //
                                       0x10, 0x20, 0x30, 0, 0xfe, 0xfd, 0xfc, 0x80});

std::string le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// Headers that claim a huge image, followed by a little data.
std::string huge_png(std::uint32_t side) { return png(side, side, std::string(1000, '\0')); }
std::string huge_gif(unsigned side) {
  return "GIF89a" + le16(side) + le16(side) + std::string{0, 0, 0} + "," + le16(0) + le16(0) +
         le16(side) + le16(side) + std::string{0, 2, 2, 0x4c, 1, 0} + ";";
}
std::string huge_bmp(std::uint32_t side) {
  return "BM" + le32(54 + 1000) + le32(0) + le32(54) + le32(40) + le32(side) + le32(side) +
         le16(1) + le16(24) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) +
         std::string(1000, '\0');
}

// A whole 2×2 BMP, 24 bits a pixel, and its pixels as RGBA (rows stored bottom up).
std::string small_bmp() {
  std::string rows = bytes({0, 0, 0xff, 0, 0xff, 0, 0, 0,  // bottom: red, green (BGR), padding
                            0xff, 0, 0, 0x80, 0x80, 0x80, 0, 0});  // top: blue, grey
  return "BM" + le32(54 + 16) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2) + le16(1) +
         le16(24) + le32(0) + le32(16) + le32(0) + le32(0) + le32(0) + le32(0) + rows;
}

// ---- The router with the shell's own interfaces ----

shell::policy::AccessPolicy test_policy() {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::AccessRule rule;
  rule.identifier = "main-window";
  rule.windows = {"main"};
  rule.local_pages = shell::policy::LocalPages::kAdmitted;
  rule.remote_pages = {std::string(kPanel)};
  rule.permissions = {"shell:default"};
  description.rules.push_back(rule);
  auto policy = shell::policy::AccessPolicy::resolve(description);
  if (!policy) throw std::runtime_error(policy.error());
  return std::move(*policy);
}

struct Answer {
  int answers = 0;
  bool resolved = false;
  bool bytes = false;
  std::string text;
};

class Channel final : public shell::Reply::Channel {
 public:
  explicit Channel(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(std::string json) override { keep(true, false, std::move(json)); }
  void reject(std::string error) override { keep(false, false, std::move(error)); }
  void resolve_bytes(std::string bytes) override { keep(true, true, std::move(bytes)); }

 private:
  void keep(bool ok, bool bytes, std::string text) {
    ++answer_->answers;
    answer_->resolved = ok;
    answer_->bytes = bytes;
    answer_->text = std::move(text);
  }
  std::shared_ptr<Answer> answer_;
};

// Who calls: a web view (by id) and a document (by token; none for the call scheme).
struct From {
  std::uint64_t view = 1;
  std::string token = "doc-a";
  bool top = true;
  std::string_view origin = kPanel;
};

class InterfacesTest : public ::testing::Test {
 protected:
  InterfacesTest()
      : app_(std::make_shared<NullBackend>()),
        router_(test_policy(), nullptr, {"n", "1.0.0", "i"}, std::string(kLocal),
                main_queue_.pool(), shell::detail::builtin_interfaces()) {}

  // Routes a call; asynchronous ones (`later`) are completed before the answer is read.
  Answer call(std::string command, shell::Payload payload, const From& from = {},
              bool later = false) {
    Caller caller{from.origin, shell::Window("main"), shell::WebView("main", "main", from.view, {}),
                  from.top, from.token};
    auto answer = std::make_shared<Answer>();
    shell::testing::decide_and_route(router_, caller, command, std::move(payload), app_, bus_,
                                     shell::Reply(std::make_unique<Channel>(answer), command));
    if (later) main_queue_.run(1);
    EXPECT_EQ(answer->answers, 1) << command;
    return *answer;
  }
  Answer call(std::string command, std::string json, const From& from = {}) {
    return call(std::move(command), shell::Payload::json(std::move(json)), from);
  }
  Answer decode(std::string bytes, const From& from = {}) {
    return call("image.from_bytes", shell::Payload::bytes(std::move(bytes)), from, true);
  }
  // The rid of an answer {"rid":N,...} or a bare N.
  static std::string rid_of(const Answer& answer) {
    std::string_view text = answer.text;
    std::size_t at = text.find("\"rid\":");
    if (at != std::string_view::npos) text.remove_prefix(at + 6);
    return std::string(text.substr(0, text.find_first_not_of("0123456789")));
  }
  ResourceTable& table() { return router_.resources(); }

  MainQueue main_queue_;
  RecordingBus bus_;
  shell::AppHandle app_;
  CallRouter router_;
};

// ---- Images ----

TEST_F(InterfacesTest, DecodesFromBytesAndAnswersPixelsAsBytesAndTheSize) {
  Answer made = decode(png(2, 2, kRgbaRows));
  ASSERT_TRUE(made.resolved) << made.text;
  EXPECT_FALSE(made.bytes);
  std::string rid = rid_of(made);
  EXPECT_EQ(made.text, "{\"rid\":" + rid + ",\"width\":2,\"height\":2}");

  Answer pixels = call("image.rgba", "{\"rid\":" + rid + "}");
  EXPECT_TRUE(pixels.resolved && pixels.bytes) << pixels.text;
  EXPECT_EQ(pixels.text, kRgbaPixels);
  EXPECT_EQ(call("image.size", "{\"rid\":" + rid + "}").text, "{\"width\":2,\"height\":2}");

  // BMP rows are stored bottom up; they come back top to bottom.
  Answer bmp = decode(small_bmp());
  ASSERT_TRUE(bmp.resolved) << bmp.text;
  EXPECT_EQ(call("image.rgba", "{\"rid\":" + rid_of(bmp) + "}").text,
            bytes({0, 0, 0xff, 0xff, 0x80, 0x80, 0x80, 0xff, 0xff, 0, 0, 0xff, 0, 0xff, 0, 0xff}));

  // An image without alpha comes back opaque, 4 bytes a pixel.
  std::string rgb_rows = bytes({0, 1, 2, 3, 4, 5, 6});
  Answer opaque = decode(png(2, 1, rgb_rows, 2));
  ASSERT_TRUE(opaque.resolved) << opaque.text;
  EXPECT_EQ(call("image.rgba", "{\"rid\":" + rid_of(opaque) + "}").text,
            bytes({1, 2, 3, 0xff, 4, 5, 6, 0xff}));
}

TEST_F(InterfacesTest, RefusesWhatItCannotDecodeWithTheDecodersText) {
  std::string whole = png(2, 2, kRgbaRows);
  struct Case {
    std::string bytes;
    std::string expected;  // a part of the text
  } cases[] = {
      {"plain text, not an image", "Unrecognized image file format"},
      {"", "Unrecognized image file format"},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>",
       "Unrecognized image file format"},
      // Cut short: the loaders would draw what they got; refused as cut instead.
      {whole.substr(0, whole.size() / 2), "Premature end-of-file encountered"},
      {whole.substr(0, 30), "Premature end-of-file encountered"},
      {small_bmp().substr(0, 60), "Premature end-of-file encountered"},
      {huge_png(100000), "image too large: 100000\u00d7100000"},
      {huge_png(16385), "image too large: 16385\u00d716385"},
      {png(16384, 4097, std::string(1000, '\0')), "image too large: 16384\u00d74097"},
      {huge_gif(65535), "image too large: 65535\u00d765535"},
      {huge_bmp(100000), "image too large: 100000\u00d7100000"},
  };
  for (const Case& c : cases) {
    Answer answer = decode(c.bytes);
    EXPECT_FALSE(answer.resolved) << c.expected;
    EXPECT_FALSE(answer.text.empty());
    EXPECT_NE(answer.text.find(c.expected), std::string::npos) << answer.text;
  }
  // The payload must be the bytes themselves.
  Answer json = call("image.from_bytes", "{\"data\":[1,2]}");
  EXPECT_FALSE(json.resolved);
  EXPECT_NE(json.text.find("ArrayBuffer"), std::string::npos) << json.text;
  EXPECT_EQ(ResourceTable::live_total(), 0u);
}

// A header that claims a huge image is refused before any pixels are allocated: in a child
// process (its address space held to 1 GiB, where the sanitizers allow it), each decode fails
// with the size text, and the process's peak memory grows by little.
TEST(ImageDecode, HugeHeadersAreRefusedBeforeThePixelsAreAllocated) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
#if !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer)
    rlimit limit{std::size_t{1} << 30, std::size_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    long page_kib = sysconf(_SC_PAGESIZE) / 1024;
    long resident_pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      long size_pages = 0;
      if (fscanf(statm, "%ld %ld", &size_pages, &resident_pages) != 2) resident_pages = 0;
      fclose(statm);
    }
    std::string report;
    for (const std::string& bytes :
         {huge_png(100000), huge_gif(65535), huge_bmp(100000), huge_png(20000)}) {
      auto decoded = shell::detail::decode_image(bytes);
      report += decoded ? "decoded" : decoded.error().text;
      report += "\n";
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The peak since the start of the child, over what it held then.
    report += std::to_string(usage.ru_maxrss - resident_pages * page_kib) + "\n";
    if (write(out[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string report;
  char buffer[512];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(report.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << report;
  EXPECT_EQ(lines[0], "image too large: 100000\u00d7100000");
  EXPECT_EQ(lines[1], "image too large: 65535\u00d765535");
  EXPECT_EQ(lines[2], "image too large: 100000\u00d7100000");
  EXPECT_EQ(lines[3], "image too large: 20000\u00d720000");
  EXPECT_LT(std::stol(lines[4]), 64L * 1024) << "peak KiB";  // 20000×20000 RGBA is 1.5 GiB
}

class ImageFiles : public InterfacesTest {
 protected:
  ImageFiles() {
    char pattern[] = "/tmp/image-files-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~ImageFiles() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  Answer open(const std::string& path) {
    return call("image.from_path",
                shell::Payload::json("{\"path\":" + shell::json::string(path) + "}"), {}, true);
  }
  std::string dir_;
};

TEST_F(ImageFiles, ReadsRegularFilesOnlyWithoutFollowingAFinalLink) {
  std::string image = write("a.png", png(2, 2, kRgbaRows));
  Answer made = open(image);
  ASSERT_TRUE(made.resolved) << made.text;
  EXPECT_EQ(call("image.rgba", "{\"rid\":" + rid_of(made) + "}").text, kRgbaPixels);

  std::string link = dir_ + "/link.png";
  ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir_ + "/big.png";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: nothing is written
    ::close(fd);
  }
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {link, link + " is a symbolic link"},
      {fifo, fifo + " is not a regular file"},
      {dir_, dir_ + " is not a regular file"},
      {big, big + " is larger than 64 MiB"},
      {dir_ + "/missing.png", "cannot open " + dir_ + "/missing.png: "},
      {std::string("a\0b", 3), "the path holds a NUL character"},
  };
  for (const Case& c : cases) {
    Answer answer = open(c.path);
    EXPECT_FALSE(answer.resolved) << c.path;
    EXPECT_EQ(answer.text.substr(0, c.expected.size()), c.expected);
  }
  // A directory on the way that is a link is an ordinary path: only the last step is held.
  std::string linked_dir = dir_ + "/linked";
  ASSERT_EQ(symlink(dir_.c_str(), linked_dir.c_str()), 0);
  EXPECT_TRUE(open(linked_dir + "/a.png").resolved);
}

// ---- Resources: owners, ids, release, bounds ----

TEST_F(InterfacesTest, ResourcesBelongToTheirDocumentAndGoWithIt) {
  From a;                             // top document of view 1
  From frame{1, "doc-frame", false};  // a frame of the same view
  From other_view{2, "doc-b", true};  // another view
  std::string menu_a = rid_of(call("menu.new", "{\"items\":[]}", a));
  std::string image_a = rid_of(decode(png(2, 2, kRgbaRows), a));
  std::string menu_frame = rid_of(call("menu.new", "{\"items\":[]}", frame));
  std::string menu_b = rid_of(call("menu.new", "{\"items\":[]}", other_view));
  EXPECT_EQ(ResourceTable::live_total(), 4u);

  // Another document's resource is not found, for every operation that takes one.
  for (const std::string& rid : {menu_a, image_a}) {
    for (const char* command : {"resources.close", "menu.items", "image.size", "image.rgba"}) {
      Answer answer = call(command, "{\"rid\":" + rid + "}", frame);
      EXPECT_FALSE(answer.resolved);
      EXPECT_EQ(answer.text, "resource " + rid + " not found") << command;
    }
  }
  // The kinds are told apart: a menu is no image.
  EXPECT_EQ(call("image.size", "{\"rid\":" + menu_a + "}", a).text,
            "resource " + menu_a + " not found");

  // A call through the call scheme carries no token: it is the view's top document's.
  From scheme{1, "", false};
  EXPECT_TRUE(call("menu.items", "{\"rid\":" + menu_a + "}", scheme).resolved);
  EXPECT_FALSE(call("menu.items", "{\"rid\":" + menu_frame + "}", scheme).resolved);

  // close: null once, then not found.
  EXPECT_EQ(call("resources.close", "{\"rid\":" + menu_a + "}", a).text, "null");
  Answer again = call("resources.close", "{\"rid\":" + menu_a + "}", a);
  EXPECT_FALSE(again.resolved);
  EXPECT_EQ(again.text, "resource " + menu_a + " not found");
  EXPECT_EQ(ResourceTable::live_total(), 3u);

  // A frame's document reported gone takes its resources; the view's others stay.
  table().release_document(1, "doc-frame");
  EXPECT_EQ(ResourceTable::live_total(), 2u);
  EXPECT_TRUE(call("image.size", "{\"rid\":" + image_a + "}", a).resolved);
  // The view's top document changed: everything of that view goes, nothing of another's.
  table().release_view(1);
  EXPECT_EQ(ResourceTable::live_total(), 1u);
  EXPECT_FALSE(call("image.size", "{\"rid\":" + image_a + "}", a).resolved);
  EXPECT_TRUE(call("menu.items", "{\"rid\":" + menu_b + "}", other_view).resolved);

  // Ids are never reused: a new resource gets a new one.
  std::string next = rid_of(call("menu.new", "{\"items\":[]}", a));
  for (const std::string& old : {menu_a, image_a, menu_frame, menu_b})
    EXPECT_GT(std::stoull(next), std::stoull(old));

  // Unknown, zero, missing and mistyped ids.
  EXPECT_EQ(call("resources.close", "{\"rid\":999999}", a).text, "resource 999999 not found");
  EXPECT_EQ(call("resources.close", "{\"rid\":0}", a).text, "resource 0 not found");
  EXPECT_NE(call("resources.close", "{}", a).text.find("missing required key `rid`"),
            std::string::npos);
  EXPECT_NE(call("resources.close", "{\"rid\":\"1\"}", a).text.find("invalid args `rid`"),
            std::string::npos);
  table().release_view(1);
  table().release_view(2);
  EXPECT_EQ(ResourceTable::live_total(), 0u);
}

// What the call scheme made before the document's token was known is that document's, once a
// call of it names it; a decode that finishes after its document went is refused and dropped.
TEST_F(InterfacesTest, UnnamedTopDocumentAndLateDecodes) {
  From scheme{1, "", false};
  std::string early = rid_of(decode(png(2, 2, kRgbaRows), scheme));
  From top{1, "doc-a", true};
  EXPECT_TRUE(call("image.size", "{\"rid\":" + early + "}", top).resolved);

  // Started, then the document goes before the decode is done.
  Caller caller{kPanel, shell::Window("main"), shell::WebView("main", "main", 1, {}), true,
                "doc-a"};
  auto answer = std::make_shared<Answer>();
  shell::testing::decide_and_route(
      router_, caller, "image.from_bytes", shell::Payload::bytes(png(2, 2, kRgbaRows)), app_, bus_,
      shell::Reply(std::make_unique<Channel>(answer), "image.from_bytes"));
  table().release_view(1);
  main_queue_.run(1);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->text, "the calling document has gone");
  EXPECT_EQ(ResourceTable::live_total(), 0u);
}

TEST(ResourceTable, APageHoldsBoundedPixelsAndResources) {
  struct Pixels final : shell::detail::Resource {
    explicit Pixels(std::size_t n) : n(n) {}
    std::size_t pixel_bytes() const override { return n; }
    std::size_t n;
  };
  auto table = std::make_shared<ResourceTable>();
  ResourceTable::Owner first{1, "a"}, second{1, "b"}, elsewhere{2, "c"};
  constexpr std::size_t kHalf = shell::detail::kMaxPagePixelBytes / 2;
  auto one = table->add(first, std::make_unique<Pixels>(kHalf));
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(table->add(second, std::make_unique<Pixels>(kHalf)).ok());
  // The bound is the page's (every document of the view), not one document's.
  auto full = table->add(first, std::make_unique<Pixels>(1));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(),
            "image memory limit reached: a page holds at most 512 MiB of decoded pixels");
  EXPECT_TRUE(table->add(elsewhere, std::make_unique<Pixels>(kHalf)).ok());
  // Room comes back when a resource goes.
  EXPECT_TRUE(table->close(first, *one));
  EXPECT_TRUE(table->add(first, std::make_unique<Pixels>(kHalf)).ok());

  for (std::size_t i = 2; i < shell::detail::kMaxPageResources; ++i)
    ASSERT_TRUE(table->add(second, std::make_unique<Pixels>(0)).ok()) << i;
  auto many = table->add(second, std::make_unique<Pixels>(0));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error(), "too many resources: a page holds at most 4096 at once");
  table->release_view(1);
  table->release_view(2);
  EXPECT_EQ(ResourceTable::live_total(), 0u);
}

// ---- Menus ----

TEST_F(InterfacesTest, MenusAreBuiltChangedAndDescribed) {
  Answer made =
      call("menu.new", R"({"items":[{"id":"open","text":"Open","accelerator":"<Control>o"},)"
                       R"({"kind":"separator"},)"
                       R"({"kind":"check","id":"mute","text":"Mute","checked":true},)"
                       R"({"kind":"submenu","id":"more","text":"More","items":[)"
                       R"({"id":"about","text":"About \u00e9","enabled":false}]}]})");
  ASSERT_TRUE(made.resolved) << made.text;
  std::string rid = rid_of(made);
  std::string r = "\"rid\":" + rid;
  const std::string open =
      R"({"kind":"normal","id":"open","text":"Open","enabled":true,"accelerator":"<Control>o"})";
  const std::string mute =
      R"({"kind":"check","id":"mute","text":"Mute","checked":true,"enabled":true})";
  const std::string about =
      "{\"kind\":\"normal\",\"id\":\"about\",\"text\":\"About \xc3\xa9\",\"enabled\":false,"
      "\"accelerator\":null}";
  auto items = [&] { return call("menu.items", "{" + r + "}").text; };
  EXPECT_EQ(items(), "[" + open + R"(,{"kind":"separator"},)" + mute +
                         R"(,{"kind":"submenu","id":"more","text":"More","items":[)" + about +
                         "]}]");

  struct Step {
    std::string command;
    std::string args;  // without the rid
    std::string answer;
  } steps[] = {
      {"menu.get", R"("id":"about")", about},
      {"menu.get", R"("id":"nothing")", "null"},
      {"menu.set_text", R"("id":"open","text":"Open…")", "null"},
      {"menu.set_enabled", R"("id":"about","enabled":true)", "null"},
      {"menu.set_checked", R"("id":"mute","checked":false)", "null"},
      {"menu.get", R"("id":"mute")",
       R"({"kind":"check","id":"mute","text":"Mute","checked":false,"enabled":true})"},
      {"menu.append", R"("items":[{"id":"quit","text":"Quit"}])", "null"},
      {"menu.prepend", R"("items":[{"id":"first","text":"First"}])", "null"},
      {"menu.insert", R"("items":[{"kind":"separator"},{"id":"mid","text":"Mid"}],"position":2)",
       "null"},
      {"menu.remove", R"("id":"about")", "null"},
      {"menu.get", R"("id":"about")", "null"},
  };
  for (const Step& step : steps) {
    Answer answer = call(step.command, "{" + r + "," + step.args + "}");
    EXPECT_TRUE(answer.resolved) << step.command << " " << answer.text;
    EXPECT_EQ(answer.text, step.answer) << step.command << " " << step.args;
  }
  std::string list = items();
  auto at = [&](const char* id) { return list.find(std::string("\"id\":\"") + id + "\""); };
  EXPECT_LT(at("first"), at("open"));
  EXPECT_LT(at("open"), at("mid"));
  EXPECT_LT(at("mid"), at("mute"));
  EXPECT_LT(at("mute"), at("quit"));
  EXPECT_NE(list.find("Open\xe2\x80\xa6"), std::string::npos);

  // The GIO model: sections at the separators, actions named from the ids, their state.
  auto owner = table().owner(
      Caller{kPanel, shell::Window("main"), shell::WebView("main", "main", 1, {}), true, "doc-a"});
  auto* resource = table().find<shell::detail::Resource>(owner, std::stoull(rid));
  ASSERT_NE(resource, nullptr);
  GMenuModel* model = shell::detail::menu_model_of(*resource);
  GActionGroup* actions = shell::detail::menu_actions_of(*resource);
  ASSERT_TRUE(model && actions);
  // [first, open] | [mid] | [mute, more, quit]
  ASSERT_EQ(g_menu_model_get_n_items(model), 3);
  g_autoptr(GMenuModel) first_section = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
  ASSERT_NE(first_section, nullptr);
  EXPECT_EQ(g_menu_model_get_n_items(first_section), 2);
  g_autofree char* label = nullptr;
  g_autofree char* action = nullptr;
  g_autofree char* accel = nullptr;
  EXPECT_TRUE(
      g_menu_model_get_item_attribute(first_section, 1, G_MENU_ATTRIBUTE_LABEL, "s", &label));
  EXPECT_STREQ(label, "Open\xe2\x80\xa6");
  EXPECT_TRUE(
      g_menu_model_get_item_attribute(first_section, 1, G_MENU_ATTRIBUTE_ACTION, "s", &action));
  EXPECT_STREQ(action, "menu.item-6f70656e");  // "open"
  EXPECT_TRUE(g_menu_model_get_item_attribute(first_section, 1, "accel", "s", &accel));
  EXPECT_STREQ(accel, "<Control>o");
  g_autoptr(GVariant) state = g_action_group_get_action_state(actions, "item-6d757465");  // mute
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(state));
  g_autoptr(GMenuModel) last_section = g_menu_model_get_item_link(model, 2, G_MENU_LINK_SECTION);
  g_autoptr(GMenuModel) submenu = g_menu_model_get_item_link(last_section, 1, G_MENU_LINK_SUBMENU);
  ASSERT_NE(submenu, nullptr);
  EXPECT_EQ(g_menu_model_get_n_items(submenu), 0);  // "about" was removed
  EXPECT_FALSE(g_action_group_has_action(actions, "item-61626f7574"));

  EXPECT_EQ(call("resources.close", "{" + r + "}").text, "null");
  EXPECT_EQ(call("menu.items", "{" + r + "}").text, "resource " + rid + " not found");
}

TEST_F(InterfacesTest, MenuMistakesNameTheIdOrPosition) {
  std::string rid = rid_of(
      call("menu.new", R"({"items":[{"id":"a","text":"A"},{"kind":"check","id":"c",)"
                       R"("text":"C"},{"kind":"submenu","id":"s","text":"S","items":[]}]})"));
  std::string r = "\"rid\":" + rid + ",";
  struct Case {
    std::string command;
    std::string args;
    std::string expected;
  } cases[] = {
      {"menu.new", R"("items":[{"id":"x","text":"X"},{"id":"x","text":"Y"}])",
       R"(duplicate menu item id "x")"},
      {"menu.new", R"("items":[{"text":"X"}])", "menu item at position 0 needs an id"},
      {"menu.new", R"("items":[{"id":"x"}])", R"(menu item "x" at position 0 needs a text)"},
      {"menu.new", R"("items":[1])", "menu item at position 0 must be an object"},
      {"menu.new", R"("items":{})", "items must be an array"},
      {"menu.new", "", "missing required key `items`"},
      {"menu.new", R"("items":[{"kind":"radio","id":"x","text":"X"}])",
       R"(menu item at position 0 has an unknown kind "radio")"},
      {"menu.new", R"("items":[{"kind":"submenu","id":"s","text":"S","items":[{"id":"t"}]}])",
       R"(menu item "t" at position 0.0 needs a text)"},
      {"menu.new", R"("items":[{"id":"x","text":"X","enabled":"yes"}])",
       R"(menu item "x" at position 0: `enabled` must be a boolean)"},
      {"menu.append", r + R"("items":[{"id":"a","text":"again"}])",
       R"(duplicate menu item id "a")"},
      {"menu.insert", r + R"("items":[],"position":4)",
       "position 4 is out of range: the menu has 3 items"},
      {"menu.insert", r + R"("items":[])", "missing required key `position`"},
      {"menu.remove", r + R"("id":"zz")", R"(menu item "zz" not found)"},
      {"menu.set_text", r + R"("id":"zz","text":"t")", R"(menu item "zz" not found)"},
      {"menu.set_checked", r + R"("id":"a","checked":true)",
       R"(menu item "a" is not a check item)"},
      {"menu.set_checked", r + R"("id":"c","checked":1)", "invalid args `checked`"},
      {"menu.set_enabled", r + R"("id":"s","enabled":false)", R"(menu item "s" is a submenu)"},
      {"menu.items", R"("rid":123456)", "resource 123456 not found"},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.command, "{" + c.args + "}");
    EXPECT_FALSE(answer.resolved) << c.command << " " << c.args;
    EXPECT_NE(answer.text.find(c.expected), std::string::npos)
        << c.command << " " << c.args << ": " << answer.text;
  }
  // A refused change leaves the menu as it was.
  EXPECT_EQ(call("menu.items", "{\"rid\":" + rid + "}").text.find("again"), std::string::npos);

  // Bounds: submenus nest at most 8 deep; a menu holds at most 4096 items.
  std::string nested = R"({"id":"leaf","text":"L"})";
  for (int depth = 0; depth < 8; ++depth)
    nested = R"({"kind":"submenu","id":"s)" + std::to_string(depth) + R"(","text":"S","items":[)" +
             nested + "]}";
  EXPECT_NE(call("menu.new", "{\"items\":[" + nested + "]}").text.find("nest at most 8 deep"),
            std::string::npos);
  std::string many = "[";
  for (int i = 0; i < 4097; ++i)
    many += (i ? "," : "") + std::string(R"({"id":"i)") + std::to_string(i) + R"(","text":"x"})";
  many += "]";
  EXPECT_NE(call("menu.new", "{\"items\":" + many + "}").text.find("at most 4096"),
            std::string::npos);
}

// Every items-changed of a menu model and of the models it links (sections, submenus), as
// "<model>:<position>-<removed>+<added>", each model named by its path of links from the top.
class ModelChanges {
 public:
  explicit ModelChanges(GMenuModel* model) { watch(model, "top"); }
  ~ModelChanges() {
    for (auto& [model, id] : handlers_) {
      g_signal_handler_disconnect(model, id);
      g_object_unref(model);
    }
  }
  ModelChanges(const ModelChanges&) = delete;
  ModelChanges& operator=(const ModelChanges&) = delete;

  std::vector<std::string> seen;

 private:
  struct Watch {
    ModelChanges* self;
    std::string name;
  };

  static void on_changed(GMenuModel*, gint position, gint removed, gint added, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->self->seen.push_back(watch->name + ":" + std::to_string(position) + "-" +
                                std::to_string(removed) + "+" + std::to_string(added));
  }

  void watch(GMenuModel* model, const std::string& name) {
    gulong id = g_signal_connect_data(
        model, "items-changed", G_CALLBACK(on_changed), new Watch{this, name},
        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); },
        static_cast<GConnectFlags>(0));
    handlers_.emplace_back(G_MENU_MODEL(g_object_ref(model)), id);
    for (gint i = 0; i < g_menu_model_get_n_items(model); ++i) {
      for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
        g_autoptr(GMenuModel) linked = g_menu_model_get_item_link(model, i, link);
        if (linked) watch(linked, name + "/" + std::to_string(i));
      }
    }
  }

  std::vector<std::pair<GMenuModel*, gulong>> handlers_;
};

TEST_F(InterfacesTest, AMenuChangeTouchesOnlyItsItemOrSection) {
  // [a, b] | [c, more: [e, f]] | [g, and 4000 more]: what a change does to the model is what a
  // menu on the screen redoes, so a change to one item must not make the whole menu again.
  std::string items =
      R"({"items":[{"id":"a","text":"A"},{"id":"b","text":"B"},{"kind":"separator"},)"
      R"({"id":"c","text":"C"},{"kind":"submenu","id":"more","text":"More","items":[)"
      R"({"id":"e","text":"E"},{"id":"f","text":"F"}]},{"kind":"separator"},{"id":"g","text":"G"})";
  for (int i = 0; i < 4000; ++i) items += R"(,{"id":"x)" + std::to_string(i) + R"(","text":"X"})";
  items += "]}";
  Answer made = call("menu.new", items);
  ASSERT_TRUE(made.resolved) << made.text;
  const std::string rid = rid_of(made);
  auto owner = table().owner(
      Caller{kPanel, shell::Window("main"), shell::WebView("main", "main", 1, {}), true, "doc-a"});
  auto* resource = table().find<shell::detail::Resource>(owner, std::stoull(rid));
  ASSERT_NE(resource, nullptr);
  GMenuModel* model = shell::detail::menu_model_of(*resource);

  struct Step {
    std::string command;
    std::string args;  // without the rid
    std::vector<std::string> changes;
  } steps[] = {
      // A text: the item's entry in its own section, or in its submenu's; nothing else.
      {"menu.set_text", R"("id":"b","text":"Bee")", {"top/0:1-1+0", "top/0:1-0+1"}},
      {"menu.set_text", R"("id":"f","text":"Eff")", {"top/1/1/0:1-1+0", "top/1/1/0:1-0+1"}},
      {"menu.set_text", R"("id":"x3999","text":"Last")", {"top/2:4000-1+0", "top/2:4000-0+1"}},
      {"menu.set_text", R"("id":"more","text":"Less")", {"top/1:1-1+0", "top/1:1-0+1"}},
      // States are the actions': the model does not change.
      {"menu.set_enabled", R"("id":"c","enabled":false)", {}},
      {"menu.set_checked", R"("id":"x5","checked":true)", {}},
      // One item out of its section; the last item of a section takes the section with it.
      {"menu.remove", R"("id":"a")", {"top/0:0-1+0"}},
      {"menu.remove", R"("id":"e")", {"top/1/1/0:0-1+0"}},
      // Items onto the end, and before the first: into the sections there.
      {"menu.append",
       R"("items":[{"id":"h","text":"H"},{"id":"i","text":"I"}])",
       {"top/2:4001-0+1", "top/2:4002-0+1"}},
      {"menu.prepend", R"("items":[{"id":"z","text":"Z"}])", {"top/0:0-0+1"}},
      {"menu.remove", R"("id":"z")", {"top/0:0-1+0"}},
      {"menu.remove", R"("id":"b")", {"top:0-1+0"}},
  };
  for (const Step& step : steps) {
    ModelChanges changes(model);
    Answer answer = call(step.command, "{\"rid\":" + rid + "," + step.args + "}");
    if (step.command == "menu.set_checked") {
      EXPECT_FALSE(answer.resolved);  // x5 is no check item: refused, and nothing changes
    } else {
      ASSERT_TRUE(answer.resolved) << step.command << " " << answer.text;
    }
    EXPECT_EQ(changes.seen, step.changes) << step.command << " " << step.args;
  }

  // The model is still the one the items make: [c, Less: [Eff]] | [g, x0.., Last, h, i].
  auto label = [](GMenuModel* in, int index) {
    g_autofree char* text = nullptr;
    g_menu_model_get_item_attribute(in, index, G_MENU_ATTRIBUTE_LABEL, "s", &text);
    return std::string(text ? text : "");
  };
  ASSERT_EQ(g_menu_model_get_n_items(model), 2);
  g_autoptr(GMenuModel) first = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
  ASSERT_EQ(g_menu_model_get_n_items(first), 2);
  EXPECT_EQ(label(first, 0), "C");
  EXPECT_EQ(label(first, 1), "Less");
  g_autoptr(GMenuModel) submenu = g_menu_model_get_item_link(first, 1, G_MENU_LINK_SUBMENU);
  ASSERT_NE(submenu, nullptr);
  g_autoptr(GMenuModel) sub_section = g_menu_model_get_item_link(submenu, 0, G_MENU_LINK_SECTION);
  ASSERT_EQ(g_menu_model_get_n_items(sub_section), 1);
  EXPECT_EQ(label(sub_section, 0), "Eff");
  g_autoptr(GMenuModel) last = g_menu_model_get_item_link(model, 1, G_MENU_LINK_SECTION);
  ASSERT_EQ(g_menu_model_get_n_items(last), 4003);
  EXPECT_EQ(label(last, 0), "G");
  EXPECT_EQ(label(last, 4000), "Last");
  EXPECT_EQ(label(last, 4002), "I");
  // Actions: the removed items' went, the others' are there with their state.
  GActionGroup* actions = shell::detail::menu_actions_of(*resource);
  EXPECT_FALSE(g_action_group_has_action(actions, "item-61"));          // "a"
  EXPECT_FALSE(g_action_group_has_action(actions, "item-65"));          // "e"
  EXPECT_TRUE(g_action_group_has_action(actions, "item-66"));           // "f"
  EXPECT_TRUE(g_action_group_has_action(actions, "item-68"));           // "h"
  EXPECT_FALSE(g_action_group_get_action_enabled(actions, "item-63"));  // "c"
  EXPECT_EQ(call("menu.get", "{\"rid\":" + rid + ",\"id\":\"f\"}").text,
            R"({"kind":"normal","id":"f","text":"Eff","enabled":true,"accelerator":null})");
}

}  // namespace
