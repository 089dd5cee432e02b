#include "harness/FuzzChecks.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "host/foundation/Bundle.h"
#include "host/foundation/JSONSerialization.h"
#include "host/foundation/PreferenceDomain.h"
#include "host/foundation/PropertyListSerialization.h"
#include "host/foundation/UserDefaults.h"
#include "model/SharedStateReader.h"

namespace zelto::fuzz {
namespace {

using foundation::Data;
using foundation::JSONKind;
using foundation::JSONSerialization;
using foundation::JSONValue;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using foundation::PropertyListKind;
using foundation::PropertyListSerialization;
using foundation::UserDefaults;

std::string_view text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Walks the tree without recursion, checking each node.
std::optional<std::string> checkTree(const JSONValue& top) {
  std::vector<std::pair<JSONValue, int>> pending{{top, 1}};
  while (!pending.empty()) {
    auto [value, depth] = std::move(pending.back());
    pending.pop_back();
    switch (value.kind()) {
      case JSONKind::string:
        if (!value.stringValue() || !isValidUtf8(*value.stringValue())) {
          return "a string that is not valid UTF-8";
        }
        break;
      case JSONKind::number:
        if (!value.numberValue() || !std::isfinite(*value.numberValue())) {
          return "a number that is not finite";
        }
        break;
      case JSONKind::boolean:
        if (!value.boolValue()) return "a boolean without a value";
        break;
      case JSONKind::null:
        break;
      case JSONKind::array: {
        if (depth > JSONSerialization::kMaxDepth) return "nested deeper than the limit";
        std::size_t count = 0;
        for (const JSONValue& element : value.elements()) {
          pending.emplace_back(element, depth + 1);
          ++count;
        }
        if (count != value.size()) return "an array whose size disagrees with its elements";
        if (count > 0 && value.element(count - 1)->kind() != pending.back().first.kind()) {
          return "element() disagrees with elements()";
        }
        break;
      }
      case JSONKind::object: {
        if (depth > JSONSerialization::kMaxDepth) return "nested deeper than the limit";
        std::size_t count = 0;
        for (const auto member : value.members()) {
          if (!isValidUtf8(member.key)) return "a key that is not valid UTF-8";
          const auto found = value.member(member.key);
          if (!found) return "a member that member() does not find";
          pending.emplace_back(member.value, depth + 1);
          ++count;
        }
        if (count != value.size()) return "an object whose size disagrees with its members";
        break;
      }
    }
  }
  return std::nullopt;
}

// Checks the typed reads of one key against the stored value.
std::optional<std::string> checkTypedReads(const UserDefaults& store, const std::string& key,
                                           const PropertyList* stored) {
  const auto object = store.objectForKey(key);
  const auto string = store.stringForKey(key);
  const auto data = store.dataForKey(key);
  const bool flag = store.boolForKey(key);
  if (!stored) {
    if (object || string || data || flag) return "an absent key reads as present";
    return std::nullopt;
  }
  if (!object || object->kind() != stored->kind()) return "objectForKey changes the value";
  const PropertyListKind kind = stored->kind();
  if (data.has_value() != (kind == PropertyListKind::data)) return "dataForKey of a non-data";
  if (data && !(*data == *stored->dataValue())) return "dataForKey changes the bytes";
  const bool textual = kind == PropertyListKind::string || kind == PropertyListKind::integer ||
                       kind == PropertyListKind::real || kind == PropertyListKind::boolean;
  if (string.has_value() != textual) return "stringForKey of the wrong kind";
  if (kind == PropertyListKind::string && *string != *stored->stringValue()) {
    return "stringForKey changes the text";
  }
  if (kind == PropertyListKind::boolean && flag != *stored->booleanValue()) {
    return "boolForKey disagrees with the stored boolean";
  }
  if (kind == PropertyListKind::boolean && *string != (flag ? "1" : "0")) {
    return "stringForKey of a boolean is not 1 or 0";
  }
  return std::nullopt;
}

// Equal values, but NaN equals NaN, and dates equal to the microsecond that libplist keeps (to
// the second in XML, when `coarseDates`).
bool sameValue(const PropertyList& a, const PropertyList& b, bool coarseDates) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PropertyListKind::real: {
      const double x = *a.realValue();
      const double y = *b.realValue();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case PropertyListKind::date: {
      const double x = a.dateValue()->timeIntervalSince1970();
      const double y = b.dateValue()->timeIntervalSince1970();
      return std::fabs(x - y) < (coarseDates ? 1.0 : 1e-6) || x == y;
    }
    case PropertyListKind::array: {
      const auto& xs = *a.arrayValue();
      const auto& ys = *b.arrayValue();
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!sameValue(xs[i], ys[i], coarseDates)) return false;
      }
      return true;
    }
    case PropertyListKind::dictionary: {
      const auto& xs = *a.dictionaryValue();
      const auto& ys = *b.dictionaryValue();
      if (xs.size() != ys.size()) return false;
      for (auto x = xs.begin(), y = ys.begin(); x != xs.end(); ++x, ++y) {
        if (x->first != y->first || !sameValue(x->second, y->second, coarseDates)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// zelto-defaults rewrites a whole domain to change one key: every other value must survive.
std::optional<std::string> checkRewrite(const PropertyList& values) {
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    const auto bytes = PropertyListSerialization::dataWithPropertyList(values, format);
    if (!bytes) continue;  // refused as a whole, which changes nothing
    const auto again = PropertyListSerialization::propertyListWithData(*bytes);
    if (!again) return "a domain written out cannot be read back";
    if (!sameValue(values, *again, format == PropertyListFormat::xml)) {
      return "a domain written out reads back changed";
    }
  }
  return std::nullopt;
}

// Takes the input apart for checkLoadCurrentEntry.
class Splitter {
 public:
  explicit Splitter(Bytes input) : rest_(input) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }
  Bytes part() {
    const std::size_t wanted = byte();  // before rest_.size(): byte() shortens it
    const std::size_t length = std::min(wanted, rest_.size());
    const Bytes out = rest_.first(length);
    rest_ = rest_.subspan(length);
    return out;
  }
  Bytes rest() { return std::exchange(rest_, Bytes()); }

 private:
  Bytes rest_;
};

// A value of the kind that `type` picks, made from `bytes`; nothing for "absent".
std::optional<PropertyList> valueOf(std::uint8_t type, Bytes bytes) {
  // The writer stores text as a C string, so NUL bytes would not survive it.
  std::string textValue(text(bytes));
  std::erase(textValue, '\0');
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof bits));
  switch (type % 10) {
    case 0:
      return std::nullopt;
    case 1:
      return PropertyList::boolean(!bytes.empty() && (bytes[0] & 1) != 0);
    case 2:
      if (bytes.size() > sizeof bits && (bytes[sizeof bits] & 1) != 0) {
        return PropertyList::unsignedInteger(bits);
      }
      return PropertyList::integer(static_cast<std::int64_t>(bits));
    case 3:
      return PropertyList::real(std::bit_cast<double>(bits));
    case 4:
      return PropertyList::string(std::move(textValue));
    case 6:
      return PropertyList::date(
          foundation::Date::fromTimeIntervalSince1970(static_cast<double>(bits % 4'000'000'000)));
    case 7:
      return PropertyList::array({PropertyList::string(std::move(textValue))});
    case 8:
      return PropertyList::dictionary({{"status", PropertyList::string(std::move(textValue))}});
    default:
      return PropertyList::data(Data::fromString(text(bytes)));
  }
}

bool writePropertyList(const std::filesystem::path& path, const PropertyList& value, bool binary) {
  const auto bytes = PropertyListSerialization::dataWithPropertyList(
      value, binary ? PropertyListFormat::binary : PropertyListFormat::xml);
  if (!bytes) return false;
  writeBytes(path, *bytes);
  return true;
}

}  // namespace

Scratch::Scratch() {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path(ec);
  std::string pattern = (base / "zelto-fuzz-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern)
                                    : std::filesystem::temp_directory_path(ec) / "zelto-fuzz";
  std::filesystem::create_directories(bundle(), ec);
  std::filesystem::create_directories(preferences(), ec);
  foundation::HostServices services;
  services.bundlePath = bundle();
  services.preferencesDirectory = preferences();
  services.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
  services_.emplace(std::move(services));
}

Scratch::~Scratch() {
  services_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::optional<std::string> checkJson(Bytes input) {
  const Data data = Data::fromString(text(input));
  const auto document = JSONSerialization::JSONObjectWithData(data);
  const auto copied = JSONSerialization::JSONObjectWithData(input);
  if (document.has_value() != copied.has_value()) return "the two entry points disagree";
  const auto fragment = JSONSerialization::JSONObjectWithData(
      data, JSONSerialization::ReadingOptions::fragmentsAllowed);
  foundation::JSONHandler ignoring;
  if (JSONSerialization::readJSON(data, ignoring) != document.has_value() ||
      JSONSerialization::readJSON(data, ignoring,
                                  JSONSerialization::ReadingOptions::fragmentsAllowed) !=
          fragment.has_value()) {
    return "reading without a tree gives another verdict";
  }
  if (!document) {
    if (fragment && (fragment->isArray() || fragment->isObject())) {
      return "a container is accepted only with fragments allowed";
    }
    return fragment ? checkTree(*fragment) : std::nullopt;
  }
  if (!document->isArray() && !document->isObject()) return "a scalar at the top level";
  if (!fragment || fragment->kind() != document->kind() || fragment->size() != document->size()) {
    return "allowing fragments refuses or changes a document";
  }
  return checkTree(*document);
}

std::optional<std::string> checkPreferenceDomain(Bytes input, const Scratch& scratch) {
  constexpr std::string_view kDomain = "dev.zelto.fuzz.domain";
  const auto file = foundation::preferenceDomainPath(scratch.preferences(), kDomain);
  writeBytes(file, text(input));
  const auto contents = foundation::readPreferenceDomain(file);
  const auto* members = contents.values.dictionaryValue();
  if (!members) return "a domain that is not a dictionary";
  if (contents.state != foundation::PreferenceDomainState::loaded && !members->empty()) {
    return "an unreadable domain with values";
  }
  const auto store = UserDefaults::initWithSuiteName(kDomain);
  if (!store) return "a plain suite name is refused";
  if (contents.state == foundation::PreferenceDomainState::loaded) {
    if (auto broken = checkRewrite(contents.values)) return broken;
  }
  std::size_t checked = 0;
  for (const auto& [key, value] : *members) {
    if (auto broken = checkTypedReads(*store, key, &value)) return broken;
    if (++checked == 64) break;
  }
  if (!members->contains("dev.zelto.fuzz.absent")) {
    return checkTypedReads(*store, "dev.zelto.fuzz.absent", nullptr);
  }
  return std::nullopt;
}

std::optional<std::string> checkInfoPlist(Bytes input, const Scratch& scratch) {
  writeBytes(scratch.bundle() / "Info.plist", text(input));
  std::error_code ec;
  std::filesystem::create_directories(scratch.bundle() / "ru.lproj", ec);
  writeBytes(scratch.bundle() / "ru.lproj" / "Localizable.strings", text(input));
  const auto bundle = foundation::Bundle::bundleWithPath(scratch.bundle());
  if (!bundle) return "a bundle folder is refused";
  const auto* info = bundle->infoDictionary().dictionaryValue();
  if (!info) return "an information dictionary that is not a dictionary";
  const PropertyList* identifier = bundle->infoDictionary().find("CFBundleIdentifier");
  if (bundle->bundleIdentifier() != (identifier ? identifier->stringValue() : std::nullopt)) {
    return "bundleIdentifier disagrees with the dictionary";
  }
  const auto group = bundle->objectForInfoDictionaryKey(kAppGroupIdentifierKey);
  const PropertyList* stored = bundle->infoDictionary().find(kAppGroupIdentifierKey);
  if (group.has_value() != (stored != nullptr)) return "objectForInfoDictionaryKey loses a key";
  std::size_t looked = 0;
  for (const auto& [key, value] : *info) {
    const auto localized = bundle->localizedStringForKey(key, "", {"ru-RU", "en"});
    if (localized && value.stringValue() && *localized != *value.stringValue()) {
      return "a string table entry reads differently from the same file as a dictionary";
    }
    if (++looked == 8) break;
  }
  const auto main = foundation::Bundle::mainBundle();
  if (main.bundleIdentifier() != bundle->bundleIdentifier()) return "mainBundle reads differently";
  return std::nullopt;
}

std::optional<std::string> checkLoadCurrentEntry(Bytes input, const Scratch& scratch) {
  Splitter split(input);
  const std::uint8_t types[4] = {split.byte(), split.byte(), split.byte(), split.byte()};
  const auto group = valueOf(types[0], split.part());
  const auto running = valueOf(types[1], split.part());
  const auto name = valueOf(types[2], split.part());
  const auto diagnostics = valueOf(types[3], split.rest());

  std::error_code ec;
  std::filesystem::remove_all(scratch.preferences(), ec);
  std::filesystem::create_directories(scratch.preferences(), ec);
  PropertyList::Dictionary info{
      {"CFBundleIdentifier", PropertyList::string(kFuzzBundleIdentifier)}};
  if (group) info.emplace(kAppGroupIdentifierKey, *group);
  if (!writePropertyList(scratch.bundle() / "Info.plist", PropertyList::dictionary(info),
                         (types[0] & 0x80) != 0)) {
    return std::nullopt;
  }
  PropertyList::Dictionary values;
  if (running) values.emplace(kRunningKey, *running);
  if (name) values.emplace(kStrategyNameKey, *name);
  if (diagnostics) values.emplace(kDiagnosticsKey, *diagnostics);
  // The standard store holds something else, so that reading the wrong store shows.
  writePropertyList(
      foundation::preferenceDomainPath(scratch.preferences(), kFuzzBundleIdentifier),
      PropertyList::dictionary({{kRunningKey, PropertyList::boolean(true)},
                                {kStrategyNameKey, PropertyList::string("Standard store")}}),
      false);
  // The writer may change text that is not UTF-8, so the name is taken as the bundle reads it.
  const auto stored =
      foundation::Bundle::mainBundle().objectForInfoDictionaryKey(kAppGroupIdentifierKey);
  const auto suiteName = stored ? stored->stringValue() : std::nullopt;
  const bool usesSuite = suiteName && foundation::isDomainName(*suiteName) &&
                         *suiteName != "NSGlobalDomain" && *suiteName != kFuzzBundleIdentifier;
  if (usesSuite) {
    // A name too long for the file system leaves the suite without a file: an empty suite.
    writePropertyList(foundation::preferenceDomainPath(scratch.preferences(), *suiteName),
                      PropertyList::dictionary(values), (types[1] & 0x80) != 0);
  }

  const ZeltoWidgetEntry entry = loadCurrentEntry();
  if (entry.availableServices < 0 || entry.availableServices > entry.checkedServices) {
    return "not 0 <= available <= checked";
  }
  const auto store = usesSuite ? UserDefaults::initWithSuiteName(*suiteName)
                               : std::optional(UserDefaults::standardUserDefaults());
  if (!store) return "a plain suite name is refused";
  if (entry.isRunning != store->boolForKey(kRunningKey)) return "isRunning from the wrong store";
  if (entry.strategyName != store->stringForKey(kStrategyNameKey).value_or(kDefaultStrategyName)) {
    return "strategyName from the wrong store";
  }
  if (!store->dataForKey(kDiagnosticsKey) && entry.checkedServices != 0) {
    return "counts without a diagnostics document";
  }
  // The counts, taken from the document's tree, which loadCurrentEntry does not build.
  std::int64_t available = 0;
  std::int64_t checked = 0;
  const auto bytes = store->dataForKey(kDiagnosticsKey);
  const auto document = bytes ? JSONSerialization::JSONObjectWithData(*bytes) : std::nullopt;
  if (document && document->isArray()) {
    for (const JSONValue& service : document->elements()) {
      if (!service.isObject()) {
        available = checked = -1;
        break;
      }
      const auto status = service.stringValueOfMember("status");
      if (status && (*status == "reachable" || *status == "partial")) ++available;
      ++checked;
    }
  }
  if (entry.availableServices != std::max<std::int64_t>(available, 0) ||
      entry.checkedServices != std::max<std::int64_t>(checked, 0)) {
    return "counts that differ from the document's";
  }
  return std::nullopt;
}

}  // namespace zelto::fuzz
