// The JSON writer behind answers and event payloads, and the array reader beside the payload's
// object reader.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "invoke/json_reader.hpp"
#include "shell/json_writer.hpp"
#include "shell/utf8.hpp"

namespace shell {
namespace {

using detail::JsonArrayReader;
using detail::JsonType;

// A row of the writer table. `write` makes its calls on a writer that the test has just built, so
// it must close every container it opens, and `expected` is the exact text, without any whitespace
// between tokens.
struct WriterCase {
  const char* name;
  std::function<void(json::Writer&)> write;
  std::string expected;
};

TEST(JsonWriterTest, WritesTheTextOfWhatItIsGiven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Rows cover the edges of the number types, doubles that JSON cannot express (NaN and infinities
  // come out as null) and the placing of commas, which no row writes itself.
  const WriterCase cases[] = {
      {"null", [](json::Writer& w) { w.null(); }, "null"},
      {"true", [](json::Writer& w) { w.boolean(true); }, "true"},
      {"false", [](json::Writer& w) { w.boolean(false); }, "false"},
      {"integer_min", [](json::Writer& w) { w.integer(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"unsigned_max",
       [](json::Writer& w) { w.unsigned_integer(std::numeric_limits<std::uint64_t>::max()); },
       "18446744073709551615"},
      {"whole_double", [](json::Writer& w) { w.number(2.0); }, "2"},
      {"fraction", [](json::Writer& w) { w.number(1.25); }, "1.25"},
      {"shortest_round_trip", [](json::Writer& w) { w.number(0.1 + 0.2); }, "0.30000000000000004"},
      {"large", [](json::Writer& w) { w.number(1e21); }, "1e+21"},
      {"nan_is_null", [nan](json::Writer& w) { w.number(nan); }, "null"},
      {"infinity_is_null", [infinity](json::Writer& w) { w.number(-infinity); }, "null"},
      {"empty_object", [](json::Writer& w) { w.begin_object().end_object(); }, "{}"},
      {"empty_array", [](json::Writer& w) { w.begin_array().end_array(); }, "[]"},
      {"members",
       [](json::Writer& w) {
         w.begin_object().key("x").integer(-3).key("ok").boolean(true).key("n").null().end_object();
       },
       R"({"x":-3,"ok":true,"n":null})"},
      {"elements",
       [](json::Writer& w) { w.begin_array().integer(1).string("a").null().end_array(); },
       R"([1,"a",null])"},
      {"empty_containers_among_values",
       [](json::Writer& w) {
         // The second array and the object follow a container that closed empty, so each must
         // still get its comma. The writer keeps its state between the two statements, and the
         // last end_array() closes the outermost array.
         w.begin_array().begin_array().end_array().begin_object().end_object();
         w.begin_array().end_array().end_array();
       },
       "[[],{},[]]"},
      {"nested",
       [](json::Writer& w) {
         // The first statement leaves the outer object and the array under "a" open. The 2 in the
         // next one therefore lands in that array, after {"b":1}, and "c" becomes the second
         // member of the outer object.
         w.begin_object().key("a").begin_array().begin_object().key("b").integer(1).end_object();
         w.integer(2).end_array().key("c").begin_object().end_object().end_object();
       },
       R"({"a":[{"b":1},2],"c":{}})"},
      {"escaped_key",
       [](json::Writer& w) { w.begin_object().key("q\"\n\xff").integer(0).end_object(); },
       "{\"q\\\"\\n\xef\xbf\xbd\":0}"},
  };
  for (const WriterCase& c : cases) {
    json::Writer writer;
    c.write(writer);
    // Depth 0 shows that the row closed what it opened. Without this check an unbalanced row would
    // only show up as a text mismatch.
    EXPECT_EQ(writer.depth(), 0) << c.name;
    EXPECT_EQ(writer.text(), c.expected) << c.name;
    // This comes last because take() is called on an rvalue and may leave the writer without its
    // text.
    EXPECT_EQ(std::move(writer).take(), c.expected) << c.name;
  }
}

TEST(JsonWriterTest, DepthCountsOpenContainers) {
  json::Writer writer;
  writer.begin_array().begin_object();
  EXPECT_EQ(writer.depth(), 2);
  writer.key("k");
  // The text can be read while containers are open and a key still waits for its value; the writer
  // adds no closing brackets of its own.
  EXPECT_EQ(writer.text(), R"([{"k":)");
  writer.integer(1).end_object();
  EXPECT_EQ(writer.depth(), 1);
  writer.end_array();
  EXPECT_EQ(std::move(writer).take(), R"([{"k":1}])");
}

// Every string comes out as a JSON string literal that reads back as the bytes given, with each
// maximal ill-formed UTF-8 subpart replaced by one U+FFFD.
TEST(JsonWriterTest, StringsAreEscapedAndAlwaysValidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The number of U+FFFD follows from how far a sequence stays well-formed. F0 9F 98 is the start
  // of a valid sequence, so the cut gives one. In ED A0 80 the A0 may not follow ED, so each of
  // the three bytes is replaced by itself. Literals such as "a\xff" "b" are split because a hex
  // escape would otherwise take in the b as another digit, and the NUL row passes its length
  // because a plain literal would end at the NUL.
  const Case cases[] = {
      {"", "\"\""},
      {"plain /path", "\"plain /path\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f\x01\x1f\x7f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
      {"\xd9\x87\xe2\x80\x94\xf0\x9f\x98\x80", "\"\xd9\x87\xe2\x80\x94\xf0\x9f\x98\x80\""},
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xc3", "\"\xef\xbf\xbd\""},                                  // cut sequence
      {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},                          // cut after three bytes
      {"\xe2\x82x\"", "\"\xef\xbf\xbdx\\\"\""},                      // cut by ASCII, which stays
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // encoded lone surrogate
      {"\xed\xa0\xbd\xed\xb8\x80",                                   // encoded surrogate pair
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                  // overlong
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // > U+10FFFF
      {"\xd9\x87\n\xff\"\xd9\x87", "\"\xd9\x87\\n\xef\xbf\xbd\\\"\xd9\x87\""},       // mixed in one
      {std::string("n\0l", 3), "\"n\\u0000l\""},
  };
  for (const Case& c : cases) {
    json::Writer writer;
    writer.string(c.text);
    const std::string written = std::move(writer).take();
    EXPECT_EQ(written, c.json);
    // The free function must give the same literal as a writer that holds just this string.
    EXPECT_EQ(json::string(c.text), c.json);
    detail::ParsedPayload parsed = detail::read_json(written);
    ASSERT_TRUE(parsed.valid) << parsed.error;
    // The comparison is with the repaired text, as ill-formed bytes do not survive writing: a lone
    // C3 reads back as U+FFFD.
    EXPECT_EQ(detail::decode_json_string(written, true), utf8::replace_invalid(c.text));
  }
  EXPECT_EQ(json::unsigned_integer(0), "0");
  EXPECT_EQ(json::boolean(false), "false");
  EXPECT_EQ(json::null(), "null");
}

struct ArrayCase {
  // Also the suffix of the generated test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  // True as soon as the first character after whitespace is '[', even if the array later turns out
  // to be broken, as in "[".
  bool is_array;
  std::vector<std::string> elements;  // their texts, in order
  // Runs parallel to `elements`, one type for each text.
  std::vector<JsonType> types;
  std::string error;  // the start of the reason, empty when the array reads to its end
};

class JsonArrayReaderTest : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(JsonArrayReaderTest, GivesTheElementsThatHoldToTheGrammar) {
  const ArrayCase& c = GetParam();
  JsonArrayReader reader(c.text);
  EXPECT_EQ(reader.is_array(), c.is_array);
  std::vector<std::string> texts;
  std::vector<JsonType> types;
  // next() returns an empty optional both at the end of the array and on an error, so the loop
  // ends either way and ok() has to tell the two apart afterwards.
  while (auto element = reader.next()) {
    texts.emplace_back(element->text_in(c.text));
    types.push_back(element->type);
  }
  EXPECT_EQ(texts, c.elements);
  EXPECT_EQ(types, c.types);
  // An element that failed to read is not counted.
  EXPECT_EQ(reader.count(), c.elements.size());
  if (c.error.empty()) {
    EXPECT_TRUE(reader.ok()) << reader.error();
  } else {
    EXPECT_FALSE(reader.ok());
    // rfind with position 0 matches only at the start, so a row may leave out the end of the
    // message, such as the byte offset.
    EXPECT_EQ(reader.error().rfind(c.error, 0), 0u) << reader.error();
  }
  // Once the reading has stopped it stays stopped.
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_EQ(reader.count(), c.elements.size());
}

using T = JsonType;

// An element is handed out only once what follows it has proved right. "[1 2]" gives nothing and
// fails at byte 3, where a comma or bracket was due; "[1,2" gives 1 but not 2; "[1] x" gives
// nothing, as the last element also waits for the text after the bracket. Offsets count from 0 in
// the whole text, not within the element: the '}' in the bad_element row is byte 8. The outermost
// array counts towards the depth limit, so 512 brackets pass and 513 fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonArrayReaderTest,
    ::testing::Values(
        ArrayCase{"empty", "[]", true, {}, {}, ""},
        ArrayCase{"empty_spaced", " \n[ \t]\r ", true, {}, {}, ""},
        ArrayCase{"one", "[1]", true, {"1"}, {T::kNumber}, ""},
        ArrayCase{
            "every_type",
            R"([ -1.5e3 , "a\n\u00e9" ,[2, [3]],{"k":[]},null, true,false ])",
            true,
            {"-1.5e3", R"("a\n\u00e9")", "[2, [3]]", R"({"k":[]})", "null", "true", "false"},
            {T::kNumber, T::kString, T::kArray, T::kObject, T::kNull, T::kBoolean, T::kBoolean},
            ""},
        ArrayCase{"brackets_inside_strings",
                  R"(["]", "[,", "\"]"])",
                  true,
                  {R"("]")", R"("[,")", R"("\"]")"},
                  {T::kString, T::kString, T::kString},
                  ""},
        ArrayCase{
            "not_an_array_object", R"({"a":1})", false, {}, {}, "expected an array at byte 0"},
        ArrayCase{"not_an_array_string", R"( "[1]")", false, {}, {}, "expected an array at byte 1"},
        ArrayCase{"not_an_array_empty", "", false, {}, {}, "expected an array at byte 0"},
        ArrayCase{"unclosed", "[", true, {}, {}, "expected a value at byte 1"},
        ArrayCase{"unclosed_after_element",
                  "[1,2",
                  true,
                  {"1"},
                  {T::kNumber},
                  "expected ',' or ']' at byte 4"},
        ArrayCase{
            "trailing_comma", "[1,]", true, {"1"}, {T::kNumber}, "expected a value at byte 3"},
        ArrayCase{"leading_comma", "[,1]", true, {}, {}, "expected a value at byte 1"},
        ArrayCase{"missing_comma", "[1 2]", true, {}, {}, "expected ',' or ']' at byte 3"},
        ArrayCase{
            "bad_element", R"([1, {"k"}, 3])", true, {"1"}, {T::kNumber}, "expected ':' at byte 8"},
        ArrayCase{"text_after", "[1] x", true, {}, {}, "unexpected text after the value at byte 4"},
        ArrayCase{"second_array_after", "[1][2]", true, {}, {}, "unexpected text after the value"},
        ArrayCase{"unterminated_string", R"(["a])", true, {}, {}, "unterminated string"},
        ArrayCase{"raw_control_character",
                  std::string("[\"a\x01\"]"),
                  true,
                  {},
                  {},
                  "unescaped control character"},
        ArrayCase{"invalid_utf8", "[\"\xff\"]", true, {}, {}, "the text is not valid UTF-8"},
        ArrayCase{"depth_at_limit",
                  std::string(512, '[') + std::string(512, ']'),
                  true,
                  {std::string(511, '[') + std::string(511, ']')},
                  {T::kArray},
                  ""},
        ArrayCase{"depth_beyond_limit",
                  std::string(513, '[') + std::string(513, ']'),
                  true,
                  {},
                  {},
                  "nesting too deep"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonArrayReaderTest, StringElementsDecodeAndObjectsReadAsObjects) {
  const std::string text = R"([{"id":"a\u0041"}, "\ud83d\ude00\ud800x", "plain"])";
  JsonArrayReader reader(text);
  auto object = reader.next();
  ASSERT_TRUE(object.has_value());
  detail::ParsedPayload members = detail::read_json(object->text_in(text));
  ASSERT_TRUE(members.valid && members.is_object);
  const detail::JsonMember* id = members.find("id");
  ASSERT_NE(id, nullptr);
  // The member was found by reading the object's own slice, so it is decoded against that slice.
  // The elements below come from the array reader and are decoded against the whole text.
  EXPECT_EQ(detail::decode_json_string(object->text_in(text), *id), "aA");
  auto escaped = reader.next();
  ASSERT_TRUE(escaped.has_value());
  EXPECT_TRUE(escaped->has_escapes);
  EXPECT_EQ(detail::decode_json_string(text, *escaped), "\xf0\x9f\x98\x80\xef\xbf\xbdx");
  auto plain = reader.next();
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_escapes);
  EXPECT_EQ(detail::decode_json_string(text, *plain), "plain");
  EXPECT_FALSE(reader.next().has_value());
  // The empty result above was therefore the end of the array and not an error.
  EXPECT_TRUE(reader.ok());
}

// A caller with a bound stops where it likes; nothing past the elements it took is looked at.
TEST(JsonArrayReaderTest, AReaderStoppedEarlyHasReadOnlyWhatItGave) {
  // The trailing comma makes the text invalid, but only behind the third element: reading on would
  // give 3 and then fail at byte 7, as in the trailing_comma row.
  const std::string text = "[1,2,3,]";
  JsonArrayReader reader(text);
  ASSERT_TRUE(reader.next().has_value());
  ASSERT_TRUE(reader.next().has_value());
  EXPECT_EQ(reader.count(), 2u);
  // Before next() has come back empty, ok() only means that no error has been met so far, not that
  // the whole text is a valid array.
  EXPECT_TRUE(reader.ok());
}

}  // namespace
}  // namespace shell
