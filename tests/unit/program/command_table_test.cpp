// The command table through its dispatcher, with recording bodies: names, argument decoding in
// table order, managed state, answers.
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_table_support.hpp"

namespace vimel {
namespace {

using testing::FakeBackend;
using testing::RecordingBodies;
using testing::RecordingResponder;

enum class Body { kJson, kBytes };
// Decides whether run() puts the download state in the backend's registry; kMissing leaves that
// registry empty.
enum class State { kRegistered, kMissing };

// The tests fill this by position, so the order of the fields matters. The defaults let
// {"tts_available"} stand for a call with an empty JSON object and the state registered; a row
// that needs State::kMissing has to spell out the payload and the body kind first.
struct Call {
  std::string command;
  std::string payload = "{}";
  Body body = Body::kJson;
  State state = State::kRegistered;
};

struct Outcome {
  // Holds what dispatch() returned, which is about the name and not about success: a call rejected
  // for a bad argument is still handled.
  bool handled = false;
  std::vector<std::string> resolved;
  std::vector<std::string> rejected;
  std::vector<std::string> body_calls;
};

// Holds what has to last longer than one call: the bodies with their preset outcomes, the download
// state, and the backend of the latest call. GoogleTest builds a new fixture for each test, so
// outcomes set in one test do not reach the next.
class CommandTableTest : public ::testing::Test {
 protected:
  // Sends one call through dispatch() and returns copies of what came of it. Backend, responder
  // and invocation are new each time, so a test may call this repeatedly and look at each call
  // alone. The expected answers must be there when dispatch() returns, which holds because the
  // recording bodies finish at once, the install body included.
  Outcome run(const Call& call) {
    auto backend = std::make_shared<FakeBackend>();
    if (call.state == State::kRegistered) backend->registry.manage(download_state);
    backend_ = backend;
    // Has to be declared before the invocation: locals are destroyed in reverse order, so the
    // responder is still there when the invocation and its reply go away.
    RecordingResponder responder;
    shell::Invocation invocation{call.command,
                                 call.body == Body::kJson ? shell::Payload::json(call.payload)
                                                          : shell::Payload::bytes(call.payload),
                                 shell::AppHandle(backend),
                                 shell::Window("main"),
                                 shell::WebView("main"),
                                 responder.reply()};
    Outcome outcome;
    outcome.handled = dispatch(bodies, invocation);
    outcome.resolved = responder.resolved;
    outcome.rejected = responder.rejected;
    outcome.body_calls = bodies.calls;
    // Clears the call list alone. The preset outcomes, last_text and last_slot carry over to the
    // next run() in the same test.
    bodies.calls.clear();
    return outcome;
  }

  RecordingBodies bodies;
  // One object for the whole test, registered with each new backend, so its address can be
  // compared with the slot that a body received.
  std::shared_ptr<DownloadState> download_state = std::make_shared<DownloadState>();
  std::shared_ptr<FakeBackend> backend_;
};

// ---- Decoding table ------------------------------------------------------------------------

struct DecodeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  Call call;
  // Exactly one of these is set: the JSON answer, or the rejection text.
  std::optional<std::string> resolves;
  // Compared as a whole, so a change to the wording of a decoding message, or to the key or
  // command it names, fails the rows that quote it.
  std::optional<std::string> rejects;
  // The body call recorded, or "" when the body must not run.
  std::string body_call;
};

// The call recorded when text is "hi" and the other arguments take their defaults: no language and
// a rate of 1. Rows with a missing key and rows with an explicit null both expect it.
const std::string kSpeakHi = "tts_speak(text=\"hi\", lang=none, rate=1)";
// The expectation that ends each message about a bad total. Like kSpeakHi it is defined above the
// suite's instantiation, so it is initialized first.
const std::string kU64 = "an unsigned 64-bit integer";

// Rows are positional: name, call, JSON answer, rejection, body call, with {} for whichever answer
// is not expected. Arguments are decoded in the order given above each group, and the first
// failure is the one reported: text 5 with rate "x" complains about text, and a missing state
// hides a missing filename. Numbers are judged by how they are written as well as by value. For
// total, -0 gives 0, but 1.0 and 1e3 are refused as having a fraction or exponent, and so is -2.5,
// which is not reported as negative.
std::vector<DecodeCase> decode_cases() {
  // The rate is read as a double and then narrowed: 1e39 fits a double but not a float and arrives
  // as inf, 1e-400 becomes 0, and -1e400 is refused. Byte positions in JSON errors count from
  // zero: the unclosed {"text":"hi" is 12 bytes long and fails at byte 12, and the stray x after
  // the closed object sits at byte 14. Surrogate escapes that form a pair become one character,
  // and each unpaired half becomes U+FFFD, the bytes EF BF BD. With two high halves and a low one,
  // the first is replaced and the other two pair up.
  return {
      // Commands without keyed arguments ignore whatever payload comes.
      {"available_empty_object", {"tts_available"}, "true", {}, "tts_available()"},
      {"available_unrelated_keys",
       {"tts_available", R"({"x":1,"y":[2]})"},
       "true",
       {},
       "tts_available()"},
      {"available_null_payload", {"tts_available", "null"}, "true", {}, "tts_available()"},
      {"available_bytes_payload",
       {"tts_available", "\x01\x02", Body::kBytes},
       "true",
       {},
       "tts_available()"},
      {"stop_array_payload", {"tts_stop", "[1,2]"}, "null", {}, "tts_stop()"},
      {"stop_bytes_payload", {"tts_stop", "abc", Body::kBytes}, "null", {}, "tts_stop()"},

      // tts_speak: text, lang, rate.
      {"speak_text_only", {"tts_speak", R"({"text":"hi"})"}, "null", {}, kSpeakHi},
      {"speak_all_keys",
       {"tts_speak", R"({"text":"hi","lang":"fa-IR","rate":1.5})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=\"fa-IR\", rate=1.5)"},
      {"speak_empty_text",
       {"tts_speak", R"({"text":""})"},
       "null",
       {},
       "tts_speak(text=\"\", lang=none, rate=1)"},
      {"speak_lang_null", {"tts_speak", R"({"text":"hi","lang":null})"}, "null", {}, kSpeakHi},
      {"speak_rate_null", {"tts_speak", R"({"text":"hi","rate":null})"}, "null", {}, kSpeakHi},
      {"speak_rate_integer",
       {"tts_speak", R"({"text":"hi","rate":2})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=2)"},
      {"speak_rate_negative",
       {"tts_speak", R"({"text":"hi","rate":-3})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=-3)"},
      {"speak_rate_single_precision",
       {"tts_speak", R"({"text":"hi","rate":0.1})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=0.100000001)"},
      {"speak_rate_exponent",
       {"tts_speak", R"({"text":"hi","rate":25E-1})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=2.5)"},
      {"speak_rate_beyond_float",
       {"tts_speak", R"({"text":"hi","rate":1e39})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=inf)"},
      {"speak_rate_tiny",
       {"tts_speak", R"({"text":"hi","rate":1e-400})"},
       "null",
       {},
       "tts_speak(text=\"hi\", lang=none, rate=0)"},
      {"speak_rate_beyond_double",
       {"tts_speak", R"({"text":"hi","rate":-1e400})"},
       {},
       "invalid args `rate` for command `tts_speak`: invalid value: number out of range, "
       "expected a number",
       ""},
      {"speak_rate_digit_string",
       {"tts_speak", R"({"text":"hi","rate":"2"})"},
       {},
       "invalid args `rate` for command `tts_speak`: invalid type: string, expected a number",
       ""},
      {"speak_rate_boolean",
       {"tts_speak", R"({"text":"hi","rate":true})"},
       {},
       "invalid args `rate` for command `tts_speak`: invalid type: boolean, expected a number",
       ""},
      {"speak_lang_number",
       {"tts_speak", R"({"text":"hi","lang":7})"},
       {},
       "invalid args `lang` for command `tts_speak`: invalid type: number, expected a string",
       ""},
      {"speak_text_number_wins_over_bad_rate",
       {"tts_speak", R"({"text":5,"rate":"x"})"},
       {},
       "invalid args `text` for command `tts_speak`: invalid type: number, expected a string",
       ""},
      {"speak_text_null",
       {"tts_speak", R"({"text":null})"},
       {},
       "invalid args `text` for command `tts_speak`: invalid type: null, expected a string",
       ""},
      {"speak_text_object",
       {"tts_speak", R"({"text":{"a":1}})"},
       {},
       "invalid args `text` for command `tts_speak`: invalid type: object, expected a string",
       ""},
      {"speak_text_missing",
       {"tts_speak", R"({"lang":"en"})"},
       {},
       "invalid args `text` for command `tts_speak`: missing required key `text`",
       ""},
      {"speak_array_payload",
       {"tts_speak", R"(["hi"])"},
       {},
       "invalid args `text` for command `tts_speak`: missing required key `text`",
       ""},
      {"speak_string_payload",
       {"tts_speak", R"("hi")"},
       {},
       "invalid args `text` for command `tts_speak`: missing required key `text`",
       ""},
      {"speak_bytes_payload",
       {"tts_speak", R"({"text":"hi"})", Body::kBytes},
       {},
       "invalid args `text` for command `tts_speak`: expected a JSON value for key `text` but "
       "the call used a raw bytes payload",
       ""},
      {"speak_key_case_differs",
       {"tts_speak", R"({"Text":"hi"})"},
       {},
       "invalid args `text` for command `tts_speak`: missing required key `text`",
       ""},
      {"speak_last_duplicate_counts",
       {"tts_speak", R"({"text":"one","text":"hi"})"},
       "null",
       {},
       kSpeakHi},
      {"speak_escapes",
       {"tts_speak", R"({"text":"a\"b\\c\/d\n\u00e9\u0645"})"},
       "null",
       {},
       "tts_speak(text=\"a\"b\\c/d\n\xc3\xa9\xd9\x85\", lang=none, rate=1)"},
      {"speak_surrogate_pair",
       {"tts_speak", R"({"text":"\ud83d\ude00"})"},
       "null",
       {},
       "tts_speak(text=\"\xf0\x9f\x98\x80\", lang=none, rate=1)"},
      {"speak_lone_high_surrogate",
       {"tts_speak", R"({"text":"ab\ud800"})"},
       "null",
       {},
       "tts_speak(text=\"ab\xef\xbf\xbd\", lang=none, rate=1)"},
      {"speak_lone_high_then_escape",
       {"tts_speak", R"({"text":"\ud800\n"})"},
       "null",
       {},
       "tts_speak(text=\"\xef\xbf\xbd\n\", lang=none, rate=1)"},
      {"speak_lone_low_surrogate",
       {"tts_speak", R"({"text":"\udc00x"})"},
       "null",
       {},
       "tts_speak(text=\"\xef\xbf\xbdx\", lang=none, rate=1)"},
      {"speak_two_high_then_low",
       {"tts_speak", R"({"text":"\ud800\ud83d\ude00"})"},
       "null",
       {},
       "tts_speak(text=\"\xef\xbf\xbd\xf0\x9f\x98\x80\", lang=none, rate=1)"},
      {"speak_invalid_json",
       {"tts_speak", R"({"text":"hi")"},
       {},
       "invalid args `text` for command `tts_speak`: the payload is not valid JSON: expected ',' "
       "or '}' at byte 12",
       ""},
      {"speak_trailing_garbage",
       {"tts_speak", R"({"text":"hi"} x)"},
       {},
       "invalid args `text` for command `tts_speak`: the payload is not valid JSON: unexpected "
       "text after the value at byte 14",
       ""},
      {"speak_not_utf8",
       {"tts_speak", "{\"text\":\"\xff\"}"},
       {},
       "invalid args `text` for command `tts_speak`: the payload is not valid JSON: the text is "
       "not valid UTF-8",
       ""},

      // vimel_update_begin: slot, filename, total.
      {"begin_filename_only",
       {"vimel_update_begin", R"({"filename":"setup.deb"})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"setup.deb\", total=0)"},
      {"begin_total_null",
       {"vimel_update_begin", R"({"filename":"a","total":null})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"a\", total=0)"},
      {"begin_total_zero",
       {"vimel_update_begin", R"({"filename":"a","total":0})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"a\", total=0)"},
      {"begin_total_negative_zero",
       {"vimel_update_begin", R"({"filename":"a","total":-0})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"a\", total=0)"},
      {"begin_total_given",
       {"vimel_update_begin", R"({"total":1048576,"filename":"a"})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"a\", total=1048576)"},
      {"begin_total_largest",
       {"vimel_update_begin", R"({"filename":"a","total":18446744073709551615})"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_begin(slot, filename=\"a\", total=18446744073709551615)"},
      {"begin_total_above_largest",
       {"vimel_update_begin", R"({"filename":"a","total":18446744073709551616})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid value: integer above "
       "18446744073709551615, expected " +
           kU64,
       ""},
      {"begin_total_negative",
       {"vimel_update_begin", R"({"filename":"a","total":-1})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid value: negative integer, "
       "expected " +
           kU64,
       ""},
      {"begin_total_huge_negative",
       {"vimel_update_begin", R"({"filename":"a","total":-99999999999999999999999})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid value: negative integer, "
       "expected " +
           kU64,
       ""},
      {"begin_total_fraction",
       {"vimel_update_begin", R"({"filename":"a","total":1.5})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid type: number with a "
       "fraction or exponent, expected " +
           kU64,
       ""},
      {"begin_total_whole_fraction",
       {"vimel_update_begin", R"({"filename":"a","total":1.0})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid type: number with a "
       "fraction or exponent, expected " +
           kU64,
       ""},
      {"begin_total_exponent",
       {"vimel_update_begin", R"({"filename":"a","total":1e3})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid type: number with a "
       "fraction or exponent, expected " +
           kU64,
       ""},
      {"begin_total_negative_fraction",
       {"vimel_update_begin", R"({"filename":"a","total":-2.5})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid type: number with a "
       "fraction or exponent, expected " +
           kU64,
       ""},
      {"begin_total_digit_string",
       {"vimel_update_begin", R"({"filename":"a","total":"5"})"},
       {},
       "invalid args `total` for command `vimel_update_begin`: invalid type: string, expected " +
           kU64,
       ""},
      {"begin_filename_missing_wins_over_bad_total",
       {"vimel_update_begin", R"({"total":-1})"},
       {},
       "invalid args `filename` for command `vimel_update_begin`: missing required key "
       "`filename`",
       ""},
      {"begin_state_missing_wins",
       {"vimel_update_begin", R"({"total":-1})", Body::kJson, State::kMissing},
       {},
       "state not managed for field `slot` on command `vimel_update_begin`: no value of its type "
       "was registered with the application",
       ""},
      {"begin_bytes_payload",
       {"vimel_update_begin", "raw", Body::kBytes},
       {},
       "invalid args `filename` for command `vimel_update_begin`: expected a JSON value for key "
       "`filename` but the call used a raw bytes payload",
       ""},

      // vimel_update_chunk: app, slot, data.
      {"chunk_data",
       {"vimel_update_chunk", R"({"data":"QUJD"})"},
       "42",
       {},
       "vimel_update_chunk(app, slot, data=\"QUJD\")"},
      {"chunk_data_missing",
       {"vimel_update_chunk", R"({"date":"QUJD"})"},
       {},
       "invalid args `data` for command `vimel_update_chunk`: missing required key `data`",
       ""},
      {"chunk_data_array",
       {"vimel_update_chunk", R"({"data":[1,2,3]})"},
       {},
       "invalid args `data` for command `vimel_update_chunk`: invalid type: array, expected a "
       "string",
       ""},
      {"chunk_state_missing",
       {"vimel_update_chunk", R"({"data":"QUJD"})", Body::kJson, State::kMissing},
       {},
       "state not managed for field `slot` on command `vimel_update_chunk`: no value of its type "
       "was registered with the application",
       ""},
      {"chunk_bytes_payload",
       {"vimel_update_chunk", "QUJD", Body::kBytes},
       {},
       "invalid args `data` for command `vimel_update_chunk`: expected a JSON value for key "
       "`data` but the call used a raw bytes payload",
       ""},

      // vimel_update_install: app, slot.
      {"install",
       {"vimel_update_install", "{}"},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_install(app, slot)"},
      {"install_bytes_payload",
       {"vimel_update_install", "x", Body::kBytes},
       "\"/tmp/vimel-update/setup.deb\"",
       {},
       "vimel_update_install(app, slot)"},
      {"install_state_missing",
       {"vimel_update_install", "{}", Body::kJson, State::kMissing},
       {},
       "state not managed for field `slot` on command `vimel_update_install`: no value of its "
       "type was registered with the application",
       ""},
  };
}

class DecodeTest : public CommandTableTest, public ::testing::WithParamInterface<DecodeCase> {};

// Comparing the whole list with a one-element vector checks the text and the count together, so a
// second answer of the same kind fails as well. The opposite list must be empty, which makes it
// one answer in total.
TEST_P(DecodeTest, AnswersOnceAsTheTableSays) {
  const DecodeCase& c = GetParam();
  Outcome outcome = run(c.call);
  EXPECT_TRUE(outcome.handled);
  if (c.resolves) {
    EXPECT_EQ(outcome.resolved, std::vector<std::string>{*c.resolves});
    // The streamed front() is evaluated only when the expectation fails, that is, when the list
    // has an element. On success it is skipped, so the empty list is never read.
    EXPECT_TRUE(outcome.rejected.empty()) << outcome.rejected.front();
  } else {
    EXPECT_EQ(outcome.rejected, std::vector<std::string>{*c.rejects});
    EXPECT_TRUE(outcome.resolved.empty());
  }
  // An empty body_call demands that nothing ran, which is how the rejection rows show that
  // decoding stops before the body.
  if (c.body_call.empty()) {
    EXPECT_TRUE(outcome.body_calls.empty()) << outcome.body_calls.front();
  } else {
    EXPECT_EQ(outcome.body_calls, std::vector<std::string>{c.body_call});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeTest, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Names -----------------------------------------------------------------------------------

TEST_F(CommandTableTest, OnlyTheExactNamesAreHandled) {
  // Near misses of real names: other case, added spaces, one letter less or more, another
  // separator. The entry with the NUL needs its explicit length of 10, the nine letters of the
  // name and the NUL; built from the literal alone it would end at the NUL and be the real name.
  const std::vector<std::string> not_ours = {
      "TTS_SPEAK",
      "Tts_speak",
      "tts_speak ",
      " tts_speak",
      "tts_spea",
      "tts_speakx",
      "tts-speak",
      "",
      std::string("tts_speak\0", 10),
      "vimel_update_begin\n",
      "app.name",
      "tts_available.",
      "vimel_update",
  };
  for (const std::string& name : not_ours) {
    // A payload the decoders would refuse: it is never looked at.
    Outcome outcome = run({name, "{\"text\":", Body::kJson});
    EXPECT_FALSE(outcome.handled) << '"' << name << '"';
    EXPECT_TRUE(outcome.resolved.empty() && outcome.rejected.empty()) << '"' << name << '"';
    EXPECT_TRUE(outcome.body_calls.empty()) << '"' << name << '"';
  }
  // One payload carries the keys that the commands require, and each command ignores the keys it
  // does not know. So every listed name must get as far as its body and give exactly one answer,
  // whether it resolves or rejects.
  for (std::string_view name : kCommandNames) {
    Outcome outcome = run({std::string(name), R"({"text":"t","filename":"f","data":"d"})"});
    EXPECT_TRUE(outcome.handled) << name;
    EXPECT_EQ(outcome.resolved.size() + outcome.rejected.size(), 1u) << name;
    EXPECT_EQ(outcome.body_calls.size(), 1u) << name;
  }
}

// Builds the invocation by hand because run() calls dispatch() directly, and here the call has to
// pass through the handler. No state is registered, which tts_stop does not need.
TEST_F(CommandTableTest, HandlerForTheShellDispatches) {
  shell::CommandHandler handler = command_handler(bodies);
  auto backend = std::make_shared<FakeBackend>();
  RecordingResponder responder;
  shell::Invocation call{"tts_stop",
                         shell::Payload::json("{}"),
                         shell::AppHandle(backend),
                         shell::Window("main"),
                         shell::WebView("main"),
                         responder.reply()};
  EXPECT_TRUE(handler(call));
  EXPECT_EQ(responder.resolved, std::vector<std::string>{"null"});
  // One letter too many: the handler must pass on the false from dispatch(), not just report
  // success for whatever it is given.
  shell::Invocation other{
      "tts_stopp",           shell::Payload::json("{}"), shell::AppHandle(backend),
      shell::Window("main"), shell::WebView("main"),     responder.reply()};
  EXPECT_FALSE(handler(other));
}

// ---- Bodies' outcomes, state and handle ------------------------------------------------------

TEST_F(CommandTableTest, BodyErrorsReachThePageUnchanged) {
  // The arguments in this test are valid, so decoding succeeds and the rejection can come only
  // from the body. Its text arrives bare, without the "invalid args" prefix that decoding errors
  // carry. The error stays set between calls, so it is replaced before each one.
  bodies.error = "no download in progress";
  EXPECT_EQ(run({"vimel_update_chunk", R"({"data":"QUJD"})"}).rejected,
            std::vector<std::string>{"no download in progress"});
  bodies.error = "no tts backend";
  EXPECT_EQ(run({"tts_speak", R"({"text":"hi"})"}).rejected,
            std::vector<std::string>{"no tts backend"});
  bodies.error = "Permission denied (errno 13)";
  EXPECT_EQ(run({"vimel_update_install"}).rejected,
            std::vector<std::string>{"Permission denied (errno 13)"});
}

TEST_F(CommandTableTest, FalseAndPathsAreWrittenAsJson) {
  bodies.available = false;
  EXPECT_EQ(run({"tts_available"}).resolved, std::vector<std::string>{"false"});
  bodies.path = "/tmp/odd \"name\"\\\x01\xff.deb";
  EXPECT_EQ(run({"vimel_update_begin", R"({"filename":"x"})"}).resolved,
            std::vector<std::string>{"\"/tmp/odd \\\"name\\\"\\\\\\u0001\xef\xbf\xbd.deb\""});
  // The largest unsigned 64-bit value has to come out digit for digit. Written by way of a double
  // it would be rounded to 18446744073709551616.
  bodies.received = 18446744073709551615ull;
  EXPECT_EQ(run({"vimel_update_chunk", R"({"data":""})"}).resolved,
            std::vector<std::string>{"18446744073709551615"});
}

// The body throws instead of returning an error. The exception must not leave dispatch(): the call
// still counts as handled, and the exception's message becomes the rejection.
TEST_F(CommandTableTest, FailureEscapingABodyIsAnswered) {
  bodies.throw_message = "out of disk";
  Outcome outcome = run({"vimel_update_begin", R"({"filename":"x"})"});
  EXPECT_TRUE(outcome.handled);
  EXPECT_EQ(outcome.rejected, std::vector<std::string>{"out of disk"});
}

// Compares addresses, so a copy of the download state, or another instance of it, would not pass.
// The event shows that the handle given to the body leads to the backend of this very call.
TEST_F(CommandTableTest, UpdateBodiesGetTheManagedStateAndTheCallersHandle) {
  run({"vimel_update_chunk", R"({"data":"QUJD"})"});
  EXPECT_EQ(bodies.last_slot, download_state.get());
  EXPECT_EQ(backend_->emitted, std::vector<std::string>{"chunk-seen {}"});
  run({"vimel_update_install"});
  EXPECT_EQ(bodies.last_slot, download_state.get());
  // Holds the install event alone, because the second run() made a new backend and backend_ now
  // points to that one.
  EXPECT_EQ(backend_->emitted, std::vector<std::string>{"install-seen {}"});
}

// 1,398,104 characters are 349,526 groups of four, the length of 1,048,576 bytes in padded base64.
// The body's copy in last_text is compared with the original, since an answer of 42 alone would
// not show that the text came through complete.
TEST_F(CommandTableTest, LargeStringArgumentArrivesWhole) {
  // The size of one base64 piece of an installer.
  std::string data(1'398'104, 'A');
  // Breaks up the run of A's so that the comparison also depends on position. As 77 leaves 5 when
  // divided by 6, the picks go z, a, 9, 0, / after the first + and then start over. None of these
  // characters needs escaping in JSON, so the text can be pasted into the payload as it is.
  for (std::size_t i = 0; i < data.size(); i += 77) data[i] = "+/09az"[i % 6];
  Outcome outcome = run({"vimel_update_chunk", "{\"data\":\"" + data + "\"}"});
  // Stops the test here if the call failed, before two strings of over a million characters are
  // compared and perhaps printed.
  ASSERT_EQ(outcome.resolved, std::vector<std::string>{"42"});
  EXPECT_EQ(bodies.last_text, data);
}

}  // namespace
}  // namespace vimel
