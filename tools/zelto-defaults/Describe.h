// Property-list values printed for people (the old-style property-list syntax) and for programs
// (JSON), each into one growing buffer so that printing is linear in the output's size.
#pragma once

#include <string>
#include <string_view>

#include "host/foundation/PropertyList.h"

namespace zelto::tools {

// Strings bare when they are plain words, else quoted with escapes; data as <hex>; dates as
// "2026-12-12 23:26:22 +0000"; booleans as 1 and 0; arrays as ( a, b ); dictionaries as
// { key = value; } with one member per line.
std::string describe(const foundation::PropertyList& value, int indent = 0);
void describeInto(std::string& out, const foundation::PropertyList& value, int indent = 0);

// JSON: text, numbers and booleans as themselves (a real that is not finite as null); data as
// {"$data":"<base64>"} and dates as {"$date":"2026-12-12T23:26:22.000Z"}, so their type shows.
std::string toJson(const foundation::PropertyList& value);
void jsonInto(std::string& out, const foundation::PropertyList& value);

// "boolean", "integer", "float", "string", "data", "date", "array" or "dictionary".
std::string_view typeName(const foundation::PropertyList& value);

}  // namespace zelto::tools
