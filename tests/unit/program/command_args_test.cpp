// The shell's argument decoders below the command table: which payload texts are JSON, what an
// argument's value text is, and how answers are written.
#include "shell/command_args.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "command_table_support.hpp"

namespace shell {
namespace {

using vimel::testing::FakeBackend;
using vimel::testing::RecordingResponder;

// Checks the argument decoders, the managed state lookup, the one-shot reply and the JSON string
// writer without a running shell. A decoder test builds an Invocation from a command name, a
// payload, a handle on a FakeBackend, a window, a web view and a reply taken from a local
// RecordingResponder, then calls args functions on it and checks the value or the error text. The
// responder is declared before the invocation and so outlives it, which matters because an
// unanswered reply delivers a rejection when it is destroyed. The reply tests read the responder's
// resolved and rejected lists directly.
struct JsonCase {
  const char* name;
  std::string text;
  bool valid;
};

class PayloadGrammarTest : public ::testing::TestWithParam<JsonCase> {};

// Reading "k" fails with the not-JSON reason exactly when the text is not JSON.
TEST_P(PayloadGrammarTest, AcceptsExactlyJson) {
  RecordingResponder responder;
  Invocation call{"cmd",
                  Payload::json(GetParam().text),
                  AppHandle(std::make_shared<FakeBackend>()),
                  shell::Window("main"),
                  shell::WebView("main"),
                  responder.reply()};
  // Many of the valid texts have no key k, and some are not objects at all. An absent key is a
  // success with an empty optional, so ok() here depends on the grammar alone.
  auto value = args::optional_json(call, "k");
  if (GetParam().valid) {
    EXPECT_TRUE(value.ok()) << value.error();
  } else {
    ASSERT_FALSE(value.ok());
    // A substring search is used because the message goes on after this part with a detail that
    // differs from text to text.
    EXPECT_NE(
        value.error().find("invalid args `k` for command `cmd`: the payload is not valid JSON"),
        std::string::npos)
        << value.error();
  }
}

// The depth pair pins the nesting limit: 512 open brackets pass and 513 fail, both properly
// closed, so only depth separates them. The nul_byte_after case passes the length 3 explicitly,
// since a plain C string would end at the NUL and leave a valid {}. The names become part of the
// GoogleTest test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, PayloadGrammarTest,
    ::testing::Values(
        JsonCase{"empty_object", "{}", true}, JsonCase{"spaced", " \t\r\n{ \"k\" : 1 } \n", true},
        JsonCase{"scalar_true", "true", true}, JsonCase{"scalar_null", "null", true},
        JsonCase{"scalar_number", "-0.5e+3", true}, JsonCase{"scalar_string", "\"s\"", true},
        JsonCase{"nested", R"({"a":[1,{"b":[[],{}]},"c",false,null],"k":{"x":"\u0041"}})", true},
        JsonCase{"utf8_text", "{\"k\":\"\xd9\x87\xd9\x85\xdb\x8c\xd8\xa7\xd8\xb1\xdb\x8c\"}", true},
        JsonCase{"empty_text", "", false}, JsonCase{"only_space", "  ", false},
        JsonCase{"trailing_comma_object", R"({"k":1,})", false},
        JsonCase{"trailing_comma_array", "[1,]", false},
        JsonCase{"missing_colon", R"({"k" 1})", false},
        JsonCase{"missing_comma", R"({"a":1 "k":2})", false},
        JsonCase{"unquoted_key", "{k:1}", false}, JsonCase{"single_quotes", "{'k':1}", false},
        JsonCase{"leading_zero", R"({"k":01})", false},
        JsonCase{"bare_fraction_point", R"({"k":1.})", false},
        JsonCase{"bare_exponent", R"({"k":1e})", false},
        JsonCase{"plus_sign", R"({"k":+1})", false}, JsonCase{"lone_minus", R"({"k":-})", false},
        JsonCase{"nan", R"({"k":NaN})", false}, JsonCase{"short_literal", R"({"k":tru})", false},
        JsonCase{"long_literal", R"({"k":nulll})", false},
        JsonCase{"bad_escape", R"({"k":"\q"})", false},
        JsonCase{"short_unicode_escape", R"({"k":"\u12"})", false},
        JsonCase{"non_hex_unicode_escape", R"({"k":"\u12G4"})", false},
        JsonCase{"raw_control_character", std::string("{\"k\":\"a\x01\"}"), false},
        JsonCase{"raw_newline_in_string", "{\"k\":\"a\nb\"}", false},
        JsonCase{"unterminated_string", R"({"k":"abc)", false},
        JsonCase{"unterminated_object", R"({"k":1)", false}, JsonCase{"two_values", "{} {}", false},
        JsonCase{"extra_brace", "{}}", false},
        JsonCase{"nul_byte_after", std::string("{}\0", 3), false},
        JsonCase{"invalid_utf8", "{\"k\":\"\xc3\x28\"}", false},
        JsonCase{"encoded_surrogate_utf8", "{\"k\":\"\xed\xa0\x80\"}", false},
        JsonCase{"depth_at_limit", std::string(512, '[') + std::string(512, ']'), true},
        JsonCase{"depth_beyond_limit", std::string(513, '[') + std::string(513, ']'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandArgsTest, ValueTextIsTakenAsWritten) {
  RecordingResponder responder;
  Invocation call{"event.emit",
                  Payload::json(R"({"event":"e","payload":{"a": [1, "x"]} })"),
                  AppHandle(std::make_shared<FakeBackend>()),
                  shell::Window("main"),
                  shell::WebView("main"),
                  responder.reply()};
  auto payload = args::optional_json(call, "payload");
  ASSERT_TRUE(payload.ok());
  // Spaces inside the value survive, as after the colon and the comma, while the space between the
  // value's closing brace and the outer one is not part of it.
  EXPECT_EQ(*payload, std::optional<std::string>(R"({"a": [1, "x"]})"));
  auto absent = args::optional_json(call, "nothing");
  // A missing key is no error for the optional decoder: the result is ok and the optional inside
  // it is empty.
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
}

// required_bool and required_array: what each payload gives, or the whole message.
TEST(CommandArgsTest, RequiredBooleansAndArrays) {
  struct Case {
    std::string payload;
    // Selects Payload::bytes over Payload::json, which makes both decoders fail whatever the
    // content is.
    bool bytes;
    std::string boolean;  // "true", "false" or the message of required_bool(call, "k")
    std::string array;    // the array's text or the message of required_array(call, "k")
  };
  const std::string prefix = "invalid args `k` for command `cmd`: ";
  // With a repeated key the last value wins: in {"k":[1],"k":false} the boolean decoder gives
  // false and the array decoder complains about a boolean. A top-level array such as [true] counts
  // as lacking the key, not as a type error. The byte position is counted from zero: {"k":true is
  // nine bytes long, at 0 to 8, so the missing brace is reported at byte 9, one past the end.
  const Case cases[] = {
      {R"({"k":true})", false, "true", prefix + "invalid type: boolean, expected an array"},
      {R"({"k":false,"j":1})", false, "false", prefix + "invalid type: boolean, expected an array"},
      {R"({"k":[1, "a"]})", false, prefix + "expected a boolean", R"([1, "a"])"},
      {R"({"k" : [ ] })", false, prefix + "expected a boolean", "[ ]"},
      {R"({"k":[1],"k":false})", false, "false",
       prefix + "invalid type: boolean, expected an array"},
      {R"({"k":null})", false, prefix + "expected a boolean",
       prefix + "invalid type: null, expected an array"},
      {R"({"k":"true"})", false, prefix + "expected a boolean",
       prefix + "invalid type: string, expected an array"},
      {R"({"k":1})", false, prefix + "expected a boolean",
       prefix + "invalid type: number, expected an array"},
      {R"({"j":true})", false, prefix + "missing required key `k`",
       prefix + "missing required key `k`"},
      {"[true]", false, prefix + "missing required key `k`", prefix + "missing required key `k`"},
      {R"({"k":true)", false,
       prefix + "the payload is not valid JSON: expected ',' or '}' at byte 9",
       prefix + "the payload is not valid JSON: expected ',' or '}' at byte 9"},
      {"raw", true,
       prefix + "expected a JSON value for key `k` but the call used a raw bytes payload",
       prefix + "expected a JSON value for key `k` but the call used a raw bytes payload"},
  };
  for (const Case& c : cases) {
    RecordingResponder responder;
    Invocation call{"cmd",
                    c.bytes ? Payload::bytes(c.payload) : Payload::json(c.payload),
                    AppHandle(std::make_shared<FakeBackend>()),
                    shell::Window("main"),
                    shell::WebView("main"),
                    responder.reply()};
    auto boolean = args::required_bool(call, "k");
    // Success and failure are folded into one string, so a single expected column covers both and
    // the whole message is compared. Both decoders run on the same call, so reading an argument
    // must not use up the payload.
    EXPECT_EQ(boolean ? std::string(*boolean ? "true" : "false") : boolean.error(), c.boolean)
        << c.payload;
    auto array = args::required_array(call, "k");
    EXPECT_EQ(array ? std::string(*array) : array.error(), c.array) << c.payload;
  }
}

TEST(CommandArgsTest, RequiredArrayNamesWhatItExpects) {
  RecordingResponder responder;
  Invocation call{"path.join",
                  Payload::json(R"({"paths":{}})"),
                  AppHandle(std::make_shared<FakeBackend>()),
                  shell::Window("main"),
                  shell::WebView("main"),
                  responder.reply()};
  // The third argument replaces the default words "an array" in the type error, and the rest of
  // the message keeps its form.
  auto array = args::required_array(call, "paths", "an array of strings");
  ASSERT_FALSE(array.ok());
  EXPECT_EQ(array.error(),
            "invalid args `paths` for command `path.join`: invalid type: object, expected an array "
            "of strings");
}

// A payload held where it arrived, as the call scheme's body reader holds one.
struct TextBlock : PayloadBlock {
  explicit TextBlock(std::string text) : text(std::move(text)) {}
  // The view points into this block's own string, so it is valid only while the block lives and
  // the string is unchanged. The test hands the block over in a shared_ptr.
  std::string_view view() const override { return text; }
  std::string text;
};

// A keyed payload (a call's one string argument as it arrived, read where it lies) answers
// every decoder as its JSON twin {<key>: <string>} does, escapes, bytes that are not UTF-8 and
// other keys included; and the string decoders read JSON literals the same way with or without
// escapes.
TEST(CommandArgsTest, AKeyedPayloadReadsAsItsJsonTwin) {
  struct Case {
    const char* name;
    std::string key;
    std::string value;  // the string's bytes as they arrived
    std::string twin;   // the same arguments as JSON text
  };
  // The value column holds real bytes and the twin holds their JSON spelling: in the escapes row a
  // real newline on the left is a backslash and an n on the right. In the not_utf8 row both sides
  // carry the raw byte 0xff, and the test asks only that both payloads give the same outcome,
  // whether value or error.
  const Case cases[] = {
      {"plain", "data", "QUJD", R"({"data":"QUJD"})"},
      {"empty", "data", "", R"({"data":""})"},
      {"escapes", "t", "a\"b\\c\n\x01", R"({"t":"a\"b\\c\n\u0001"})"},
      {"non_ascii", "t", "\xd9\x87\xe2\x82\xac", "{\"t\":\"\xd9\x87\xe2\x82\xac\"}"},
      {"not_utf8", "t", "a\xff", "{\"t\":\"a\xff\"}"},
      {"escaped_key", "k\"ey", "v", R"({"k\"ey":"v"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingResponder responder;
    auto app = AppHandle(std::make_shared<FakeBackend>());
    // Both invocations share the app handle and the responder, but each gets a reply of its own.
    // Those replies are never answered, so the responder collects rejections that this test does
    // not look at.
    auto make = [&](Payload payload) {
      return Invocation{"cmd",          std::move(payload),     app,
                        Window("main"), shell::WebView("main"), responder.reply()};
    };
    Invocation keyed = make(Payload::keyed(c.key, std::make_shared<TextBlock>(c.value)));
    Invocation twin = make(Payload::json(c.twin));
    // Turns any decoder's result into comparable text. The branches must be if constexpr because
    // the dereferenced result has a different type for each decoder, and a branch written for one
    // type would not compile for another. The error prefix and the word absent keep a failure and
    // a missing value apart from the strings used in the cases.
    auto text = [](const auto& result) -> std::string {
      if (!result) return "error: " + result.error();
      if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, args::StringArg>) {
        return std::string(result->view());
      } else if constexpr (std::is_same_v<std::decay_t<decltype(*result)>,
                                          std::optional<std::string>>) {
        return result->value_or("absent");
      } else {
        return *result;
      }
    };
    // No case uses the key other, so the second pass compares how both payload kinds report a
    // missing argument.
    for (const std::string& key : {c.key, std::string("other")}) {
      EXPECT_EQ(text(args::required_string(keyed, key)), text(args::required_string(twin, key)));
      EXPECT_EQ(text(args::required_string_view(keyed, key)),
                text(args::required_string_view(twin, key)));
      EXPECT_EQ(text(args::optional_string(keyed, key)), text(args::optional_string(twin, key)));
      EXPECT_EQ(text(args::optional_json(keyed, key)), text(args::optional_json(twin, key)));
    }
    // The string view decoder matches the copying one.
    EXPECT_EQ(text(args::required_string_view(twin, c.key)),
              text(args::required_string(twin, c.key)));
  }
}

TEST(CommandArgsTest, StateNotManagedNamesFieldAndCommand) {
  RecordingResponder responder;
  auto backend = std::make_shared<FakeBackend>();
  Invocation call{"vimel_update_begin",  Payload::json("{}"),    AppHandle(backend),
                  shell::Window("main"), shell::WebView("main"), responder.reply()};
  auto missing = args::managed_state<int>(call, "slot");
  ASSERT_FALSE(missing.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix check and
  // the message may continue after the command name.
  EXPECT_EQ(missing.error().rfind(
                "state not managed for field `slot` on command `vimel_update_begin`", 0),
            0u);
  // The state is registered after the call was built, through the backend that the call's handle
  // shares. The second lookup must therefore read the registry when it is asked, not when the
  // invocation was made.
  backend->registry.manage(std::make_shared<int>(7));
  auto present = args::managed_state<int>(call, "slot");
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(**present, 7);
}

TEST(ReplyTest, DeliversTheFirstAnswerOnly) {
  RecordingResponder responder;
  shell::Reply reply = responder.reply("cmd");
  EXPECT_FALSE(reply.answered());
  reply.reject("first");
  // Later answers are dropped silently, whichever kind they are: the resolve and the second reject
  // leave no trace in the responder.
  reply.resolve("true");
  reply.reject("second");
  EXPECT_TRUE(reply.answered());
  EXPECT_EQ(responder.rejected, std::vector<std::string>{"first"});
  EXPECT_TRUE(responder.resolved.empty());
}

TEST(ReplyTest, ADroppedReplyRejectsTheCallOnce) {
  RecordingResponder responder;
  { shell::Reply reply = responder.reply("tts_speak"); }
  // The braces end the reply's life before this check, and its destructor is what delivers the
  // rejection, naming the command it was made for.
  EXPECT_EQ(responder.rejected, std::vector<std::string>{"command tts_speak was not answered"});
  // An answered reply says nothing more when it goes.
  { responder.reply("tts_stop").resolve("null"); }
  EXPECT_EQ(responder.resolved, std::vector<std::string>{"null"});
  // One rejection from the dropped reply and one resolve from the answered one; destroying the
  // answered reply adds no third.
  EXPECT_EQ(responder.deliveries(), 2);
}

TEST(ReplyTest, AMovedReplyAnswersFromItsNewOwnerOnly) {
  RecordingResponder responder;
  shell::Reply first = responder.reply("cmd");
  shell::Reply kept = std::move(first);
  // Reading a moved-from reply is deliberate here: the move must leave it counting as answered, so
  // that neither a late resolve nor its destructor reaches the responder.
  EXPECT_TRUE(first.answered());  // nothing left to answer through
  first.resolve("1");
  EXPECT_EQ(responder.deliveries(), 0);
  // Moving another reply over an unanswered one rejects the one it replaces.
  shell::Reply other = responder.reply("other");
  // The target still owes an answer for its own command, so the assignment has to reject that one
  // before taking over. Afterwards this variable answers for cmd, which is why the resolve below
  // is still delivered.
  other = std::move(kept);
  EXPECT_EQ(responder.rejected, std::vector<std::string>{"command other was not answered"});
  other.resolve("2");
  EXPECT_EQ(responder.resolved, std::vector<std::string>{"2"});
}

TEST(JsonAnswerTest, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  // Bytes that are not UTF-8 become U+FFFD, written ef bf bd, one for each longest piece that
  // could have begun a character. So f0 9f 98 gives one, while ed a0 80 gives three, because a0
  // may not follow ed and each byte then stands alone. The literal after \xff is split because the
  // hex escape would otherwise take the letter b as another digit.
  const Case cases[] = {
      {"", "\"\""},
      {"plain /path", "\"plain /path\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f\x01\x1f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\""},
      {"\xd9\x87\xe2\x80\x94\xf0\x9f\x98\x80", "\"\xd9\x87\xe2\x80\x94\xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xc3", "\"\xef\xbf\xbd\""},          // cut sequence
      {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},  // cut after three bytes: still one subpart
      {"\xe2\x82x", "\"\xef\xbf\xbdx\""},    // cut by ASCII, which stays
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // encoded surrogate
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong
      {std::string("n\0l", 3), "\"n\\u0000l\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json::string(c.text), c.json);
  EXPECT_EQ(json::unsigned_integer(0), "0");
  EXPECT_EQ(json::boolean(true), "true");
  EXPECT_EQ(json::null(), "null");
  // The name is inserted unchanged, so its trailing space joins the message's own and two spaces
  // stand before the word not.
  EXPECT_EQ(messages::command_not_found("tts_speak "), "command tts_speak  not found");
}

}  // namespace
}  // namespace shell
