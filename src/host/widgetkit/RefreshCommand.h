// The command `run --on-refresh` starts after each new card is in place: started without a shell
// (unless one is asked for), never waited for while the loop runs, its failures reported.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/foundation/Signals.h"

namespace zelto::widgetkit {

// Splits a command line into words as a shell would without expanding anything: blanks
// separate words, '...' keeps everything literally, "..." keeps all but \" and \\, and a
// backslash outside quotes keeps the next character. Nothing, with the reason in *error, for
// an unfinished quote or a line with no words.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view line,
                                                          std::string* error);

class RefreshCommand {
 public:
  // At most this many commands run at once, counting what each left running in its process
  // group; a refresh that finds them all still running starts none (and says so), so a command
  // that never ends cannot pile up processes.
  static constexpr std::size_t kMaxRunning = 4;
  // At the end of `run`: how long commands still running may take to end by themselves, and
  // then how long after SIGTERM before they are killed.
  static constexpr std::chrono::milliseconds kGraceAtExit{1000};

  // `argv[0]` is looked up on PATH. Catches SIGCHLD, and adopts what the commands leave behind
  // (as their subreaper), for the life of the object.
  RefreshCommand(std::vector<std::string> argv, std::ostream& err);
  // Stops what still runs: after the grace, SIGTERM and SIGCONT to each command's process
  // group, then SIGKILL to what is left, and reaps them all.
  ~RefreshCommand();
  RefreshCommand(const RefreshCommand&) = delete;
  RefreshCommand& operator=(const RefreshCommand&) = delete;

  // Starts the command in a process group of its own with `environment` added to this
  // process's, standard input from /dev/null and its standard output sent to standard error
  // (standard output carries the refresh lines). Returns at once; a command that cannot start
  // is reported on err.
  void start(const std::vector<std::pair<std::string, std::string>>& environment);

  // Readable when a command may have ended: watch it and call reap().
  int descriptor() const;
  // Collects the commands that ended, reporting those that failed. Never blocks.
  void reap();
  // The commands whose process group still has a process in it.
  std::size_t running() const { return groups_.size(); }

 private:
  struct Group {
    pid_t id = -1;  // the group's id: its first process, the command itself
  };
  std::string describe() const;
  void report(pid_t pid, int status);
  // Reaps what has ended and forgets groups that are empty.
  void collect();
  void signalAll(int signal) const;

  std::vector<std::string> argv_;
  std::ostream& err_;
  std::vector<Group> groups_;
  std::unique_ptr<foundation::SignalWatch> childEnded_;
  int wasSubreaper_ = 0;
};

}  // namespace zelto::widgetkit
