// One activation at a time, for every desktop surface that starts something when clicked.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace zelto::desktop {

// Lets one activation through at a time: none while the last one is still being launched, nor
// within kQuiet after it was, so a burst of clicks starts one handler rather than one per click.
class ActivationGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuiet{500};

  // `now` is the clock the quiet interval is measured on; empty: the steady clock.
  explicit ActivationGate(std::function<Clock::time_point()> now = {});
  // True when an activation may start now; it is then in flight until finished().
  bool begin();
  void finished();

 private:
  std::function<Clock::time_point()> now_;
  bool inFlight_ = false;
  std::optional<Clock::time_point> quietUntil_;
};

}  // namespace zelto::desktop
