/*
 * Checks that ActivationGate lets one begin() through until finished(), then holds further ones
 * back until kQuiet has passed. The clock is a lambda the test moves by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "host/desktop/ActivationGate.h"

namespace zelto::desktop {
namespace {

using std::chrono::milliseconds;

TEST(ActivationGate, LetsOneActivationThroughAtATime) {
  // Shared so the clock lambda and the test see one time point, and moving *now moves the gate's
  // clock without sleeping.
  auto now = std::make_shared<ActivationGate::Clock::time_point>();
  ActivationGate gate([now] { return *now; });
  ASSERT_TRUE(gate.begin());
  // A thousand clicks while the launch is in flight start nothing.
  int started = 0;
  for (int i = 0; i < 1000; ++i) started += gate.begin() ? 1 : 0;
  EXPECT_EQ(started, 0);
  gate.finished();

  const struct {
    milliseconds after;  // since the launch finished
    bool lets;
  } kCases[] = {
      {milliseconds(0), false},
      {ActivationGate::kQuiet - milliseconds(1), false},
      {ActivationGate::kQuiet, true},
  };
  const auto finishedAt = *now;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.after.count());
    *now = finishedAt + c.after;
    EXPECT_EQ(gate.begin(), c.lets);
  }
}

}  // namespace
}  // namespace zelto::desktop
