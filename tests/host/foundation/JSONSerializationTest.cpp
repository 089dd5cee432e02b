/*
 * Pins down the JSON reader from outside: which bytes it accepts, the reason and byte offset it
 * reports when it refuses, and the tree of values it builds. Every test calls
 * JSONSerialization::JSONObjectWithData. Some go through the local parse helper with default
 * options; others pass Data::fromString input and a ReadError out-parameter. The conformance test
 * walks a folder of files against a table of verdicts. The other tests keep their inputs in inline
 * case tables, looped under SCOPED_TRACE so that a failure names its case. The later tests read
 * results through member, element, members and the typed accessors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/foundation/JSONSerialization.h"

namespace zelto::foundation {
namespace {

// Views the characters as unsigned bytes without copying, so the span is valid only while text's
// storage lives. The length comes from size(), so embedded NUL bytes are part of the input.
std::optional<JSONValue> parse(std::string_view text) {
  return JSONSerialization::JSONObjectWithData(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Binary mode keeps line endings exactly as stored. A file that fails to open gives an empty
// string, which is why the caller first checks is_regular_file.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each line of expected.tsv is a file name, a tab and a verdict. "accept" expects acceptance,
// "either" skips the check, and any other verdict expects refusal. Files marked "either" are still
// parsed, so they must not crash.
TEST(JSONConformance, EveryFileGetsItsExpectedVerdict) {
  const std::filesystem::path folder = std::filesystem::path(ZELTO_CONFORMANCE_DIR) / "json";
  std::ifstream expected(folder / "expected.tsv");
  ASSERT_TRUE(expected) << "missing " << folder / "expected.tsv";
  std::string line;
  int checked = 0;
  while (std::getline(expected, line)) {
    const auto tab = line.find('\t');
    // A line without a tab stops the test rather than being skipped, so a damaged table cannot
    // quietly shrink coverage.
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    const std::string verdict = line.substr(tab + 1);
    // Existence is checked first so that a missing file fails by name instead of being parsed as
    // empty text.
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "test_parsing" / name)) << name;
    const std::string bytes = readAll(folder / "test_parsing" / name);
    const bool accepted = parse(bytes).has_value();
    if (verdict != "either") {
      EXPECT_EQ(accepted, verdict == "accept") << name;
    }
    ++checked;
  }
  // Every line counts, including those marked "either", so a table that has lost or gained lines
  // fails here.
  EXPECT_EQ(checked, 318);
}

TEST(JSONSerialization, AcceptanceRules) {
  const std::string deep512 = std::string(512, '[') + std::string(512, ']');
  const std::string deep513 = std::string(513, '[') + std::string(513, ']');
  // Each of the 256 rounds opens an array and then an object, so the value 1 sits 512 containers
  // deep. This reaches the same limit as deep512, but with alternating kinds.
  const std::string mixed512 = [] {
    std::string text;
    for (int i = 0; i < 256; ++i) text += "[{\"a\":";
    text += "1";
    for (int i = 0; i < 256; ++i) text += "}]";
    return text;
  }();
  // text is a std::string so that cases built with an explicit length keep their NUL bytes, e.g.
  // the four bytes of "[1]\0".
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } kCases[] = {
      {"empty", "", false},
      {"only whitespace", " \t\r\n", false},
      {"empty array", "[]", true},
      {"empty object", " {} ", true},
      {"top-level string", "\"a\"", false},
      {"top-level number", "1", false},
      {"top-level null", "null", false},
      {"trailing comma in array", "[1,]", true},
      {"trailing comma in object", "{\"a\":1,}", true},
      {"two trailing commas", "[1,,]", false},
      {"lone comma", "[,]", false},
      {"comma in empty object", "{,}", false},
      {"512 levels", deep512, true},
      {"513 levels", deep513, false},
      {"512 mixed levels", mixed512, true},
      {"utf-8 bom", "\xEF\xBB\xBF[1]", true},
      {"form feed is not whitespace", "[1]\f", false},
      {"vertical tab is not whitespace", "\v[1]", false},
      {"text after the value", "[1] x", false},
      {"second value", "[1][2]", false},
      {"nul after the value", std::string("[1]\0", 4), false},
      {"nul inside a string", std::string("[\"a\0\"]", 6), false},
      {"escaped nul", "[\"\\u0000\"]", true},
      {"raw control character", "[\"\x01\"]", false},
      {"raw tab in string", "[\"\t\"]", false},
      {"NaN", "[NaN]", false},
      {"Infinity", "[Infinity]", false},
      {"leading zero", "[01]", false},
      {"plus sign", "[+1]", false},
      {"double overflow", "[1.5e+9999]", false},
      {"overflow deep inside", "[{\"a\":[1, 2, 1e400]}]", false},
      {"huge integer", "[123456789012345678901234567890]", true},
      {"huge negative integer", "[-123456789012345678901234567890]", true},
      {"integer past a double", std::string("[") + std::string(400, '9') + "]", false},
      {"underflow", "[1e-400]", true},
      {"minus alone", "[-]", false},
      {"fraction without digits", "[1.]", false},
      {"exponent without digits", "[1e+]", false},
      {"leading dot", "[.5]", false},
      {"hex", "[0x10]", false},
      {"negative leading zero", "[-01]", false},
      {"truncated literal", "[tru]", false},
      {"literal with a tail", "[nullx]", false},
      {"missing colon", "{\"a\" 1}", false},
      {"non-string key", "{1:1}", false},
      {"mismatched close", "[1}", false},
      {"unclosed", "[[1]", false},
      {"truncated escape", "[\"\\u12\"]", false},
      {"smallest double", "[4.9e-324]", true},
      {"lone high surrogate", "[\"\\uD800\"]", false},
      {"lone low surrogate", "[\"\\uDC00\"]", false},
      {"reversed surrogates", "[\"\\uDC00\\uD800\"]", false},
      {"lone low surrogate in a key", "{\"\\uDFAA\":0}", false},
      {"surrogate pair", "[\"\\uD834\\uDD1E\"]", true},
      {"overlong utf-8", "[\"\xC0\xAF\"]", false},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
      {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false},
      {"truncated utf-8", "[\"\xE2\x82\"]", false},
      {"four-byte utf-8", "[\"\xF0\x9F\x98\x80\"]", true},
      {"utf-16le", std::string("[\0\"\0\xE9\0\"\0]\0", 10), true},
      {"utf-16be with bom", std::string("\xFE\xFF\0[\0]", 6), true},
      {"utf-16 lone surrogate", std::string("[\0\"\0\x00\xD8\"\0]\0", 10), false},
      {"utf-16 odd length", std::string("[\0]\0 ", 5), false},
      {"utf-32le", std::string("[\0\0\0]\0\0\0", 8), true},
      {"utf-32be with bom", std::string("\0\0\xFE\xFF\0\0\0[\0\0\0]", 12), true},
      {"utf-32 beyond U+10FFFF", std::string("[\0\0\0\"\0\0\0\0\0\x11\0\"\0\0\0]\0\0\0", 20),
       false},
      {"repeated keys", "{\"a\":1,\"a\":2}", true},
      {"unknown escape", "[\"\\x\"]", false},
      {"comment", "[1 /* c */]", false},
      {"single quotes", "['a']", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text).has_value(), c.accepted);
  }
}

// Every single-byte change and every truncation of a document is read or refused; none may
// crash or read out of bounds (run under the sanitizers).
TEST(JSONSerialization, DamagedDocumentsNeverCrash) {
  const std::string valid =
      R"([{"status":"reachable","n":-1.5e3,"s":"a\u00e9\ud834\udd1e\n"},[true,false,null],{}])";
  ASSERT_TRUE(parse(valid));
  // The document's last byte closes its outer array, so every shorter prefix, from empty to one
  // byte short, is incomplete and must be refused.
  for (std::size_t length = 0; length < valid.size(); ++length) {
    EXPECT_FALSE(parse(valid.substr(0, length))) << length;
  }
  for (std::size_t at = 0; at < valid.size(); ++at) {
    // A replacement can still leave a valid document, e.g. a digit swapped for another digit, so
    // only refusals are checked.
    for (const char value : {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '0', 'e', '\xFF'}) {
      std::string damaged = valid;
      damaged[at] = value;
      // Every refusal says why, at a place inside the text.
      JSONSerialization::ReadError error;
      if (!JSONSerialization::JSONObjectWithData(Data::fromString(damaged), {}, &error)) {
        EXPECT_FALSE(error.reason.empty()) << damaged;
        // The check is less-or-equal because a refusal for unexpected end of text points one past
        // the last byte.
        EXPECT_LE(error.offset, damaged.size()) << damaged;
      }
    }
  }
}

// For an empty or blank text the offset is the end, e.g. 3 for two spaces and a newline. Bad
// numbers, bad literals and unterminated strings point at the token's first byte, e.g. 1 in
// "[-x]". Escapes point at their backslash, and raw control bytes at themselves. In UTF-16 the
// offset is the first byte of the code unit, e.g. 10 for the unit holding x at bytes 10 and 11.
TEST(JSONSerialization, RefusalsSayWhatAndAtWhichByte) {
  const struct {
    std::string text;
    const char* reason;
    std::size_t offset;
  } kCases[] = {
      {"", "unexpected end of text", 0},
      {"  \n", "unexpected end of text", 3},
      {"\"text\"", "expected '[' or '{'", 0},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}'", 7},
      {"[1 2]", "expected ',' or ']'", 3},
      {"{\"a\" 1}", "expected ':'", 5},
      {"{1:2}", "expected a string key or '}'", 1},
      {"{\"a\":1,,}", "expected a string key or '}'", 7},
      {"[1,]]", "unexpected text after the end", 4},
      {"[tru]", "expected a value", 1},
      {"[x]", "expected a value", 1},
      {"[-x]", "invalid number", 1},
      {"[1.]", "invalid number", 1},
      {"[01]", "leading zero in a number", 1},
      {"[1e400]", "number out of range", 1},
      {"[\"ab", "unterminated string", 1},
      {"[\"a\tb\"]", "control character in a string", 3},
      {"[\"a\\qb\"]", "invalid escape", 3},
      {"[\"\\u12G4\"]", "invalid escape", 2},
      {"[\"\\udc00\"]", "unpaired surrogate escape", 2},
      {"[\"\\ud800x\"]", "unpaired surrogate escape", 2},
      {"[{\"a\":[1,", "unexpected end of text", 9},
      {std::string(513, '['), "nested more than 512 levels deep", 512},
      {"[\"a\xC3\x28\"]", "invalid UTF-8", 3},
      // After a byte-order mark, and in UTF-16: offsets count the bytes given.
      {"\xEF\xBB\xBF[1 2]", "expected ',' or ']'", 6},
      {std::string("\0[\0\"\x04\x20\0\"\0,\0x", 12), "expected a value", 10},          // ["Р",x
      {std::string("\0[\0\"\xD8\x34\xDD\x1E\0\"\0x", 12), "expected ',' or ']'", 10},  // ["𝄞"x
      {std::string("\0[\0\"\xD8\0\0\"\0]", 10), "invalid UTF-16", 4},  // a lone surrogate
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    JSONSerialization::ReadError error;
    EXPECT_FALSE(JSONSerialization::JSONObjectWithData(Data::fromString(c.text), {}, &error));
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(error.offset, c.offset);
  }
}

// fragmentsAllowed lifts the array-or-object rule that AcceptanceRules checks, and the whitespace
// around the scalar is still skipped.
TEST(JSONSerialization, FragmentsAllowedTakesScalars) {
  const auto value = JSONSerialization::JSONObjectWithData(
      Data::fromString(" \"a\" "), JSONSerialization::ReadingOptions::fragmentsAllowed);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->stringValue(), "a");
}

// The repeated key "s" stays in members() twice, in source order, so size() is 8 while member()
// finds the first one.
TEST(JSONSerialization, TreeReadsBack) {
  const auto root = parse(
      R"({"s":"plain","e":"tab\tquote\" \u00e9 \ud834\udd1e","n":-12,"d":2.5,"b":true,"z":null,)"
      R"("a":[1,{"k":"v"},[],"x"],"s":"second"})");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->isObject());
  EXPECT_EQ(root->size(), 8u);
  EXPECT_EQ(root->member("s")->stringValue(), "plain");  // the first of repeated keys
  EXPECT_EQ(root->member("e")->stringValue(), "tab\tquote\" \xC3\xA9 \xF0\x9D\x84\x9E");
  EXPECT_EQ(root->member("n")->integerValue(), -12);
  EXPECT_EQ(root->member("n")->numberValue(), -12.0);
  EXPECT_EQ(root->member("d")->numberValue(), 2.5);
  // 2.5 is a number without a whole value, so integerValue is empty even though numberValue
  // succeeds.
  EXPECT_FALSE(root->member("d")->integerValue());
  EXPECT_EQ(root->member("b")->boolValue(), true);
  EXPECT_EQ(root->member("z")->kind(), JSONKind::null);
  EXPECT_FALSE(root->member("S"));
  // member on a string yields nothing rather than failing, just as element past the end does at
  // index 4 below.
  EXPECT_FALSE(root->member("s")->member("s"));

  const auto array = root->member("a");
  ASSERT_TRUE(array && array->isArray());
  std::vector<JSONKind> kinds;
  for (const JSONValue& element : array->elements()) kinds.push_back(element.kind());
  EXPECT_EQ(kinds, (std::vector<JSONKind>{JSONKind::number, JSONKind::object, JSONKind::array,
                                          JSONKind::string}));
  EXPECT_EQ(array->element(1)->member("k")->stringValue(), "v");
  EXPECT_EQ(array->element(3)->stringValue(), "x");
  EXPECT_FALSE(array->element(4));

  // stringValueOfMember is empty when the key is missing, when the member is not a string, and
  // when the receiver is an array.
  EXPECT_EQ(root->stringValueOfMember("s"), "plain");
  EXPECT_FALSE(root->stringValueOfMember("n"));
  EXPECT_FALSE(root->stringValueOfMember("missing"));
  EXPECT_FALSE(array->stringValueOfMember("k"));

  std::vector<std::string> keys;
  for (const auto& member : root->members()) keys.emplace_back(member.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"s", "e", "n", "d", "b", "z", "a", "s"}));
}

// Each literal is checked twice: as an array element, and as an object key, so both kinds of
// string must unescape alike. For ["\\\"x"] the raw text is backslash-backslash then
// backslash-quote, which gives a backslash, a quote and x.
TEST(JSONSerialization, StringsDecodeEscapesWherever) {
  const struct {
    const char* json;
    std::string_view expected;
  } kCases[] = {
      {R"(["plain"])", "plain"}, {R"([""])", ""},
      {R"(["a\\"])", "a\\"},     {R"(["\\"])", "\\"},
      {R"(["\\\\"])", "\\\\"},   {R"(["\"ab"])", "\"ab"},
      {R"(["ab\""])", "ab\""},   {R"(["x\"\n"])", "x\"\n"},
      {R"(["\"\""])", "\"\""},   {R"(["\\\"x"])", "\\\"x"},
      {R"(["\u0022x"])", "\"x"}, {R"(["a\u0000b"])", std::string_view("a\0b", 3)},
      {R"(["\/"])", "/"},        {R"(["\u00e9\u00e9"])", "\xC3\xA9\xC3\xA9"},
      {R"(["é"])", "é"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    const auto root = parse(c.json);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->element(0)->stringValue(), c.expected);
    // substr(1, size - 2) drops the outer brackets, so ["a\\"] becomes {"a\\":1}.
    const std::string asKey =
        std::string("{") + std::string(c.json).substr(1, std::string(c.json).size() - 2) + ":1}";
    const auto object = parse(asKey);
    ASSERT_TRUE(object);
    const auto member = *object->members().begin();
    EXPECT_EQ(member.key, c.expected);
  }
}

// 17 << 20 gives 17,825,792 characters per string. The second string starts with an escape. The
// short "after" that follows checks that reading continues correctly past both.
TEST(JSONSerialization, StringsLongerThanAShortWordHolds) {
  const std::string text(std::size_t{17} << 20, 'a');
  const auto root = parse("[\"" + text + "\", \"x\\n" + text + "\", \"after\"]");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->element(0)->stringValue(), text);
  EXPECT_EQ(root->element(1)->stringValue(), "x\n" + text);
  EXPECT_EQ(root->element(2)->stringValue(), "after");
}

// integerValue is present only for whole numbers that fit in int64, INT64_MIN included. It is
// empty for fractions and for values past int64 such as 18446744073709551615, which still read as
// doubles. 1e-400 is accepted and reads as 0.0.
TEST(JSONSerialization, NumbersKeepTheirRange) {
  const auto root = parse(
      "[0, -1, 576460752303423487, -576460752303423488, 576460752303423488, "
      "-9223372036854775808, 18446744073709551615, 1e300, -0.5, 1e-400, 18446744073709551616]");
  ASSERT_TRUE(root);
  const struct {
    std::size_t index;
    std::optional<std::int64_t> integer;
    double number;
  } kCases[] = {
      {0, 0, 0.0},
      {1, -1, -1.0},
      {2, 576460752303423487, 576460752303423487.0},
      {3, -576460752303423488, -576460752303423488.0},
      {4, 576460752303423488, 576460752303423488.0},
      {5, INT64_MIN, -9223372036854775808.0},
      {6, std::nullopt, 18446744073709551615.0},
      {7, std::nullopt, 1e300},
      {8, std::nullopt, -0.5},
      {9, std::nullopt, 0.0},
      {10, std::nullopt, 18446744073709551616.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    const auto value = root->element(c.index);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), JSONKind::number);
    EXPECT_EQ(value->integerValue(), c.integer);
    // Exact comparison holds at index 6 because 18446744073709551615.0 rounds to the same double
    // as index 10's 18446744073709551616.
    EXPECT_EQ(value->numberValue(), c.number);
  }
}

// The element is read after its root has gone out of scope and the input bytes have been
// overwritten with 'x'. It must therefore keep its own copy of "partial", which has no escapes,
// rather than refer back to the input or to the root.
TEST(JSONSerialization, ValuesOutliveTheirRootAndInput) {
  std::optional<JSONValue> element;
  {
    std::vector<std::uint8_t> bytes;
    const std::string text = R"([{"status":"reach\u0061ble"},{"status":"partial"}])";
    bytes.assign(text.begin(), text.end());
    auto root = JSONSerialization::JSONObjectWithData(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(root);
    element = root->element(1);
    // Overwriting keeps the vector's size, so its buffer is not freed; a lingering view into it
    // would read 'x' bytes rather than be caught as freed memory.
    bytes.assign(bytes.size(), 'x');
  }
  ASSERT_TRUE(element);
  EXPECT_EQ(element->member("status")->stringValue(), "partial");
}

// The input is big-endian UTF-16 without a byte-order mark, yet stringValue returns UTF-8 bytes.
TEST(JSONSerialization, UTF16StringsComeBackAsUTF8) {
  const std::string utf16be("\0[\0\"\x04\x20\0\"\0]", 10);  // ["Р"]
  const auto root = parse(utf16be);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->element(0)->stringValue(), "\xD0\xA0");
}

}  // namespace
}  // namespace zelto::foundation
