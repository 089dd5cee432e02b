// A reader of XML property lists that bounds nesting and never recurses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

// The value of an XML property list, or nothing (with a reason in `error`). Arrays and
// dictionaries nest at most `maxDepth` deep; text must be UTF-8.
std::optional<PropertyList> readXmlPropertyList(std::string_view text, int maxDepth,
                                                std::string* error);

}  // namespace zelto::foundation
