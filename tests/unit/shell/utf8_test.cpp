#include "shell/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace utf8 = shell::utf8;

constexpr char32_t R = utf8::kReplacement;

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u32string code_points;  // what the decoder reads, U+FFFD per ill-formed subpart
};

// Written in bytes so that every case says exactly what goes in.
const std::vector<DecodeCase>& decode_cases() {
  static const std::vector<DecodeCase> cases = {
      {"empty", "", U""},
      {"ascii", "a/b?c", U"a/b?c"},
      {"nul_and_del", std::string("\0\x7f", 2), std::u32string(U"\0\x7f", 2)},
      {"two_bytes", "\xc2\x80\xd9\x87\xdf\xbf", U"\u0080\u0647\u07ff"},
      {"three_bytes", "\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf", U"\u0800\u20ac\uffff"},
      {"three_bytes_around_surrogates", "\xed\x9f\xbf\xee\x80\x80", U"\ud7ff\ue000"},
      {"replacement_itself", "\xef\xbf\xbd", U"\ufffd"},
      {"four_bytes", "\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
       U"\U00010000\U0001F600\U0010FFFF"},
      // Overlong forms: C0/C1 fit nothing; E0 and F0 refuse a too-small second byte, which then
      // stands alone.
      {"overlong_two", "\xc0\xaf\xc1\xbf", {R, R, R, R}},
      {"overlong_three", "\xe0\x80\xaf", {R, R, R}},
      {"overlong_four", "\xf0\x80\x80\xaf", {R, R, R, R}},
      // Surrogates written in UTF-8.
      {"surrogate_high", "\xed\xa0\x80", {R, R, R}},
      {"surrogate_low", "\xed\xbf\xbf", {R, R, R}},
      // Above U+10FFFF: F4 90.., and F5..FF that start nothing.
      {"above_max_f4", "\xf4\x90\x80\x80", {R, R, R, R}},
      {"above_max_f5", "\xf5\x80\x80\x80", {R, R, R, R}},
      {"ff_fe", "\xff\xfe", {R, R}},
      // Lone continuation bytes, one replacement each.
      {"lone_continuations",
       "\x80\xbf"
       "a",
       {R, R, U'a'}},
      // Sequences cut at the end: the lead and the continuation bytes that fit are one subpart.
      {"truncated_two", "a\xc3", {U'a', R}},
      {"truncated_three", "a\xe2\x82", {U'a', R}},
      {"truncated_four_after_one", "\xf0\x9f", {R}},
      {"truncated_four_after_two", "\xf0\x9f\x98", {R}},
      // Cut by a byte that does not fit: one replacement, then that byte on its own.
      {"cut_by_ascii", "\xe2\x82x", {R, U'x'}},
      {"cut_by_lead", "\xf0\x9f\x98\xf0\x9f\x98\x80", {R, U'\U0001F600'}},
      {"cut_by_lead_then_two_bytes", "\xe2\xc3\xa9", {R, U'\u00e9'}},
      // Maximal subparts as Unicode's own table of them (core standard, ch. 3) counts them, which
      // the Encoding Standard's decoder follows: F0 80 80 is F0 alone (80 does not fit after F0)
      // and then two lone continuation bytes, three U+FFFD; F0 90 80 cut short is one subpart.
      {"f0_80_80", "\xf0\x80\x80", {R, R, R}},
      {"f0_90_80", "\xf0\x90\x80", {R}},
      {"f0_90_80_then_a",
       "\xf0\x90\x80"
       "a",
       {R, U'a'}},
      {"mixed", "\xd8\xb3\xff\xe2\x82\xac\xed\xa0\x80z", {U'\u0633', R, U'\u20ac', R, R, R, U'z'}},
  };
  return cases;
}

class Utf8Decode : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Utf8Decode, FollowsTheEncodingStandard) {
  const DecodeCase& c = decode_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  EXPECT_EQ(utf8::decode(c.bytes), c.code_points);

  // Re-encoding what was decoded is the replaced text; valid input comes back unchanged.
  std::string encoded;
  for (char32_t cp : c.code_points) utf8::append(encoded, cp);
  EXPECT_EQ(utf8::replace_invalid(c.bytes), encoded);
  // (No table case writes U+FFFD itself except "replacement_itself", so a U+FFFD read is a
  // replacement everywhere else.)
  const bool written_replacement = c.bytes == "\xef\xbf\xbd";
  const bool valid = written_replacement || c.code_points.find(R) == std::u32string::npos;
  EXPECT_EQ(utf8::is_valid(c.bytes), valid);
  if (valid) {
    EXPECT_EQ(encoded, c.bytes);
  }

  // Steps: each advances, the well-formed flag tells a replacement from a written U+FFFD.
  std::size_t i = 0;
  std::size_t steps = 0;
  while (i < c.bytes.size()) {
    const std::size_t before = i;
    const utf8::Step step = utf8::decode_step(c.bytes, i);
    ASSERT_GT(i, before);
    ASSERT_LT(steps, c.code_points.size());
    EXPECT_EQ(step.code_point, c.code_points[steps]);
    EXPECT_EQ(step.well_formed, step.code_point != R || written_replacement);
    ++steps;
  }
  EXPECT_EQ(steps, c.code_points.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Decode, ::testing::Range<std::size_t>(0, decode_cases().size()),
                         [](const auto& info) {
                           return std::string(decode_cases()[info.param].name);
                         });

TEST(Utf8Step, WrittenReplacementIsWellFormed) {
  std::size_t i = 0;
  const utf8::Step written = utf8::decode_step("\xef\xbf\xbd", i);
  EXPECT_EQ(written.code_point, R);
  EXPECT_TRUE(written.well_formed);
  EXPECT_EQ(i, 3u);
  i = 0;
  const utf8::Step replaced = utf8::decode_step("\xef\xbf", i);
  EXPECT_EQ(replaced.code_point, R);
  EXPECT_FALSE(replaced.well_formed);
  EXPECT_EQ(i, 2u);
}

TEST(Utf8Encode, LengthsAndBoundaries) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string("\0", 1)},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xE000, "\xee\x80\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      // No scalar value: written as U+FFFD, so the output is always valid UTF-8.
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    char bytes[4];
    const std::size_t n = utf8::encode(c.code_point, bytes);
    EXPECT_EQ(std::string(bytes, n), c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
    std::string appended = "x";
    utf8::append(appended, c.code_point);
    EXPECT_EQ(appended, "x" + c.bytes);
  }
}

// Every scalar value survives encode then decode, and every other value is refused by decode.
TEST(Utf8Encode, RoundTripsEveryScalarValue) {
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    text.clear();
    utf8::append(text, c);
    std::size_t i = 0;
    const utf8::Step step = utf8::decode_step(text, i);
    ASSERT_TRUE(step.well_formed) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(step.code_point, c);
    ASSERT_EQ(i, text.size());
  }
}

}  // namespace
