#include "host/foundation/PropertyListSerialization.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "host/foundation/BinaryPropertyList.h"
#include "host/foundation/XmlPropertyList.h"

namespace zelto::foundation {
namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Why libplist cannot store `value` as it is, or nothing: it cuts text at a NUL and keeps dates
// as whole seconds since 2001 in 32 bits.
std::optional<std::string> unstorable(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::string:
      if (hasNul(*value.stringValue())) return "text with a NUL character cannot be stored";
      return std::nullopt;
    case PropertyListKind::date: {
      const double since2001 = value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset;
      if (since2001 < -2147483648.0 || since2001 >= 2147483648.0) {
        return "dates before 1932-12-13 or after 2069-01-19 cannot be stored";
      }
      return std::nullopt;
    }
    case PropertyListKind::array:
      for (const auto& item : *value.arrayValue()) {
        if (auto reason = unstorable(item)) return reason;
      }
      return std::nullopt;
    case PropertyListKind::dictionary:
      for (const auto& [key, item] : *value.dictionaryValue()) {
        if (hasNul(key)) return "a key with a NUL character cannot be stored";
        if (auto reason = unstorable(item)) return reason;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// libplist writes a number from plist_new_uint as signed, so 2^64 - 1 would come back as -1.
// Only a number it reads itself is marked as unsigned and written with its own digits.
plist_t unsignedNode(std::uint64_t value) {
  const std::string xml = "<plist><integer>" + std::to_string(value) + "</integer></plist>";
  plist_t node = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
  return node ? node : plist_new_uint(value);
}

plist_t toNode(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      return plist_new_bool(*value.booleanValue() ? 1 : 0);
    case PropertyListKind::integer:
      if (const auto signedValue = value.integerValue()) {
        return plist_new_uint(static_cast<std::uint64_t>(*signedValue));
      }
      return unsignedNode(*value.unsignedIntegerValue());
    case PropertyListKind::real:
      return plist_new_real(*value.realValue());
    case PropertyListKind::string:
      return plist_new_string(value.stringValue()->c_str());
    case PropertyListKind::data: {
      const auto data = *value.dataValue();
      return plist_new_data(reinterpret_cast<const char*>(data.bytes().data()), data.size());
    }
    case PropertyListKind::date: {
      const double since2001 = value.dateValue()->timeIntervalSince1970() - kReferenceDateOffset;
      const double whole = static_cast<double>(static_cast<std::int64_t>(since2001));
      const double clamped = std::min(std::max(whole, -2147483648.0), 2147483647.0);
      return plist_new_date(static_cast<std::int32_t>(clamped),
                            static_cast<std::int32_t>((since2001 - whole) * 1e6));
    }
    case PropertyListKind::array: {
      plist_t array = plist_new_array();
      for (const auto& item : *value.arrayValue()) plist_array_append_item(array, toNode(item));
      return array;
    }
    case PropertyListKind::dictionary: {
      plist_t dictionary = plist_new_dict();
      for (const auto& [key, item] : *value.dictionaryValue()) {
        plist_dict_set_item(dictionary, key.c_str(), toNode(item));
      }
      return dictionary;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<PropertyList> PropertyListSerialization::propertyListWithData(std::string_view bytes,
                                                                            std::string* error) {
  if (bytes.starts_with("bplist")) return propertyListWithData(Data::fromString(bytes), error);
  return readXmlPropertyList(bytes, kMaxDepth, error);
}

std::optional<PropertyList> PropertyListSerialization::propertyListWithData(const Data& bytes,
                                                                            std::string* error) {
  if (bytes.stringView().starts_with("bplist")) {
    return readBinaryPropertyList(bytes, kMaxDepth, error);
  }
  return propertyListWithData(bytes.stringView(), error);
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(
    const PropertyList& value, PropertyListFormat format, std::string* error) {
  if (auto reason = unstorable(value)) {
    setError(error, std::move(*reason));
    return std::nullopt;
  }
  const std::unique_ptr<void, void (*)(void*)> node(
      toNode(value), [](void* p) { plist_free(static_cast<plist_t>(p)); });
  char* bytes = nullptr;
  std::uint32_t length = 0;
  if (format == PropertyListFormat::xml) {
    plist_to_xml(node.get(), &bytes, &length);
  } else {
    plist_to_bin(node.get(), &bytes, &length);
  }
  if (!bytes) {
    setError(error, "could not encode the property list");
    return std::nullopt;
  }
  std::string out(bytes, length);
  if (format == PropertyListFormat::xml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
  return out;
}

}  // namespace zelto::foundation
