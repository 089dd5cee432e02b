#include "host/widgetkit/StatusLine.h"

#include <cstdint>
#include <vector>

#include "host/foundation/JsonWriter.h"

namespace zelto::widgetkit {

using foundation::jsonNumber;
using foundation::jsonString;
namespace {

const std::string* lineAt(const CardWords& words, std::size_t index) {
  return index < words.lines.size() ? &words.lines[index] : nullptr;
}

std::string jsonOrNull(const std::string* text) { return text ? jsonString(*text) : "null"; }

std::optional<bool> isRunningField(const AnyEntry& entry) {
  for (const EntryField& field : entry.fields) {
    if (field.name == "isRunning") {
      if (const bool* value = std::get_if<bool>(&field.value)) return *value;
    }
  }
  return std::nullopt;
}

// The bar draws its text and tooltip as Pango markup, so a strategy called "<b>" or "R&D" must
// arrive as entities, not as markup (or a parse error that blanks the module).
std::string markupEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string joined(const std::vector<const std::string*>& parts, std::string_view separator) {
  std::string out;
  for (const std::string* part : parts) {
    if (part == nullptr || part->empty()) continue;
    if (!out.empty()) out += separator;
    out += singleLine(*part);
  }
  return out;
}

}  // namespace

std::optional<StatusFormat> statusFormatNamed(std::string_view name) {
  if (name == "text") return StatusFormat::text;
  if (name == "json") return StatusFormat::json;
  if (name == "waybar") return StatusFormat::waybar;
  return std::nullopt;
}

std::string statusLine(const AnyEntry& entry, const CardWords& words, StatusFormat format) {
  const std::string* status = lineAt(words, 0);
  const std::string* strategy = lineAt(words, 1);
  const std::string* services = lineAt(words, 2);
  const std::string* action = words.actions.empty() ? nullptr : &words.actions.front();
  const std::optional<bool> running = isRunningField(entry);
  const std::string runningJson = running ? (*running ? "true" : "false") : "null";

  switch (format) {
    case StatusFormat::text:
      return joined({status, strategy, services}, " · ");
    case StatusFormat::json:
      return "{\"isRunning\":" + runningJson + ",\"status\":" + jsonOrNull(status) +
             ",\"strategyName\":" + jsonOrNull(strategy) + ",\"services\":" + jsonOrNull(services) +
             ",\"action\":" + jsonOrNull(action) +
             ",\"url\":" + jsonOrNull(words.url ? &*words.url : nullptr) +
             ",\"date\":" + jsonString(entry.date.iso8601()) + "}";
    case StatusFormat::waybar: {
      const std::string state = running ? (*running ? "running" : "stopped") : "unknown";
      const std::string text = markupEscaped(joined({status, strategy}, " · "));
      const std::string tooltip =
          markupEscaped(joined({&words.title, status, strategy, services, action}, "\n"));
      return "{\"text\":" + jsonString(text) + ",\"tooltip\":" + jsonString(tooltip) +
             ",\"class\":" + jsonString(state) + ",\"alt\":" + jsonString(state) + "}";
    }
  }
  return {};
}

}  // namespace zelto::widgetkit
