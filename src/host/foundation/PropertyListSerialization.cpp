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

namespace zelto::foundation {
namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDateOffset = 978307200.0;
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Counts the open <array> and <dict> elements of XML text.
bool xmlNestingWithinLimit(std::string_view text) {
  int depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const auto rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      const auto end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return true;
      at = end;
    } else if (rest.starts_with("<array") || rest.starts_with("<dict")) {
      const auto close = text.find('>', at);
      if (close == std::string_view::npos) return true;
      if (text[close - 1] != '/' && ++depth > PropertyListSerialization::kMaxDepth) return false;
    } else if (rest.starts_with("</array") || rest.starts_with("</dict")) {
      --depth;
    }
  }
  return true;
}

using Root = std::shared_ptr<void>;

std::optional<PropertyList> fromNode(plist_t node, const Root& root) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList::boolean(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // Stored as 64 bits; negative integers come back in two's complement.
      return PropertyList::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList::real(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return PropertyList::string(text ? std::string(text, static_cast<std::size_t>(length))
                                       : std::string());
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      if (!bytes || length == 0) return PropertyList::data(Data());
      return PropertyList::data(Data::borrowing(root, reinterpret_cast<const std::uint8_t*>(bytes),
                                                static_cast<std::size_t>(length)));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      return PropertyList::date(
          Date::fromTimeIntervalSince1970(kReferenceDateOffset + seconds + micros / 1e6));
    }
    case PLIST_ARRAY: {
      PropertyList::Array array;
      array.reserve(plist_array_get_size(node));
      plist_array_iter iter = nullptr;
      plist_array_new_iter(node, &iter);
      bool ok = iter != nullptr;
      while (ok) {
        plist_t child = nullptr;
        plist_array_next_item(node, iter, &child);
        if (!child) break;
        auto item = fromNode(child, root);
        if (item) {
          array.push_back(std::move(*item));
        } else {
          ok = false;
        }
      }
      std::free(iter);
      if (!ok) return std::nullopt;
      return PropertyList::array(std::move(array));
    }
    case PLIST_DICT: {
      PropertyList::Dictionary dictionary;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (!iter) return PropertyList::dictionary({});
      bool ok = true;
      while (true) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        auto item = fromNode(value, root);
        if (!item || !key) {
          std::free(key);
          ok = false;
          break;
        }
        dictionary.emplace(key, std::move(*item));
        std::free(key);
      }
      std::free(iter);
      if (!ok) return std::nullopt;
      return PropertyList::dictionary(std::move(dictionary));
    }
    default:
      return std::nullopt;  // UIDs and unknown nodes have no counterpart
  }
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
        return "dates before 1901 or after 2069 cannot be stored";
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

plist_t toNode(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      return plist_new_bool(*value.booleanValue() ? 1 : 0);
    case PropertyListKind::integer:
      return plist_new_uint(static_cast<std::uint64_t>(*value.integerValue()));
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
  if (bytes.size() > kMaxBytes) {
    setError(error, "too large for a property list");
    return std::nullopt;
  }
  // The XML parser recurses once per level of nesting, so deep input is refused up front.
  if (!xmlNestingWithinLimit(bytes)) {
    setError(error, "nested more than 512 levels deep");
    return std::nullopt;
  }
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
  if (!node) {
    setError(error, "not a property list");
    return std::nullopt;
  }
  const Root root(node, [](void* p) { plist_free(static_cast<plist_t>(p)); });
  auto value = fromNode(node, root);
  if (!value) setError(error, "holds a value of an unsupported type");
  return value;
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
