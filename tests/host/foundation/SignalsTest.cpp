/*
 * Tests SignalWatch and IgnoredSignal. A watch turns raised signals into readable events on its
 * descriptor and hands them out in arrival order through take(). A newer watch takes a signal over
 * until it is destroyed. The disposition that was in place before any watch comes back afterwards.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <vector>

#include "host/foundation/Signals.h"

namespace zelto::foundation {
namespace {

// A zero timeout makes poll only look, never wait.
bool readable(int fd) {
  pollfd poll{fd, POLLIN, 0};
  return ::poll(&poll, 1, 0) > 0;
}

// A null new action makes sigaction report the current handler without changing it.
sighandler_t handlerOf(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// Setting SIG_IGN first lets the end check that the watch restores that disposition, not the
// default.
TEST(SignalWatch, SignalsArriveAsEventsAndWhatWasThereBeforeComesBack) {
  ::signal(SIGUSR1, SIG_IGN);
  {
    std::string error;
    const auto outer =
        SignalWatch::create({SIGUSR1, SIGUSR2}, SignalWatch::Interrupted::fail, &error);
    ASSERT_NE(outer, nullptr) << error;
    EXPECT_FALSE(readable(outer->descriptor()));
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    ASSERT_TRUE(readable(outer->descriptor()));
    // take() returns the signals in the order raised and empties the queue.
    EXPECT_EQ(outer->take(), (std::vector<int>{SIGUSR2, SIGUSR1}));
    EXPECT_FALSE(readable(outer->descriptor()));
    {
      // A newer watch takes the signal over while it lives.
      const auto inner = SignalWatch::create({SIGUSR1}, SignalWatch::Interrupted::restart, &error);
      ASSERT_NE(inner, nullptr) << error;
      ::raise(SIGUSR1);
      EXPECT_EQ(inner->take(), std::vector<int>{SIGUSR1});
      // While inner lives, outer receives nothing.
      EXPECT_TRUE(outer->take().empty());
    }
    ::raise(SIGUSR1);
    // Once inner is destroyed, SIGUSR1 reaches outer again.
    EXPECT_EQ(outer->take(), std::vector<int>{SIGUSR1});
  }
  EXPECT_EQ(handlerOf(SIGUSR1), SIG_IGN);
  ::signal(SIGUSR1, SIG_DFL);

  {
    const IgnoredSignal ignored(SIGUSR2);
    EXPECT_EQ(handlerOf(SIGUSR2), SIG_IGN);
    ::raise(SIGUSR2);  // would end the process by default
  }
  // Leaving the scope restores the default disposition.
  EXPECT_EQ(handlerOf(SIGUSR2), SIG_DFL);
}

}  // namespace
}  // namespace zelto::foundation
