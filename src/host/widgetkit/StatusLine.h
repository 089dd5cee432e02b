// A card as one line for status bars and scripts: plain words, JSON, or a bar module's JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// `text` made safe for one line of plain words: invalid UTF-8 becomes U+FFFD, and each control
// character or line or paragraph separator becomes a space.
std::string singleLine(std::string_view text);

}  // namespace zelto::widgetkit
