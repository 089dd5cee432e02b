#include "host/foundation/JSONSerialization.h"

#include <rapidjson/reader.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zelto::foundation {
namespace detail {

// The parsed document is a tape of 64-bit words in document order. The top four bits of a
// word are its tag; the rest is its payload:
//   null, false, true        one word
//   small integer            one word: the value in 60 bits, two's complement
//   int64, uint64, double    tag word, then the value's bits
//   string                   one word: offset (36 bits) and length (24 bits) in the text space
//   long string              tag word, then offset, then length
//   array, object            one word: element or member count (28 bits), then the number of
//                            words up to its end (32 bits); the elements follow
//   long array, long object  one word: an index into `longContainers`; the elements follow
// Object members are a key string followed by the value. The text space is the source bytes
// followed by `arena`, which holds the strings that differ from their source (escapes).
enum Tag : std::uint64_t {
  kNull = 0,
  kFalse,
  kTrue,
  kSmallInt,
  kInt64,
  kUint64,
  kDouble,
  kString,
  kLongString,
  kArray,
  kObject,
  kLongArray,
  kLongObject,
};

constexpr int kTagShift = 60;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kTagShift) - 1;
constexpr int kLengthBits = 24;
constexpr std::uint64_t kMaxShortLength = (std::uint64_t{1} << kLengthBits) - 1;
constexpr std::uint64_t kMaxShortOffset = (std::uint64_t{1} << (kTagShift - kLengthBits)) - 1;
constexpr std::int64_t kSmallIntLimit = std::int64_t{1} << (kTagShift - 1);
constexpr int kSpanBits = 32;
constexpr std::uint64_t kMaxSpan = (std::uint64_t{1} << kSpanBits) - 1;
constexpr std::uint64_t kMaxShortCount = (std::uint64_t{1} << (kTagShift - kSpanBits)) - 1;

struct LongContainer {
  std::uint64_t count;
  std::uint64_t end;
};

struct JSONDocument {
  Data retained;           // the caller's bytes, when strings refer into them
  std::string transcoded;  // the UTF-8 text, when it had to be made
  const char* source = nullptr;
  std::size_t sourceSize = 0;
  std::string arena;
  std::vector<std::uint64_t> tape;
  std::vector<LongContainer> longContainers;

  Tag tag(std::size_t index) const { return static_cast<Tag>(tape[index] >> kTagShift); }
  std::uint64_t payload(std::size_t index) const { return tape[index] & kPayloadMask; }

  std::string_view text(std::uint64_t offset, std::uint64_t length) const {
    if (offset < sourceSize) return {source + offset, static_cast<std::size_t>(length)};
    return {arena.data() + (offset - sourceSize), static_cast<std::size_t>(length)};
  }

  std::string_view stringAt(std::size_t index) const {
    if (tag(index) == kLongString) return text(tape[index + 1], tape[index + 2]);
    const std::uint64_t word = payload(index);
    return text(word >> kLengthBits, word & kMaxShortLength);
  }

  bool isString(std::size_t index) const {
    const Tag t = tag(index);
    return t == kString || t == kLongString;
  }

  std::size_t count(std::size_t index) const {
    switch (tag(index)) {
      case kArray:
      case kObject:
        return static_cast<std::size_t>(payload(index) >> kSpanBits);
      case kLongArray:
      case kLongObject:
        return static_cast<std::size_t>(longContainers[payload(index)].count);
      default:
        return 0;
    }
  }

  // The index of the word after the value at `index`.
  std::size_t next(std::size_t index) const {
    switch (tag(index)) {
      case kInt64:
      case kUint64:
      case kDouble:
        return index + 2;
      case kLongString:
        return index + 3;
      case kArray:
      case kObject:
        return index + static_cast<std::size_t>(payload(index) & kMaxSpan);
      case kLongArray:
      case kLongObject:
        return static_cast<std::size_t>(longContainers[payload(index)].end);
      default:
        return index + 1;
    }
  }
};

// The input as RapidJSON reads it: a bounded buffer that reads '\0' past its end. An actual
// NUL byte in the text is refused by the grammar, and the end is checked after parsing.
struct JSONInput {
  using Ch = char;
  const char* begin;
  const char* current;
  const char* end;
  Ch Peek() const { return current == end ? '\0' : *current; }
  Ch Take() { return current == end ? '\0' : *current++; }
  std::size_t Tell() const { return static_cast<std::size_t>(current - begin); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }
};

}  // namespace detail
}  // namespace zelto::foundation

// Lets the reader work on local copies of the stream, which keeps its position in a register.
template <>
struct rapidjson::StreamTraits<zelto::foundation::detail::JSONInput> {
  enum { copyOptimization = 1 };
};

namespace zelto::foundation {
namespace {

using detail::JSONDocument;
using detail::Tag;
using Input = detail::JSONInput;

std::uint64_t word(Tag tag, std::uint64_t payload) {
  return (static_cast<std::uint64_t>(tag) << detail::kTagShift) | payload;
}

// Equality of short runs without a call; most strings of a document are a few bytes long.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool containsEncodedSurrogate(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xED &&
        static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
      return true;
    }
  }
  return false;
}

class TapeBuilder {
 public:
  TapeBuilder(JSONDocument& document, const Input& input) : document_(document), input_(input) {}

  bool Null() { return scalar(detail::kNull); }
  bool Bool(bool value) { return scalar(value ? detail::kTrue : detail::kFalse); }
  bool Int(int value) { return integer(value); }
  bool Uint(unsigned value) { return integer(value); }
  bool Int64(std::int64_t value) { return integer(value); }
  bool Uint64(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return number(detail::kUint64, value);
    return integer(static_cast<std::int64_t>(value));
  }
  bool Double(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return number(detail::kDouble, bits);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) { return string(text, length); }
  bool Key(const char* text, rapidjson::SizeType length, bool) { return string(text, length); }
  bool StartObject() { return open(detail::kObject); }
  bool EndObject(rapidjson::SizeType members) { return close(members); }
  bool StartArray() { return open(detail::kArray); }
  bool EndArray(rapidjson::SizeType elements) { return close(elements); }

 private:
  bool scalar(Tag tag) {
    document_.tape.push_back(word(tag, 0));
    return true;
  }

  bool integer(std::int64_t value) {
    if (value >= -detail::kSmallIntLimit && value < detail::kSmallIntLimit) {
      document_.tape.push_back(
          word(detail::kSmallInt, static_cast<std::uint64_t>(value) & detail::kPayloadMask));
      return true;
    }
    return number(detail::kInt64, static_cast<std::uint64_t>(value));
  }

  bool number(Tag tag, std::uint64_t bits) {
    document_.tape.push_back(word(tag, 0));
    document_.tape.push_back(bits);
    return true;
  }

  bool string(const char* text, std::size_t length) {
    // The reader parses a string on a copy of the stream and stores its position back after
    // this call, so the stream still rests on the opening quote. (Should a reader advance the
    // stream first, it rests after the closing quote, which a quote never follows.) A string
    // without escapes is referred to in the source instead of being copied.
    const char* source = document_.source;
    const std::size_t size = document_.sourceSize;
    const std::size_t at = input_.Tell();
    bool verbatim = false;
    std::size_t start = 0;
    if (at < size && source[at] == '"') {
      start = at + 1;
      // Escapes make the source longer than the text, and a quote inside a string is always
      // escaped: a quote just after `length` bytes, with no backslash before it, is the
      // closing one, so there were no escapes.
      const std::size_t close = start + length;
      verbatim = close < size && source[close] == '"' && (length == 0 || source[close - 1] != '\\');
      if (!verbatim && close <= size) verbatim = sameBytes(source + start, text, length);
    } else {
      start = at - 1 - length;
      verbatim = at > length && sameBytes(source + start, text, length);
    }
    std::uint64_t offset = 0;
    if (verbatim) {
      offset = start;
    } else {
      const std::string_view decoded(text, length);
      // Encoded text is validated before parsing, so a surrogate here came from a lone
      // surrogate escape, which the reader lets through on its own.
      if (containsEncodedSurrogate(decoded)) return false;
      offset = document_.sourceSize + document_.arena.size();
      document_.arena.append(decoded);
    }
    if (length <= detail::kMaxShortLength && offset <= detail::kMaxShortOffset) {
      document_.tape.push_back(word(detail::kString, (offset << detail::kLengthBits) | length));
    } else {
      document_.tape.push_back(word(detail::kLongString, 0));
      document_.tape.push_back(offset);
      document_.tape.push_back(length);
    }
    return true;
  }

  bool open(Tag tag) {
    if (open_.size() >= static_cast<std::size_t>(JSONSerialization::kMaxDepth)) return false;
    open_.push_back(document_.tape.size());
    document_.tape.push_back(word(tag, 0));
    return true;
  }

  bool close(std::size_t count) {
    const std::size_t start = open_.back();
    open_.pop_back();
    auto& head = document_.tape[start];
    const std::size_t span = document_.tape.size() - start;
    if (count <= detail::kMaxShortCount && span <= detail::kMaxSpan) {
      head |= (static_cast<std::uint64_t>(count) << detail::kSpanBits) | span;
    } else {
      const bool isObject = (head >> detail::kTagShift) == detail::kObject;
      head = word(isObject ? detail::kLongObject : detail::kLongArray,
                  document_.longContainers.size());
      document_.longContainers.push_back({count, document_.tape.size()});
    }
    return true;
  }

  JSONDocument& document_;
  const Input& input_;
  std::vector<std::size_t> open_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, 32 and then 8 bytes at a time.
    while (i + 32 <= n) {
      std::uint64_t block[4];
      std::memcpy(block, p + i, sizeof block);
      if ((block[0] | block[1] | block[2] | block[3]) & kHighBits) break;
      i += 32;
    }
    while (i + 8 <= n) {
      std::uint64_t block = 0;
      std::memcpy(&block, p + i, 8);
      if (block & kHighBits) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > n) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

enum class Encoding { utf8, utf16be, utf16le, utf32be, utf32le };

// Finds the encoding by byte-order mark, else by the zero bytes among the first four, and
// returns how many BOM bytes to skip.
Encoding detectEncoding(std::span<const std::uint8_t> b, std::size_t& skip) {
  skip = 0;
  const std::size_t n = b.size();
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    skip = 3;
    return Encoding::utf8;
  }
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
    skip = 4;
    return Encoding::utf32be;
  }
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
    skip = 4;
    return Encoding::utf32le;
  }
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    skip = 2;
    return Encoding::utf16be;
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    skip = 2;
    return Encoding::utf16le;
  }
  if (n >= 4) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0) return Encoding::utf32be;
    if (b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return Encoding::utf32le;
    if (b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0) return Encoding::utf16be;
    if (b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) return Encoding::utf16le;
  } else if (n >= 2) {
    if (b[0] == 0 && b[1] != 0) return Encoding::utf16be;
    if (b[0] != 0 && b[1] == 0) return Encoding::utf16le;
  }
  return Encoding::utf8;
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 or UTF-32 to UTF-8; nothing for a partial unit, a lone surrogate or a value beyond
// U+10FFFF.
std::optional<std::string> transcode(std::span<const std::uint8_t> b, Encoding encoding) {
  const bool wide = encoding == Encoding::utf32be || encoding == Encoding::utf32le;
  const bool big = encoding == Encoding::utf16be || encoding == Encoding::utf32be;
  const std::size_t unit = wide ? 4 : 2;
  if (b.size() % unit != 0) return std::nullopt;
  auto read = [&](std::size_t at) -> std::uint32_t {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      const std::size_t byte = big ? at + k : at + unit - 1 - k;
      value = (value << 8) | b[byte];
    }
    return value;
  };
  std::string out;
  out.reserve(b.size() / unit);
  for (std::size_t at = 0; at < b.size(); at += unit) {
    std::uint32_t c = read(at);
    if (!wide && c >= 0xD800 && c <= 0xDBFF) {
      if (at + unit >= b.size()) return std::nullopt;
      const std::uint32_t low = read(at + unit);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += unit;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return std::nullopt;
    }
    appendUtf8(out, c);
  }
  return out;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<JSONValue> JSONSerialization::parse(std::shared_ptr<detail::JSONDocument> document,
                                                  ReadingOptions options) {
  const char* begin = document->source;
  const char* end = begin + document->sourceSize;
  if (!isValidUtf8(reinterpret_cast<const unsigned char*>(begin), document->sourceSize)) {
    return std::nullopt;
  }
  const char* first = begin;
  while (first != end && isWhitespace(*first)) ++first;
  if (first == end) return std::nullopt;
  const bool fragments = (static_cast<unsigned>(options) &
                          static_cast<unsigned>(ReadingOptions::fragmentsAllowed)) != 0;
  if (!fragments && *first != '[' && *first != '{') return std::nullopt;

  // Most documents take about one tape word per eight bytes; reserving more than that avoids
  // regrowing, and capacity that is never touched costs no memory.
  document->tape.reserve(document->sourceSize / 6 + 16);
  Input input{begin, first, end};
  TapeBuilder builder(*document, input);
  rapidjson::Reader reader;
  constexpr unsigned kFlags =
      rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseTrailingCommasFlag;
  if (reader.Parse<kFlags>(input, builder).IsError()) return std::nullopt;
  while (input.current != end && isWhitespace(*input.current)) ++input.current;
  if (input.current != end) return std::nullopt;
  return JSONValue(std::move(document), 0);
}

std::optional<JSONValue> JSONSerialization::JSONObjectWithData(const Data& data,
                                                               ReadingOptions options) {
  auto document = std::make_shared<detail::JSONDocument>();
  std::size_t skip = 0;
  const Encoding encoding = detectEncoding(data.bytes(), skip);
  if (encoding == Encoding::utf8) {
    document->retained = data;
    document->source = reinterpret_cast<const char*>(data.bytes().data()) + skip;
    document->sourceSize = data.size() - skip;
  } else {
    auto text = transcode(data.bytes().subspan(skip), encoding);
    if (!text) return std::nullopt;
    document->transcoded = std::move(*text);
    document->source = document->transcoded.data();
    document->sourceSize = document->transcoded.size();
  }
  return parse(std::move(document), options);
}

std::optional<JSONValue> JSONSerialization::JSONObjectWithData(std::span<const std::uint8_t> data,
                                                               ReadingOptions options) {
  return JSONObjectWithData(Data(std::vector<std::uint8_t>(data.begin(), data.end())), options);
}

JSONKind JSONValue::kind() const {
  switch (document_->tag(index_)) {
    case detail::kNull:
      return JSONKind::null;
    case detail::kFalse:
    case detail::kTrue:
      return JSONKind::boolean;
    case detail::kSmallInt:
    case detail::kInt64:
    case detail::kUint64:
    case detail::kDouble:
      return JSONKind::number;
    case detail::kString:
    case detail::kLongString:
      return JSONKind::string;
    case detail::kArray:
    case detail::kLongArray:
      return JSONKind::array;
    case detail::kObject:
    case detail::kLongObject:
      return JSONKind::object;
  }
  return JSONKind::null;
}

std::optional<bool> JSONValue::boolValue() const {
  const auto tag = document_->tag(index_);
  if (tag == detail::kTrue) return true;
  if (tag == detail::kFalse) return false;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (const auto integer = integerValue()) return static_cast<double>(*integer);
  const auto tag = document_->tag(index_);
  if (tag != detail::kUint64 && tag != detail::kDouble) return std::nullopt;
  const std::uint64_t bits = document_->tape[index_ + 1];
  if (tag == detail::kUint64) return static_cast<double>(bits);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::optional<std::int64_t> JSONValue::integerValue() const {
  switch (document_->tag(index_)) {
    case detail::kSmallInt: {
      // Sign-extend the 60-bit payload.
      const auto raw = static_cast<std::int64_t>(document_->payload(index_) << 4);
      return raw >> 4;
    }
    case detail::kInt64:
      return static_cast<std::int64_t>(document_->tape[index_ + 1]);
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> JSONValue::stringValue() const {
  const auto tag = document_->tag(index_);
  if (tag != detail::kString && tag != detail::kLongString) return std::nullopt;
  return document_->stringAt(index_);
}

std::size_t JSONValue::size() const { return document_->count(index_); }

JSONValue::ElementRange JSONValue::elements() const {
  if (kind() != JSONKind::array) return {{}, {}};
  return {ElementIterator(*this, index_ + 1), ElementIterator(*this, document_->next(index_))};
}

JSONValue::ElementIterator& JSONValue::ElementIterator::operator++() {
  current_.index_ = current_.document_->next(current_.index_);
  return *this;
}

std::optional<JSONValue> JSONValue::element(std::size_t index) const {
  if (kind() != JSONKind::array || index >= size()) return std::nullopt;
  std::size_t at = index_ + 1;
  for (std::size_t i = 0; i < index; ++i) at = document_->next(at);
  return JSONValue(document_, at);
}

JSONValue::MemberRange JSONValue::members() const {
  if (kind() != JSONKind::object) return {{}, {}};
  return {MemberIterator(&document_, index_ + 1),
          MemberIterator(&document_, document_->next(index_))};
}

JSONValue::Member JSONValue::MemberIterator::operator*() const {
  const auto& document = *document_;
  return {document->stringAt(index_), JSONValue(document, document->next(index_))};
}

JSONValue::MemberIterator& JSONValue::MemberIterator::operator++() {
  const auto& document = *document_;
  index_ = document->next(document->next(index_));
  return *this;
}

// The tape index of the first member named `key`, or 0 (never a member's index).
std::size_t JSONValue::findMember(std::string_view key) const {
  if (kind() != JSONKind::object) return 0;
  const auto& document = *document_;
  const std::size_t end = document.next(index_);
  for (std::size_t at = index_ + 1; at < end;) {
    const std::uint64_t word = document.tape[at];
    // A short key of another length is passed over without looking at its text.
    const bool shortKey = (word >> detail::kTagShift) == detail::kString;
    const bool candidate = !shortKey || (word & detail::kMaxShortLength) == key.size();
    const std::size_t value = shortKey ? at + 1 : document.next(at);
    if (candidate && document.stringAt(at) == key) return value;
    at = document.next(value);
  }
  return 0;
}

std::optional<JSONValue> JSONValue::member(std::string_view key) const {
  const std::size_t at = findMember(key);
  if (at == 0) return std::nullopt;
  return JSONValue(document_, at);
}

std::optional<std::string_view> JSONValue::stringValueOfMember(std::string_view key) const {
  const std::size_t at = findMember(key);
  if (at == 0 || !document_->isString(at)) return std::nullopt;
  return document_->stringAt(at);
}

}  // namespace zelto::foundation
