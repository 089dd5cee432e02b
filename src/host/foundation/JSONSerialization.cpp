/*
 * Turns bytes into a read-only JSON value tree. prepareJSONSource detects the encoding, transcodes
 * UTF-16 or UTF-32 to UTF-8 and checks the UTF-8. The parser then feeds a TapeSink, which appends
 * tagged 64-bit words to the document's tape. A JSONValue is a shared pointer to that document
 * plus a tape index, with the root at index 0; its accessors decode the word there, and next()
 * skips a whole value, so arrays and objects are walked in place without node objects. Refusals
 * carry offsets in the UTF-8 text, which callerOffset maps back to bytes of the data given.
 */
#include "host/foundation/JSONSerialization.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/foundation/Diagnostics.h"
#include "host/foundation/JSONReading.h"
#include "host/foundation/Utf8.h"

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
// A short string splits the 60-bit payload into a 36-bit offset and a 24-bit length, so it reaches
// 16777215 bytes at most; larger strings, or strings further out in the text space, take the
// three-word form.
constexpr int kLengthBits = 24;
constexpr std::uint64_t kMaxShortLength = (std::uint64_t{1} << kLengthBits) - 1;
constexpr std::uint64_t kMaxShortOffset = (std::uint64_t{1} << (kTagShift - kLengthBits)) - 1;
// Small integers lie in [-2^59, 2^59), the range of a 60-bit two's complement payload.
constexpr std::int64_t kSmallIntLimit = std::int64_t{1} << (kTagShift - 1);
// A short container keeps its count in the payload's top 28 bits and its span in the low 32 bits.
constexpr int kSpanBits = 32;
constexpr std::uint64_t kMaxSpan = (std::uint64_t{1} << kSpanBits) - 1;
constexpr std::uint64_t kMaxShortCount = (std::uint64_t{1} << (kTagShift - kSpanBits)) - 1;

// Count and end for a container too big for one word; end is the absolute tape index just past its
// last element, not a span from its head.
struct LongContainer {
  std::uint64_t count;
  std::uint64_t end;
};

// Shared by every JSONValue of one parse. read() sets source and sourceSize from input's text, and
// arena texts are addressed from sourceSize upward.
struct JSONDocument {
  JSONSource input;  // strings without escapes refer into its text
  const char* source = nullptr;
  std::size_t sourceSize = 0;
  std::string arena;
  std::vector<std::uint64_t> tape;
  std::vector<LongContainer> longContainers;

  Tag tag(std::size_t index) const { return static_cast<Tag>(tape[index] >> kTagShift); }
  std::uint64_t payload(std::size_t index) const { return tape[index] & kPayloadMask; }

  // Offsets below sourceSize are in the source, and the rest are arena positions plus sourceSize;
  // with a 100-byte source, offset 105 is arena byte 5.
  std::string_view text(std::uint64_t offset, std::uint64_t length) const {
    if (offset < sourceSize) return {source + offset, static_cast<std::size_t>(length)};
    return {arena.data() + (offset - sourceSize), static_cast<std::size_t>(length)};
  }

  std::string_view stringAt(std::size_t index) const {
    // A long string's offset and length sit in the two words after its tag word.
    if (tag(index) == kLongString) return text(tape[index + 1], tape[index + 2]);
    const std::uint64_t word = payload(index);
    return text(word >> kLengthBits, word & kMaxShortLength);
  }

  bool isString(std::size_t index) const {
    const Tag t = tag(index);
    return t == kString || t == kLongString;
  }

  // Kinds other than array and object count 0, which size() passes on.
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
    // A container jumps by its span, which counts its head word and every nested word. For [1,[2]]
    // at index 0, the inner array closes with span 2 and the outer with span 4, so next(0) is 4.
    // Wide numbers take two words, long strings take three, and other scalars take one.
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

// The payload must fit in 60 bits; a wider one would spill into the tag.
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
  // The UTF-32LE mark is checked before the UTF-16LE one because FF FE 00 00 also begins with FF
  // FE.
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
  // Without a BOM the text starts with ASCII characters, so the zero bytes show the width and
  // order; for example, [{ in UTF-16LE is 5B 00 7B 00 and matches the fourth pattern.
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
// U+10FFFF, with `failedAt` at its first byte.
std::optional<std::string> transcode(std::span<const std::uint8_t> b, Encoding encoding,
                                     std::size_t& failedAt) {
  const bool wide = encoding == Encoding::utf32be || encoding == Encoding::utf32le;
  const bool big = encoding == Encoding::utf16be || encoding == Encoding::utf32be;
  const std::size_t unit = wide ? 4 : 2;
  // Set first to the start of a trailing partial unit, so a loop that finishes has a place to
  // report it.
  failedAt = b.size() - b.size() % unit;
  auto read = [&](std::size_t at) -> std::uint32_t {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      // Big-endian takes the unit's bytes first to last, and little-endian last to first.
      const std::size_t byte = big ? at + k : at + unit - 1 - k;
      value = (value << 8) | b[byte];
    }
    return value;
  };
  std::string out;
  out.reserve(b.size() / unit);
  for (std::size_t at = 0; at + unit <= b.size(); at += unit) {
    std::uint32_t c = read(at);
    if (!wide && c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one in the next unit; at the end of the data low is 0, which
      // fails the range check.
      const std::uint32_t low = at + 2 * unit <= b.size() ? read(at + unit) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        failedAt = at;
        return std::nullopt;
      }
      // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the loop then steps
      // over the low unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += unit;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      failedAt = at;
      return std::nullopt;
    }
    appendUtf8(out, c);
  }
  // Every full unit converted, but a partial one remains; failedAt already points at it.
  if (b.size() % unit != 0) return std::nullopt;
  return out;
}

// Builds the document's tape from what the parser reads.
class TapeSink {
 public:
  explicit TapeSink(JSONDocument& document) : document_(document), tape_(document.tape) {}

  // Every handler returns true, so the sink never stops a read.
  bool null() { return push(detail::kNull, 0); }
  bool boolean(bool value) { return push(value ? detail::kTrue : detail::kFalse, 0); }
  bool integer(std::int64_t value, std::string_view) {
    // The value 5 becomes one kSmallInt word, while 2^59 needs a kInt64 tag word followed by its
    // raw bits.
    if (value >= -detail::kSmallIntLimit && value < detail::kSmallIntLimit) {
      return push(detail::kSmallInt, static_cast<std::uint64_t>(value) & detail::kPayloadMask);
    }
    // The tag word's payload stays zero; readers take the value from the next word.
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
    // Ten bytes at offset 42 pack as (42 << 24) | 10.
    if (length <= detail::kMaxShortLength && offset <= detail::kMaxShortOffset) {
      return push(detail::kString, (offset << detail::kLengthBits) | length);
    }
    push(detail::kLongString, 0);
    tape_.push_back(offset);
    tape_.push_back(length);
    return true;
  }
  // Records where the head word goes; its payload stays 0 until close() fills it.
  bool open(bool isObject) {
    starts_.push_back(tape_.size());
    return push(isObject ? detail::kObject : detail::kArray, 0);
  }
  // Pairs with the innermost open(), so opens and closes must nest. The span runs from the head to
  // the tape's end, head included.
  bool close(bool isObject, std::size_t count) {
    const std::size_t start = starts_.back();
    starts_.pop_back();
    auto& head = tape_[start];
    const std::size_t span = tape_.size() - start;
    if (count <= detail::kMaxShortCount && span <= detail::kMaxSpan) {
      // OR-ing is enough because open() left the payload zero.
      head |= (static_cast<std::uint64_t>(count) << detail::kSpanBits) | span;
    } else {
      // The head is rewritten whole, with the index of the new LongContainer as its payload.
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

}  // namespace

// UTF-8 data is used in place after its BOM and retained so the text stays alive; other encodings
// are transcoded into source.transcoded, with unitBytes set to the source unit width. The UTF-8
// text is checked in both cases.
bool detail::prepareJSONSource(const Data& data, JSONSource& source,
                               JSONSerialization::ReadError* error) {
  std::size_t skip = 0;
  const Encoding encoding = detectEncoding(data.bytes(), skip);
  source.skipped = skip;
  if (encoding == Encoding::utf8) {
    source.retained = data;
    source.text = reinterpret_cast<const char*>(data.bytes().data()) + skip;
    source.size = data.size() - skip;
  } else {
    const bool wide = encoding == Encoding::utf32be || encoding == Encoding::utf32le;
    source.unitBytes = wide ? 4 : 2;
    std::size_t failedAt = 0;
    auto text = transcode(data.bytes().subspan(skip), encoding, failedAt);
    if (!text) {
      // failedAt counts from the first byte after the BOM, so skip is added to make it an offset
      // in the data given.
      if (error) *error = {wide ? "invalid UTF-32" : "invalid UTF-16", skip + failedAt};
      return false;
    }
    source.transcoded = std::move(*text);
    source.text = source.transcoded.data();
    source.size = source.transcoded.size();
  }
  const std::size_t valid = validUtf8Length(std::string_view(source.text, source.size));
  if (valid == source.size) return true;
  // For UTF-8 input, skip + valid is the first bad byte in the data given.
  if (error) *error = {"invalid UTF-8", skip + valid};
  return false;
}

// With one byte per unit, the text is simply the data after its BOM. Otherwise the loop steps one
// UTF-8 character at a time. A four-byte character is four source bytes both in UTF-16 (a
// surrogate pair) and in UTF-32, and any shorter one is one unit. For UTF-16 with a BOM, text
// offset 3 after "é" and "a" maps to 2 + 2 + 2 = 6.
std::size_t detail::callerOffset(const JSONSource& source, std::size_t offset) {
  if (source.unitBytes == 1) return source.skipped + offset;
  // Every character is one unit, except that UTF-16 takes two for one of four UTF-8 bytes.
  std::size_t bytes = source.skipped;
  // The i < size bound stops the walk at the end of the text, even for an offset past it.
  for (std::size_t i = 0; i < offset && i < source.size;) {
    const auto lead = static_cast<unsigned char>(source.text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    bytes += length == 4 ? 4 : static_cast<std::size_t>(source.unitBytes);
    i += length;
  }
  return bytes;
}

// The document's source must already be set. On success the root value is tape index 0.
std::optional<JSONValue> JSONSerialization::parse(std::shared_ptr<detail::JSONDocument> document,
                                                  ReadingOptions options, ReadError* error) {
  // Most documents take about one tape word per eight bytes; reserving more than that avoids
  // regrowing, and capacity that is never touched costs no memory.
  document->tape.reserve(document->sourceSize / 6 + 16);
  TapeSink sink(*document);
  detail::Parser<TapeSink> parser(document->source, document->sourceSize, sink);
  // fragmentsAllowed decides whether a scalar may stand alone at the top.
  if (!parser.parse(detail::fragmentsAllowed(options))) {
    // The tape's sink never stops a read, so every refusal has its reason.
    if (error) {
      *error = {parser.failure(), detail::callerOffset(document->input, parser.failureOffset())};
    }
    return std::nullopt;
  }
  return JSONValue(std::move(document), 0);
}

std::optional<JSONValue> JSONSerialization::read(const Data& data, ReadingOptions options,
                                                 ReadError* error) {
  auto document = std::make_shared<detail::JSONDocument>();
  if (!detail::prepareJSONSource(data, document->input, error)) return std::nullopt;
  // These are copied from input only after preparation, since preparation may point the text at
  // transcoded storage.
  document->source = document->input.text;
  document->sourceSize = document->input.size;
  return parse(std::move(document), options, error);
}

std::optional<JSONValue> JSONSerialization::JSONObjectWithData(const Data& data,
                                                               ReadingOptions options,
                                                               ReadError* error) {
  auto value = read(data, options, error);
  // The message is built inside the lambda; for an array it also counts how many top-level
  // elements are objects.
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

// The cases are tested in order: a stop under a top-level object or scalar, then a stop inside a
// top-level array, then a refusal, then a full summary. For example, stopped with a top array,
// topValues 3 and topObjects 1 gives "read as far as value 3 of the array (1 of them objects)".
std::string detail::describeHandlerRead(std::size_t bytes, bool read, bool stopped, JSONKind top,
                                        std::size_t topValues, std::size_t topObjects) {
  const std::string size = std::to_string(bytes);
  if (stopped && top != JSONKind::array) {
    return "JSON: the document of " + size + " bytes holds " +
           (top == JSONKind::object ? "an object" : "a scalar") +
           " at the top; reading stopped there";
  }
  if (stopped) {
    return "JSON: the document of " + size + " bytes was read as far as value " +
           std::to_string(topValues) + " of the array (" + std::to_string(topObjects) +
           " of them objects), and no further";
  }
  if (!read) {
    return "JSON: the document of " + size +
           " bytes is refused (not well-formed, not an array or object at the top, nested too "
           "deeply, or a number out of range)";
  }
  std::string what = "JSON: the document of " + size + " bytes holds ";
  if (top == JSONKind::array) {
    return what + "an array of " + std::to_string(topValues) + " values, " +
           std::to_string(topObjects) + " of them objects";
  }
  return what + (top == JSONKind::object ? "an object" : "a scalar") + " at the top";
}

// Instantiates readJSONWith with JSONHandler, so each call goes through its virtual functions.
bool JSONSerialization::readJSON(const Data& data, JSONHandler& handler, ReadingOptions options) {
  return readJSONWith(data, handler, options);
}

std::optional<JSONValue> JSONSerialization::JSONObjectWithData(std::span<const std::uint8_t> data,
                                                               ReadingOptions options,
                                                               ReadError* error) {
  // The bytes are copied into a Data so the result has storage of its own for its strings to refer
  // into.
  return JSONObjectWithData(Data(std::vector<std::uint8_t>(data.begin(), data.end())), options,
                            error);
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
  // Integers are tried first, so small and int64 values convert from their decoded value; a uint64
  // above 2^53 may round.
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
      // -1 is stored as 0x0FFFFFFFFFFFFFFF; shifted left it reads as -16, and the arithmetic shift
      // back gives -1.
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
  // For an empty array, begin and end are both index_ + 1, so the range is empty.
  return {ElementIterator(*this, index_ + 1), ElementIterator(*this, document_->next(index_))};
}

JSONValue::ElementIterator& JSONValue::ElementIterator::operator++() {
  current_.index_ = current_.document_->next(current_.index_);
  return *this;
}

std::optional<JSONValue> JSONValue::element(std::size_t index) const {
  if (kind() != JSONKind::array || index >= size()) return std::nullopt;
  std::size_t at = index_ + 1;
  // next() skips each nested value whole, so each step moves by one element.
  for (std::size_t i = 0; i < index; ++i) at = document_->next(at);
  return JSONValue(document_, at);
}

JSONValue::MemberRange JSONValue::members() const {
  if (kind() != JSONKind::object) return {{}, {}};
  // The iterators keep a pointer to this value's document_ member, which is why the range must not
  // outlive the value.
  return {MemberIterator(&document_, index_ + 1),
          MemberIterator(&document_, document_->next(index_))};
}

JSONValue::Member JSONValue::MemberIterator::operator*() const {
  const auto& document = *document_;
  // The value follows the key, which takes one word or three.
  return {document->stringAt(index_), JSONValue(document, document->next(index_))};
}

JSONValue::MemberIterator& JSONValue::MemberIterator::operator++() {
  const auto& document = *document_;
  // Skips the key, then its value.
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
    // Looking up "id" passes over a short key of length 4 without comparing text; a long key is
    // always compared.
    const bool candidate = !shortKey || (word & detail::kMaxShortLength) == key.size();
    const std::size_t value = shortKey ? at + 1 : document.next(at);
    // Returning at the first match makes a repeated key yield its first value.
    if (candidate && document.stringAt(at) == key) return value;
    // Steps past the value to the next key.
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
