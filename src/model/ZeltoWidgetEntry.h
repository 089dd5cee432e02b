// The timeline entry: the host app's state at one moment.
#pragma once

#include <cstdint>
#include <string>

#include "host/foundation/Date.h"

namespace zelto {

struct ZeltoWidgetEntry {
  const foundation::Date date;
  const bool isRunning;
  const std::string strategyName;
  const std::int64_t availableServices;
  const std::int64_t checkedServices;
};

}  // namespace zelto
