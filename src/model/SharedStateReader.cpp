#include "model/SharedStateReader.h"

#include <optional>
#include <string>
#include <utility>

#include "host/foundation/Bundle.h"
#include "host/foundation/JSONSerialization.h"
#include "host/foundation/UserDefaults.h"

namespace zelto {
namespace {

using foundation::JSONSerialization;
using foundation::JSONValue;
using foundation::UserDefaults;

struct ServiceCounts {
  std::int64_t available = 0;
  std::int64_t checked = 0;
};

UserDefaults chooseStore() {
  const auto groupIdentifier =
      foundation::Bundle::mainBundle().objectForInfoDictionaryKey(kAppGroupIdentifierKey);
  if (groupIdentifier) {
    if (auto suiteName = groupIdentifier->stringValue()) {
      if (auto suite = UserDefaults::initWithSuiteName(*suiteName)) return std::move(*suite);
    }
  }
  return UserDefaults::standardUserDefaults();
}

bool isAvailable(const JSONValue& service) {
  const auto status = service.stringValueOfMember("status");
  return status && (*status == "reachable" || *status == "partial");
}

// Both counts stay 0 unless the document is an array whose elements are all objects.
ServiceCounts countServices(const UserDefaults& store) {
  const auto bytes = store.dataForKey(kDiagnosticsKey);
  if (!bytes) return {};
  const auto document = JSONSerialization::JSONObjectWithData(*bytes);
  if (!document || !document->isArray()) return {};
  ServiceCounts counts;
  for (const JSONValue& service : document->elements()) {
    if (!service.isObject()) return {};
    if (isAvailable(service)) ++counts.available;
  }
  counts.checked = static_cast<std::int64_t>(document->size());
  return counts;
}

}  // namespace

ZeltoWidgetEntry loadCurrentEntry() {
  std::optional<UserDefaults> store = chooseStore();
  const bool isRunning = store->boolForKey(kRunningKey);
  std::string strategyName = store->stringForKey(kStrategyNameKey).value_or(kDefaultStrategyName);
  const ServiceCounts counts = countServices(*store);
  const foundation::Date date = foundation::Date::now();
  store.reset();
  return ZeltoWidgetEntry{date, isRunning, std::move(strategyName), counts.available,
                          counts.checked};
}

}  // namespace zelto
