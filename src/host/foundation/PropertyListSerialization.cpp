#include "host/foundation/PropertyListSerialization.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace zelto::foundation {
namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDateOffset = 978307200.0;
constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::uint64_t readBigEndian(const unsigned char* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

// The parser recurses once per level of nesting, so deep input is measured before it is
// parsed. XML: count open <array> and <dict> elements.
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

// Binary: walk the object graph from the top object with an explicit stack, remembering each
// object's height so that shared objects are measured once; cycles are refused too.
bool binaryNestingWithinLimit(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < 8 + 32) return true;  // the parser refuses it on its own
  const unsigned char* trailer = data + size - 32;
  const std::size_t offsetSize = trailer[6];
  const std::size_t refSize = trailer[7];
  const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
  const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
  const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return true;
  if (objectCount == 0 || topObject >= objectCount || tableOffset >= size ||
      objectCount > (size - tableOffset) / offsetSize) {
    return true;
  }
  auto objectOffset = [&](std::uint64_t object) -> std::size_t {
    return static_cast<std::size_t>(
        readBigEndian(data + tableOffset + object * offsetSize, offsetSize));
  };
  // Children of a container: the count and where its object references start.
  auto children = [&](std::uint64_t object, std::uint64_t& count, std::size_t& refs) -> bool {
    const std::size_t at = objectOffset(object);
    if (at >= tableOffset) return false;
    const unsigned type = data[at] >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) return false;
    count = data[at] & 0xF;
    refs = at + 1;
    if (count == 0xF) {
      if (refs >= tableOffset || (data[refs] >> 4) != 0x1) return false;
      const std::size_t width = std::size_t{1} << (data[refs] & 0xF);
      if (width > 8 || refs + 1 + width > tableOffset) return false;
      count = readBigEndian(data + refs + 1, width);
      refs += 1 + width;
    }
    if (type == 0xD) count *= 2;
    if (count > (tableOffset - refs) / refSize) count = (tableOffset - refs) / refSize;
    return true;
  };
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  std::vector<std::uint8_t> state(objectCount, kUnseen);
  std::vector<std::uint16_t> height(objectCount, 0);
  struct Frame {
    std::uint64_t object, count, next;
    std::size_t refs;
  };
  std::vector<Frame> stack;
  auto push = [&](std::uint64_t object) -> bool {
    Frame frame{object, 0, 0, 0};
    if (!children(object, frame.count, frame.refs)) {
      state[object] = kDone;
      return true;
    }
    if (stack.size() >= static_cast<std::size_t>(PropertyListSerialization::kMaxDepth)) {
      return false;
    }
    state[object] = kOpen;
    stack.push_back(frame);
    return true;
  };
  if (!push(topObject)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.count) {
      state[frame.object] = kDone;
      const auto finished = height[frame.object];
      stack.pop_back();
      if (!stack.empty() && height[stack.back().object] < finished + 1) {
        height[stack.back().object] = static_cast<std::uint16_t>(finished + 1);
      }
      continue;
    }
    const std::uint64_t child = readBigEndian(data + frame.refs + frame.next * refSize, refSize);
    ++frame.next;
    if (child >= objectCount) continue;
    if (state[child] == kOpen) return false;
    if (state[child] == kDone) {
      if (stack.size() + height[child] >
          static_cast<std::size_t>(PropertyListSerialization::kMaxDepth)) {
        return false;
      }
      if (height[frame.object] < height[child] + 1) {
        height[frame.object] = static_cast<std::uint16_t>(height[child] + 1);
      }
      continue;
    }
    if (!push(child)) return false;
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
  if (bytes.size() > kMaxBytes) {
    setError(error, "too large for a property list");
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const bool binary = plist_is_binary(bytes.data(), length) != 0;
  if (!(binary ? binaryNestingWithinLimit(bytes) : xmlNestingWithinLimit(bytes))) {
    setError(error, "nested more than 512 levels deep");
    return std::nullopt;
  }
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), length, &node);
  if (!node) {
    setError(error, "not a property list");
    return std::nullopt;
  }
  const Root root(node, [](void* p) { plist_free(static_cast<plist_t>(p)); });
  auto value = fromNode(node, root);
  if (!value) setError(error, "holds a value of an unsupported type");
  return value;
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(
    const PropertyList& value, PropertyListFormat format, std::string* error) {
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
