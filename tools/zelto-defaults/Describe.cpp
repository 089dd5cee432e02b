#include "tools/zelto-defaults/Describe.h"

#include <charconv>
#include <cstdio>

namespace zelto::tools {
namespace {

using foundation::PropertyList;
using foundation::PropertyListKind;

bool isBare(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '$' || c == ':' || c == '/';
    if (!plain) return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  if (isBare(text)) return std::string(text);
  std::string out = "\"";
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
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\U%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string hex(const foundation::Data& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "<";
  out.reserve(data.size() * 2 + data.size() / 4 + 2);
  std::size_t i = 0;
  for (const auto byte : data.bytes()) {
    if (i != 0 && i % 4 == 0) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
    ++i;
  }
  return out + ">";
}

}  // namespace

std::string describe(const PropertyList& value, int indent) {
  const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  switch (value.kind()) {
    case PropertyListKind::boolean:
      return *value.booleanValue() ? "1" : "0";
    case PropertyListKind::integer:
      if (const auto big = value.unsignedIntegerValue()) return std::to_string(*big);
      return std::to_string(*value.integerValue());
    case PropertyListKind::real: {
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value.realValue());
      return std::string(buffer, result.ptr);
    }
    case PropertyListKind::string:
      return quoted(*value.stringValue());
    case PropertyListKind::data:
      return hex(*value.dataValue());
    case PropertyListKind::date: {
      std::string iso = value.dateValue()->iso8601();  // 2026-12-12T23:26:22.123Z
      return "\"" + iso.substr(0, 10) + " " + iso.substr(11, 8) + " +0000\"";
    }
    case PropertyListKind::array: {
      const auto& items = *value.arrayValue();
      if (items.empty()) return "()";
      std::string out = "(\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += pad + "    " + describe(items[i], indent + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      return out + pad + ")";
    }
    case PropertyListKind::dictionary: {
      const auto& members = *value.dictionaryValue();
      if (members.empty()) return "{\n" + pad + "}";
      std::string out = "{\n";
      for (const auto& [key, item] : members) {
        out += pad + "    " + quoted(key) + " = " + describe(item, indent + 1) + ";\n";
      }
      return out + pad + "}";
    }
  }
  return {};
}

}  // namespace zelto::tools
