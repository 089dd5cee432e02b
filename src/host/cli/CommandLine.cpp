/*
 * Parses command lines and dispatches commands. runProgram calls parseAndRun: it finds the command
 * among the arguments, merges the global, help and version options with the command's own, parses
 * them with ParsedOptions::parse, answers --version or --help itself, and otherwise returns the
 * handler's result. A UsageError ends with status 2 and a hint to see --help, and any other
 * std::exception ends with status 1. usageText builds the program's overview text from its
 * commands.
 */
#include "host/cli/CommandLine.h"

#include <algorithm>

namespace zelto::cli {
namespace {

// For example, "", "-", "-5" and "-.5" are operands, while "-x" and "--x" are options.
bool isOperand(const std::string& arg) {
  // "-" and negative numbers are operands, not options.
  return arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.';
}

// Only "--" options are split at their first '='. "--out=a=b" gives "--out", but "-o=3" stays
// whole, so it matches no spec.
std::string optionName(const std::string& arg) {
  const auto eq = arg.find('=');
  return arg.rfind("--", 0) == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
}

// The first spec that matches wins. An empty alias never matches.
const OptionSpec* findOption(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& spec : specs) {
    if (spec.name == name || (!spec.alias.empty() && spec.alias == name)) return &spec;
  }
  return nullptr;
}

// These are added to every program's globals, so -h always stands for --help.
constexpr OptionSpec kHelpAndVersion[] = {{"--help", false, "-h"}, {"--version", false}};

}  // namespace

std::string_view projectVersion() { return ZELTO_VERSION; }

// A flag is stored with an empty value, so for a given flag this returns "", not nullopt.
std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ParsedOptions ParsedOptions::parse(std::span<const std::string> args,
                                   std::span<const OptionSpec> specs, std::string_view context,
                                   std::size_t operandsBeforeVerbatim) {
  ParsedOptions parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Once operandsBeforeVerbatim operands are collected, everything after is an operand as
    // written; with 1, "run -x" keeps "-x" as an operand.
    if (parsed.positionals_.size() >= operandsBeforeVerbatim) optionsEnded = true;
    if (optionsEnded || isOperand(arg)) {
      parsed.positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string name = optionName(arg);
    std::optional<std::string> inlineValue;
    // The value is the text after the first '='.
    if (name.size() != arg.size()) inlineValue = arg.substr(name.size() + 1);
    const OptionSpec* spec = findOption(specs, name);
    if (spec == nullptr) {
      throw UsageError("unknown option '" + name + "' for " + std::string(context));
    }
    std::string value;
    if (spec->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken even if it looks like an option: "--out --help" gives --out
        // the value "--help".
        value = args[++i];
      } else {
        throw UsageError("option '" + name + "' needs a value");
      }
    } else if (inlineValue) {
      throw UsageError("option '" + name + "' takes no value");
    }
    // A second value would silently win over the first; say so instead.
    if (spec->takesValue && parsed.has(spec->name)) {
      throw UsageError("option '" + std::string(spec->name) + "' is given more than once");
    }
    // Stored under the spec's name, so a lookup by alias ("-h") finds nothing; "--help" must be
    // used.
    parsed.values_[std::string(spec->name)] = value;
  }
  return parsed;
}

namespace {

int parseAndRun(const Program& program, std::span<const std::string> args,
                const CommandHandler& handler, std::ostream& out) {
  std::vector<OptionSpec> globals(program.globalOptions.begin(), program.globalOptions.end());
  globals.insert(globals.end(), std::begin(kHelpAndVersion), std::end(kHelpAndVersion));
  const std::string programName(program.name);

  // The command is the first operand that is not an option's value. Options may stand before
  // the command as well as after it; the command's own are checked once it is known.
  const auto findAnywhere = [&](std::string_view name) -> const OptionSpec* {
    if (const OptionSpec* spec = findOption(globals, name)) return spec;
    for (const Command& c : program.commands) {
      if (const OptionSpec* spec = findOption(c.options, name)) return spec;
    }
    return nullptr;
  };
  // commandIndex equal to args.size() means no command was found.
  std::size_t commandIndex = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      if (i + 1 < args.size()) commandIndex = i + 1;
      break;
    }
    if (isOperand(args[i])) {
      commandIndex = i;
      break;
    }
    const std::string name = optionName(args[i]);
    // Options of any command are accepted here. An option that belongs to a different command
    // passes this scan but is refused by the later parse, which only knows the chosen command's
    // options.
    const OptionSpec* spec = findAnywhere(name);
    if (spec == nullptr) throw UsageError("unknown option '" + name + "'");
    // Skips the option's value only when it was not given inline, so "--out file run" finds "run"
    // as the command.
    if (spec->takesValue && name.size() == args[i].size()) ++i;
  }
  // A "--" just before the command only marks where the command starts.
  std::vector<std::string> rest(args.begin(), args.begin() + static_cast<long>(commandIndex));
  // Left in place, this "--" would make parse treat the command's own options after it as
  // operands.
  if (!rest.empty() && rest.back() == "--") rest.pop_back();
  const Command* command = nullptr;
  if (commandIndex < args.size()) {
    for (const Command& candidate : program.commands) {
      // If two commands share a name, the last one wins.
      if (candidate.name == args[commandIndex]) command = &candidate;
    }
    if (command == nullptr) throw UsageError("unknown command '" + args[commandIndex] + "'");
    // The command name is removed; the options before it and everything after it are parsed
    // together.
    rest.insert(rest.end(), args.begin() + static_cast<long>(commandIndex) + 1, args.end());
  }
  if (command == nullptr) {
    const auto options = ParsedOptions::parse(rest, globals, "'" + programName + "'");
    // --version is checked before --help, so giving both prints the version.
    if (options.has("--version")) {
      out << programName << ' ' << projectVersion() << '\n';
      return 0;
    }
    if (options.has("--help")) {
      out << usageText(program);
      return 0;
    }
    // With no command and neither flag given, the result is exit status 2.
    throw UsageError("no command given");
  }
  std::vector<OptionSpec> specs = globals;
  specs.insert(specs.end(), command->options.begin(), command->options.end());
  const auto options = ParsedOptions::parse(
      rest, specs, std::string("'").append(command->name) + "'", command->operandsBeforeVerbatim);
  if (options.has("--version")) {
    out << programName << ' ' << projectVersion() << '\n';
    return 0;
  }
  if (options.has("--help")) {
    out << "usage: " << programName << " [GLOBAL OPTIONS] " << command->synopsis << "\n\n"
        << command->help << "\n\nSee '" << programName << " --help' for the global options.\n";
    return 0;
  }
  // The handler's return value becomes the exit status.
  return handler(*command, options);
}

}  // namespace

std::string usageText(const Program& program) {
  std::string text(program.head);
  for (const Command& command : program.commands) {
    std::string line = "  " + std::string(command.name);
    if (!command.operands.empty()) line.append(" ").append(command.operands);
    // Pads each line out to summaryColumn and always leaves at least one space. With a column of
    // 20, "  run FILE" (10 characters) is padded to 20, and a 25-character line gets one space.
    line.resize(std::max(line.size() + 1, program.summaryColumn), ' ');
    text.append(line).append(command.summary).append("\n");
  }
  text.append(program.tail);
  constexpr std::string_view kName = "{program}";
  for (std::size_t at = text.find(kName); at != std::string::npos;
       at = text.find(kName, at + program.name.size())) {
    text.replace(at, kName.size(), program.name);
  }
  return text;
}

int runProgram(const Program& program, std::span<const std::string> args,
               const CommandHandler& handler, std::ostream& out, std::ostream& err) {
  try {
    return parseAndRun(program, args, handler, out);
  } catch (const UsageError& error) {
    err << program.name << ": " << error.what() << " (see '" << program.name << " --help')\n";
    // Exceptions that do not derive from std::exception are not caught and pass through to the
    // caller.
    return 2;
  } catch (const std::exception& error) {
    err << program.name << ": " << error.what() << '\n';
    return 1;
  }
}

}  // namespace zelto::cli
