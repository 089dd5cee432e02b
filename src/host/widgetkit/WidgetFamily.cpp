/*
 * Maps widget families to and from their names and keeps a fixed table of phone screens, each
 * giving a small size, a medium size and a scale. The table's first entry is the default, and
 * lookups by name scan it in order.
 */
#include "host/widgetkit/WidgetFamily.h"

#include <array>

namespace zelto::widgetkit {
namespace {

// Order matters here: defaultScreen() returns the first entry, and screenNamed() returns the first
// entry whose name matches.
constexpr std::array<Screen, 5> kScreens{{
    {"phone-xl", {170, 170}, {364, 170}, 3},
    {"phone-l", {158, 158}, {338, 158}, 3},
    {"phone-m", {155, 155}, {329, 155}, 3},
    {"phone-s", {148, 148}, {321, 148}, 2},
    {"phone-xs", {141, 141}, {292, 141}, 2},
}};

}  // namespace

std::string_view familyName(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return "systemSmall";
    case WidgetFamily::systemMedium:
      return "systemMedium";
  }
  // Reached only when family holds a value outside the two enumerators; such a value is named as
  // the small family.
  return "systemSmall";
}

std::optional<WidgetFamily> familyFromArgument(std::string_view text) {
  if (text == "small" || text == "systemSmall") return WidgetFamily::systemSmall;
  if (text == "medium" || text == "systemMedium") return WidgetFamily::systemMedium;
  return std::nullopt;
}

std::span<const Screen> knownScreens() { return kScreens; }

const Screen& defaultScreen() { return kScreens.front(); }

std::optional<Screen> screenNamed(std::string_view name) {
  for (const Screen& screen : kScreens) {
    if (screen.name == name) return screen;
  }
  return std::nullopt;
}

}  // namespace zelto::widgetkit
