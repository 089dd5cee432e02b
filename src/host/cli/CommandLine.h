// One command-line grammar for both programs: global options anywhere on the line, a command,
// its options and operands; the same help, version and usage-error wording everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::cli {

// A mistake in the command line; reported as one line on stderr with exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // "--family", or a short form such as "-o"
  bool takesValue = false;
  std::string_view alias = {};
};

// One command as the program lists, parses and documents it; each program pairs it with its
// handler in one record.
struct Command {
  std::string_view name = {};
  std::string_view operands = {};  // after the name in the program's list of commands: "X Y"
  std::string_view summary = {};   // the rest of its line in that list
  std::string_view synopsis = {};  // after "usage: PROGRAM [GLOBAL OPTIONS] "
  std::string_view help = {};
  std::vector<OptionSpec> options = {};
  // After this many operands, every later argument is an operand as written, even one that
  // starts with '-' (a value such as "-int 5" or "-string -x").
  std::size_t operandsBeforeVerbatim = static_cast<std::size_t>(-1);
};

class ParsedOptions {
 public:
  bool has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

  // Parses `args` against `specs`; `--name=value` and `--name value` both work; "--" ends the
  // options; "-" and negative numbers are operands. After `operandsBeforeVerbatim` operands
  // the rest are operands. Unknown options and missing values throw UsageError naming `context`.
  static ParsedOptions parse(std::span<const std::string> args, std::span<const OptionSpec> specs,
                             std::string_view context,
                             std::size_t operandsBeforeVerbatim = static_cast<std::size_t>(-1));

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> positionals_;
};

// 'PROGRAM --help' is `head`, then one line per command (its name and operands, and its
// summary from `summaryColumn` on), then `tail`; in both, each "{program}" stands for the name.
struct Program {
  std::string_view name;  // the name the user runs it by
  std::string_view head;
  std::string_view tail;
  std::size_t summaryColumn = 16;
  std::span<const OptionSpec> globalOptions;
  std::span<const Command> commands;
};

std::string usageText(const Program& program);

// The project's version, from the build ("0.1.0").
std::string_view projectVersion();

using CommandHandler = std::function<int(const Command&, const ParsedOptions&)>;

// Runs one command line: finds the command (the first operand that is not the value of a global
// option), parses the global and the command's options wherever they stand, answers --help and
// --version, and calls `handler`. A UsageError anywhere becomes "PROGRAM: message" on `err` and
// exit status 2; any other exception becomes "PROGRAM: message" and exit status 1.
int runProgram(const Program& program, std::span<const std::string> args,
               const CommandHandler& handler, std::ostream& out, std::ostream& err);

}  // namespace zelto::cli
