// Reading and writing property lists, XML or binary, as bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/Data.h"
#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

enum class PropertyListFormat { xml, binary };

class PropertyListSerialization {
 public:
  // Arrays and dictionaries nest at most this deep; deeper input is refused, not parsed.
  static constexpr int kMaxDepth = 512;

  // The value of an XML or binary property list, or nothing (with a reason in `error`).
  static std::optional<PropertyList> propertyListWithData(std::string_view bytes,
                                                          std::string* error = nullptr);
  // As above; data values of a binary property list are views into `bytes`, not copies.
  static std::optional<PropertyList> propertyListWithData(const Data& bytes,
                                                          std::string* error = nullptr);
  static std::optional<std::string> dataWithPropertyList(const PropertyList& value,
                                                         PropertyListFormat format,
                                                         std::string* error = nullptr);
};

}  // namespace zelto::foundation
