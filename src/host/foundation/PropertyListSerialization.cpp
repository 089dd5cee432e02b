/*
 * Turns a PropertyList into bytes in the XML or binary property-list form, and turns bytes back
 * into a value by choosing the XML or binary reader from their first bytes. Writing first runs
 * unstorable over the whole value, so both writers can assume valid UTF-8 text without NUL and
 * dates that fit the format. XmlWriter and BinaryWriter then each build the output in one
 * recursive walk; BinaryWriter numbers objects in the order it writes them, children first.
 */
#include "host/foundation/PropertyListSerialization.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "host/foundation/BinaryPropertyList.h"
#include "host/foundation/Utf8.h"
#include "host/foundation/XmlPropertyList.h"

namespace zelto::foundation {
namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Why `value` cannot be stored as it is, or nothing; the reason names where the value is
// (`where`: the keys and items that lead to it). Text must be valid UTF-8 without NUL (the
// XML form cannot carry either, and the binary form would have to alter it); dates stay within
// the 32-bit range of seconds around 2001 that older writers of the format keep.
std::optional<std::string> unstorable(const PropertyList& value, const std::string& where = "") {
  // Adds the path only when there is one: a NUL in a top-level string gives the bare message, but
  // one in the third item under key "a" ends with (at key "a", item 2).
  const auto at = [&](const char* what) {
    return where.empty() ? std::string(what) : std::string(what) + " (at " + where + ")";
  };
  const auto inside = [&](const std::string& step) {
    return where.empty() ? step : where + ", " + step;
  };
  switch (value.kind()) {
    case PropertyListKind::string: {
      const auto text = *value.stringView();
      if (hasNul(text)) return at("text with a NUL character cannot be stored");
      if (!isValidUtf8(text)) return at("text that is not valid UTF-8 cannot be stored");
      return std::nullopt;
    }
    case PropertyListKind::date: {
      // Seconds since 2001, checked against the half-open range from -2^31 to 2^31 that a signed
      // 32-bit count holds; BinaryWriter makes the same subtraction when it writes the date.
      const double since2001 = value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset;
      if (since2001 < -2147483648.0 || since2001 >= 2147483648.0) {
        return at("dates before 1932-12-13 or after 2069-01-19 cannot be stored");
      }
      return std::nullopt;
    }
    case PropertyListKind::array: {
      std::size_t index = 0;
      for (const auto& item : *value.arrayValue()) {
        // Returns the first reason found and stops, so only one fault is reported, the first in
        // item and key order.
        if (auto reason = unstorable(item, inside("item " + std::to_string(index)))) return reason;
        ++index;
      }
      return std::nullopt;
    }
    case PropertyListKind::dictionary:
      for (const auto& [key, item] : *value.dictionaryValue()) {
        if (hasNul(key)) return at("a key with a NUL character cannot be stored");
        if (!isValidUtf8(key)) return at("a key that is not valid UTF-8 cannot be stored");
        // Keys that isPrintableText rejects are named only as "a key", which keeps control
        // characters out of the message.
        const std::string step = isPrintableText(key) ? "key \"" + key + "\"" : "a key";
        if (auto reason = unstorable(item, inside(step))) return reason;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Writes the binary format in one pass over the value: children before their container, so
// that each container knows its members' object numbers when it is written.
class BinaryWriter {
 public:
  // Layout: the "bplist00" header, every object, the offset table, then a 32-byte trailer: 6 zero
  // bytes, the offset width, the reference width, then the object count, the top object's number
  // and the table offset, 8 bytes each.
  std::string write(const PropertyList& value) {
    const std::uint64_t objects = count(value);
    // References are object numbers, so their width follows from the object count, known before
    // writing: up to 255 objects take one byte per reference, and 256 take two.
    refSize_ = bytesFor(objects);
    out_ = "bplist00";
    offsets_.reserve(static_cast<std::size_t>(objects));
    const std::uint64_t top = object(value);
    // The table starts where the last object ends, which is the largest offset it holds, so that
    // offset sets the entries' width.
    const std::uint64_t tableOffset = out_.size();
    const std::size_t offsetSize = bytesFor(tableOffset);
    for (const std::uint64_t offset : offsets_) appendBigEndian(offset, offsetSize);
    out_.append(6, '\0');
    out_.push_back(static_cast<char>(offsetSize));
    out_.push_back(static_cast<char>(refSize_));
    appendBigEndian(offsets_.size(), 8);
    appendBigEndian(top, 8);
    appendBigEndian(tableOffset, 8);
    return std::move(out_);
  }

 private:
  // Counts what object() writes: each value, plus one per dictionary key, since each key becomes a
  // string object of its own. A dictionary of two leaf members gives 1 + 2 × (1 + 1) = 5.
  static std::uint64_t count(const PropertyList& value) {
    std::uint64_t n = 1;
    if (const auto* array = value.arrayValue()) {
      for (const auto& item : *array) n += count(item);
    } else if (const auto* dictionary = value.dictionaryValue()) {
      for (const auto& member : *dictionary) n += 1 + count(member.second);
    }
    return n;
  }

  // The smallest of the widths 1, 2, 4 or 8 that holds `value`: 255 needs 1, 300 needs 2 and 70000
  // needs 4.
  static std::size_t bytesFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
  }

  void appendBigEndian(std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
      out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

  // A marker with a count: in its low nibble, or in an integer object after it.
  void marker(std::uint8_t type, std::uint64_t n) {
    // Counts up to 14 fit in the low nibble, so five ASCII bytes under type 0x5 give the byte
    // 0x55. From 15 up, the nibble is 0xF and an integer object follows, so a count of 20 gives
    // 0x5F, 0x10, 0x14.
    if (n < 15) {
      out_.push_back(static_cast<char>((std::uint64_t{type} << 4) | n));
      return;
    }
    out_.push_back(static_cast<char>((type << 4) | 0xF));
    const std::size_t width = bytesFor(n);
    // countr_zero turns the width into its power of two (1 → 0, 2 → 1, 4 → 2, 8 → 3), which is the
    // low nibble of an integer marker.
    out_.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
    appendBigEndian(n, width);
  }

  // An object's number is its position in the offset table, so objects are numbered in the order
  // they are written.
  std::uint64_t begin() {
    offsets_.push_back(out_.size());
    return offsets_.size() - 1;
  }

  std::uint64_t string(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      const std::uint64_t index = begin();
      marker(0x5, text.size());
      out_.append(text);
      return index;
    }
    // UTF-16, big-endian; the text is valid UTF-8, checked before writing.
    std::vector<std::uint16_t> units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      // Reads the sequence length and payload bits from the lead byte without checks, relying on
      // unstorable. For é (C3 A9): length 2, then 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 =
      // 0xE9.
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
      i += length;
      // Code points of 0x10000 and above take a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
      // giving 0xD83D and 0xDE00. The marker counts these 16-bit units, not bytes or characters.
      if (code >= 0x10000) {
        code -= 0x10000;
        units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
        units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
      } else {
        units.push_back(static_cast<std::uint16_t>(code));
      }
    }
    const std::uint64_t index = begin();
    marker(0x6, units.size());
    for (const std::uint16_t unit : units) appendBigEndian(unit, 2);
    return index;
  }

  std::uint64_t object(const PropertyList& value) {
    switch (value.kind()) {
      case PropertyListKind::boolean: {
        const std::uint64_t index = begin();
        out_.push_back(*value.booleanValue() ? '\x09' : '\x08');
        return index;
      }
      case PropertyListKind::integer: {
        const std::uint64_t index = begin();
        if (const auto n = value.integerValue()) {
          // Non-negative values take the smallest width, so 300 becomes 0x11 then 01 2C; negative
          // ones always take all 8 bytes of their two's-complement form.
          const std::size_t width = *n < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(*n));
          out_.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
          appendBigEndian(static_cast<std::uint64_t>(*n), width);
        } else {
          // From 2^63 up: sixteen bytes, the high half zero, so no reader takes it as negative.
          out_.push_back('\x14');
          appendBigEndian(0, 8);
          appendBigEndian(*value.unsignedIntegerValue(), 8);
        }
        return index;
      }
      case PropertyListKind::real:
      case PropertyListKind::date: {
        const bool isDate = value.kind() == PropertyListKind::date;
        const double number =
            isDate ? value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset
                   : *value.realValue();
        const std::uint64_t index = begin();
        out_.push_back(isDate ? '\x33' : '\x23');
        // Dates and reals differ only in their marker; the double's IEEE bits follow as 8
        // big-endian bytes.
        appendBigEndian(std::bit_cast<std::uint64_t>(number), 8);
        return index;
      }
      case PropertyListKind::string:
        return string(*value.stringValue());
      case PropertyListKind::data: {
        const auto data = *value.dataValue();
        const std::uint64_t index = begin();
        marker(0x4, data.size());
        out_.append(data.stringView());
        return index;
      }
      case PropertyListKind::array: {
        const auto& items = *value.arrayValue();
        std::vector<std::uint64_t> refs;
        refs.reserve(items.size());
        // Items are written before the array itself, so their numbers are known for its
        // references; the top value therefore gets the highest number, count − 1.
        for (const auto& item : items) refs.push_back(object(item));
        const std::uint64_t index = begin();
        marker(0xA, refs.size());
        for (const std::uint64_t ref : refs) appendBigEndian(ref, refSize_);
        return index;
      }
      case PropertyListKind::dictionary: {
        const auto& members = *value.dictionaryValue();
        // All key references come first, then all value references: member i's key is at i and its
        // value at size + i.
        std::vector<std::uint64_t> refs(members.size() * 2);
        std::size_t i = 0;
        for (const auto& [key, item] : members) {
          // Each key is written again as a new string object, even when the same text already
          // appears; count() allows for this.
          refs[i] = string(key);
          refs[members.size() + i] = object(item);
          ++i;
        }
        const std::uint64_t index = begin();
        marker(0xD, members.size());
        for (const std::uint64_t ref : refs) appendBigEndian(ref, refSize_);
        return index;
      }
    }
    return 0;
  }

  std::string out_;
  std::vector<std::uint64_t> offsets_;
  std::size_t refSize_ = 1;
};

// Writes the XML format. Indentation stops growing past a few levels, so deep nesting costs
// bytes in proportion to the values, not to their depth.
class XmlWriter {
 public:
  std::string write(const PropertyList& value) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    element(value, 0);
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  static constexpr int kMaxIndent = 8;

  void indent(int depth) {
    // Capped at kMaxIndent tabs, so a value nested 20 deep is indented by only 8.
    out_.append(static_cast<std::size_t>(std::min(depth, kMaxIndent)), '\t');
  }

  // Escapes only &, < and >, since this text is only ever element content and never an attribute.
  void text(std::string_view value) {
    for (const char c : value) {
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        default:
          out_ += c;
      }
    }
  }

  void leaf(int depth, std::string_view tag, std::string_view content) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    text(content);
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  void element(const PropertyList& value, int depth) {
    switch (value.kind()) {
      case PropertyListKind::boolean:
        indent(depth);
        out_ += *value.booleanValue() ? "<true/>\n" : "<false/>\n";
        return;
      case PropertyListKind::integer:
        if (const auto n = value.integerValue()) {
          leaf(depth, "integer", std::to_string(*n));
        } else {
          leaf(depth, "integer", std::to_string(*value.unsignedIntegerValue()));
        }
        return;
      case PropertyListKind::real: {
        char buffer[64];
        // With no precision given, to_chars writes the shortest form that reads back as the same
        // double, such as "0.1" for 0.1.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.realValue());
        leaf(depth, "real",
             std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
        return;
      }
      case PropertyListKind::string:
        leaf(depth, "string", *value.stringValue());
        return;
      case PropertyListKind::data: {
        std::string encoded;
        appendBase64(encoded, value.dataValue()->bytes());
        leaf(depth, "data", encoded);
        return;
      }
      case PropertyListKind::date:
        leaf(depth, "date", value.dateValue()->iso8601WholeSeconds());
        return;
      case PropertyListKind::array: {
        const auto& items = *value.arrayValue();
        indent(depth);
        if (items.empty()) {
          out_ += "<array/>\n";
          return;
        }
        out_ += "<array>\n";
        for (const auto& item : items) element(item, depth + 1);
        indent(depth);
        out_ += "</array>\n";
        return;
      }
      case PropertyListKind::dictionary: {
        const auto& members = *value.dictionaryValue();
        indent(depth);
        if (members.empty()) {
          out_ += "<dict/>\n";
          return;
        }
        out_ += "<dict>\n";
        for (const auto& [key, item] : members) {
          leaf(depth + 1, "key", key);
          element(item, depth + 1);
        }
        indent(depth);
        out_ += "</dict>\n";
        return;
      }
    }
  }

  std::string out_;
};

}  // namespace

// Binary input is copied into Data and passed to the other overload; anything else is parsed as
// XML, nested at most kMaxDepth deep.
std::optional<PropertyList> PropertyListSerialization::propertyListWithData(std::string_view bytes,
                                                                            std::string* error) {
  if (bytes.starts_with("bplist")) return propertyListWithData(Data::fromString(bytes), error);
  return readXmlPropertyList(bytes, kMaxDepth, error);
}

std::optional<PropertyList> PropertyListSerialization::propertyListWithData(const Data& bytes,
                                                                            std::string* error) {
  // Both overloads apply the same prefix test, so handing non-binary input back goes straight to
  // the XML reader and cannot loop.
  if (bytes.stringView().starts_with("bplist")) {
    return readBinaryPropertyList(bytes, kMaxDepth, error);
  }
  return propertyListWithData(bytes.stringView(), error);
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(
    const PropertyList& value, PropertyListFormat format, std::string* error) {
  // The check runs before any writing, so a value that cannot be stored yields nothing rather than
  // partial bytes.
  if (auto reason = unstorable(value)) {
    setError(error, std::move(*reason));
    return std::nullopt;
  }
  if (format == PropertyListFormat::xml) return XmlWriter().write(value);
  return BinaryWriter().write(value);
}

}  // namespace zelto::foundation
