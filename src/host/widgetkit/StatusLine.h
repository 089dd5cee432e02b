// A card as one line for status bars and scripts: plain words, JSON, or a bar module's JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/JsonWriter.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::widgetkit {

enum class StatusFormat { text, json, waybar };

std::optional<StatusFormat> statusFormatNamed(std::string_view name);

// The line, without its newline. Whatever the texts hold, the line holds no line break and no
// unescaped control character: plain words have them replaced by spaces, JSON escapes them.
// The words, their names and the state are the entry's status description; `words` gives the
// card's title and link (and, for a widget that describes no status, its texts).
std::string statusLine(const AnyEntry& entry, const CardWords& words, StatusFormat format);

// Plain words on one line are made with foundation::singleLine.
using foundation::singleLine;

}  // namespace zelto::widgetkit
