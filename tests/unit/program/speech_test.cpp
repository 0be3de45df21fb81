// Speech commands: the pure derivations (rate, language code, cut, white space, argument list)
// and the commands themselves against a recording speech client first on PATH.
#include "commands/speech.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/process.hpp"
#include "shell/os_error.hpp"
#include "speech_test_support.hpp"

namespace {

using speech_test::ClientRun;
using speech_test::FakeSpeechClient;
using Args = std::vector<std::string>;

// ---- pure derivations -------------------------------------------------------------------------

struct RateCase {
  // Speed factor as a caller passes it, with 1.0 as normal speed; the table also feeds in zero,
  // negative and infinite values.
  float rate;
  // Expected client rate, an integer that stays between -90 and 100 in the whole table.
  int expected;
};

TEST(SpeechRateValue, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  // The expected values fit (rate - 1) * 100, rounded to the nearest integer with halves away from
  // zero, then limited to -90..100. So 1.125 gives 12.5 and becomes 13, 0.875 gives -12.5 and
  // becomes -13, 0.994 gives -0.6 and becomes -1, and 0.05 gives -95 and is held at -90.
  const RateCase cases[] = {
      {1.0f, 0},    {2.0f, 100},   {0.05f, -90}, {0.0f, -90},  {7.0f, 100}, {-3.0f, -90},
      {1.125f, 13}, {0.875f, -13}, {1.5f, 50},   {0.5f, -50},  {0.1f, -90}, {inf, 100},
      {-inf, -90},  {1.994f, 99},  {1.0049f, 0}, {0.994f, -1},
  };
  for (const RateCase& c : cases) {
    EXPECT_EQ(vimel::speech::rate_value(c.rate), c.expected) << "rate " << c.rate;
  }
}

TEST(SpeechRateValue, NotANumberIsTheNormalRate) {
  // NaN compares false with both limits and has no defined conversion to int, so it needs a result
  // of its own; 0 is the value that 1.0f gives.
  EXPECT_EQ(vimel::speech::rate_value(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(SpeechLanguageCode, PartBeforeFirstSeparator) {
  // Both '-' and '_' separate, and whichever comes first wins: "zh-Hant_TW" is cut at the hyphen,
  // "pt_BR-x" at the underscore. A leading separator leaves an empty code, which is still a
  // present language for the argument list.
  const std::pair<const char*, const char*> cases[] = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"},         {"", ""},
      {"-x", ""},      {"_x", ""},      {"zh-Hant_TW", "zh"}, {"pt_BR-x", "pt"},
  };
  for (auto [lang, code] : cases) {
    EXPECT_EQ(vimel::speech::language_code(lang), code) << "lang " << lang;
  }
}

// Appends whole copies of the piece, so a multi-byte sequence is never split by the helper itself;
// zero times gives an empty string.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SpeechFirstCodePoints, CountsCodePointsNotBytes) {
  const std::string persian = "\xd8\xb3";        // U+0633, 2 bytes
  const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600, 4 bytes (2 UTF-16 units)
  const std::string euro = "\xe2\x82\xac";       // U+20AC, 3 bytes
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  // The first case holds 500 code points; 400 of them are 200 pairs. Counting UTF-16 units instead
  // would take 3 per pair and stop after 133 pairs. Some literals are split in two because a hex
  // escape swallows all hex digits that follow: "\x80ab" would be read as one escape, not as a
  // byte and two letters.
  const Case cases[] = {
      {repeat(persian + emoji, 250), 400, repeat(persian + emoji, 200)},
      {repeat(emoji, 401), 400, repeat(emoji, 400)},
      {repeat(euro, 399) + "a" + "bc", 400, repeat(euro, 399) + "a"},
      {"short", 400, "short"},
      {"", 400, ""},
      {repeat(" ", 400) + "x", 400, repeat(" ", 400)},
      // Bytes that start no sequence count one each; a truncated sequence is one code point
      // (U+FFFD), so the cut never falls inside it.
      {"\x80\x80"
       "ab",
       3,
       "\x80\x80"
       "a"},
      {"a\xe2\x82", 2, "a\xe2\x82"},
      {"a\xe2\x82"
       "bc",
       3,
       "a\xe2\x82"
       "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vimel::speech::first_code_points(c.text, c.count), c.expected);
  }
}

TEST(SpeechWhiteSpace, MatchesTheUnicodeProperty) {
  // Walks the full code point range, surrogates included, with ICU's property as the reference.
  // The assertion is fatal, so a wrong table stops at its first mismatch instead of printing up to
  // 1,114,112 failures.
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(vimel::speech::is_white_space(static_cast<char32_t>(c)), u_isUWhiteSpace(c) != 0)
        << "U+" << std::hex << c;
  }
}

TEST(SpeechTrimWhiteSpace, BothEndsUnicode) {
  // The pairs hold std::string rather than const char* so that the NUL case keeps its length of 1.
  // White space between other characters stays, as in "x y".
  const std::pair<std::string, std::string> cases[] = {
      {"  hello  ", "hello"},
      {"\t\n\r\v\f x y \n", "x y"},
      {"\xe3\x80\x80\xd8\xb3\xd9\x84\xc2\xa0", "\xd8\xb3\xd9\x84"},  // ideographic space, NBSP
      {"\xe2\x80\xa8 \xc2\x85", ""},                                 // line separator, NEL
      {"", ""},
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},  // zero-width space is not white space
      {" \xc0\xa0 ", "\xc0\xa0"},        // an overlong space is not a space
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(vimel::speech::trim_white_space(text), trimmed);
  }
}

TEST(SpeechArguments, OrderRateLanguageMarkerText) {
  using vimel::speech::speaking_arguments;
  // The extra parentheses around Args{...} keep the macro from splitting the list at its commas.
  EXPECT_EQ(speaking_arguments("hi", std::string("fa-IR"), 1.0f),
            (Args{"-r", "0", "-l", "fa", "--", "hi"}));
  EXPECT_EQ(speaking_arguments("hi", std::nullopt, 2.0f), (Args{"-r", "100", "--", "hi"}));
  // An empty language still yields "-l" with an empty value, while nullopt drops the option
  // altogether. The text keeps its outer spaces, and "--" in front of it keeps a text that begins
  // with a dash from being taken for an option.
  EXPECT_EQ(speaking_arguments(" -x ", std::string(""), 0.5f),
            (Args{"-r", "-50", "-l", "", "--", " -x "}));
}

// ---- the commands, with the recording client --------------------------------------------------

class SpeechCommands : public ::testing::Test {
 protected:
  FakeSpeechClient client;
  // The state the commands carry from call to call: the first availability answer and the stuck
  // state of the cancel and probe runs. GoogleTest builds a new fixture for each test, so neither
  // leaks into the next one. Declared after the client, it is destroyed before it.
  vimel::SpeechCache cache;
};

// The argument list that tells a cancel run from a speaking run in the log; the counting tests
// below rely on that difference.
Args cancel_arguments() { return {"-C"}; }

TEST_F(SpeechCommands, CancelRunsBeforeTheSpeakingRun) {
  auto spoken =
      vimel::tts_speak(cache, "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", std::string("fa-IR"), 1.0f);
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  // The speaking run is not waited for by tts_speak, so its record may arrive after the call has
  // returned. Polling for the expected number, then asserting the size, also keeps the indexing
  // below in range.
  auto runs = client.wait_for_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].arguments, cancel_arguments());
  EXPECT_EQ(runs[1].arguments,
            (Args{"-r", "0", "-l", "fa", "--", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"}));
}

TEST_F(SpeechCommands, ArgumentListsReachTheClient) {
  struct Case {
    std::string text;
    std::optional<std::string> lang;
    float rate;
    Args expected;
  };
  // Each row passes through the rate, language and argument steps together: "-x" as a language
  // becomes an empty code, 7.0 is limited to 100, and the last row shows that newlines, tabs and
  // outer spaces reach the client unchanged.
  const Case cases[] = {
      {"hello", std::string("en_US"), 2.0f, {"-r", "100", "-l", "en", "--", "hello"}},
      {"hallo", std::string("de"), 0.05f, {"-r", "-90", "-l", "de", "--", "hallo"}},
      {"x", std::string(""), 0.0f, {"-r", "-90", "-l", "", "--", "x"}},
      {"x", std::string("-x"), 7.0f, {"-r", "100", "-l", "", "--", "x"}},
      {"x", std::nullopt, -3.0f, {"-r", "-90", "--", "x"}},
      {"-n --help", std::nullopt, 1.125f, {"-r", "13", "--", "-n --help"}},
      {"  two\nlines\t ",
       std::string("fa-IR"),
       0.875f,
       {"-r", "-13", "-l", "fa", "--", "  two\nlines\t "}},
  };
  // The log keeps growing across the loop, so the total rises by two per utterance. After the
  // third case it is 6, with the cancel run at index 4 and the speaking run at index 5.
  std::size_t expected_runs = 0;
  for (const Case& c : cases) {
    auto spoken = vimel::tts_speak(cache, c.text, c.lang, c.rate);
    ASSERT_TRUE(spoken.ok()) << spoken.error();
    expected_runs += 2;
    auto runs = client.wait_for_runs(expected_runs);
    ASSERT_EQ(runs.size(), expected_runs);
    EXPECT_EQ(runs[expected_runs - 2].arguments, cancel_arguments());
    EXPECT_EQ(runs[expected_runs - 1].arguments, c.expected) << "text " << c.text;
  }
}

TEST_F(SpeechCommands, StreamsOfTheCancelAndSpeakingRuns) {
  ASSERT_TRUE(vimel::tts_speak(cache, "streams", std::nullopt, 1.0f).ok());
  auto runs = client.wait_for_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  // Resolves a descriptor of the test process the way the fake client does for its own, including
  // "-" for one that cannot be read, so the two sides can be compared as text. readlink adds no
  // terminator, hence the string is built from the returned length.
  auto own = [](int fd) {
    char target[256] = {};
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, 255);
    return n < 0 ? std::string("-") : std::string(target, static_cast<std::size_t>(n));
  };
  // The cancel run shares all three streams; the speaking run only standard input.
  EXPECT_EQ(runs[0].streams, (Args{own(0), own(1), own(2)}));
  EXPECT_EQ(runs[1].streams, (Args{own(0), "/dev/null", "/dev/null"}));
}

TEST_F(SpeechCommands, OnlyTheStandardStreamsReachTheChildren) {
  // A descriptor without close-on-exec, and one with it: neither may leak into a child.
  int plain = open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  // A fixed high number keeps this descriptor clear of the low ones that a child opens for itself,
  // so a leak would show up as 57 in the recorded list.
  int leaky = dup2(plain, 57);
  ASSERT_EQ(leaky, 57);
  int flags = fcntl(leaky, F_GETFD);
  fcntl(leaky, F_SETFD, flags & ~FD_CLOEXEC);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);

  ASSERT_TRUE(vimel::tts_speak(cache, "descriptors", std::string("fa"), 1.0f).ok());
  // Adds a third run, so the cancel run started by a plain stop is checked along with the two runs
  // of an utterance.
  vimel::tts_stop(cache);
  auto runs = client.wait_for_runs(3);
  ASSERT_EQ(runs.size(), 3u);
  // The client lists its descriptors before it opens the log and leaves out the one used for the
  // listing, so the three standard streams are all that may appear.
  for (const ClientRun& run : runs) EXPECT_EQ(run.descriptors, "0 1 2");
  close(plain);
  close(leaky);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(SpeechCommands, CutsTextAtFourHundredCodePoints) {
  const std::string persian = "\xd8\xb3";
  const std::string emoji = "\xf0\x9f\x98\x80";
  std::string text = repeat(persian + emoji, 250);  // 500 code points, 1500 bytes
  ASSERT_TRUE(vimel::tts_speak(cache, text, std::nullopt, 1.0f).ok());
  auto runs = client.wait_for_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  // Without a language the list is "-r", "0", "--" and the text, which puts the text at index 3.
  ASSERT_EQ(runs[1].arguments.size(), 4u);
  EXPECT_EQ(runs[1].arguments[3], repeat(persian + emoji, 200));
}

TEST_F(SpeechCommands, BlankTextStartsNothingButTheProbe) {
  // The third text fixes the order of the steps: its first 400 code points are spaces, so it
  // counts as blank only if the cut comes before the check for white space.
  const std::string blanks[] = {
      " \t\r\n",
      "\xe3\x80\x80\xc2\xa0\xe2\x80\xa9",
      repeat(" ", 400) + "spoken only if the cut were not there",
      "",
  };
  for (const std::string& text : blanks) {
    auto spoken = vimel::tts_speak(cache, text, std::string("fa-IR"), 1.0f);
    ASSERT_TRUE(spoken.ok()) << spoken.error();
  }
  // A later utterance shows that nothing was started before it.
  ASSERT_TRUE(vimel::tts_speak(cache, "after", std::nullopt, 1.0f).ok());
  auto runs = client.wait_for_runs(2);
  // Waiting for two runs would return as soon as two are there. The pause and the second read give
  // a stray run from one of the blank texts time to show up as a third record.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runs = client.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].arguments, cancel_arguments());
  EXPECT_EQ(runs[1].arguments, (Args{"-r", "0", "--", "after"}));
}

TEST_F(SpeechCommands, BlankTextWithoutClientIsNoBackend) {
  client.remove();
  // With the client present a blank text succeeds; the error here shows that the backend is looked
  // for before the text is found to be blank.
  auto spoken = vimel::tts_speak(cache, "   ", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken.ok());
  EXPECT_EQ(spoken.error(), "no tts backend");
}

TEST_F(SpeechCommands, NulInTextOrLanguageCancelsButDoesNotSpeak) {
  // Explicit lengths carry the NUL bytes into the strings. In the last case the language code
  // would be just "fa", yet the call must still fail, so the check has to cover the whole language
  // string and not the part that is passed on.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {std::string("a\0b", 3), std::string("fa")},
      {std::string("\0", 1), std::nullopt},
      {"text", std::string("fa", 2) + std::string("\0", 1)},
      {"text", std::string("fa-I\0R", 6)},  // the NUL lies outside the language code
  };
  std::size_t expected_runs = 0;
  for (const auto& [text, lang] : cases) {
    auto spoken = vimel::tts_speak(cache, text, lang, 1.0f);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), shell::os_error_text(EINVAL));
    // One run per case, not two: the cancel run has already happened by the time the NUL is
    // refused.
    ++expected_runs;
    auto runs = client.wait_for_runs(expected_runs);
    ASSERT_EQ(runs.size(), expected_runs);
    EXPECT_EQ(runs.back().arguments, cancel_arguments());
  }
  // Leaves time for a speaking run started by mistake to record itself before the final count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(client.runs().size(), expected_runs);
}

TEST_F(SpeechCommands, SpeakingRunThatCannotStartReportsTheSystemError) {
  client.install_unstartable();
  auto spoken = vimel::tts_speak(cache, "hello", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken.ok());
  // The system's error text instead of "no tts backend" shows that the probe still found a client
  // and that the failure came from starting it.
  EXPECT_EQ(spoken.error(), shell::os_error_text(ENOENT));
}

TEST_F(SpeechCommands, AvailabilityIsFixedByTheFirstAnswer) {
  EXPECT_TRUE(vimel::tts_available(cache));
  client.remove();
  EXPECT_TRUE(vimel::tts_available(cache));
  // Speaking looks for the client anew instead of trusting the cached answer, so it fails here
  // although tts_available still says true.
  auto spoken = vimel::tts_speak(cache, "hello", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken.ok());
  EXPECT_EQ(spoken.error(), "no tts backend");
  vimel::tts_stop(cache);  // answers, does nothing
  EXPECT_TRUE(client.runs().empty());
}

TEST_F(SpeechCommands, UnavailableFirstAnswerStaysWhileCommandsNoticeTheClient) {
  client.remove();
  EXPECT_FALSE(vimel::tts_available(cache));
  client.install();
  // The cached answer stays false even with the client back, while the speak call below finds it;
  // a caller that asks for availability first would not learn of the change.
  EXPECT_FALSE(vimel::tts_available(cache));
  ASSERT_TRUE(vimel::tts_speak(cache, "now there", std::nullopt, 1.0f).ok());
  EXPECT_EQ(client.wait_for_runs(2).size(), 2u);
}

TEST_F(SpeechCommands, StopRunsTheCancelOption) {
  vimel::tts_stop(cache);
  auto runs = client.wait_for_runs(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments, cancel_arguments());
}

// Waits (up to 5 s) until `pid` is no longer a running process.
bool ends(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (speech_test::running(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asks once more after the loop, so a process that ended right at the deadline still counts as
  // ended.
  return !speech_test::running(pid);
}

// Compares the complete argument list, so a speaking run whose text happens to be "-C" is not
// counted.
std::size_t count_cancels(const std::vector<ClientRun>& runs) {
  return static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const ClientRun& r) {
    return r.arguments == cancel_arguments();
  }));
}

TEST_F(SpeechCommands, HangingCancelRunIsBoundedAndTheTextStillSpoken) {
  // The value "1" makes the cancel run hang for 60 s with no flag file to release it, so it has to
  // be ended from outside.
  setenv("VIMEL_FAKE_SPEECH_HANG_CANCEL", "1", 1);
  // Returns (the cancel run is ended after the bound) and still speaks.
  auto spoken = vimel::tts_speak(cache, "after a hang", std::nullopt, 1.0f);
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  // The client writes its record before it starts to hang, which is why the killed cancel run
  // still appears in the log.
  auto runs = client.wait_for_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].arguments, cancel_arguments());
  EXPECT_EQ(runs[1].arguments, (Args{"-r", "0", "--", "after a hang"}));
  // Can be checked at once, since the cancel run was ended before the call returned. Its helper is
  // not a child of this process, so its end is polled for instead.
  EXPECT_FALSE(speech_test::running(runs[0].pid));
  ASSERT_TRUE(runs[0].helper.has_value());
  // The helper it started went with it (same process group).
  EXPECT_TRUE(ends(*runs[0].helper));
}

// A cancel run that overran makes the client count as stuck: later calls neither wait nor speak
// until a background cancel run has ended by itself. Ten calls cost one bound, not ten.
TEST_F(SpeechCommands, AfterAnOverrunLaterCallsNeitherWaitNorSpeak) {
  // The cancel run hangs for as long as this file exists, so the test decides when the service
  // answers.
  const std::filesystem::path flag = client.dir() / "service-hangs";
  std::ofstream(flag) << "";
  setenv("VIMEL_FAKE_SPEECH_HANG_CANCEL", flag.c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> answers;
  for (int i = 0; i < 10; ++i) {
    auto spoken = vimel::tts_speak(cache, "text " + std::to_string(i), std::nullopt, 1.0f);
    // Successes are stored as "null" so that all ten outcomes can be compared as one list, which
    // also checks their order.
    answers.push_back(spoken.ok() ? "null" : spoken.error());
    if (i == 4) vimel::tts_stop(cache);  // answers at once too
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Each call waited its bound before: 10 x 2 s.
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  std::vector<std::string> expected(10, vimel::speech::kNotResponding);
  expected[0] = "null";  // the call that overran goes on to speak, as every call did before
  EXPECT_EQ(answers, expected);
  EXPECT_TRUE(cache.cancel_runs.stuck());

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto runs = client.runs();
  // At least three records: the cancel run that overran, the speaking run of the first call and
  // one background cancel run. The exact number depends on how long the loop took, hence no
  // waiting for a fixed count.
  ASSERT_GE(runs.size(), 3u);
  const auto spoken_runs = std::count_if(runs.begin(), runs.end(), [](const ClientRun& r) {
    return r.arguments != cancel_arguments();
  });
  EXPECT_EQ(spoken_runs, 1);
  // The waited cancel run, then one background run, replaced by a fresh one only when a call
  // comes after the bound; never more than one alive.
  const auto bounds_passed = static_cast<std::size_t>(elapsed / vimel::speech::kWaitLimit);
  EXPECT_GE(count_cancels(runs), 2u);
  EXPECT_LE(count_cancels(runs), 2u + bounds_passed);
  std::size_t alive = 0;
  for (const ClientRun& run : runs) alive += speech_test::running(run.pid) ? 1 : 0;
  EXPECT_LE(alive, 1u);
}

TEST_F(SpeechCommands, SpeaksAgainOnceABackgroundCancelRunHasEnded) {
  const std::filesystem::path flag = client.dir() / "service-hangs";
  std::ofstream(flag) << "";
  setenv("VIMEL_FAKE_SPEECH_HANG_CANCEL", flag.c_str(), 1);
  ASSERT_TRUE(vimel::tts_speak(cache, "overruns", std::nullopt, 1.0f).ok());
  // Both runs must be in the log before the next call; otherwise the speaking run could record
  // itself after the background cancel run, and index 2 below would be the wrong one.
  ASSERT_EQ(client.wait_for_runs(2).size(), 2u);
  auto refused = vimel::tts_speak(cache, "refused", std::nullopt, 1.0f);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), vimel::speech::kNotResponding);
  auto runs = client.wait_for_runs(3);
  ASSERT_EQ(runs.size(), 3u);
  // A copy, because runs is assigned again further down while this pid is still needed.
  const ClientRun background = runs[2];
  EXPECT_EQ(background.arguments, cancel_arguments());
  EXPECT_TRUE(speech_test::running(background.pid));  // not waited for

  // The service comes back: the background run ends, and the next call takes the usual way.
  std::filesystem::remove(flag);
  // The next call leaves the stuck state only if the background run has ended by then; calling
  // earlier would be refused again.
  ASSERT_TRUE(ends(background.pid));
  auto spoken = vimel::tts_speak(cache, "back again", std::string("fa-IR"), 1.0f);
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  EXPECT_FALSE(cache.cancel_runs.stuck());
  runs = client.wait_for_runs(5);
  // Three records from before, then a cancel run and a speaking run; the refused text added no
  // speaking run.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[3].arguments, cancel_arguments());
  EXPECT_EQ(runs[4].arguments, (Args{"-r", "0", "-l", "fa", "--", "back again"}));
}

TEST_F(SpeechCommands, HangingProbeCountsAsUnavailableAndIsCached) {
  // A `which` that never answers, with a helper of its own, first on PATH.
  std::string pid_file = (client.dir() / "which.pids").string();
  // The script writes its own pid and that of its sleeping helper before it waits, so both can be
  // read after the probe has been cut off. The helper is started by its full path and does not
  // depend on PATH.
  client.write_script("which",
                      "#!/bin/sh\n/bin/sleep 60 &\necho $$ $! > '" + pid_file + "'\nwait\n");
  EXPECT_FALSE(vimel::tts_available(cache));
  std::ifstream pids(pid_file);
  pid_t shell_pid = 0;
  pid_t sleep_pid = 0;
  pids >> shell_pid >> sleep_pid;
  ASSERT_GT(shell_pid, 0);
  ASSERT_GT(sleep_pid, 0);
  EXPECT_FALSE(speech_test::running(shell_pid));
  EXPECT_TRUE(ends(sleep_pid));

  // Stuck: no wait, no backend, and the client is not started.
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    auto spoken = vimel::tts_speak(cache, "not probed", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), "no tts backend");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(client.runs().empty());

  // A `which` that answers again: once its background run has ended, the commands probe again.
  std::filesystem::remove(client.dir() / "which");
  std::filesystem::create_symlink(client.real_which(), client.dir() / "which");
  // The first answer was cached as unavailable, and a working probe does not change it; only the
  // speak calls below notice.
  EXPECT_FALSE(vimel::tts_available(cache));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Starts as a failure, so the assertion after the loop cannot pass without a successful call.
  shell::Result<std::monostate> spoken = shell::fail(std::string("not tried"));
  while (std::chrono::steady_clock::now() < deadline) {
    // The repeated calls do the work here, not the waiting alone: the background run may still be
    // the old hanging script, and it takes a later call to replace it and to notice that a probe
    // has ended.
    spoken = vimel::tts_speak(cache, "probe again", std::nullopt, 1.0f);
    if (spoken.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(spoken.ok()) << spoken.error();
  EXPECT_FALSE(cache.probe_runs.stuck());
}

TEST_F(SpeechCommands, FinishedSpeakingRunsAreReaped) {
  constexpr std::size_t kUtterances = 40;
  for (std::size_t i = 0; i < kUtterances; ++i) {
    ASSERT_TRUE(vimel::tts_speak(cache, "utterance " + std::to_string(i), std::nullopt, 1.0f).ok());
  }
  // Each utterance leaves a cancel and a speaking record, 80 in all. A record shows that a run has
  // started and written, not that it has exited, so the reaping below still has to be polled.
  ASSERT_EQ(client.wait_for_runs(2 * kUtterances).size(), 2 * kUtterances);
  // Each speaking run has recorded itself; once it has ended, the next call reaps it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (vimel::process::unreaped_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    vimel::process::reap_finished();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(vimel::process::unreaped_count(), 0u);
  // Looks for zombies separately from the module's own count, so a child the module had lost track
  // of would be noticed too.
  EXPECT_EQ(speech_test::zombie_children(), 0);
}

}  // namespace
