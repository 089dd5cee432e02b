// A reader of binary property lists ("bplist00") whose data values borrow from the input.
#pragma once

#include <optional>
#include <string>

#include "host/foundation/Data.h"
#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

// The value of a binary property list, or nothing (with a reason in `error`). Data values are
// views into `bytes`, so a large value costs no copy. Nesting deeper than `maxDepth`, cycles,
// references out of range and unsupported object types are refused.
std::optional<PropertyList> readBinaryPropertyList(const Data& bytes, int maxDepth,
                                                   std::string* error);

}  // namespace zelto::foundation
