#include "host/foundation/JSONSerialization.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/foundation/Diagnostics.h"
#include "host/foundation/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

}  // namespace detail

namespace {

using detail::JSONDocument;
using detail::Tag;

std::uint64_t word(Tag tag, std::uint64_t payload) {
  return (static_cast<std::uint64_t>(tag) << detail::kTagShift) | payload;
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

// Bytes that end a run of plain string text: '"', '\\' and control characters.
inline std::uint64_t specialBytes(std::uint64_t block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto zeroIn = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t quote = zeroIn(block ^ (kOnes * '"'));
  const std::uint64_t backslash = zeroIn(block ^ (kOnes * '\\'));
  const std::uint64_t control = (block - kOnes * 0x20) & ~block & kHigh;
  // Each mask may flag bytes above its first true hit, never below it.
  return quote | backslash | control;
}

// The first byte at or after `p` that is '"', '\\' or a control character, or `end`.
inline const char* findSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has SSE2 (every x86-64 does).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is at most 0x1f (unsigned) exactly when the smaller of it and 0x1f is itself.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, lastControl), block);
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
    if (const int mask = _mm_movemask_epi8(hits)) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, p, 8);
    if (const std::uint64_t hits = specialBytes(block)) {
      return p + std::countr_zero(hits) / 8;
    }
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Builds the document's tape from what the parser reads.
class TapeSink {
 public:
  explicit TapeSink(JSONDocument& document) : document_(document), tape_(document.tape) {}

  bool null() { return push(detail::kNull, 0); }
  bool boolean(bool value) { return push(value ? detail::kTrue : detail::kFalse, 0); }
  bool integer(std::int64_t value, std::string_view) {
    if (value >= -detail::kSmallIntLimit && value < detail::kSmallIntLimit) {
      return push(detail::kSmallInt, static_cast<std::uint64_t>(value) & detail::kPayloadMask);
    }
    push(detail::kInt64, 0);
    tape_.push_back(static_cast<std::uint64_t>(value));
    return true;
  }
  bool unsignedInteger(std::uint64_t value, std::string_view) {
    push(detail::kUint64, 0);
    tape_.push_back(value);
    return true;
  }
  bool real(double value, std::string_view) {
    push(detail::kDouble, 0);
    tape_.push_back(std::bit_cast<std::uint64_t>(value));
    return true;
  }
  // A key or a string value, at `offset` in the text space: the source, then the arena.
  bool text(std::string_view text, std::uint64_t offset, bool) {
    const std::uint64_t length = text.size();
    if (length <= detail::kMaxShortLength && offset <= detail::kMaxShortOffset) {
      return push(detail::kString, (offset << detail::kLengthBits) | length);
    }
    push(detail::kLongString, 0);
    tape_.push_back(offset);
    tape_.push_back(length);
    return true;
  }
  bool open(bool isObject) {
    starts_.push_back(tape_.size());
    return push(isObject ? detail::kObject : detail::kArray, 0);
  }
  bool close(bool isObject, std::size_t count) {
    const std::size_t start = starts_.back();
    starts_.pop_back();
    auto& head = tape_[start];
    const std::size_t span = tape_.size() - start;
    if (count <= detail::kMaxShortCount && span <= detail::kMaxSpan) {
      head |= (static_cast<std::uint64_t>(count) << detail::kSpanBits) | span;
    } else {
      head = word(isObject ? detail::kLongObject : detail::kLongArray,
                  document_.longContainers.size());
      document_.longContainers.push_back({count, tape_.size()});
    }
    return true;
  }
  // Where decoded text goes; it stays for the document's life.
  std::string& arena() { return document_.arena; }

 private:
  bool push(Tag tag, std::uint64_t payload) {
    tape_.push_back(word(tag, payload));
    return true;
  }
  JSONDocument& document_;
  std::vector<std::uint64_t>& tape_;
  std::vector<std::size_t> starts_;
};

// Hands what the parser reads to a JSONHandler; decoded text lives until the next string. It
// also notes the kind at the top and, for an array there, how many values and objects it holds,
// for the diagnostics.
class HandlerSink {
 public:
  explicit HandlerSink(JSONHandler& handler) : handler_(handler) {}

  bool null() { return scalar() && passed(handler_.null()); }
  bool boolean(bool value) { return scalar() && passed(handler_.boolean(value)); }
  bool integer(std::int64_t, std::string_view literal) {
    return scalar() && passed(handler_.number(literal));
  }
  bool unsignedInteger(std::uint64_t, std::string_view literal) {
    return scalar() && passed(handler_.number(literal));
  }
  bool real(double, std::string_view literal) {
    return scalar() && passed(handler_.number(literal));
  }
  bool text(std::string_view text, std::uint64_t, bool isKey) {
    if (isKey) return passed(handler_.key(text));
    return scalar() && passed(handler_.string(text));
  }
  bool open(bool isObject) {
    note(isObject ? JSONKind::object : JSONKind::array);
    ++depth_;
    return passed(isObject ? handler_.beginObject() : handler_.beginArray());
  }
  bool close(bool isObject, std::size_t) {
    --depth_;
    return passed(isObject ? handler_.endObject() : handler_.endArray());
  }
  std::string& arena() {
    arena_.clear();
    return arena_;
  }

  bool stopped() const { return stopped_; }
  JSONKind top() const { return top_; }
  std::size_t topValues() const { return topValues_; }
  std::size_t topObjects() const { return topObjects_; }

 private:
  bool scalar() {
    note(JSONKind::null);
    return true;
  }
  void note(JSONKind kind) {
    if (depth_ == 0) top_ = kind;
    if (depth_ == 1 && top_ == JSONKind::array) {
      ++topValues_;
      if (kind == JSONKind::object) ++topObjects_;
    }
  }
  bool passed(bool goOn) {
    stopped_ = stopped_ || !goOn;
    return goOn;
  }

  JSONHandler& handler_;
  std::string arena_;
  std::size_t depth_ = 0;
  JSONKind top_ = JSONKind::null;
  std::size_t topValues_ = 0;
  std::size_t topObjects_ = 0;
  bool stopped_ = false;
};

// Reads UTF-8 JSON text in one pass, with an explicit stack of open arrays and objects, so
// nesting costs no recursion, and tells `Sink` what it finds; a sink that returns false stops
// the read. The text is validated as UTF-8 before.
template <class Sink>
class Parser {
 public:
  Parser(const JSONDocument& document, Sink& sink)
      : sink_(sink),
        sourceSize_(document.sourceSize),
        begin_(document.source),
        p_(document.source),
        end_(document.source + document.sourceSize) {}

  bool parse(bool fragmentsAllowed) {
    skipWhitespace();
    if (p_ == end_) return false;
    if (!fragmentsAllowed && *p_ != '[' && *p_ != '{') return false;
    if (!value()) return false;
    while (!open_.empty()) {
      skipWhitespace();
      if (p_ == end_) return false;
      Open& top = open_.back();
      const char c = *p_;
      switch (state_) {
        case State::valueOrClose:  // after '[' or ',' in an array
          if (c == ']') {
            if (!close()) return false;
          } else if (!value()) {
            return false;
          }
          break;
        case State::keyOrClose:  // after '{' or ',' in an object
          if (c == '}') {
            if (!close()) return false;
          } else if (!member()) {
            return false;
          }
          break;
        case State::commaOrClose:
          if (c == ',') {
            ++p_;
            state_ = top.isObject ? State::keyOrClose : State::valueOrClose;
          } else if (c == (top.isObject ? '}' : ']')) {
            if (!close()) return false;
          } else {
            return false;
          }
          break;
      }
    }
    skipWhitespace();
    return p_ == end_;
  }

 private:
  enum class State { valueOrClose, keyOrClose, commaOrClose };
  struct Open {
    std::size_t count;
    bool isObject;
  };

  void skipWhitespace() {
    while (p_ != end_ && isWhitespace(*p_)) ++p_;
  }

  // One value at p_: a scalar, or the opening of an array or object.
  bool value() {
    if (!open_.empty()) ++open_.back().count;
    state_ = State::commaOrClose;
    switch (*p_) {
      case '[':
      case '{': {
        if (open_.size() >= static_cast<std::size_t>(JSONSerialization::kMaxDepth)) return false;
        const bool isObject = *p_ == '{';
        ++p_;
        open_.push_back({0, isObject});
        state_ = isObject ? State::keyOrClose : State::valueOrClose;
        return sink_.open(isObject);
      }
      case '"':
        return string(false);
      case 't':
        return literal("true") && sink_.boolean(true);
      case 'f':
        return literal("false") && sink_.boolean(false);
      case 'n':
        return literal("null") && sink_.null();
      default:
        return number();
    }
  }

  // A key, its colon and its value.
  bool member() {
    if (*p_ != '"' || !string(true)) return false;
    skipWhitespace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skipWhitespace();
    if (p_ == end_) return false;
    // The key is not counted: value() counts the member.
    return value();
  }

  bool close() {
    ++p_;
    const Open top = open_.back();
    open_.pop_back();
    state_ = State::commaOrClose;
    return sink_.close(top.isObject, top.count);
  }

  bool literal(std::string_view text) {
    if (static_cast<std::size_t>(end_ - p_) < text.size() ||
        std::memcmp(p_, text.data(), text.size()) != 0) {
      return false;
    }
    p_ += text.size();
    return true;
  }

  // A string at p_ (on its opening quote), a member's key or a value. Text without escapes
  // stays in the source; text with escapes is decoded into the sink's arena.
  bool string(bool isKey) {
    const char* start = ++p_;
    const char* stop = findSpecial(p_, end_);
    if (stop != end_ && *stop == '"') {
      p_ = stop + 1;
      return sink_.text(std::string_view(start, static_cast<std::size_t>(stop - start)),
                        static_cast<std::uint64_t>(start - begin_), isKey);
    }
    std::string& arena = sink_.arena();
    const std::size_t offset = arena.size();
    arena.append(start, stop);
    p_ = stop;
    while (true) {
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return false;  // a control character
      if (!escape(arena)) return false;
      const char* run = findSpecial(p_, end_);
      arena.append(p_, run);
      p_ = run;
    }
    ++p_;
    return sink_.text(std::string_view(arena).substr(offset), sourceSize_ + offset, isKey);
  }

  // One escape at p_ (on its backslash), appended to `out` decoded.
  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    const char kind = p_[1];
    p_ += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out.push_back(kind);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, unit);
    return true;
  }

  bool hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(p_[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    } else {
      return false;
    }
    const char* integerEnd = p_;
    bool integral = true;
    bool negativeExponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
      integral = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negativeExponent = *p_++ == '-';
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ != end_ && isDigit(*p_)) ++p_;
      integral = false;
    }
    const std::string_view literal(start, static_cast<std::size_t>(p_ - start));
    if (integral && integerEnd - start <= 18) {
      // Up to 18 characters, sign included, cannot overflow 64 bits.
      const bool negative = *start == '-';
      std::int64_t value = 0;
      for (const char* d = start + (negative ? 1 : 0); d != integerEnd; ++d) {
        value = value * 10 + (*d - '0');
      }
      return sink_.integer(negative ? -value : value, literal);
    }
    if (integral) {
      std::int64_t value = 0;
      const auto result = std::from_chars(start, p_, value);
      if (result.ec == std::errc() && result.ptr == p_) return sink_.integer(value, literal);
      if (*start != '-') {
        std::uint64_t unsignedValue = 0;
        const auto wide = std::from_chars(start, p_, unsignedValue);
        if (wide.ec == std::errc() && wide.ptr == p_) {
          return sink_.unsignedInteger(unsignedValue, literal);
        }
      }
    }
    double value = 0;
    const auto result = std::from_chars(start, p_, value);
    if (result.ptr != p_) return false;
    if (result.ec == std::errc::result_out_of_range) {
      // Too small to represent is zero; too large is refused.
      if (!negativeExponent) return false;
      value = *start == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
      return false;
    }
    return sink_.real(value, literal);
  }

  Sink& sink_;
  std::size_t sourceSize_;
  const char* begin_;
  const char* p_;
  const char* end_;
  std::vector<Open> open_;
  State state_ = State::commaOrClose;
};

}  // namespace

namespace {

bool fragmentsAllowed(JSONSerialization::ReadingOptions options) {
  return (static_cast<unsigned>(options) &
          static_cast<unsigned>(JSONSerialization::ReadingOptions::fragmentsAllowed)) != 0;
}

// Points the document at UTF-8 text: the caller's bytes after a UTF-8 byte-order mark, or the
// bytes transcoded from UTF-16 or UTF-32. False when they are not valid text.
bool prepareSource(const Data& data, JSONDocument& document) {
  std::size_t skip = 0;
  const Encoding encoding = detectEncoding(data.bytes(), skip);
  if (encoding == Encoding::utf8) {
    document.retained = data;
    document.source = reinterpret_cast<const char*>(data.bytes().data()) + skip;
    document.sourceSize = data.size() - skip;
  } else {
    auto text = transcode(data.bytes().subspan(skip), encoding);
    if (!text) return false;
    document.transcoded = std::move(*text);
    document.source = document.transcoded.data();
    document.sourceSize = document.transcoded.size();
  }
  return isValidUtf8(std::string_view(document.source, document.sourceSize));
}

}  // namespace

std::optional<JSONValue> JSONSerialization::parse(std::shared_ptr<detail::JSONDocument> document,
                                                  ReadingOptions options) {
  // Most documents take about one tape word per eight bytes; reserving more than that avoids
  // regrowing, and capacity that is never touched costs no memory.
  document->tape.reserve(document->sourceSize / 6 + 16);
  TapeSink sink(*document);
  if (!Parser<TapeSink>(*document, sink).parse(fragmentsAllowed(options))) return std::nullopt;
  return JSONValue(std::move(document), 0);
}

std::optional<JSONValue> JSONSerialization::read(const Data& data, ReadingOptions options) {
  auto document = std::make_shared<detail::JSONDocument>();
  if (!prepareSource(data, *document)) return std::nullopt;
  return parse(std::move(document), options);
}

std::optional<JSONValue> JSONSerialization::JSONObjectWithData(const Data& data,
                                                               ReadingOptions options) {
  auto value = read(data, options);
  diagnose([&] {
    const std::string size = std::to_string(data.size());
    if (!value) {
      return "JSON: the document of " + size +
             " bytes is refused (not well-formed, not an array or object at the top, nested too "
             "deeply, or a number out of range)";
    }
    std::string what = "JSON: the document of " + size + " bytes holds ";
    if (value->isArray()) {
      std::size_t objects = 0;
      for (const JSONValue& element : value->elements()) objects += element.isObject() ? 1 : 0;
      return what + "an array of " + std::to_string(value->size()) + " values, " +
             std::to_string(objects) + " of them objects";
    }
    return what + (value->isObject() ? "an object" : "a scalar") + " at the top";
  });
  return value;
}

bool JSONSerialization::readJSON(const Data& data, JSONHandler& handler, ReadingOptions options) {
  JSONDocument document;
  HandlerSink sink(handler);
  const bool read = prepareSource(data, document) &&
                    Parser<HandlerSink>(document, sink).parse(fragmentsAllowed(options));
  diagnose([&] {
    const std::string size = std::to_string(data.size());
    if (sink.stopped() && sink.top() != JSONKind::array) {
      return "JSON: the document of " + size + " bytes holds " +
             (sink.top() == JSONKind::object ? "an object" : "a scalar") +
             " at the top; reading stopped there";
    }
    if (sink.stopped()) {
      return "JSON: the document of " + size + " bytes was read as far as value " +
             std::to_string(sink.topValues()) + " of the array (" +
             std::to_string(sink.topObjects()) + " of them objects), and no further";
    }
    if (!read) {
      return "JSON: the document of " + size +
             " bytes is refused (not well-formed, not an array or object at the top, nested too "
             "deeply, or a number out of range)";
    }
    std::string what = "JSON: the document of " + size + " bytes holds ";
    if (sink.top() == JSONKind::array) {
      return what + "an array of " + std::to_string(sink.topValues()) + " values, " +
             std::to_string(sink.topObjects()) + " of them objects";
    }
    return what + (sink.top() == JSONKind::object ? "an object" : "a scalar") + " at the top";
  });
  return read;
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
