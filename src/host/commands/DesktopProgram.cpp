/*
 * Serves the desktop host's program: it parses the same global options as the command-line host
 * plus the desktop commands, then runs the chosen one through kHandlers inside withHostServices.
 * show and tray each build a placement and a provider context, make a renderer, and run a desktop
 * loop until it ends. A failed flush of standard output turns an otherwise successful run into
 * status 1.
 */
#include "host/commands/DesktopProgram.h"

#include <iostream>

#include "host/commands/DesktopCommands.h"
#include "host/commands/HostOptions.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/TrayHost.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/WholeNumber.h"

namespace zelto::commands {
namespace {

using cli::ParsedOptions;
using cli::UsageError;
using widgetkit::WidgetConfiguration;

constexpr std::string_view kUsageHead = R"(usage: {program} [GLOBAL OPTIONS] COMMAND [OPTIONS]

The desktop part of {program}, which starts it for these commands; see '{program} --help'.

Commands:
)";

// The placement is worked out first because the context takes its display size from it; the anchor
// and margin are then checked, and a bad value ends the command with a usage error.
int runShow(const WidgetConfiguration& widget, const ParsedOptions& options) {
  desktop::ShowOptions show;
  show.placement = placementFor(options, widget);
  show.context = contextFor(options, show.placement);
  if (auto text = options.value("--anchor")) {
    const auto anchor = desktop::anchorFromArgument(*text);
    if (!anchor) {
      throw UsageError("unknown anchor '" + *text +
                       "' (top-left, top-right, bottom-left or bottom-right)");
    }
    show.anchor = *anchor;
  }
  if (auto text = options.value("--margin")) {
    // Per the error below, a valid margin is a whole number from 0 to 10000; anything else is a
    // usage error.
    const auto margin = foundation::wholeNumber(*text, 10000);
    if (!margin)
      throw UsageError("--margin needs a whole number of logical pixels from 0 to 10000");
    show.margin = static_cast<int>(*margin);
  }
  show.notify = options.has("--notify");
  const auto renderer = makeRenderer();
  return desktop::showWindow(widget, *renderer, show, std::cerr);
}

// The global options the tray was started with, so that the card it shows reads the same store.
std::vector<std::string> globalArguments;

// The tray's "Show card" runs the command-line host again, with the same global options, as
// "show". For example, given "--bundle B tray", showCommand becomes the host program's path, then
// "--bundle", "B", "show".
int runTray(const WidgetConfiguration& widget, const ParsedOptions& options) {
  desktop::TrayOptions tray;
  const widgetkit::Placement placement = placementFor(options, widget);
  tray.context = contextFor(options, placement);
  tray.notify = options.has("--notify");
  tray.showCommand = {(hostProgramDirectory() / foundation::hostServices().program.name).string()};
  tray.showCommand.insert(tray.showCommand.end(), globalArguments.begin(), globalArguments.end());
  tray.showCommand.push_back("show");
  const auto renderer = makeRenderer();
  return desktop::runTray(widget, *renderer, tray, std::cerr);
}

struct DesktopCommand {
  std::string_view name;
  int (*run)(const WidgetConfiguration& widget, const ParsedOptions& options);
};

constexpr DesktopCommand kHandlers[] = {
    {"show", runShow},
    {"tray", runTray},
};

}  // namespace

int runDesktopHost(const foundation::ProgramIdentity& identity,
                   const widgetkit::WidgetBundleContent& content, int argc,
                   const char* const* argv) {
  // argv[0] is left out; cli::runProgram sees only the arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The arguments before the command's name are global options (`tray` takes only flags).
  globalArguments = args;
  // Worked example: "--bundle B tray --notify" loses "--notify", then "tray", which leaves
  // "--bundle B". runTray relies on this list having been filled in first.
  while (!globalArguments.empty() && globalArguments.back() == "--notify") {
    globalArguments.pop_back();
  }
  if (!globalArguments.empty()) globalArguments.pop_back();
  const cli::Program program{identity.name, kUsageHead, {}, 16, globalOptions(), desktopCommands()};
  const int status = cli::runProgram(
      program, args,
      [&](const cli::Command& command, const ParsedOptions& options) {
        // Neither desktop command takes operands, so any operand is a usage error.
        if (!options.positionals().empty()) {
          throw UsageError("unexpected operand '" + options.positionals().front() + "' for '" +
                           std::string(command.name) + "'");
        }
        // Only the handler whose name matches the parsed command runs. withHostServices installs
        // the options' services before chooseWidget and the handler read them.
        for (const DesktopCommand& handler : kHandlers) {
          if (handler.name != command.name) continue;
          return withHostServices(options, identity, hostProgramDirectory(), [&] {
            return handler.run(chooseWidget(content, options), options);
          });
        }
        // This is reached only when desktopCommands() lists a command that kHandlers has no entry
        // for.
        throw std::logic_error("no handler for '" + std::string(command.name) + "'");
      },
      std::cout, std::cerr);
  std::string error;
  // A flush failure only overrides a zero status; a command that already failed keeps its own
  // status.
  if (!foundation::flushStandardOutput(&error) && status == 0) {
    std::cerr << identity.name << ": " << error << '\n';
    return 1;
  }
  return status;
}

}  // namespace zelto::commands
