/*
 * Turns a PropertyList into text in two ways. describeInto writes an old-style plist description:
 * strings are quoted only when needed, data appears as grouped hex, dates as quoted UTC stamps,
 * and arrays and dictionaries are indented four spaces per level. jsonInto writes compact JSON and
 * wraps data and dates in $data and $date objects. Both walk the value recursively by kind and
 * share integerInto. describe and toJson return fresh strings, and typeName maps each kind to a
 * name.
 */
#include "tools/zelto-defaults/Describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/foundation/JsonWriter.h"

namespace zelto::tools {
namespace {

using foundation::PropertyList;
using foundation::PropertyListKind;

// Text may go unquoted only when it is non-empty and made of ASCII letters, digits and the
// characters _ . $ : /, so an empty string always prints as a pair of quotes.
bool isBare(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '$' || c == ':' || c == '/';
    if (!plain) return false;
  }
  return true;
}

void quotedInto(std::string& out, std::string_view text) {
  if (isBare(text)) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control characters become \U followed by four hex digits, so byte 0x01 gives
        // \U0001, which fits the eight-byte buffer with its terminator.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\U%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void hexInto(std::string& out, const foundation::Data& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Reserves two digits per byte, one space per four bytes and the two angle brackets.
  out.reserve(out.size() + data.size() * 2 + data.size() / 4 + 2);
  out += '<';
  std::size_t i = 0;
  for (const auto byte : data.bytes()) {
    // Inserts a space before every fourth byte after the first, so five bytes 01 to 05 print as
    // <01020304 05>.
    if (i != 0 && i % 4 == 0) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
    ++i;
  }
  out += '>';
}

void realInto(std::string& out, double value) {
  char buffer[64];
  // to_chars with no format writes the shortest text that reads back as the same double; 64 bytes
  // is ample for any double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// Integers from 2^63 up print as the unsigned numbers they are.
void integerInto(std::string& out, const PropertyList& value) {
  // The unsigned accessor is tried first; when it yields nothing, the signed value is dereferenced
  // directly.
  if (const auto big = value.unsignedIntegerValue()) {
    out += std::to_string(*big);
  } else {
    out += std::to_string(*value.integerValue());
  }
}

// Four spaces per level; indent is cast to size_t, so it must not be negative.
void padInto(std::string& out, int indent) {
  out.append(static_cast<std::size_t>(indent) * 4, ' ');
}

}  // namespace

void describeInto(std::string& out, const PropertyList& value, int indent) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      out += *value.booleanValue() ? '1' : '0';
      return;
    case PropertyListKind::integer:
      integerInto(out, value);
      return;
    case PropertyListKind::real:
      realInto(out, *value.realValue());
      return;
    case PropertyListKind::string:
      quotedInto(out, *value.stringValue());
      return;
    case PropertyListKind::data:
      hexInto(out, *value.dataValue());
      return;
    case PropertyListKind::date: {
      const std::string iso = value.dateValue()->iso8601();  // 2026-12-12T23:26:22.123Z
      out += '"';
      // Characters 0 to 9 are the date and 11 to 18 the time to the second. The milliseconds and
      // the Z are dropped, and an explicit +0000 offset is added.
      out.append(iso, 0, 10);
      out += ' ';
      out.append(iso, 11, 8);
      out += " +0000\"";
      return;
    }
    case PropertyListKind::array: {
      const auto& items = *value.arrayValue();
      // An empty array prints as () on one line. A non-empty one puts each item on its own line
      // one level deeper, with a comma after every item but the last.
      if (items.empty()) {
        out += "()";
        return;
      }
      out += "(\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        padInto(out, indent + 1);
        describeInto(out, items[i], indent + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      padInto(out, indent);
      out += ')';
      return;
    }
    case PropertyListKind::dictionary: {
      // A dictionary always spans lines, even when empty, and ends every entry with a semicolon.
      // Keys follow the same bare-or-quoted rule as string values.
      out += "{\n";
      for (const auto& [key, item] : *value.dictionaryValue()) {
        padInto(out, indent + 1);
        quotedInto(out, key);
        out += " = ";
        describeInto(out, item, indent + 1);
        out += ";\n";
      }
      padInto(out, indent);
      out += '}';
      return;
    }
  }
}

std::string describe(const PropertyList& value, int indent) {
  std::string out;
  describeInto(out, value, indent);
  return out;
}

void jsonInto(std::string& out, const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      out += *value.booleanValue() ? "true" : "false";
      return;
    case PropertyListKind::integer:
      integerInto(out, value);
      return;
    case PropertyListKind::real:
      // JSON reals go through jsonNumber rather than realInto.
      out += foundation::jsonNumber(*value.realValue());
      return;
    case PropertyListKind::string:
      foundation::appendJsonString(out, *value.stringValue());
      return;
    case PropertyListKind::data:
      // Data is base64-encoded inside a $data object, because raw bytes cannot go into a JSON
      // string.
      out += "{\"$data\":\"";
      foundation::appendBase64(out, value.dataValue()->bytes());
      out += "\"}";
      return;
    case PropertyListKind::date:
      out += "{\"$date\":\"" + value.dateValue()->iso8601() + "\"}";
      return;
    case PropertyListKind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : *value.arrayValue()) {
        if (!first) out += ',';
        first = false;
        jsonInto(out, item);
      }
      out += ']';
      return;
    }
    case PropertyListKind::dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *value.dictionaryValue()) {
        if (!first) out += ',';
        first = false;
        foundation::appendJsonString(out, key);
        out += ':';
        jsonInto(out, item);
      }
      out += '}';
      return;
    }
  }
}

std::string toJson(const PropertyList& value) {
  std::string out;
  jsonInto(out, value);
  return out;
}

// Real values are named float. The return after the switch covers a kind value outside the listed
// enumerators.
std::string_view typeName(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      return "boolean";
    case PropertyListKind::integer:
      return "integer";
    case PropertyListKind::real:
      return "float";
    case PropertyListKind::string:
      return "string";
    case PropertyListKind::data:
      return "data";
    case PropertyListKind::date:
      return "date";
    case PropertyListKind::array:
      return "array";
    case PropertyListKind::dictionary:
      return "dictionary";
  }
  return "unknown";
}

}  // namespace zelto::tools
