/*
 * begin() admits an activation only when none is in flight and the quiet interval set by the last
 * finished() has passed.
 */
#include "host/desktop/ActivationGate.h"

#include <utility>

namespace zelto::desktop {

ActivationGate::ActivationGate(std::function<Clock::time_point()> now)
    : now_(now ? std::move(now) : [] { return Clock::now(); }) {}

bool ActivationGate::begin() {
  if (inFlight_ || (quietUntil_ && now_() < *quietUntil_)) return false;
  inFlight_ = true;
  return true;
}

void ActivationGate::finished() {
  inFlight_ = false;
  quietUntil_ = now_() + kQuiet;
}

}  // namespace zelto::desktop
