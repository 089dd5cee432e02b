// The commands that need the desktop, as both programs list them. The command-line host parses
// and documents them like its own but runs none: it hands them, with its whole command line, to the
// desktop host's program, so that no other command loads the GUI toolkit.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/CommandLine.h"

namespace zelto::commands {

std::span<const cli::Command> desktopCommands();
bool isDesktopCommand(std::string_view name);

// Replaces this process by the desktop host's program, given the same arguments. Throws
// (runtime_error, one line) when it cannot: a build without the desktop, or the program missing.
[[noreturn]] void handOverToDesktop(const std::vector<std::string>& args);

// Run from the desktop host's program: the folder of the command-line host's program, beside
// which its bundle is.
std::filesystem::path hostProgramDirectory();

}  // namespace zelto::commands
