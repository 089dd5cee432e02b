// The command `run --on-refresh` starts after each new card is in place: started without a shell
// (unless one is asked for), never waited for while the loop runs, its failures reported.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::widgetkit {

// Splits a command line into words as a shell would without expanding anything: blanks
// separate words, '...' keeps everything literally, "..." keeps all but \" and \\, and a
// backslash outside quotes keeps the next character. Nothing, with the reason in *error, for
// an unfinished quote or a line with no words.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view line,
                                                          std::string* error);

class RefreshCommand {
 public:
  // At most this many commands run at once; a refresh that finds them all still running starts
  // none (and says so), so a command that never ends cannot pile up processes.
  static constexpr std::size_t kMaxRunning = 4;
  // How long the end of `run` waits for commands still running before it stops them.
  static constexpr std::chrono::milliseconds kGraceAtExit{1000};

  // `argv[0]` is looked up on PATH. Catches SIGCHLD for the life of the object.
  RefreshCommand(std::vector<std::string> argv, std::ostream& err);
  ~RefreshCommand();
  RefreshCommand(const RefreshCommand&) = delete;
  RefreshCommand& operator=(const RefreshCommand&) = delete;

  // Starts the command with `environment` added to this process's, standard input from
  // /dev/null and its standard output sent to standard error (standard output carries the
  // refresh lines). Returns at once; a command that cannot start is reported on err.
  void start(const std::vector<std::pair<std::string, std::string>>& environment);

  // Readable when a command may have ended: watch it and call reap().
  int descriptor() const { return readEnd_; }
  // Collects the commands that ended, reporting those that failed. Never blocks.
  void reap();
  std::size_t running() const { return children_.size(); }

 private:
  std::string describe() const;
  void reapOne(pid_t pid, int status);

  std::vector<std::string> argv_;
  std::ostream& err_;
  std::vector<pid_t> children_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

}  // namespace zelto::widgetkit
