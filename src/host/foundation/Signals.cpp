/*
 * Delivers signals through a non-blocking pipe: the handler writes each caught signal's number as
 * one byte to the write end registered for it in gWriteEnds, and take() drains the read end. Each
 * watch saves the previous handler and registration for every signal, and its destructor puts them
 * back in reverse order. IgnoredSignal does the same save and restore around SIG_IGN.
 */
#include "host/foundation/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelto::foundation {
namespace {

// One more than the write end of the pipe of the watch that holds each signal; 0 for none.
volatile sig_atomic_t gWriteEnds[NSIG];

void onSignal(int signal) {
  // Saved because write may change errno under the interrupted code.
  const int saved = errno;
  // Zero-initialized entries mean no pipe, so the stored value is the descriptor plus one.
  const int end = signal > 0 && signal < NSIG ? gWriteEnds[signal] - 1 : -1;
  if (end >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The pipe is non-blocking, so when it is full the byte is dropped and the handler never
    // waits.
    [[maybe_unused]] const ssize_t written = ::write(end, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct SignalWatch::Previous {
  struct sigaction action {};
  sig_atomic_t writeEnd = 0;
};

std::unique_ptr<SignalWatch> SignalWatch::create(std::initializer_list<int> signals,
                                                 Interrupted interrupted, std::string* error) {
  std::unique_ptr<SignalWatch> watch(new SignalWatch);
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot catch signals: ") + std::strerror(errno);
    return nullptr;
  }
  watch->readEnd_.reset(fds[0]);
  watch->writeEnd_.reset(fds[1]);
  watch->signals_.assign(signals.begin(), signals.end());
  watch->previous_ = std::make_unique<Previous[]>(watch->signals_.size());
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < watch->signals_.size(); ++i) {
    const int signal = watch->signals_[i];
    action.sa_flags = (interrupted == Interrupted::restart ? SA_RESTART : 0) |
                      (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    Previous& previous = watch->previous_[i];
    previous.writeEnd = gWriteEnds[signal];
    // Registered before sigaction installs the handler, so a signal that arrives at once finds the
    // pipe.
    gWriteEnds[signal] = watch->writeEnd_.get() + 1;
    sigaction(signal, &action, &previous.action);
  }
  return watch;
}

SignalWatch::~SignalWatch() {
  // Reverse order matters when a signal is listed twice: its second entry saved this watch's own
  // state, so the first, restored last, brings back the original.
  for (std::size_t i = signals_.size(); i-- > 0;) {
    sigaction(signals_[i], &previous_[i].action, nullptr);
    gWriteEnds[signals_[i]] = previous_[i].writeEnd;
  }
  // The pipe closes after this, once no handler writes to it any more.
}

std::vector<int> SignalWatch::take() {
  std::vector<int> arrived;
  unsigned char buffer[64];
  for (ssize_t got; (got = ::read(readEnd_.get(), buffer, sizeof buffer)) > 0;) {
    arrived.insert(arrived.end(), buffer, buffer + got);
  }
  return arrived;
}

struct IgnoredSignal::Previous {
  struct sigaction action {};
};

IgnoredSignal::IgnoredSignal(int signal)
    : signal_(signal), previous_(std::make_unique<Previous>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal_, &ignore, &previous_->action);
}

IgnoredSignal::~IgnoredSignal() { sigaction(signal_, &previous_->action, nullptr); }

}  // namespace zelto::foundation
