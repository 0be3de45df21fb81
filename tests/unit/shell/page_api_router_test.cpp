// The native end of page calls without a display: the access decision on the caller's origin
// and window, the built-in interfaces app.* and event.*, and the hand-over to the application's
// command handler.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "builtins/registry.hpp"
#include "calls/bulk_request.hpp"
#include "calls/call_body.hpp"
#include "calls/call_router.hpp"
#include "calls/relay_message.hpp"
#include "invoke/json_reader.hpp"
#include "page_api_router_support.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_args.hpp"
#include "shell/invoke.hpp"
#include "shell/policy.hpp"

namespace {

using shell::detail::Caller;
using shell::detail::CallRouter;

using shell::testing::MainQueue;
using shell::testing::NullBackend;
using shell::testing::RecordingBus;
using shell::testing::RecordingResponder;

constexpr std::string_view kLocal = "vimel://localhost";

shell::policy::AccessPolicy test_policy() {
  shell::policy::PolicyDescription description;
  description.catalogues.push_back(shell::policy::builtin_catalogue());
  shell::policy::Catalogue program;
  program.permissions.push_back({"allow-echo", {"echo"}, {}});
  program.permissions.push_back({"allow-unserved", {"unserved"}, {}});
  program.permissions.push_back({"allow-silent", {"silent"}, {}});
  description.catalogues.push_back(program);
  shell::policy::AccessRule rule;
  rule.identifier = "main-window";
  rule.windows = {"main"};
  rule.local_pages = shell::policy::LocalPages::kAdmitted;
  rule.remote_pages = {"https://panel.vimel.test", "https://*.vimel.test"};
  rule.permissions = {"shell:default", "allow-echo", "allow-unserved", "allow-silent"};
  description.rules.push_back(rule);
  auto policy = shell::policy::AccessPolicy::resolve(description);
  if (!policy) throw std::runtime_error(policy.error());
  return std::move(*policy);
}

shell::detail::AppInfo test_info() {
  return {"Vimel-volunteer", "1.0.0", "io.vimel.desktop.volunteer"};
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : app_(std::make_shared<NullBackend>()),
        router_(
            test_policy(),
            [this](shell::Invocation& call) {
              handled.push_back(call.command + " " + call.window.label() + " " +
                                std::string(call.payload.data()));
              if (call.command == "echo") {
                call.reply.resolve(std::string(call.payload.data()));
                return true;
              }
              return call.command == "silent";  // claims the call, answers nothing
            },
            test_info(), std::string(kLocal), main_queue.pool(),
            shell::detail::builtin_interfaces()) {}

  RecordingResponder call(std::string_view origin, std::string command, std::string payload = "{}",
                          std::string_view window = "main", bool bytes = false,
                          std::string_view token = "token-1") {
    Caller caller{origin, shell::Window(std::string(window)), shell::WebView(std::string(window)),
                  !token.empty(), token};
    RecordingResponder responder;
    shell::Reply reply = responder.reply(command);
    shell::testing::decide_and_route(router_, caller, std::move(command),
                                     bytes ? shell::Payload::bytes(std::move(payload))
                                           : shell::Payload::json(std::move(payload)),
                                     app_, bus, std::move(reply));
    EXPECT_EQ(responder.answers, 1);
    return responder;
  }

  std::vector<std::string> handled;
  MainQueue main_queue;
  RecordingBus bus;
  shell::AppHandle app_;
  CallRouter router_;
};

constexpr const char* kPanel = "https://panel.vimel.test";

TEST_F(RouterTest, AppInterfaceAnswersTheIdentityAsJsonStrings) {
  struct Case {
    const char* command;
    const char* json;
  } cases[] = {{"app.name", "\"Vimel-volunteer\""},
               {"app.version", "\"1.0.0\""},
               {"app.identifier", "\"io.vimel.desktop.volunteer\""},
               {"app.shell_version", "\"0.1.0\""}};
  for (const auto& c : cases) {
    for (const char* origin : {kPanel, "vimel://localhost", "https://a.b.vimel.test"}) {
      auto answer = call(origin, c.command);
      EXPECT_TRUE(answer.resolved) << c.command << " from " << origin;
      EXPECT_EQ(answer.text, c.json);
    }
  }
  EXPECT_TRUE(handled.empty());
}

TEST_F(RouterTest, RefusesEveryCallerThatNoGrantAdmits) {
  struct Case {
    const char* origin;
    const char* window;
  } cases[] = {
      {"https://vimel.test", "main"},
      {"http://panel.vimel.test", "main"},
      {"http://127.0.0.1", "main"},
      {"http://localhost", "main"},
      {"https://xvimel.test", "main"},
      {"https://panel.vimel.test.evil.example", "main"},
      {"null", "main"},
      {"", "main"},
      {"not a url", "main"},
      {"vimel://localhost.evil", "main"},
      {"https://panel.vimel.test", "other"},
      {"vimel://localhost", "other"},
      {"https://panel.vimel.test", "Main"},
      {"https://panel.vimel.test", "main "},
  };
  for (const auto& c : cases) {
    for (const char* command : {"app.version", "echo", "event.listen", "event.emit"}) {
      auto answer = call(c.origin, command, "{\"event\":\"x\",\"handler\":1}", c.window);
      EXPECT_FALSE(answer.resolved) << command << " from " << c.origin << " in " << c.window;
      EXPECT_EQ(answer.text, std::string("Command ") + command + " not allowed by ACL");
    }
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(bus.log.empty());
}

TEST_F(RouterTest, CommandNamesMatchByteForByte) {
  for (std::string command :
       {std::string("App.version"), std::string("app.version "), std::string(" app.version"),
        std::string("app.versio"), std::string("app.version\0x", 13), std::string("ECHO"),
        std::string("echo "), std::string(""), std::string("undeclared")}) {
    auto answer = call(kPanel, command);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "Command " + command + " not allowed by ACL");
  }
  EXPECT_TRUE(handled.empty());
}

TEST_F(RouterTest, BuiltinsOutsideTheDefaultSetsAreRefusedAndTheRestNotFound) {
  for (const char* command :
       {"window.close", "window.set_size", "window.set_position", "webview.navigate", "app.hide"}) {
    auto answer = call(kPanel, command);
    EXPECT_EQ(answer.text, std::string("Command ") + command + " not allowed by ACL");
  }
  for (const char* command : {"tray.new", "tray.remove"}) {
    auto answer = call(kPanel, command);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, std::string("command ") + command + " not found");
  }
  // Served: the window interface answers, here for a caller whose window reaches nothing.
  EXPECT_EQ(call(kPanel, "window.title").text, "window main not found");
  EXPECT_EQ(call(kPanel, "menu.new").text,
            "invalid args `items` for command `menu.new`: missing required key `items`");
  EXPECT_TRUE(handled.empty());
}

TEST_F(RouterTest, PermittedProgramCommandsReachTheHandler) {
  auto echoed = call(kPanel, "echo", "{\"a\":[1,null]}");
  EXPECT_TRUE(echoed.resolved);
  EXPECT_EQ(echoed.text, "{\"a\":[1,null]}");

  auto unserved = call(kPanel, "unserved");
  EXPECT_EQ(unserved.text, "command unserved not found");

  // A handler that claims a call without answering it still leaves the page an answer.
  auto silent = call(kPanel, "silent");
  EXPECT_FALSE(silent.resolved);
  EXPECT_EQ(silent.text, "command silent was not answered");

  EXPECT_EQ(handled, (std::vector<std::string>{"echo main {\"a\":[1,null]}", "unserved main {}",
                                               "silent main {}"}));
}

TEST_F(RouterTest, CachedDecisionsStillDependOnOriginAndWindow) {
  EXPECT_TRUE(call(kPanel, "app.name").resolved);
  EXPECT_FALSE(call(kPanel, "app.name", "{}", "other").resolved);
  EXPECT_FALSE(call("https://vimel.test", "app.name").resolved);
  EXPECT_TRUE(call(kPanel, "app.name").resolved);
}

TEST_F(RouterTest, EventInterface) {
  EXPECT_TRUE(call(kPanel, "event.listen", "{\"event\":\"vimel://update-progress\",\"handler\":7}")
                  .resolved);
  EXPECT_TRUE(call(kPanel, "event.unlisten", "{\"event\":\"a-b_c.d\",\"eventId\":7}").resolved);
  EXPECT_TRUE(
      call(kPanel, "event.emit", "{\"event\":\"ping\",\"payload\":{\"n\":[1,2]}}").resolved);
  EXPECT_TRUE(call(kPanel, "event.emit", "{\"event\":\"ping\"}").resolved);
  EXPECT_TRUE(
      call(kPanel, "event.emit_to", "{\"target\":\"main\",\"event\":\"ping\",\"payload\":\"x\"}")
          .resolved);
  EXPECT_EQ(bus.log, (std::vector<std::string>{
                         "listen token-1 vimel://update-progress 7",
                         "unlisten token-1 a-b_c.d 7",
                         "broadcast ping {\"n\":[1,2]}",
                         "broadcast ping null",
                         "send_to main ping \"x\"",
                     }));
}

TEST_F(RouterTest, ListenersNeedTheCallingDocumentsChannel) {
  // A transport that carries no event channel (the call scheme) cannot add or remove listeners;
  // emitting needs no channel.
  for (const char* command : {"event.listen", "event.unlisten"}) {
    auto answer =
        call(kPanel, command, "{\"event\":\"x\",\"handler\":1,\"eventId\":1}", "main", false, "");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, std::string(command) + " needs the page API's event channel");
  }
  EXPECT_TRUE(bus.log.empty());
  EXPECT_TRUE(call(kPanel, "event.emit", "{\"event\":\"x\"}", "main", false, "").resolved);
  EXPECT_EQ(bus.log, (std::vector<std::string>{"broadcast x null"}));
  // Refused callers still get the refusal first.
  EXPECT_EQ(call("null", "event.listen", "{}", "main", false, "").text,
            "Command event.listen not allowed by ACL");
}

TEST_F(RouterTest, PermittedIsTheDecisionThatRouteMakes) {
  struct Case {
    const char* origin;
    const char* window;
    const char* command;
  } cases[] = {{kPanel, "main", "app.version"},      {kPanel, "main", "echo"},
               {kPanel, "main", "window.close"},     {kPanel, "other", "app.version"},
               {"null", "main", "app.version"},      {"https://vimel.test", "main", "echo"},
               {"vimel://localhost", "main", "echo"}};
  for (const auto& c : cases) {
    Caller caller{c.origin, shell::Window(c.window), shell::WebView(c.window), false, {}};
    bool permitted = router_.permitted(c.command, caller).ok();
    auto answer = call(c.origin, c.command, "{}", c.window);
    EXPECT_EQ(permitted, answer.text.find("not allowed by ACL") == std::string::npos)
        << c.command << " from " << c.origin << " in " << c.window;
  }
}

// A permit is made by the decision alone and serves one call: it cannot be built, copied or
// had for a refused call, and it holds the caller and the command it was given for.
static_assert(!std::is_constructible_v<shell::detail::Permit, const Caller&, std::string>);
static_assert(!std::is_copy_constructible_v<shell::detail::Permit>);
static_assert(!std::is_copy_assignable_v<shell::detail::Permit>);

TEST_F(RouterTest, APermitHoldsTheDecidedCallerAndCommand) {
  Caller caller{kPanel, shell::Window("main"), shell::WebView("main"), true, "token-1"};
  auto permit = router_.permitted("echo", caller);
  ASSERT_TRUE(permit.ok());
  EXPECT_EQ(permit->command(), "echo");
  EXPECT_EQ(permit->caller().origin, kPanel);
  EXPECT_EQ(permit->caller().window.label(), "main");
  EXPECT_EQ(permit->caller().frame_token, "token-1");

  Caller other{kPanel, shell::Window("other"), shell::WebView("other"), true, "token-1"};
  auto refused = router_.permitted("echo", other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command echo not allowed by ACL");
}

TEST_F(RouterTest, EventArgumentErrorsNameTheKeyAndChangeNothing) {
  struct Case {
    const char* command;
    const char* payload;
    bool bytes;
    const char* key;
  } cases[] = {
      {"event.listen", "{\"handler\":1}", false, "`event`"},
      {"event.listen", "{\"event\":\"bad name\",\"handler\":1}", false, "`event`"},
      {"event.listen", "{\"event\":\"\",\"handler\":1}", false, "`event`"},
      {"event.listen", "{\"event\":5,\"handler\":1}", false, "`event`"},
      {"event.listen", "{\"event\":\"x\"}", false, "`handler`"},
      {"event.listen", "{\"event\":\"x\",\"handler\":-1}", false, "`handler`"},
      {"event.listen", "{\"event\":\"x\",\"handler\":\"1\"}", false, "`handler`"},
      {"event.listen", "raw", true, "`event`"},
      {"event.unlisten", "{\"event\":\"x\"}", false, "`eventId`"},
      {"event.emit", "[]", false, "`event`"},
      {"event.emit_to", "{\"event\":\"x\"}", false, "`target`"},
  };
  for (const auto& c : cases) {
    auto answer = call(kPanel, c.command, c.payload, "main", c.bytes);
    EXPECT_FALSE(answer.resolved) << c.command << " " << c.payload;
    EXPECT_NE(answer.text.find(c.key), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find(c.command), std::string::npos) << answer.text;
  }
  EXPECT_TRUE(bus.log.empty());
}

TEST(JsonStringLiteral, DecodesAsTheEngineWould) {
  struct Case {
    std::string literal;
    std::string text;
  } cases[] = {
      {"\"app.version\"", "app.version"},
      {"\"\"", ""},
      {"\"a\\\"b\\\\c\\/d\\n\\t\"", "a\"b\\c/d\n\t"},
      {"\"\\u00e9\"", "\xc3\xa9"},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
      {"\"\\ud800\"", "\xef\xbf\xbd"},
      {"\"\\udc00x\"", "\xef\xbf\xbdx"},
      {"\"\\u0000\"", std::string("\0", 1)},
      // Not a well-formed literal: unchanged, so it can never equal a declared name.
      {"app.version", "app.version"},
      {"\"app.version", "\"app.version"},
      {"\"a\"b\"", "\"a\"b\""},
      {"\"\\x\"", "\"\\x\""},
      {"\"\\u12\"", "\"\\u12\""},
      {"\"\\", "\"\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::detail::decode_json_string(c.literal), c.text) << c.literal;
  }
}

TEST(BulkTarget, CommandAndKindFromTheAddress) {
  struct Case {
    std::string uri;
    std::string command;
    bool bytes;
  } cases[] = {
      {"vimel-ipc://localhost/vimel_update_chunk", "vimel_update_chunk", false},
      {"vimel-ipc://localhost/app.version?bytes", "app.version", true},
      {"vimel-ipc://localhost/", "", false},
      // encodeURIComponent's escapes, decoded to the bytes they name.
      {"vimel-ipc://localhost/a%2Fb%3Fc%23d%25", "a/b?c#d%", false},
      {"vimel-ipc://localhost/%C3%A9%00x", std::string("\xc3\xa9\0x", 4), false},
      {"vimel-ipc://localhost/%e2%82%ac", "\xe2\x82\xac", false},
      // A "%" without two hex digits stays as it is.
      {"vimel-ipc://localhost/100%", "100%", false},
      {"vimel-ipc://localhost/%4", "%4", false},
      {"vimel-ipc://localhost/%zz", "%zz", false},
  };
  for (const auto& c : cases) {
    auto target = shell::detail::parse_bulk_target(c.uri, "vimel-ipc");
    ASSERT_TRUE(target.ok()) << c.uri;
    EXPECT_EQ(target->command, c.command) << c.uri;
    EXPECT_EQ(target->bytes, c.bytes) << c.uri;
  }
  for (const char* uri :
       {"vimel-ipc://other/app.version", "vimel-ipc://localhost", "vimel://localhost/app.version",
        "vimel-ipc://localhost:1/app.version", "vimel-ipc://localhost/app.version?json",
        "vimel-ipc://localhost/app.version?bytes&x", "vimel-ipc://localhost/app.version#x", ""}) {
    auto target = shell::detail::parse_bulk_target(uri, "vimel-ipc");
    ASSERT_FALSE(target.ok()) << uri;
    EXPECT_EQ(target.error(), "malformed page call address");
  }
}

TEST(BulkTarget, TheStatedLengthComesFirst) {
  struct Case {
    std::string uri;
    std::uint64_t length;
    bool bytes;
    std::optional<std::string> key;
  } cases[] = {
      {"vimel-ipc://localhost/x?len=0", 0, false, std::nullopt},
      {"vimel-ipc://localhost/x?len=1398104&bytes", 1398104, true, std::nullopt},
      {"vimel-ipc://localhost/x?len=8000000&raw", 8000000, false, std::nullopt},
      {"vimel-ipc://localhost/x?len=67108864&key=data", 67108864, false, "data"},
      {"vimel-ipc://localhost/x?len=999999999999999&key=", 999999999999999, false, ""},
  };
  for (const auto& c : cases) {
    auto target = shell::detail::parse_bulk_target(c.uri, "vimel-ipc");
    ASSERT_TRUE(target.ok()) << c.uri;
    EXPECT_EQ(target->command, "x") << c.uri;
    EXPECT_EQ(target->length, c.length) << c.uri;
    EXPECT_EQ(target->bytes, c.bytes) << c.uri;
    EXPECT_EQ(target->raw, c.uri.ends_with("&raw")) << c.uri;
    EXPECT_EQ(target->key, c.key) << c.uri;
  }
  EXPECT_FALSE(shell::detail::parse_bulk_target("vimel-ipc://localhost/x?bytes", "vimel-ipc")
                   ->length.has_value());
  for (const char* uri :
       {"vimel-ipc://localhost/x?len=", "vimel-ipc://localhost/x?len=1x",
        "vimel-ipc://localhost/x?len=-1", "vimel-ipc://localhost/x?len=1&",
        "vimel-ipc://localhost/x?len=1&len=2", "vimel-ipc://localhost/x?len=1000000000000000",
        "vimel-ipc://localhost/x?bytes&len=1", "vimel-ipc://localhost/x?len=1#f",
        "vimel-ipc://localhost/x?len=1&json", "vimel-ipc://localhost/x?len=1&raw&bytes",
        "vimel-ipc://localhost/x?len=1&rawx"}) {
    EXPECT_FALSE(shell::detail::parse_bulk_target(uri, "vimel-ipc").ok()) << uri;
  }
}

TEST(BulkTarget, KeyOfAOneStringCall) {
  struct Case {
    std::string uri;
    std::string command;
    std::string key;
  } cases[] = {
      {"vimel-ipc://localhost/vimel_update_chunk?key=data", "vimel_update_chunk", "data"},
      {"vimel-ipc://localhost/x?key=", "x", ""},
      {"vimel-ipc://localhost/x?key=%22a%5C%00%C3%A9%3F", "x", std::string("\"a\\\0\xc3\xa9?", 7)},
  };
  for (const auto& c : cases) {
    auto target = shell::detail::parse_bulk_target(c.uri, "vimel-ipc");
    ASSERT_TRUE(target.ok()) << c.uri;
    EXPECT_EQ(target->command, c.command) << c.uri;
    EXPECT_FALSE(target->bytes) << c.uri;
    ASSERT_TRUE(target->key.has_value()) << c.uri;
    EXPECT_EQ(*target->key, c.key) << c.uri;
  }
  EXPECT_FALSE(shell::detail::parse_bulk_target("vimel-ipc://localhost/x", "vimel-ipc")->key);
  for (const char* uri : {"vimel-ipc://localhost/x?key", "vimel-ipc://localhost/x?key=a&b",
                          "vimel-ipc://localhost/x?key=a#b", "vimel-ipc://localhost/x?bytes&key=a",
                          "vimel-ipc://localhost/x?Key=a"}) {
    EXPECT_FALSE(shell::detail::parse_bulk_target(uri, "vimel-ipc").ok()) << uri;
  }
}

shell::AppHandle make_app() { return shell::AppHandle(std::make_shared<NullBackend>()); }

shell::Result<std::string> json_argument(const std::string& json_text, const std::string& asked);

// A keyed payload's string, held as the call scheme's body reader holds it.
struct HeldText : shell::PayloadBlock {
  explicit HeldText(std::string text) : text(std::move(text)) {}
  std::string_view view() const override { return text; }
  std::string text;
};

// What a command decodes for `key` from the keyed payload {<key>: <value>}, read where the value
// lies; the JSON text that the payload makes when something asks for it decodes the same.
shell::Result<std::string> keyed_argument(const std::string& key, const std::string& value,
                                          const std::string& asked) {
  shell::Payload payload = shell::Payload::keyed(key, std::make_shared<HeldText>(value));
  RecordingResponder responder;
  shell::Invocation call{
      "cmd", payload, make_app(), shell::Window("main"), shell::WebView("main"), responder.reply()};
  auto read = shell::args::required_string(call, asked);
  auto through_json = json_argument(std::string(payload.data()), asked);
  EXPECT_EQ(read ? *read : "error: " + read.error(),
            through_json ? *through_json : "error: " + through_json.error());
  return read;
}

shell::Result<std::string> json_argument(const std::string& json_text, const std::string& asked) {
  RecordingResponder responder;
  shell::Invocation call{"cmd",
                         shell::Payload::json(json_text),
                         make_app(),
                         shell::Window("main"),
                         shell::WebView("main"),
                         responder.reply()};
  return shell::args::required_string(call, asked);
}

// The one-string form gives what the JSON body of the same arguments gives: the string's bytes
// exactly, whatever JSON has to escape in the key or the value, wherever it sits.
TEST(KeyedJson, DecodesAsTheJsonBodyOfTheSameArguments) {
  std::string long_run(300, 'A');
  struct Case {
    std::string key;
    std::string value;
    std::string json_text;  // the same arguments as the page's JSON writer writes them
  } cases[] = {
      {"data", "", R"({"data":""})"},
      {"data", long_run, "{\"data\":\"" + long_run + "\"}"},
      {"data", long_run + "\"" + long_run, "{\"data\":\"" + long_run + "\\\"" + long_run + "\"}"},
      {"data", long_run + "\\", "{\"data\":\"" + long_run + "\\\\\"}"},
      {"t", std::string("a\0b\n\r\t\x01\x1f\x7f", 9),
       R"({"t":"a\u0000b\n\r\t\u0001\u001f\u007f"})"},
      {"t", "\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xa8",
       "{\"t\":\"\xc3\xa9\xf0\x9f\x98\x80\xe2\x80\xa8\"}"},
      // A lone surrogate: the engine sends U+FFFD for it, the page's writer an escape that our
      // reader decodes to U+FFFD.
      {"t", "x\xef\xbf\xbdy\xef\xbf\xbd", R"({"t":"x\ud800y\udc00"})"},
      {"k\"\\\n\xc3\xa9", "v", R"({"k\"\\\n\u00e9":"v"})"},
      {"__proto__", "v", R"({"__proto__":"v"})"},
  };
  for (const auto& c : cases) {
    auto expected = json_argument(c.json_text, c.key);
    ASSERT_TRUE(expected.ok()) << c.json_text << ": " << expected.error();
    auto keyed = keyed_argument(c.key, c.value, c.key);
    ASSERT_TRUE(keyed.ok()) << c.json_text << ": " << keyed.error();
    EXPECT_EQ(*keyed, *expected) << c.json_text;
    EXPECT_EQ(*keyed, c.value) << c.json_text;
  }
  // Every byte value at every position of a 64-byte step.
  for (int c = 1; c < 256; ++c) {
    for (std::size_t at : {0, 7, 8, 63, 64, 100}) {
      std::string value(130, 'q');
      value[at] = static_cast<char>(c);
      if (c >= 0x80) continue;  // a lone byte of that value is no UTF-8
      auto keyed = keyed_argument("k", value, "k");
      ASSERT_TRUE(keyed.ok()) << c << " at " << at << ": " << keyed.error();
      EXPECT_EQ(*keyed, value) << c << " at " << at;
    }
  }
  // Another key is absent; a body that is not UTF-8 (only a hand-made request sends one) is
  // refused as the JSON body holding it is.
  EXPECT_FALSE(keyed_argument("data", "v", "other").ok());
  auto broken = keyed_argument("data", "a\xff", "data");
  auto broken_json = json_argument("{\"data\":\"a\xff\"}", "data");
  ASSERT_FALSE(broken.ok());
  ASSERT_FALSE(broken_json.ok());
  EXPECT_EQ(broken.error(), broken_json.error());
}

// A body stream as the engine gives one: `body` in pieces of `piece` bytes at most per read.
GInputStream* body_stream(const std::string& body, std::size_t piece) {
  GInputStream* stream = g_memory_input_stream_new();
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream),
                                   g_memdup2(part.data(), part.size()),
                                   static_cast<gssize>(part.size()), g_free);
  }
  return stream;
}

// Bodies come whole within the limit whatever the stated length says, which only sizes the
// storage: sized once from a length that fits, grown for a longer body (text is UTF-8, longer
// than the characters counted), never past the limit for a forged one.
TEST(CallBody, ReadsWholeBodiesWithinTheLimitWhateverTheHint) {
  constexpr std::size_t kLimit = 3 << 20;
  struct Case {
    const char* name;
    std::size_t size;
    std::optional<std::uint64_t> hint;
    std::size_t piece;  // bytes per read of the stream
    bool whole;
    std::optional<std::size_t> capacity;  // when it is known
  } cases[] = {
      {"stated_length", 1000000, 1000000, 65536, true, 1000001},
      {"stated_length_in_small_reads", 100000, 100000, 7, true, 100001},
      {"longer_than_stated", 1500000, 500000, 65536, true, std::nullopt},
      {"no_length", 2500000, std::nullopt, 65536, true, std::nullopt},
      {"empty", 0, 0, 1, true, 1},
      {"at_the_limit", kLimit, kLimit, 65536, true, kLimit + 1},
      {"past_the_limit", kLimit + 1, 10, 65536, false, std::nullopt},
      {"past_the_limit_without_length", kLimit + 1, std::nullopt, 65536, false, std::nullopt},
      {"forged_length", kLimit + 1, std::uint64_t{1} << 50, 65536, false, kLimit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body(c.size, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    GInputStream* stream = body_stream(body, c.piece);
    shell::detail::BodyStorage storage;
    EXPECT_EQ(shell::detail::read_body(stream, storage, c.hint, kLimit), c.whole);
    g_object_unref(stream);
    EXPECT_LE(storage.capacity(), kLimit + 1);
    if (c.capacity) {
      EXPECT_EQ(storage.capacity(), *c.capacity);
    }
    if (c.whole) {
      EXPECT_EQ(std::string_view(storage.data(), storage.size()), body);
    }
  }
  shell::detail::BodyStorage none;
  EXPECT_TRUE(shell::detail::read_body(nullptr, none, 5, kLimit));
  EXPECT_EQ(none.size(), 0u);
}

// The storage of a view's finished call is its next call's, until the view has been idle for a
// whole release period; other views do not get it.
TEST(CallBody, AViewsStorageServesItsNextCallUntilIdle) {
  auto spares = std::make_shared<shell::detail::SpareBodies>();
  shell::detail::BodyStorage storage = spares->take(7);
  EXPECT_EQ(storage.capacity(), 0u);
  GInputStream* stream = body_stream(std::string(200000, 'x'), 65536);
  ASSERT_TRUE(shell::detail::read_body(stream, storage, 200000, 1 << 20));
  g_object_unref(stream);
  const char* held = storage.data();
  const std::size_t capacity = storage.capacity();
  {
    shell::Payload payload = shell::Payload::keyed(
        "data", std::make_shared<shell::detail::BodyBlock>(std::move(storage), spares, 7));
    EXPECT_EQ(payload.keyed()->value.size(), 200000u);
    EXPECT_EQ(spares->spare_bytes(), 0u);
  }
  EXPECT_EQ(spares->spare_bytes(), capacity);
  EXPECT_EQ(spares->take(8).capacity(), 0u);
  shell::detail::BodyStorage again = spares->take(7);
  EXPECT_EQ(again.data(), held);
  EXPECT_EQ(again.size(), 0u);
  spares->give(7, std::move(again));
  spares->release_idle();  // used since the last release: kept
  EXPECT_EQ(spares->spare_bytes(), capacity);
  spares->release_idle();  // idle for a whole period: given back
  EXPECT_EQ(spares->spare_bytes(), 0u);
}

// The release runs on the main loop by itself: a view's spare that no call takes again is given
// back without anything else happening.
TEST(CallBody, AnIdleViewsSpareIsGivenBackByTheMainLoop) {
  auto spares = std::make_shared<shell::detail::SpareBodies>();
  spares->give(3, shell::detail::BodyStorage(std::size_t{4} << 20));
  EXPECT_EQ(spares->spare_bytes(), std::size_t{4} << 20);
  const gint64 give_up = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
  while (spares->spare_bytes() != 0 && g_get_monotonic_time() < give_up) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10000);
  }
  EXPECT_EQ(spares->spare_bytes(), 0u);
}

TEST(BulkOrigin, OnlyPostWithAnOriginIsAPageCall) {
  using shell::detail::bulk_origin;
  EXPECT_EQ(*bulk_origin("POST", "https://panel.vimel.test"), "https://panel.vimel.test");
  // Passed on, to be refused by the policy like any origin that no grant admits.
  EXPECT_EQ(*bulk_origin("POST", "null"), "null");
  struct Case {
    const char* method;
    std::optional<std::string_view> origin;
    const char* error;
  } refused[] = {{"GET", "https://panel.vimel.test", "page calls are POST requests"},
                 {"post", "https://panel.vimel.test", "page calls are POST requests"},
                 {"PUT", "https://panel.vimel.test", "page calls are POST requests"},
                 {"", "https://panel.vimel.test", "page calls are POST requests"},
                 {"POST", std::nullopt, "page call without an origin"}};
  for (const auto& c : refused) {
    auto origin = bulk_origin(c.method, c.origin);
    ASSERT_FALSE(origin.ok()) << c.method;
    EXPECT_EQ(origin.error(), c.error);
  }
}

TEST(EventNames, AcceptOnlyTheShellsAlphabet) {
  for (const char* name : {"a", "vimel://update-progress", "A-Z_0.9:/"}) {
    EXPECT_TRUE(shell::detail::valid_event_name(name)) << name;
  }
  for (std::string name : {std::string(""), std::string("a b"), std::string("é"),
                           std::string("a\0b", 3), std::string(257, 'a'), std::string("a\"")}) {
    EXPECT_FALSE(shell::detail::valid_event_name(name)) << name;
  }
  EXPECT_TRUE(shell::detail::valid_event_name(std::string(256, 'a')));
}

}  // namespace

// ---- The interface registry ------------------------------------------------------------------

// Every built-in command that the catalogue declares and no interface serves. The catalogue
// and the registry cannot drift apart unnoticed: an interface that serves a name nobody
// declared, or a declared name that stops being served, changes this list.
TEST(BuiltinRegistry, ServesDeclaredCommandsOnlyAndListsTheRest) {
  std::set<std::string> declared;
  for (std::string& command : shell::policy::builtin_commands()) declared.insert(command);
  std::set<std::string> served;
  for (std::string& command : shell::detail::builtin_interfaces().served_commands())
    served.insert(command);
  for (const std::string& command : served) EXPECT_TRUE(declared.contains(command)) << command;

  std::set<std::string> unserved;
  for (const std::string& command : declared)
    if (!served.contains(command)) unserved.insert(command);
  // Whole interfaces not served yet, and the application's operations outside its default set.
  const std::set<std::string> unserved_interfaces = {"tray"};
  std::set<std::string> expected = {"app.show", "app.hide", "app.set_theme"};
  // Windows and web views: everything that creates, closes, moves or resizes.
  for (const char* operation :
       {"create", "close", "destroy", "set_size", "set_min_size", "set_position", "set_title",
        "maximize", "minimize", "set_fullscreen", "start_dragging"})
    expected.insert(std::string("window.") + operation);
  for (const char* operation : {"create", "close", "set_size", "set_position", "navigate"})
    expected.insert(std::string("webview.") + operation);
  for (const std::string& command : declared)
    if (unserved_interfaces.contains(command.substr(0, command.find('.'))))
      expected.insert(command);
  EXPECT_EQ(unserved, expected);
}

// A built-in that answers after work on the worker pool: the call is answered once, on the
// thread that runs the queue of completions, after route() has returned. The pool's threads
// start with the first such call and not before; the program's own commands never start them.
namespace probe {
void later(shell::detail::BuiltinCall& call) {
  std::string asked(call.invocation.payload.data());
  call.services.pool.run(
      [asked]() -> shell::CallResult<std::string> { return "{\"worked\":" + asked + "}"; },
      [reply = std::move(call.invocation.reply)](shell::CallResult<std::string> done) mutable {
        if (done) reply.resolve(std::move(*done));
      });
}
void drop(shell::detail::BuiltinCall& call) {
  call.services.pool.run([]() -> shell::CallResult<int> { return 0; },
                         [reply = std::move(call.invocation.reply)](shell::CallResult<int>) {});
}
constexpr shell::detail::Operation kOperations[] = {{"join", later}, {"basename", drop}};
}  // namespace probe

TEST(BuiltinRegistry, AsynchronousBuiltinsAnswerLaterThroughThePool) {
  MainQueue main_queue;
  std::shared_ptr<shell::detail::WorkerPool> pool = main_queue.pool();
  shell::detail::InterfaceRegistry interfaces = shell::detail::builtin_interfaces();
  interfaces.add({"path", probe::kOperations});
  int program_calls = 0;
  CallRouter router(
      test_policy(),
      [&](shell::Invocation& call) {
        ++program_calls;
        call.reply.resolve("true");
        return true;
      },
      test_info(), std::string(kLocal), pool, std::move(interfaces));
  auto app = shell::AppHandle(std::make_shared<NullBackend>());
  RecordingBus bus;
  Caller caller{kPanel, shell::Window("main"), shell::WebView("main"), true, "token-1"};

  RecordingResponder program;
  shell::testing::decide_and_route(router, caller, "echo", shell::Payload::json("{}"), app, bus,
                                   program.reply("echo"));
  EXPECT_EQ(program_calls, 1);
  EXPECT_EQ(program.answers, 1);
  EXPECT_FALSE(pool->started());

  RecordingResponder later;
  shell::testing::decide_and_route(router, caller, "path.join", shell::Payload::json("7"), app, bus,
                                   later.reply("path.join"));
  EXPECT_EQ(later.answers, 0);  // not yet: the work is on a worker thread
  EXPECT_TRUE(pool->started());
  EXPECT_EQ(main_queue.run(1), 1u);
  EXPECT_EQ(later.answers, 1);
  EXPECT_TRUE(later.resolved);
  EXPECT_EQ(later.text, "{\"worked\":7}");

  // A completion that drops its reply still settles the call, with the not-answered text.
  RecordingResponder dropped;
  shell::testing::decide_and_route(router, caller, "path.basename", shell::Payload::json("{}"), app,
                                   bus, dropped.reply("path.basename"));
  EXPECT_EQ(main_queue.run(1), 1u);
  EXPECT_EQ(dropped.answers, 1);
  EXPECT_FALSE(dropped.resolved);
  EXPECT_EQ(dropped.text, "command path.basename was not answered");
}

// ---- The relay's message format --------------------------------------------------------------

TEST(RelayMessage, FindsTheEndOfTheHead) {
  const std::string token(shell::detail::kTokenLength, 't');
  constexpr auto kNone = std::string_view::npos;
  const std::string call = "000" + token + "o\n\"app.version\"";
  struct Case {
    std::string text;
    std::size_t end;
  } cases[] = {
      {call + "\n{\"a\":\"1\n2\"}", call.size()},  // line breaks of the payload are its own
      {call + "\n", call.size()},
      {call, kNone},  // a call's head ends with a line break
      {"000" + token + "o", kNone},
      {"210" + token + "o\n\".\"", 3 + token.size() + 5},  // anything else: the whole text
      {"100" + token + "o", 3 + token.size() + 1},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::detail::relay_head_end(c.text), c.end) << c.text;
}

// A batch: the header once, then each call's kind, command literal and payload on lines of
// their own; one to kMaxBatchCalls calls, nothing else.
TEST(RelayMessage, ReadsBatchesOfCalls) {
  using shell::detail::kMaxBatchCalls;
  const std::string token(shell::detail::kTokenLength, 't');
  const std::string head = "710" + token + "https://a.vimel.test";
  struct Call {
    bool bytes;
    std::string command;
    std::string payload;
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<Call>> calls;  // nullopt: refused
  } cases[] = {
      {"two_calls", head + "\n0\"app.version\"\n{\"t\":\"x\"}\n1\"image.from_bytes\"\nQUJD",
       std::vector<Call>{{false, "app.version", "{\"t\":\"x\"}"},
                         {true, "image.from_bytes", "QUJD"}}},
      {"empty_payloads", head + "\n0\"a\"\n\n0\"b\"\n",
       std::vector<Call>{{false, "a", ""}, {false, "b", ""}}},
      {"escaped_literal", head + "\n0\"a\\u002eb\"\n{}", std::vector<Call>{{false, "a.b", "{}"}}},
      {"no_calls", head, std::nullopt},
      {"no_calls_after_the_break", head + "\n", std::nullopt},
      {"bad_kind", head + "\n2\"a\"\n{}", std::nullopt},
      {"literal_without_payload_line", head + "\n0\"a\"", std::nullopt},
      {"not_a_batch", "010" + token + "o\n0\"a\"\n{}", std::nullopt},
      {"short_header", "71" + token + "\n0\"a\"\n{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = shell::detail::read_relay_batch(c.text);
    ASSERT_EQ(read.ok(), c.calls.has_value());
    if (!read) {
      EXPECT_EQ(read.error(), "malformed page call");
      continue;
    }
    EXPECT_EQ(read->head.kind, shell::detail::RelayKind::kBatch);
    EXPECT_TRUE(read->head.top);
    EXPECT_EQ(read->head.token, token);
    EXPECT_EQ(read->head.origin, "https://a.vimel.test");
    ASSERT_EQ(read->calls.size(), c.calls->size());
    for (std::size_t i = 0; i < c.calls->size(); ++i) {
      EXPECT_EQ(read->calls[i].bytes, (*c.calls)[i].bytes) << i;
      EXPECT_EQ(read->calls[i].command, (*c.calls)[i].command) << i;
      EXPECT_EQ(read->calls[i].payload, (*c.calls)[i].payload) << i;
    }
  }
  // As many calls as a batch may carry, and one more.
  std::string most = head;
  for (std::size_t i = 0; i < kMaxBatchCalls; ++i) most += "\n0\"a\"\n{}";
  auto full = shell::detail::read_relay_batch(most);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->calls.size(), kMaxBatchCalls);
  EXPECT_FALSE(shell::detail::read_relay_batch(most + "\n0\"a\"\n{}").ok());
}

TEST(RelayMessage, ReadsHeadsOfCallsAndNoticesAndRefusesEverythingElse) {
  using shell::detail::RelayKind;
  const std::string token(shell::detail::kTokenLength, 't');
  struct Case {
    std::string text;
    bool ok;
    RelayKind kind = RelayKind::kCall;
    bool top = false;
    bool bytes = false;
    std::string origin = {};
    std::string command = {};
  } cases[] = {
      {"100" + token + "https://panel.vimel.test", true, RelayKind::kWait, false, false,
       "https://panel.vimel.test"},
      {"110" + token + "null", true, RelayKind::kWait, true, false, "null"},
      {"300" + token + "https://a.vimel.test", true, RelayKind::kGone, false, false,
       "https://a.vimel.test"},
      {"410" + token + "o", true, RelayKind::kHidden, true, false, "o"},
      {"510" + token + "o", true, RelayKind::kShown, true, false, "o"},
      {"600" + token + "https://a.vimel.test", true, RelayKind::kHello, false, false,
       "https://a.vimel.test"},
      {"600" + token + "o\n\"app.version\"", false},  // an introduction with a command
      {"010" + token + "https://a.vimel.test\n\"app.version\"", true, RelayKind::kCall, true, false,
       "https://a.vimel.test", "app.version"},
      {"001" + token + "vimel://localhost\n\"tts_stop\"", true, RelayKind::kCall, false, true,
       "vimel://localhost", "tts_stop"},
      {"210" + token + "o\n\".\"", true, RelayKind::kCheck, true, false, "o", "."},
      // A collection names the late answer's key as its command.
      {"810" + token + "o\n\"0123456789abcdef0123456789abcdef\"", true, RelayKind::kCollect, true,
       false, "o", "0123456789abcdef0123456789abcdef"},
      {"810" + token + "o", false},  // a collection without its key
      // Escapes in the literal are decoded.
      {"000" + token + "o\n\"a\\u002eb\"", true, RelayKind::kCall, false, false, "o", "a.b"},
      // A literal that is not one stays as it is, quotes and all: it names no command.
      {"000" + token + "o\napp.version", true, RelayKind::kCall, false, false, "o", "app.version"},
      {"", false},
      {"00" + token, false},                              // header too short for a token
      {"000" + token + "o", false},                       // a call without command
      {"200" + token + "o", false},                       // a check without command
      {"100" + token + "o\n\"app.version\"", false},      // a notice with a command
      {"000" + token + "o\n\"app.version\"\n{}", false},  // a payload joined to the head
      {"900" + token + "o", false},                       // no such kind
      {"000" + token + "o\n\"" + std::string(shell::detail::kMaxHeadLength, 'x') + "\"",
       false},  // longer than any head the relay writes
  };
  for (const Case& c : cases) {
    auto read = shell::detail::read_relay_message(c.text);
    ASSERT_EQ(read.ok(), c.ok) << c.text.substr(0, 200);
    if (!read.ok()) {
      EXPECT_EQ(read.error(), "malformed page call");
      continue;
    }
    EXPECT_EQ(read->kind, c.kind) << c.text;
    EXPECT_EQ(read->top, c.top) << c.text;
    EXPECT_EQ(read->bytes, c.bytes) << c.text;
    EXPECT_EQ(read->token, token);
    EXPECT_EQ(read->origin, c.origin) << c.text;
    EXPECT_EQ(read->command, c.command) << c.text;
  }
}
