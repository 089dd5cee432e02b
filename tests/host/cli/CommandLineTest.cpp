/*
 * Tests the command-line grammar shared by both programs. runLine passes a two-command table to
 * runProgram with a handler that records what it received as "command|options|operands". Each test
 * then compares that record, or the help, version and error texts, with the exact expected text.
 * The last test runs the two built binaries so that both are checked to answer a mistake in the
 * same words.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "host/cli/CommandLine.h"
#include "support/Process.h"

namespace zelto::cli {
namespace {

// --dir takes a value and --force does not. A flag that takes no value shows in the record with an
// empty value, as in --force=.
constexpr OptionSpec kGlobals[] = {{"--dir", true}, {"--force", false}};

const std::vector<Command>& testCommands() {
  // draw has --size and --output, and -o is the short name of --output. write takes operands, and
  // operandsBeforeVerbatim = 2 means that after DOMAIN and KEY every remaining argument is an
  // operand as written, even one that starts with a dash.
  static const std::vector<Command> kCommands = {
      {.name = "draw",
       .summary = "draws",
       .synopsis = "draw [--size N] -o FILE",
       .help = "Draws.",
       .options = {{"--size", true}, {"--output", true, "-o"}}},
      {.name = "write",
       .operands = "DOMAIN KEY VALUE...",
       .summary = "writes",
       .synopsis = "write DOMAIN KEY VALUE...",
       .help = "Writes.",
       .operandsBeforeVerbatim = 2},
  };
  return kCommands;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string seen;  // "command|option=value,...|operand,..." as the handler saw it
};

Outcome runLine(std::vector<std::string> args) {
  // 14 is the help column for summaries. "  draw" is padded to 14 characters, so "draws" starts
  // there. "  write DOMAIN KEY VALUE..." is already longer than that, so a single space separates
  // it from its summary. Each {program} in the texts becomes "prog".
  const Program program{
      "prog",        "usage: {program} ...\n\n", "\nSee '{program} COMMAND -h'.\n", 14, kGlobals,
      testCommands()};
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = runProgram(
      program, args,
      [&](const Command& command, const ParsedOptions& options) {
        std::string seen = std::string(command.name) + "|";
        // Options are listed in this fixed order whatever order they were given in, so the same
        // meaning always gives the same record.
        for (const char* name : {"--dir", "--force", "--size", "--output"}) {
          if (auto value = options.value(name)) seen += std::string(name) + "=" + *value + ",";
        }
        // The bar separates the options from the operands, so "draw||-o," means no options and a
        // single operand, -o.
        seen += "|";
        for (const std::string& operand : options.positionals()) seen += operand + ",";
        outcome.seen = seen;
        return 0;
      },
      out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// An option can stand before or after the command, including a command's own option with its
// value. "--" ends option parsing, so a later "-o" is an operand. "-", "-5" and "-.5" are operands
// and not options.
TEST(CommandLine, OptionsStandBeforeOrAfterTheCommand) {
  const struct {
    std::vector<std::string> args;
    std::string seen;
  } kCases[] = {
      {{"--dir", "d", "draw", "-o", "f"}, "draw|--dir=d,--output=f,|"},
      {{"draw", "--dir=d", "--output", "f"}, "draw|--dir=d,--output=f,|"},
      // A command's own option before the command, with its value.
      {{"--size", "3", "draw", "-o", "f"}, "draw|--size=3,--output=f,|"},
      {{"--", "draw", "-o", "f"}, "draw|--output=f,|"},
      {{"draw", "--", "-o"}, "draw||-o,"},
      {{"draw", "-", "-5", "-.5"}, "draw||-,-5,-.5,"},
      // After DOMAIN and KEY the value is taken as written, dashes and all.
      {{"--force", "write", "D", "K", "-int", "5"}, "write|--force=,|D,K,-int,5,"},
      {{"write", "--force", "D", "K", "-string", "--force"},
       "write|--force=,|D,K,-string,--force,"},
  };
  // Every valid line must exit 0, and the record must match exactly. The error text is printed
  // when it does not.
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome outcome = runLine(c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.seen, c.seen);
  }
}

// Each mistake must give status 2, exactly the one line shown on standard error, nothing on
// standard output, and no call to the handler. --size belongs to draw, so given before write it
// counts as unknown for write.
TEST(CommandLine, MistakesAreOneLineAndStatusTwo) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{}, "prog: no command given (see 'prog --help')\n"},
      {{"paint"}, "prog: unknown command 'paint' (see 'prog --help')\n"},
      {{"--bogus", "draw"}, "prog: unknown option '--bogus' (see 'prog --help')\n"},
      {{"draw", "--bogus"}, "prog: unknown option '--bogus' for 'draw' (see 'prog --help')\n"},
      {{"--size", "3", "write", "D"},
       "prog: unknown option '--size' for 'write' (see 'prog --help')\n"},
      {{"draw", "--size"}, "prog: option '--size' needs a value (see 'prog --help')\n"},
      {{"draw", "--force=yes"}, "prog: option '--force' takes no value (see 'prog --help')\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome outcome = runLine(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.seen, "");
  }
}

TEST(CommandLine, HelpAndVersionAnywhere) {
  // The list of commands is made from the table: name and operands, then the summary in its
  // column (or after one space when the name is longer); the texts around it are told the
  // program's name.
  EXPECT_EQ(runLine({"--help"}).out,
            "usage: prog ...\n\n"
            "  draw        draws\n"
            "  write DOMAIN KEY VALUE... writes\n"
            "\nSee 'prog COMMAND -h'.\n");
  // --version is answered wherever it stands, even after a command, and the handler is not called.
  EXPECT_EQ(runLine({"--version"}).out, "prog " + std::string(projectVersion()) + "\n");
  EXPECT_EQ(runLine({"draw", "--version"}).out, "prog " + std::string(projectVersion()) + "\n");
  // Help for a command shows its synopsis after the global options and then its help text. It
  // exits 0 without calling the handler.
  const Outcome help = runLine({"draw", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "usage: prog [GLOBAL OPTIONS] draw [--size N] -o FILE\n\nDraws.\n\n"
            "See 'prog --help' for the global options.\n");
  EXPECT_EQ(help.seen, "");
}

// Both programs are built on the same grammar: the same mistake reads the same way.
TEST(CommandLine, BothProgramsAnswerAlike) {
  // Runs the two built programs themselves and not runProgram. The expected version is the fixed
  // text 0.1.0.
  for (const std::string program : {"zelto-widget", "zelto-defaults"}) {
    SCOPED_TRACE(program);
    const std::string seeHelp = " (see '" + program + " --help')\n";
    const struct {
      std::string argument;
      int status;
      std::string out;
      std::string err;
    } kCases[] = {
        {"--version", 0, program + " 0.1.0\n", ""},
        {"--frobnicate", 2, "", program + ": unknown option '--frobnicate'" + seeHelp},
        {"bogus", 2, "", program + ": unknown command 'bogus'" + seeHelp},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.argument);
      // Each program is run with one argument, and its status and both output streams are captured
      // for comparison.
      const testing::Result result =
          testing::runProcess({testing::binaryPath(program), c.argument});
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
    }
  }
}

}  // namespace
}  // namespace zelto::cli
