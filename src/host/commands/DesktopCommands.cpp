/*
 * Describes the commands that need the desktop, lets the command-line host recognise them by name,
 * and replaces that host's process with the desktop program when one of them is asked for. The
 * desktop program uses hostProgramDirectory to find the folder of the program that handed over to
 * it. Both directories are found relative to executableDirectory(), so the two programs must be
 * installed in the layout the build's macros describe.
 */
#include "host/commands/DesktopCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "host/commands/HostOptions.h"

namespace zelto::commands {
namespace {

namespace fs = std::filesystem;

// A function-local static is built once, on the first call, and lives until exit, so the span
// desktopCommands returns never dangles.
const std::vector<cli::Command>& commands() {
  static const std::vector<cli::Command> kCommands = {
      {.name = "show",
       .summary = "show the live card in a window on the desktop; a click opens its link",
       .synopsis = "show [--family small|medium] [--screen NAME] [--appearance light|dark]\n"
                   "     [--anchor top-left|top-right|bottom-left|bottom-right] [--margin N] "
                   "[--notify]",
       .help =
           "Shows the live card in an undecorated window on the desktop, below other windows and "
           "on\n"
           "every workspace, at the family's size on the screen (default phone-xl) times the\n"
           "display's scale, N logical pixels (default 16) from the chosen corner (default\n"
           "top-right). It refreshes when 'run' would. A click inside the card, or Enter or Space\n"
           "when it has the focus, opens its link with the desktop's handler for the link's "
           "scheme,\n"
           "one at a time: clicks while a link is being opened, or just after, do nothing.\n"
           "Ends with status 0 on SIGINT, SIGTERM, SIGHUP or when the window is closed; 1 "
           "without a display.\n"
           "--notify announces each change of the tunnel's state as a desktop notification.",
       .options = {{"--family", true},
                   {"--screen", true},
                   {"--appearance", true},
                   {"--anchor", true},
                   {"--margin", true},
                   {"--notify", false}}},
      {.name = "tray",
       .summary = "show the tunnel's state as a tray icon with a menu",
       .synopsis = "tray [--notify]",
       .help =
           "Puts the live card's state in the desktop's tray (a StatusNotifierItem on the session\n"
           "bus, shown by panels that host such items): an icon that shows running or stopped, "
           "the\n"
           "card's status, strategy and services as its tooltip, and a menu with the status "
           "line,\n"
           "Connect or Disconnect, Show card and Quit. A click on the icon opens the card's link\n"
           "with the desktop's handler, one at a time. It refreshes when 'run' would.\n"
           "--notify announces each change of the tunnel's state as a desktop notification.\n"
           "Ends with status 0 on SIGINT, SIGTERM, SIGHUP or Quit; 1 without a session bus.",
       .options = {{"--notify", false}}},
  };
  return kCommands;
}

}  // namespace

std::span<const cli::Command> desktopCommands() { return commands(); }

// A linear search of the two entries; a name matches only exactly, so an abbreviation or a
// different case is not a desktop command.
bool isDesktopCommand(std::string_view name) {
  for (const cli::Command& command : commands()) {
    if (command.name == name) return true;
  }
  return false;
}

// Builds a null-terminated argv whose first element is the desktop program's path, followed by
// copies of `args`. The copies are needed because execv takes mutable char pointers and `args` is
// const.
void handOverToDesktop(const std::vector<std::string>& args) {
#ifdef ZELTO_DESKTOP_PROGRAM
  const fs::path program = (executableDirectory() / ZELTO_DESKTOP_PROGRAM).lexically_normal();
  std::vector<char*> argv;
  std::string first = program.string();
  argv.push_back(first.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // exec drops this process's stdio buffers, so anything written but not yet flushed would be lost
  // without these flushes.
  std::cout.flush();
  std::cerr.flush();
  ::execv(argv[0], argv.data());
  // execv returns only when it failed, with errno saying why; reaching this line always means the
  // hand-over failed.
  throw std::runtime_error("cannot start the desktop host " + first + ": " + std::strerror(errno));
#else
  (void)args;
  throw std::runtime_error("this build has no desktop (it was configured with ZELTO_DESKTOP=OFF)");
#endif
}

// The macro is a path relative to this executable's folder; without it, both programs are taken to
// live in the same folder.
fs::path hostProgramDirectory() {
#ifdef ZELTO_HOST_PROGRAM_DIRECTORY
  return (executableDirectory() / ZELTO_HOST_PROGRAM_DIRECTORY).lexically_normal();
#else
  return executableDirectory();
#endif
}

}  // namespace zelto::commands
