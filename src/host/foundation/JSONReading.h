// Internal to the JSON reader: the one-pass parser, shared by the tree builder and the handler
// reads. A handler whose type is known where it is read has its calls inlined
// (JSONSerialization::readJSONWith), which a large document notices.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/foundation/Data.h"
#include "host/foundation/Diagnostics.h"
#include "host/foundation/JSONSerialization.h"
#include "host/foundation/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto::foundation::detail {

// The UTF-8 text of a JSON document: the caller's bytes after a UTF-8 byte-order mark, or the
// bytes transcoded from UTF-16 or UTF-32.
struct JSONSource {
  Data retained;           // the caller's bytes, when the text is theirs
  std::string transcoded;  // the UTF-8 text, when it had to be made
  const char* text = nullptr;
  std::size_t size = 0;
  std::size_t skipped = 0;  // byte-order mark bytes
  int unitBytes = 1;        // the caller's code unit: 1, 2 or 4 bytes
};

// False when the bytes are not valid text in any of the encodings JSON may use; then `error`
// (if given) says where.
bool prepareJSONSource(const Data& data, JSONSource& source,
                       JSONSerialization::ReadError* error = nullptr);

// The offset in the caller's bytes of `offset` in the source's UTF-8 text.
std::size_t callerOffset(const JSONSource& source, std::size_t offset);

inline bool fragmentsAllowed(JSONSerialization::ReadingOptions options) {
  return (static_cast<unsigned>(options) &
          static_cast<unsigned>(JSONSerialization::ReadingOptions::fragmentsAllowed)) != 0;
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

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Hands what the parser reads to a handler; decoded text lives until the next string. It
// also notes the kind at the top and, for an array there, how many values and objects it holds,
// for the diagnostics.
template <class Handler>
class HandlerSink {
 public:
  explicit HandlerSink(Handler& handler) : handler_(handler) {}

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

  Handler& handler_;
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
  Parser(const char* source, std::size_t size, Sink& sink)
      : sink_(sink), sourceSize_(size), begin_(source), p_(source), end_(source + size) {}

  bool parse(bool fragmentsAllowed) {
    skipWhitespace();
    if (p_ == end_) return fail("unexpected end of text", p_);
    if (!fragmentsAllowed && *p_ != '[' && *p_ != '{') return fail("expected '[' or '{'", p_);
    if (!value()) return false;
    while (!open_.empty()) {
      skipWhitespace();
      if (p_ == end_) return fail("unexpected end of text", p_);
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
            return fail(top.isObject ? "expected ',' or '}'" : "expected ',' or ']'", p_);
          }
          break;
      }
    }
    skipWhitespace();
    return p_ == end_ || fail("unexpected text after the end", p_);
  }

  // Why the text was refused, or null when it was not (or the sink stopped the read).
  const char* failure() const { return failure_; }
  // Where in the text the refused part starts.
  std::size_t failureOffset() const { return static_cast<std::size_t>(failedAt_ - begin_); }

 private:
  enum class State { valueOrClose, keyOrClose, commaOrClose };
  struct Open {
    std::size_t count;
    bool isObject;
  };

  // Notes why the read ends, off the path of a good text.
  bool fail(const char* reason, const char* at) {
    failure_ = reason;
    failedAt_ = at;
    return false;
  }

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
        if (open_.size() >= static_cast<std::size_t>(JSONSerialization::kMaxDepth)) {
          return fail("nested more than 512 levels deep", p_);
        }
        const bool isObject = *p_ == '{';
        ++p_;
        open_.push_back({0, isObject});
        state_ = isObject ? State::keyOrClose : State::valueOrClose;
        return sink_.open(isObject);
      }
      case '"':
        return string(false);
      case 't':
        return literal("true") ? sink_.boolean(true) : fail("expected a value", p_);
      case 'f':
        return literal("false") ? sink_.boolean(false) : fail("expected a value", p_);
      case 'n':
        return literal("null") ? sink_.null() : fail("expected a value", p_);
      default:
        return number();
    }
  }

  // A key, its colon and its value.
  bool member() {
    if (*p_ != '"') return fail("expected a string key or '}'", p_);
    if (!string(true)) return false;
    skipWhitespace();
    if (p_ == end_) return fail("unexpected end of text", p_);
    if (*p_ != ':') return fail("expected ':'", p_);
    ++p_;
    skipWhitespace();
    if (p_ == end_) return fail("unexpected end of text", p_);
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
      if (p_ == end_) return fail("unterminated string", start - 1);
      const char c = *p_;
      if (c == '"') break;
      if (c != '\\') return fail("control character in a string", p_);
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
    const char* at = p_;
    if (end_ - p_ < 2) return fail("unterminated string", p_);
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
        return fail("invalid escape", at);
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return fail("invalid escape", at);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate escape", at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail("unpaired surrogate escape", at);
      }
      p_ += 2;
      if (!hex4(low)) return fail("invalid escape", p_ - 2);
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate escape", at);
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
    if (p_ == end_) return fail("unexpected end of text", p_);
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && isDigit(*p_)) return fail("leading zero in a number", start);
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    } else {
      return fail(p_ == start ? "expected a value" : "invalid number", start);
    }
    const char* integerEnd = p_;
    bool integral = true;
    bool negativeExponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return fail("invalid number", start);
      while (p_ != end_ && isDigit(*p_)) ++p_;
      integral = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negativeExponent = *p_++ == '-';
      if (p_ == end_ || !isDigit(*p_)) return fail("invalid number", start);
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
    if (result.ptr != p_) return fail("invalid number", start);
    if (result.ec == std::errc::result_out_of_range) {
      // Too small to represent is zero; too large is refused.
      if (!negativeExponent) return fail("number out of range", start);
      value = *start == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
      return fail("invalid number", start);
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
  const char* failure_ = nullptr;
  const char* failedAt_ = nullptr;
};

// What readJSON tells the diagnostics listener about a read.
std::string describeHandlerRead(std::size_t size, bool read, bool stopped, JSONKind top,
                                std::size_t topValues, std::size_t topObjects);

}  // namespace zelto::foundation::detail

namespace zelto::foundation {

template <class Handler>
bool JSONSerialization::readJSONWith(const Data& data, Handler& handler, ReadingOptions options) {
  detail::JSONSource source;
  detail::HandlerSink<Handler> sink(handler);
  const bool read = detail::prepareJSONSource(data, source) &&
                    detail::Parser<detail::HandlerSink<Handler>>(source.text, source.size, sink)
                        .parse(detail::fragmentsAllowed(options));
  diagnose([&] {
    return detail::describeHandlerRead(data.size(), read, sink.stopped(), sink.top(),
                                       sink.topValues(), sink.topObjects());
  });
  return read;
}

}  // namespace zelto::foundation
