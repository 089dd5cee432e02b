// Property-list values printed for people, in the old-style property-list syntax.
#pragma once

#include <string>

#include "host/foundation/PropertyList.h"

namespace zelto::tools {

// Strings bare when they are plain words, else quoted with escapes; data as <hex>; dates as
// "2026-12-12 23:26:22 +0000"; booleans as 1 and 0; arrays as ( a, b ); dictionaries as
// { key = value; } with one member per line.
std::string describe(const foundation::PropertyList& value, int indent = 0);

}  // namespace zelto::tools
