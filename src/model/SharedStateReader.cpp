#include "model/SharedStateReader.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/foundation/Bundle.h"
#include "host/foundation/JSONReading.h"
#include "host/foundation/JSONSerialization.h"
#include "host/foundation/UserDefaults.h"

namespace zelto {
namespace {

using foundation::JSONSerialization;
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

// Counts the services of the diagnostics document while it is read, so that no tree of the
// document is built: the checked services are the elements of the top-level array, each of which
// must be an object; the available ones have a first "status" member of exactly "reachable" or
// "partial". Anything else stops the read, and then both counts are 0.
class ServiceCounter final : public foundation::JSONHandler {
 public:
  ServiceCounts counts;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number(std::string_view) override { return value(); }
  bool string(std::string_view text) override {
    if (depth_ == kInService && status_ == Status::next &&
        (text == "reachable" || text == "partial")) {
      ++counts.available;
    }
    return value();
  }
  bool key(std::string_view text) override {
    if (depth_ == kInService && status_ == Status::notSeen && text == "status") {
      status_ = Status::next;
    }
    return true;
  }
  bool beginArray() override {
    if (!value()) return false;
    ++depth_;
    return true;
  }
  bool beginObject() override {
    if (depth_ == kTop) return false;
    if (depth_ == kInList) {
      ++counts.checked;
      status_ = Status::notSeen;
    } else {
      value();
    }
    ++depth_;
    return true;
  }
  bool endArray() override {
    --depth_;
    return true;
  }
  bool endObject() override {
    --depth_;
    return true;
  }

 private:
  static constexpr int kTop = 0;        // outside everything: only the array may start here
  static constexpr int kInList = 1;     // among the services: only objects may start here
  static constexpr int kInService = 2;  // among a service's members

  enum class Status { notSeen, next, seen };

  // Any value but a service's own object: refused among the services; after a service's first
  // "status" key, it is that key's value.
  bool value() {
    if (depth_ == kInList) return false;
    if (depth_ == kInService && status_ == Status::next) status_ = Status::seen;
    return true;
  }

  int depth_ = kTop;
  Status status_ = Status::notSeen;
};

ServiceCounts countServices(const UserDefaults& store) {
  const auto bytes = store.dataForKey(kDiagnosticsKey);
  if (!bytes) return {};
  ServiceCounter counter;
  if (!JSONSerialization::readJSONWith(*bytes, counter)) return {};
  return counter.counts;
}

}  // namespace

ZeltoWidgetEntry loadCurrentEntry() {
  std::optional<UserDefaults> store = chooseStore();
  const bool isRunning = store->boolForKey(kRunningKey);
  std::string strategyName =
      store->stringForKey(kStrategyNameKey, kMaxStrategyNameBytes).value_or(kDefaultStrategyName);
  const ServiceCounts counts = countServices(*store);
  const foundation::Date date = foundation::Date::now();
  store.reset();
  return ZeltoWidgetEntry{date, isRunning, std::move(strategyName), counts.available,
                          counts.checked};
}

}  // namespace zelto
