// An output watched for a reader that goes away: a program that streams lines (a status line per
// refresh, a change per store write) ends when its reader does, not at its next line, which may
// be a long time coming.
#pragma once

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace zelto::foundation {

class OutputWatch {
 public:
  explicit OutputWatch(int fd) : fd_(fd) {}

  // The entry to poll: no events asked, so only the output's errors are reported (a pipe whose
  // reader closed, a terminal that hung up).
  pollfd entry() const { return {fd_, 0, 0}; }

  // Given what poll reported for entry(): why the output can no longer be written, or none
  // while it can. A descriptor that is not open stops being watched.
  std::optional<std::string> gone(short revents) {
    if (revents & POLLNVAL) fd_ = -1;
    if (revents & POLLERR) return std::strerror(EPIPE);
    if (revents & POLLHUP) return "it was hung up";
    return std::nullopt;
  }

 private:
  int fd_;
};

}  // namespace zelto::foundation
