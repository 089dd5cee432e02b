/*
 * Opens one preference domain by reading its file once into a property list, then answers typed
 * lookups by converting whatever kind the stored value has. The factory functions choose and vet
 * the domain name, and load notes the read so a recorder on this thread learns of the domain
 * before its file is parsed. Each lookup describes the key and how it is read through diagnose,
 * then converts. Lookups never go back to the file, so a store shows the domain as it was when it
 * was made.
 */
#include "host/foundation/UserDefaults.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "host/foundation/Bundle.h"
#include "host/foundation/Diagnostics.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/PreferenceDomain.h"
#include "host/foundation/StoreWatch.h"

namespace zelto::foundation {
namespace {

// Skips leading white space, then accepts y, Y, t or T at once; otherwise an optional sign, any
// zeros, then a digit 1-9. " -007" is true; "0", "+000" and "no" are false, since "n" is neither a
// letter it accepts nor a digit.
bool textIsTrue(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string_view::npos) return false;
  const char first = text[at];
  if (first == 'y' || first == 'Y' || first == 't' || first == 'T') return true;
  if (first == '+' || first == '-') ++at;
  while (at < text.size() && text[at] == '0') ++at;
  return at < text.size() && text[at] >= '1' && text[at] <= '9';
}

std::string shortestDecimal(double value) {
  char buffer[64];
  // With no format given, std::to_chars writes the shortest text that reads back as the same
  // double, so 0.1 gives "0.1" rather than a long expansion.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

UserDefaults::UserDefaults(std::string domain, PropertyList values)
    : domain_(std::move(domain)), values_(std::move(values)) {}

UserDefaults UserDefaults::load(std::string domain) {
  const auto file = preferenceDomainPath(effectivePreferencesDirectory(), domain);
  // Noted before the file is read, so a domain whose file is missing or unreadable is recorded as
  // well.
  noteDomainRead(domain);
  auto contents = readPreferenceDomain(file);
  diagnose([&] {
    switch (contents.state) {
      case PreferenceDomainState::missing:
        return "store: " + file.string() + " does not exist, so the domain is empty";
      case PreferenceDomainState::unreadable:
        return "store: " + file.string() + " is unreadable (" + contents.error +
               "), so the domain reads as empty";
      default:
        return "store: " + file.string() + " holds " +
               std::to_string(contents.values.dictionaryValue()->size()) + " keys";
    }
  });
  return UserDefaults(std::move(domain), std::move(contents.values));
}

std::optional<UserDefaults> UserDefaults::initWithSuiteName(std::string_view suiteName) {
  // The checks run in order and the first match gives the reason, so a name failing several is
  // reported for the first only.
  const char* refusal = nullptr;
  if (!isDomainName(suiteName)) {
    refusal = "is not a usable domain name";
  } else if (suiteName == "NSGlobalDomain") {
    refusal = "is the global domain";
  } else if (Bundle::mainBundle().bundleIdentifier() == suiteName) {
    refusal = "is the bundle's own identifier";
  }
  if (refusal != nullptr) {
    diagnose([&] { return "suite \"" + std::string(suiteName) + "\" refused: it " + refusal; });
    return std::nullopt;
  }
  diagnose([&] { return "suite \"" + std::string(suiteName) + "\" opened"; });
  return load(std::string(suiteName));
}

UserDefaults UserDefaults::standardUserDefaults() {
  const auto identifier = Bundle::mainBundle().bundleIdentifier();
  if (!identifier || !isDomainName(*identifier)) {
    diagnose([] {
      return std::string(
          "standard store: the bundle has no usable CFBundleIdentifier, so it is "
          "empty");
    });
    // A store with no domain name and no values.
    return UserDefaults({}, PropertyList());
  }
  diagnose([&] { return "standard store: the domain " + *identifier + " (CFBundleIdentifier)"; });
  return load(*identifier);
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) const {
  if (const PropertyList* value = values_.find(key)) return *value;
  return std::nullopt;
}

void UserDefaults::explainRead(std::string_view key, const char* as) const {
  diagnose([&] {
    const PropertyList* value = values_.find(key);
    return "store: " + std::string(key) + " is " + (value ? describeValue(*value) : "missing") +
           ", read " + as;
  });
}

bool UserDefaults::boolForKey(std::string_view key) const {
  explainRead(key, "as a boolean");
  const PropertyList* value = values_.find(key);
  if (!value) return false;
  switch (value->kind()) {
    case PropertyListKind::boolean:
      return *value->booleanValue();
    case PropertyListKind::integer:
      // When unsignedIntegerValue gives none, the empty optional compares unequal to zero, so such
      // an integer reads as true; only a stored zero reads as false.
      return value->unsignedIntegerValue() != std::uint64_t{0};
    case PropertyListKind::real:
      return *value->realValue() != 0.0;
    case PropertyListKind::string:
      return textIsTrue(*value->stringValue());
    default:
      return false;
  }
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  explainRead(key, "as text (data, dates, arrays and dictionaries give none)");
  const PropertyList* value = values_.find(key);
  if (!value) return std::nullopt;
  switch (value->kind()) {
    case PropertyListKind::string:
      return value->stringValue();
    case PropertyListKind::integer:
      // A value with an unsigned view prints from it, so 18446744073709551615 prints whole;
      // otherwise the signed view is printed.
      if (const auto big = value->unsignedIntegerValue()) return std::to_string(*big);
      return std::to_string(*value->integerValue());
    case PropertyListKind::real:
      return shortestDecimal(*value->realValue());
    case PropertyListKind::boolean:
      return std::string(*value->booleanValue() ? "1" : "0");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key,
                                                      std::size_t maxBytes) const {
  const PropertyList* value = values_.find(key);
  const auto text = value ? value->stringView() : std::nullopt;
  // Anything that is not text, or text that already fits, goes through the plain stringForKey,
  // which explains its own read; only the cut path explains itself here.
  if (!text || text->size() <= maxBytes) return stringForKey(key);
  explainRead(key, "as text, cut");
  // The byte at maxBytes is the first dropped; it exists because the text is longer than maxBytes.
  // While it is a continuation byte (10xxxxxx) the cut moves left. For "é" (C3 A9) with maxBytes
  // 1, byte 1 is A9, so the cut moves to 0 and the result is empty rather than half a character.
  std::size_t cut = maxBytes;
  // Back to the start of a UTF-8 sequence, so the cut leaves whole characters.
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text->substr(0, cut));
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  explainRead(key, "as data (any other type gives none)");
  const PropertyList* value = values_.find(key);
  return value ? value->dataValue() : std::nullopt;
}

}  // namespace zelto::foundation
