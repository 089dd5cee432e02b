/*
 * Renders an entry as one line in three formats. The entry's StatusDescription is used, or one
 * built from the card's lines and actions, and each word's text is first resolved as the card
 * shows it. Plain text joins headline and detail words. JSON names the state and each named word
 * and ends with the link and date. The bar format puts headlines in the text, the title and all
 * words in the tooltip, and the state in class and alt.
 */
#include "host/widgetkit/StatusLine.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/foundation/JsonWriter.h"
#include "host/render/PangoTextMeasurer.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {

using foundation::jsonNumber;
using foundation::jsonString;
namespace {

std::string jsonOrNull(const std::string* text) { return text ? jsonString(*text) : "null"; }

// The words as the card shows them: keys looked up, bounded as the renderer bounds them.
std::optional<std::string> shown(const std::optional<StatusDescription::Text>& text) {
  if (!text) return std::nullopt;
  // A text that is no localization key is bounded as it is; a key is looked up first. No text
  // stays none, which becomes JSON null and is skipped in joins.
  if (!text->localized) return render::shownText(text->string);
  const BundleLocalizer localizer;
  return render::shownText(localizer.localizedString(text->string));
}

// A widget that describes no status line: its card's texts, with no names and no state.
StatusDescription fromCard(const CardWords& words) {
  // These words have empty names and there is no state, so the JSON line holds only url and date,
  // and the bar class is unknown.
  StatusDescription status;
  for (const std::string& line : words.lines) {
    status.words.push_back(
        {"", StatusDescription::Text{line, false}, StatusDescription::Role::headline});
  }
  for (const std::string& action : words.actions) {
    status.words.push_back(
        {"", StatusDescription::Text{action, false}, StatusDescription::Role::action});
  }
  return status;
}

// The bar draws its text and tooltip as Pango markup, so a strategy called "<b>" or "R&D" must
// arrive as entities, not as markup (or a parse error that blanks the module).
std::string markupEscaped(std::string_view text) {
  // Only ampersand and angle brackets are replaced, so R&D arrives as R&amp;D; quotes are left to
  // jsonString.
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
    // Missing and empty parts are skipped, so separators never double: On, an empty part and 2
    // left give On · 2 left.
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
  using Role = StatusDescription::Role;
  const StatusDescription status = entry.status ? *entry.status : fromCard(words);
  std::vector<std::optional<std::string>> texts;
  for (const StatusDescription::Word& word : status.words) texts.push_back(shown(word.text));
  // The texts of the words in the given roles, in order; all of them for none.
  const auto inRoles = [&](std::initializer_list<Role> roles) {
    std::vector<const std::string*> parts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const bool wanted = roles.size() == 0 || std::find(roles.begin(), roles.end(),
                                                         status.words[i].role) != roles.end();
      // A word with no text keeps its place as a null pointer, which joined() skips.
      if (wanted) parts.push_back(texts[i] ? &*texts[i] : nullptr);
    }
    return parts;
  };

  switch (format) {
    case StatusFormat::text:
      return joined(inRoles({Role::headline, Role::detail}), " · ");
    case StatusFormat::json: {
      std::string out = "{";
      // The state member appears only when the widget names one, as true, false, or null for an
      // unknown state.
      if (!status.stateName.empty()) {
        out += jsonString(status.stateName) + ":" +
               (status.state ? (*status.state ? "true" : "false") : "null") + ",";
      }
      // Unnamed words stay out of the JSON; every member ends in a comma because url and date
      // always close the object.
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (status.words[i].name.empty()) continue;
        out += jsonString(status.words[i].name) + ":" +
               jsonOrNull(texts[i] ? &*texts[i] : nullptr) + ",";
      }
      return out + "\"url\":" + jsonOrNull(words.url ? &*words.url : nullptr) +
             ",\"date\":" + jsonString(entry.date.iso8601()) + "}";
    }
    case StatusFormat::waybar: {
      // A state of none gives the class unknown, whatever onClass and offClass hold.
      const std::string state =
          status.state ? (*status.state ? status.onClass : status.offClass) : "unknown";
      const std::string text = markupEscaped(joined(inRoles({Role::headline}), " · "));
      // The tooltip leads with the card's title, then every word in order, one per line.
      std::vector<const std::string*> tipParts = {&words.title};
      for (const std::string* part : inRoles({})) tipParts.push_back(part);
      const std::string tooltip = markupEscaped(joined(tipParts, "\n"));
      return "{\"text\":" + jsonString(text) + ",\"tooltip\":" + jsonString(tooltip) +
             ",\"class\":" + jsonString(state) + ",\"alt\":" + jsonString(state) + "}";
    }
  }
  return {};
}

}  // namespace zelto::widgetkit
