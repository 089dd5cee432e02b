// The value of 'zelto-defaults write' from its arguments: typed scalars, arrays, dictionaries
// and nested old-style property-list text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/foundation/Date.h"
#include "host/foundation/PropertyList.h"

namespace zelto::tools {

enum class WriteAction {
  set,       // the key gets the value
  arrayAdd,  // the value's items are appended to the key's array
  dictAdd,   // the value's members are added to the key's dictionary
};

struct WriteValue {
  WriteAction action = WriteAction::set;
  foundation::PropertyList value;
};

// Reads the bytes a -data-file names; nothing, with `error`, when it cannot.
using FileReader = std::optional<std::string> (*)(const std::string& path, std::string* error);

// Parses the arguments after DOMAIN KEY. A mistake in them sets `error` and `usage` (true for a
// wrong value, false for a file that cannot be read).
std::optional<WriteValue> parseWriteValue(std::span<const std::string> args, FileReader readFile,
                                          std::string* error, bool* usage);

// "2026-12-12", "2026-12-12 23:26:22 +0000" (as read prints dates) or "2026-12-12T23:26:22Z".
std::optional<foundation::Date> parseDateArgument(std::string_view text);

// An old-style property-list value: "quoted" or bare text, <hex data>, ( a, b ) and
// { key = value; }, nested at most `maxDepth` deep.
std::optional<foundation::PropertyList> parseOldStyle(std::string_view text, int maxDepth,
                                                      std::string* error);

// The first key or text in `value` that is not valid UTF-8, as a message, or nothing.
std::optional<std::string> invalidText(const foundation::PropertyList& value);

}  // namespace zelto::tools
