/*
 * Turns the arguments after DOMAIN KEY into a WriteValue. parseWriteValue looks at the first
 * argument and picks one of four forms: -array or -array-add, -dict or -dict-add, a single type
 * flag, or untyped text. Each element then goes to item, which reads a type flag and its value
 * through typedScalar, reads nested old-style text through OldStyleParser, or keeps the text as it
 * is. Every mistake goes through Context, which stores the message and the usage flag in the
 * caller's variables and returns nullopt, so any step can end the whole parse with one return.
 * invalidText then walks the finished value to find text that is not valid UTF-8.
 */
#include "tools/zelto-defaults/ValueArguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/foundation/PropertyListSerialization.h"
#include "host/foundation/Utf8.h"

namespace zelto::tools {
namespace {

using foundation::Data;
using foundation::PropertyList;

// Needs two digits for each byte, high digit first. Digits of either case are accepted, and empty
// text gives empty data.
std::optional<Data> parseHex(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd count such as "abc" would leave half a byte, so it is refused before any byte is read.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "a3", high is 10 and low is 3, so the byte is 10*16+3 = 163.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return Data(std::move(bytes));
}

// Names every flag that typedScalar accepts. item uses it to tell a TYPE VALUE pair from plain
// text, and parseWriteValue uses it to spot a single typed value.
bool isTypeFlag(std::string_view arg) {
  for (const char* flag : {"-string", "-int", "-integer", "-float", "-bool", "-boolean", "-date",
                           "-data", "-data-file"}) {
    if (arg == flag) return true;
  }
  return false;
}

// Holds the file reader and the caller's error and usage outputs for one parseWriteValue call, so
// helpers at any depth can report a mistake the same way.
struct Context {
  FileReader readFile;
  std::string* error;
  bool* usage;
  // Returns nullopt_t so that a caller returning any std::optional can write return
  // context.fail(...). isUsage is false only for a file that could not be read.
  std::nullopt_t fail(std::string message, bool isUsage = true) const {
    *error = std::move(message);
    *usage = isUsage;
    return std::nullopt;
  }
};

// type must be one of the flags isTypeFlag knows. Any other type reaches the last line and is
// reported as unknown.
std::optional<PropertyList> typedScalar(std::string_view type, const std::string& text,
                                        const Context& context) {
  if (type == "-bool" || type == "-boolean") {
    std::string lower;
    // Lowercases ASCII only, because 'A' + 32 is 'a'. So "YES" and "True" match, while other bytes
    // stay unchanged and then fail the comparisons.
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "true" || lower == "yes" || lower == "1") return PropertyList::boolean(true);
    if (lower == "false" || lower == "no" || lower == "0") return PropertyList::boolean(false);
    return context.fail("-bool takes true or false, not '" + text + "'");
  }
  if (type == "-string") return PropertyList::string(text);
  if (type == "-int" || type == "-integer") {
    std::int64_t value = 0;
    // from_chars reads no leading '+' or spaces, so "+5" and " 5" are refused. A value outside the
    // 64-bit range sets ec.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The ptr check refuses text with a tail, such as "12x", which from_chars would read as 12 and
    // stop.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) {
      return context.fail("-int takes a 64-bit integer, not '" + text + "'");
    }
    return PropertyList::integer(value);
  }
  if (type == "-float") {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf", "nan" and "1e999" (the last sets ec), and isfinite refuses the
    // first two, so only finite reals are stored.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
      return context.fail("-float takes a finite number, not '" + text + "'");
    }
    return PropertyList::real(value);
  }
  if (type == "-date") {
    const auto date = parseDateArgument(text);
    if (!date) {
      return context.fail(
          "-date takes a date such as 2026-12-12 or '2026-12-12 23:26:22 +0000', not '" + text +
          "'");
    }
    return PropertyList::date(*date);
  }
  if (type == "-data") {
    auto bytes = parseHex(text);
    if (!bytes)
      return context.fail("-data takes an even number of hexadecimal digits, not '" + text + "'");
    return PropertyList::data(std::move(*bytes));
  }
  if (type == "-data-file") {
    // The reader writes its own message into context.error, and fail copies it back with isUsage
    // false, so a missing file exits as a failure rather than a usage mistake.
    auto bytes = context.readFile(text, context.error);
    if (!bytes) return context.fail(*context.error, false);
    return PropertyList::data(Data::fromString(*bytes));
  }
  return context.fail("unknown value type '" + std::string(type) + "'");
}

// One item of -array or -dict: a typed pair, nested old-style text, or text.
std::optional<PropertyList> item(std::span<const std::string> args, std::size_t& at,
                                 const Context& context) {
  // Consumes one argument, or two for a TYPE VALUE pair, by advancing `at`. The caller loops until
  // `at` reaches the end.
  const std::string& arg = args[at++];
  if (isTypeFlag(arg)) {
    if (at == args.size()) return context.fail(arg + " needs a value");
    return typedScalar(arg, args[at++], context);
  }
  // Only a leading '(' or '{' makes an argument nested text. Text such as "<a3>" stays plain text
  // here, and old-style data is read only inside a nested value.
  if (arg.starts_with("(") || arg.starts_with("{")) {
    std::string reason;
    // Nesting is capped at the serializer's limit, so a value read here can be nested no deeper
    // than that limit allows.
    auto value = parseOldStyle(arg, foundation::PropertyListSerialization::kMaxDepth, &reason);
    if (!value) return context.fail("cannot read the nested value '" + arg + "': " + reason);
    return value;
  }
  return PropertyList::string(arg);
}

// A recursive-descent reader over one string_view. at_ is the only cursor, and each method moves
// it past what it consumed. error_ keeps the first reason given, and parse adds the offset where
// reading stopped.
class OldStyleParser {
 public:
  OldStyleParser(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  // Runs parseValue from depth 0 and then requires nothing but whitespace after the value. The
  // offset in the message is at_ at that moment.
  std::optional<PropertyList> parse(std::string* error) {
    auto value = parseValue(0);
    skipSpace();
    // Text after the value, such as "(a) b", is refused; at_ then points at its first character
    // because skipSpace ran first.
    if (value && at_ != text_.size()) value = failed("unexpected text after the value");
    if (!value) *error = error_ + " at offset " + std::to_string(at_);
    return value;
  }

 private:
  // Only the first reason is kept, so a failure deep inside a nested value is what gets reported.
  std::nullopt_t failed(const char* reason) {
    if (error_.empty()) error_ = reason;
    return std::nullopt;
  }

  // Skips only space, tab, CR and LF. Other control bytes end a bare word or make a value missing.
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips whitespace first, so every punctuation check allows space around ( ) { } , ; = < >.
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Reads a dictionary key or a text value, either quoted or as a bare word.
  std::optional<std::string> parseString() {
    skipSpace();
    if (at_ == text_.size()) return failed("a value is missing");
    if (text_[at_] == '"') {
      std::string out;
      for (++at_; at_ < text_.size(); ++at_) {
        char c = text_[at_];
        if (c == '"') {
          ++at_;
          return out;
        }
        if (c == '\\' && at_ + 1 < text_.size()) {
          c = text_[++at_];
          if (c == 'n') c = '\n';
          if (c == 't') c = '\t';
          if (c == 'r') c = '\r';
        }
        out += c;
      }
      return failed("a quoted text is not closed");
    }
    const std::size_t start = at_;
    // A bare word runs until whitespace or any delimiter, so "a=b" gives the word a and leaves
    // "=b" for the caller.
    while (at_ < text_.size() &&
           std::string_view(" \t\r\n(){},;=<>\"").find(text_[at_]) == std::string_view::npos) {
      ++at_;
    }
    if (at_ == start) return failed("a value is missing");
    return std::string(text_.substr(start, at_ - start));
  }

  // depth counts every value, leaf text included. With maxDepth 1, "(a)" reads because a is at
  // depth 1, but "((a))" fails when a reaches depth 2.
  std::optional<PropertyList> parseValue(int depth) {
    if (depth > maxDepth_) return failed("nested too deeply");
    if (take('(')) {
      PropertyList::Array items;
      // "()" is an empty array, and so is "( )", because take skips space.
      if (take(')')) return PropertyList::array(std::move(items));
      while (true) {
        auto value = parseValue(depth + 1);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
        if (take(')')) return PropertyList::array(std::move(items));
        if (!take(',')) return failed("expected ',' or ')'");
        // A trailing comma is allowed, so "(a, b,)" reads as two items.
        if (take(')')) return PropertyList::array(std::move(items));
      }
    }
    if (take('{')) {
      PropertyList::Dictionary members;
      // Every member, including the last, needs its ';'. "{}" is an empty dictionary, and "{ a = 1
      // }" fails with expected ';'.
      while (!take('}')) {
        auto key = parseString();
        if (!key) return std::nullopt;
        if (!take('=')) return failed("expected '='");
        auto value = parseValue(depth + 1);
        if (!value) return std::nullopt;
        // A repeated key keeps its last value: "{ k = 1; k = 2; }" gives k = 2.
        members.insert_or_assign(std::move(*key), std::move(*value));
        if (!take(';')) return failed("expected ';'");
      }
      return PropertyList::dictionary(std::move(members));
    }
    if (take('<')) {
      std::string digits;
      while (at_ < text_.size() && text_[at_] != '>') {
        // Only spaces are dropped inside the brackets, so "<a3 0f>" reads as two bytes, while a
        // tab or newline stays and makes parseHex fail.
        if (text_[at_] != ' ') digits += text_[at_];
        ++at_;
      }
      if (!take('>')) return failed("data is not closed with '>'");
      auto bytes = parseHex(digits);
      if (!bytes) return failed("data takes hexadecimal digits");
      return PropertyList::data(std::move(*bytes));
    }
    auto text = parseString();
    if (!text) return std::nullopt;
    return PropertyList::string(std::move(*text));
  }

  std::string_view text_;
  int maxDepth_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// Date::fromText decides which forms are accepted.
std::optional<foundation::Date> parseDateArgument(std::string_view text) {
  return foundation::Date::fromText(text);
}

std::optional<PropertyList> parseOldStyle(std::string_view text, int maxDepth, std::string* error) {
  return OldStyleParser(text, maxDepth).parse(error);
}

// Searches depth first and returns at the first problem, so at most one reason is given. Data
// values and numbers are not examined.
std::optional<std::string> invalidText(const PropertyList& value) {
  if (const auto text = value.stringValue(); text && !foundation::isValidUtf8(*text)) {
    return "text that is not valid UTF-8";
  }
  if (const auto* items = value.arrayValue()) {
    for (const auto& item : *items) {
      if (auto reason = invalidText(item)) return reason;
    }
  }
  if (const auto* members = value.dictionaryValue()) {
    for (const auto& [key, item] : *members) {
      // Keys are checked before their own value, so a bad key is reported ahead of bad text inside
      // its value.
      if (!foundation::isValidUtf8(key)) return "a key that is not valid UTF-8";
      if (auto reason = invalidText(item)) return reason;
    }
  }
  return std::nullopt;
}

// args holds everything after DOMAIN KEY. The first argument alone decides the form, and in the
// -array and -dict forms no argument after it is taken as another flag for parseWriteValue.
std::optional<WriteValue> parseWriteValue(std::span<const std::string> args, FileReader readFile,
                                          std::string* error, bool* usage) {
  const Context context{readFile, error, usage};
  if (args.empty()) return context.fail("write needs a value");
  const std::string& first = args[0];
  WriteValue result;
  if (first == "-array" || first == "-array-add") {
    result.action = first == "-array" ? WriteAction::set : WriteAction::arrayAdd;
    PropertyList::Array items;
    // "-array" with no items gives an empty array, which replaces the key's value, while an empty
    // -array-add appends nothing.
    for (std::size_t at = 1; at < args.size();) {
      auto value = item(args, at, context);
      if (!value) return std::nullopt;
      items.push_back(std::move(*value));
    }
    result.value = PropertyList::array(std::move(items));
    return result;
  }
  if (first == "-dict" || first == "-dict-add") {
    result.action = first == "-dict" ? WriteAction::set : WriteAction::dictAdd;
    PropertyList::Dictionary members;
    for (std::size_t at = 1; at < args.size();) {
      const std::string& key = args[at++];
      // Keys and items alternate, so a key with nothing after it, as in "-dict a", is refused
      // rather than given an empty value.
      if (at == args.size())
        return context.fail(first + " needs a value for the key '" + key + "'");
      auto value = item(args, at, context);
      if (!value) return std::nullopt;
      // A key given twice keeps its last item: "-dict k 1 k 2" gives k = 2.
      members.insert_or_assign(key, std::move(*value));
    }
    result.value = PropertyList::dictionary(std::move(members));
    return result;
  }
  if (isTypeFlag(first)) {
    // A typed scalar takes exactly one value: "-int" alone and "-int 1 2" are both refused.
    if (args.size() != 2) {
      return context.fail(args.size() < 2 ? first + " needs a value" : "write takes one value");
    }
    auto value = typedScalar(first, args[1], context);
    if (!value) return std::nullopt;
    result.value = std::move(*value);
    return result;
  }
  // An argument such as "-x" is treated as a misspelled flag, while "-5", "-1.5" and a bare "-"
  // fall through and are stored as text.
  if (first.size() > 1 && first[0] == '-' && !(first[1] >= '0' && first[1] <= '9')) {
    return context.fail("unknown value type '" + first + "'");
  }
  if (args.size() != 1) return context.fail("write takes one value");
  // More than one untyped argument is refused above, so "a b" must be quoted into one argument to
  // be stored as text.
  result.value = PropertyList::string(first);  // untyped: text as written
  return result;
}

}  // namespace zelto::tools
