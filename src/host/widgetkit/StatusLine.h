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
// The card's lines are read by position: the status, the strategy, then the services line
// when the card shows one.
std::string statusLine(const AnyEntry& entry, const CardWords& words, StatusFormat format);

// Plain words on one line are made with foundation::singleLine.
using foundation::singleLine;

}  // namespace zelto::widgetkit
