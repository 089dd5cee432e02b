// Runs a program of the build as a real process: its exit status, standard output and error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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

// Starts `args` (args[0] is the program) with standard input from `input`.
inline pid_t startProcess(const std::vector<std::string>& args, int outFd = -1, int errFd = -1,
                          const char* input = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs to the end and collects both outputs (through files, so neither pipe can fill up).
inline Result runProcess(const std::vector<std::string>& args, const char* input = "/dev/null") {
  Result result;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const pid_t pid = startProcess(args, ::fileno(out), ::fileno(err), input);
  if (pid > 0) result.status = waitForExit(pid);
  for (auto [file, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
    std::rewind(file);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    std::fclose(file);
  }
  return result;
}

}  // namespace zelto::testing
