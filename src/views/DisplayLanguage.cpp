#include "views/DisplayLanguage.h"

#include <string_view>

#include "host/foundation/Locale.h"

namespace zelto {
namespace {

// Language tags are ASCII; the lower-casing of other characters cannot produce "ru", so only
// the first two bytes need looking at.
bool startsWithRu(std::string_view tag) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return tag.size() >= 2 && lower(tag[0]) == 'r' && lower(tag[1]) == 'u';
}

std::string choose(std::string_view english, std::string_view russian) {
  return std::string(prefersRussian() ? russian : english);
}

}  // namespace

bool prefersRussian() {
  const auto languages = foundation::Locale::preferredLanguages();
  return !languages.empty() && startsWithRu(languages.front());
}

std::string headerTitle() { return "ZeltoDPI"; }

std::string statusTitle(bool isRunning) {
  return isRunning ? choose("Connected", "Подключено") : choose("Disconnected", "Отключено");
}

std::string servicesSuffix() { return choose("services available", "сервисов доступны"); }

std::string actionTitle(bool isRunning) {
  return isRunning ? choose("Disconnect", "Отключить") : choose("Connect", "Подключить");
}

}  // namespace zelto
