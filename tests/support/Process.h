// The tests' one way to run a program as a real process: to its end, collecting its exit status
// and both outputs, or while it runs, reading its standard output line by line. No shell is
// involved, so an argument reaches the program exactly as the test wrote it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zelto::testing {

// What a finished child did: its exit status and everything it wrote.
struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

inline std::string binaryPath(const std::string& name) {
  return std::string(ZELTO_BINARY_DIR) + "/bin/" + name;
}

struct ProcessOptions {
  std::filesystem::path input = "/dev/null";  // standard input comes from this file...
  // ...or from a pipe that carries these bytes and then ends (for runProcess).
  std::optional<std::string> inputBytes = {};
  // Changes to this process's environment: a variable set to a value, or removed (none).
  std::map<std::string, std::optional<std::string>> environment = {};
  bool closeStandardError = false;   // the child starts with descriptor 2 closed
  std::optional<mode_t> umask = {};  // the child's file creation mask; none: ours
};

// Where a started child's standard input, output and error go: a descriptor of ours (dup'ed to it),
// a file (created or emptied), or, for standard error only, this process's own. Not a FIFO as a
// file: this process waits until the child starts, and the child would wait for a reader.
struct ProcessOutputs {
  int inFd = -1;  // standard input from this descriptor instead of ProcessOptions::input
  int outFd = -1;
  std::filesystem::path outFile = {};
  int errFd = -1;
  std::filesystem::path errFile = {};
  int closeInChild = -1;  // a descriptor of ours the child must not keep
};

namespace detail {

inline std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!changes.count(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace detail

// Starts `args` (args[0] is the program, looked for on PATH when it has no '/'); -1 when it
// could not be started.
inline pid_t startProcess(const std::vector<std::string>& args, const ProcessOutputs& outputs,
                          const ProcessOptions& options = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = detail::environmentWith(options.environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputs.inFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputs.inFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY, 0);
  }
  constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
  if (outputs.outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputs.outFd, 1);
  if (!outputs.outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outputs.outFile.c_str(), kCreate, 0600);
  }
  if (outputs.errFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputs.errFd, 2);
  if (!outputs.errFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, outputs.errFile.c_str(), kCreate, 0600);
  }
  if (options.closeStandardError) posix_spawn_file_actions_addclose(&actions, 2);
  if (outputs.closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, outputs.closeInChild);
  // The mask is inherited: set around the start (the tests start children from one thread).
  const mode_t ours = options.umask ? ::umask(*options.umask) : 0;
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  if (options.umask) ::umask(ours);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline pid_t startProcess(const std::vector<std::string>& args, int outFd = -1, int errFd = -1,
                          const char* input = "/dev/null") {
  ProcessOptions options;
  options.input = input;
  return startProcess(args, ProcessOutputs{.outFd = outFd, .errFd = errFd}, options);
}

// The exit status, or 128 + the signal that ended it (then *signaled is set, when given).
inline int waitForExit(pid_t pid, bool* signaled = nullptr) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (signaled) *signaled = WIFSIGNALED(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs to the end and collects both outputs (through files, so neither pipe can fill up).
inline Result runProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  Result result;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int in[2] = {-1, -1};
  if (options.inputBytes && ::pipe2(in, O_CLOEXEC) != 0) return result;
  const pid_t pid = startProcess(
      args, ProcessOutputs{.inFd = in[0], .outFd = ::fileno(out), .errFd = ::fileno(err)}, options);
  if (options.inputBytes) {
    ::close(in[0]);
    // Written while the child runs, so that a pipe's worth of bytes does not hold it up; a
    // child that stops reading ends the writing (its SIGPIPE is blocked on this thread).
    std::thread writer([&bytes = *options.inputBytes, fd = in[1]] {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      ::close(fd);
    });
    if (pid > 0) result.status = waitForExit(pid);
    writer.join();
  } else if (pid > 0) {
    result.status = waitForExit(pid);
  }
  for (auto [file, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
    std::rewind(file);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    std::fclose(file);
  }
  return result;
}

inline Result runProcess(const std::vector<std::string>& args, const char* input = "/dev/null") {
  ProcessOptions options;
  options.input = input;
  return runProcess(args, options);
}

// Whether `program` can be run from PATH, for tests that skip without it.
inline bool onPath(const std::string& program) {
  return runProcess({"sh", "-c", "command -v \"$0\"", program}).status == 0;
}

// Splits a command line written as a shell would read it, for tables of cases written that way:
// words split at spaces, '...' taken as written, "..." with \" \\ \$ and \` escapes, \ before
// any other character. What only a shell could do (expansions, redirections, pipes, lists) fails
// the test instead of running.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) result.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) ADD_FAILURE() << "unclosed ' in: " << line;
      word += line.substr(i + 1, end - i - 1);
      i = end == std::string::npos ? line.size() : end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '$' || line[i] == '`') ADD_FAILURE() << "a shell expansion in: " << line;
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += line[i];
      }
      if (i >= line.size()) ADD_FAILURE() << "unclosed \" in: " << line;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (std::string_view("\\$`|&;<>()*?[#~").find(c) != std::string_view::npos) {
      ADD_FAILURE() << "'" << c << "' needs a shell in: " << line;
    } else {
      word += c;
    }
  }
  if (inWord) result.push_back(word);
  return result;
}

// A child that runs while the test reads its standard output line by line (through a pipe, as
// a bar reads it) or leaves it in a file; its standard error goes to a file.
class RunningProcess {
 public:
  // Standard output to a pipe the test reads with readLine(), or into `outFile` when given.
  RunningProcess(const std::vector<std::string>& args, const std::filesystem::path& errFile,
                 const std::filesystem::path& outFile = {}) {
    if (!outFile.empty()) {
      pid_ = startProcess(args, ProcessOutputs{.outFile = outFile, .errFile = errFile});
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = startProcess(
        args, ProcessOutputs{.outFd = fds[1], .errFile = errFile, .closeInChild = fds[0]});
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~RunningProcess() {
    if (pid_ > 0) stop();
    if (out_ >= 0) ::close(out_);
  }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // The next line without its newline, or nothing when none comes within the time.
  std::optional<std::string> readLine(std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The signal, then the exit status; what was left on standard output is kept in rest().
  int stop(int signal = SIGTERM) {
    ::kill(pid_, signal);
    return waitForExit();
  }
  // The exit status, or -1 when it has not ended within the time (it is killed then).
  int waitForExit(std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(pid_, &status, WNOHANG) == pid_) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // What it wrote is all there now; a process it left behind may hold the pipe open.
    if (out_ >= 0) ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    ssize_t got = 0;
    while (out_ >= 0 && (got = ::read(out_, chunk, sizeof chunk)) > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The reader goes away, as a bar that quits.
  void closeOutput() {
    ::close(out_);
    out_ = -1;
  }
  const std::string& rest() const { return buffer_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace zelto::testing
