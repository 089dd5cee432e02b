/*
 * Splits an --on-refresh line into words and starts that command after each refresh, never waiting
 * on it. Each run leads a process group of its own, kept in groups_, and this process is made
 * subreaper so that what a run leaves behind is reparented here. reap(), called when the SIGCHLD
 * descriptor is readable and at each start(), reaps every ended child, reports failed commands and
 * drops emptied groups. The destructor escalates from waiting to SIGTERM to SIGKILL, then puts
 * back the earlier subreaper setting.
 */
#include "host/widgetkit/RefreshCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <thread>

#include "host/foundation/HostServices.h"
#include "host/widgetkit/StatusLine.h"

extern char** environ;

namespace zelto::widgetkit {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::vector<std::string>> splitCommandWords(std::string_view line,
                                                          std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Set before the quote cases, so a lone '' or "" still makes a word, an empty one.
    inWord = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) {
        if (error) *error = "a ' is not closed";
        return std::nullopt;
      }
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) {
          if (error) *error = "a \" is not closed";
          return std::nullopt;
        }
        if (line[i] == '"') break;
        // Inside double quotes a backslash is dropped only before a double quote or a backslash;
        // before anything else both characters are kept.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        word += line[i];
      }
    } else if (c == '\\') {
      if (i + 1 >= line.size()) {
        if (error) *error = "it ends with a lone \\";
        return std::nullopt;
      }
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) {
    if (error) *error = "there is no command in it";
    return std::nullopt;
  }
  return words;
}

RefreshCommand::RefreshCommand(std::vector<std::string> argv, std::ostream& err)
    : argv_(std::move(argv)), err_(err) {
  // Restarted calls, so that a command ending never interrupts writing the card.
  std::string error;
  childEnded_ = foundation::SignalWatch::create(
      {SIGCHLD}, foundation::SignalWatch::Interrupted::restart, &error);
  // Without the watch, descriptor() is -1 and ended commands are collected only when start() or
  // the destructor reaps.
  if (!childEnded_) err_ << foundation::messagePrefix() << "--on-refresh: " << error << std::endl;
  // What a command leaves running in the background becomes ours to reap once it ends.
  ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

RefreshCommand::~RefreshCommand() {
  using std::chrono::steady_clock;
  // Polls every 10 ms with collect(), which leaves the signal watch alone, until no group is left
  // or the deadline passes.
  const auto waitForGroups = [&](steady_clock::time_point until) {
    for (collect(); !groups_.empty() && steady_clock::now() < until; collect()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  waitForGroups(steady_clock::now() + kGraceAtExit);
  if (!groups_.empty()) {
    for (const Group& group : groups_) {
      err_ << foundation::messagePrefix() << "--on-refresh: " << describe() << " (process "
           << group.id << ") still running at exit; stopping it" << std::endl;
    }
    // A stopped process takes SIGTERM only once it is continued.
    signalAll(SIGTERM);
    signalAll(SIGCONT);
    waitForGroups(steady_clock::now() + kGraceAtExit);
  }
  if (!groups_.empty()) {
    signalAll(SIGKILL);
    waitForGroups(steady_clock::now() + kGraceAtExit);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
}

int RefreshCommand::descriptor() const { return childEnded_ ? childEnded_->descriptor() : -1; }

void RefreshCommand::signalAll(int signal) const {
  // A negative pid signals the whole process group, reaching what the command started in it but
  // not processes that left the group.
  for (const Group& group : groups_) ::kill(-group.id, signal);
}

std::string RefreshCommand::describe() const {
  // argv_ joined by single spaces, made one line and put in single quotes: the words notify-send
  // and a b show as 'notify-send a b'.
  std::string line;
  for (const std::string& word : argv_) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return std::string("'").append(singleLine(line)) + "'";
}

void RefreshCommand::start(const std::vector<std::pair<std::string, std::string>>& environment) {
  reap();
  if (running() >= kMaxRunning) {
    err_ << foundation::messagePrefix() << "--on-refresh: " << kMaxRunning << " runs of "
         << describe() << " are still going; not starting another for this refresh" << std::endl;
    return;
  }
  std::vector<std::string> added;
  for (const auto& [name, value] : environment) added.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : added) envp.push_back(entry.data());
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // An inherited entry is dropped when an added name matches it up to its '=': adding NAME drops
    // NAME=old but keeps NAMES=x, whose character after the name is not '='.
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const auto& e) {
      return std::strncmp(*entry, e.first.c_str(), e.first.size()) == 0 &&
             (*entry)[e.first.size()] == '=';
    });
    if (!replaced) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (std::string& word : argv_) args.push_back(word.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads /dev/null, and its standard output goes to this process's standard error, so
  // refresh lines stay alone on standard output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child lead a new group whose id is its pid, which is why the stored
  // pid doubles as the group id for kill(-id).
  posix_spawnattr_setpgroup(&attributes, 0);
  // The child starts with default handlers and nothing blocked, whatever this process set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    err_ << foundation::messagePrefix() << "--on-refresh: cannot start " << describe() << ": "
         << std::strerror(failed) << std::endl;
    return;
  }
  groups_.push_back({pid});
}

void RefreshCommand::reap() {
  if (childEnded_) childEnded_->take();
  collect();
}

void RefreshCommand::collect() {
  // Every child is a command or something one left behind and this process adopted (even one
  // that left its group), so all are reaped here and none lingers as a zombie.
  int status = 0;
  // waitpid(-1) reaps every ended child, adopted ones included, and stops at 0 or -1. Only a pid
  // leading one of groups_ is reported.
  for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
    const bool command = std::any_of(groups_.begin(), groups_.end(),
                                     [&](const Group& group) { return group.id == pid; });
    if (command) report(pid, status);
  }
  // A group is done once no process is left in it.
  std::erase_if(groups_,
                [](const Group& group) { return ::kill(-group.id, 0) != 0 && errno == ESRCH; });
}

void RefreshCommand::report(pid_t pid, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  err_ << foundation::messagePrefix() << "--on-refresh: " << describe() << " (process " << pid
       << ") ";
  if (WIFEXITED(status)) {
    err_ << "exited with status " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    err_ << "was ended by signal " << WTERMSIG(status);
  }
  err_ << std::endl;
}

}  // namespace zelto::widgetkit
