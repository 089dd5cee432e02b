/*
 * Builds the headless widget host's command-line program: a table of commands, each paired with a
 * handler, the help text, and the entry point that runs one command line. runCommandLineHost
 * copies the arguments and builds a cli::Program from the table's Command records. It passes
 * runProgram a handler that rejects stray operands, sends desktop commands to the desktop host,
 * finds the matching record and calls its run function inside withHostServices. That call gets a
 * Request built from the chosen widget, its placement and a context derived from that placement.
 * The handlers share helpers that pick the entry (asked of the provider, or read from
 * --entry-json), the image format and the output path, and that write images to standard output or
 * atomically to a file. Command-line mistakes throw UsageError and failed requests throw
 * runtime_error, which runProgram turns into status 2 and 1; after it returns, a failed flush of
 * standard output turns a success into 1.
 */
#include "host/commands/CommandLineHost.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "host/cli/CommandLine.h"
#include "host/commands/DesktopCommands.h"
#include "host/commands/HostOptions.h"
#include "host/desktop/TrayHost.h"
#include "host/foundation/Bundle.h"
#include "host/foundation/Diagnostics.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Locale.h"
#include "host/foundation/StandardInput.h"
#include "host/foundation/WholeNumber.h"
#include "host/render/Renderer.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/Gallery.h"
#include "host/widgetkit/HostOutput.h"
#include "host/widgetkit/LiveHost.h"
#include "host/widgetkit/StatusLine.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetFamily.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::commands {
namespace {

namespace fs = std::filesystem;
using namespace widgetkit;
using cli::Command;
using cli::OptionSpec;
using cli::ParsedOptions;
using cli::UsageError;

// Ends with "Commands:" because runProgram's help prints the one-line-per-command list right after
// the head; every "{program}" here becomes the name the program was run by.
constexpr std::string_view kUsageHead = R"(usage: {program} [GLOBAL OPTIONS] COMMAND [OPTIONS]

A headless widget host: asks the widget for entries and shows them.

Commands:
)";

// Only the fixed part of the tail: usageTail appends the table of screens at run time, so the
// final help text is this text plus that table.
constexpr std::string_view kUsageTail = R"(
Global options (anywhere on the line):
  --bundle DIR        the extension bundle (else $ZELTO_BUNDLE, else the one shipped
                      beside this program)
  --preferences DIR   the folder of preference domains (else $ZELTO_PREFERENCES, else
                      $XDG_CONFIG_HOME/zelto/Preferences, else ~/.config/zelto/Preferences)
  --languages TAGS    preferred languages, comma-separated, most preferred first (else
                      $ZELTO_LANGUAGES, else the locale: LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
  --kind KIND         which widget of the bundle (default: the first)
  --verbose           tell on standard error where the bundle, the app group, the store
                      and the languages came from, and why each fallback was taken
  -h, --help          this help; '{program} COMMAND --help' for a command's own
  --version           print the program's name and version

Exit status: 0 on success, 1 when the request fails (or a tap finds no link), 2 for a
mistake on the command line.
)";

// A macro, not a constant, so that it can sit after a string literal in a help field and be joined
// to it at compile time, as the render, tree, layout, tap and status entries do.
#define kEntryJsonHelp                                                                  \
  "--entry-json takes the entry from JSON as 'snapshot' prints it (from FILE, a pipe\n" \
  "such as <(command), or standard input for '-') instead of asking the widget; the\n"  \
  "store is not read."

// Options shared by several commands. The second field marks an option that takes a value, so
// "--family small" and "--family=small" both work and a bare "--family" is a usage error.
const OptionSpec kFamily{"--family", true};
const OptionSpec kScreen{"--screen", true};
const OptionSpec kScale{"--scale", true};
const OptionSpec kAppearance{"--appearance", true};
const OptionSpec kEntry{"--entry", true};
const OptionSpec kEntryJson{"--entry-json", true};
const OptionSpec kFormat{"--format", true};
// The short alias lets "-o FILE" be written; the handlers read the value only under "--output".
const OptionSpec kOutput{"--output", true, "-o"};

// The screens --screen knows, from the host's own table, so the help (and the shell
// completions and manual page made from it) never drift from it.
std::string usageTail() {
  // %g prints whole numbers without a fractional part, so a size of 170 by 170 becomes "170x170"
  // and not "170.000000x170.000000"; 48 bytes hold two such values with room to spare.
  const auto points = [](ui::Size size) {
    char text[48];
    std::snprintf(text, sizeof text, "%gx%g", size.width, size.height);
    return std::string(text);
  };
  std::string tail(kUsageTail);
  tail +=
      "\nScreens (--screen NAME): the widget's size in points, small and medium, and the scale\n";
  // One line per known screen. The default marker goes on the entry that is the very object
  // defaultScreen() returns, compared by address, not on an entry that merely has equal values.
  for (const Screen& screen : knownScreens()) {
    char line[128];
    // The name is padded to 10 columns and each size to 8, which keeps the columns lined up under
    // the heading.
    std::snprintf(line, sizeof line, "  %-10s %-8s %-8s x%g%s\n", std::string(screen.name).c_str(),
                  points(screen.small).c_str(), points(screen.medium).c_str(), screen.scale,
                  &screen == &defaultScreen() ? " (default)" : "");
    tail += line;
  }
  return tail;
}

// Treats an unset variable and one set to the empty string alike, so "XDG_RUNTIME_DIR=" counts as
// unset.
std::optional<std::string> nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The conflict check comes before the value is read, so "--entry placeholder --entry-json f" fails
// even though both values are valid. Without --entry the request is timeline, and that value is
// also returned, unused, when --entry-json is given alone.
EntryRequest entryOption(const ParsedOptions& options) {
  const auto text = options.value("--entry");
  if (text && options.has("--entry-json")) {
    throw UsageError("--entry and --entry-json cannot be given together");
  }
  if (!text || *text == "timeline") return EntryRequest::timeline;
  if (*text == "placeholder") return EntryRequest::placeholder;
  if (*text == "snapshot") return EntryRequest::snapshot;
  throw UsageError("unknown entry '" + *text + "' (placeholder, snapshot or timeline)");
}

// The format comes from --format or from FILE's extension; when both are there they must
// agree, and an extension that names no format we write is refused rather than mislabelled.
render::ImageFormat formatOption(const ParsedOptions& options, const std::string& output) {
  // Worked cases: "-o card.SVG" with no --format gives svg; "-o out --format png" gives png from
  // the option alone; "-o x.png --format svg" is refused as a mismatch; "-o -" with no --format
  // falls back to png.
  std::optional<render::ImageFormat> given;
  if (auto text = options.value("--format")) {
    if (*text == "png") {
      given = render::ImageFormat::png;
    } else if (*text == "svg") {
      given = render::ImageFormat::svg;
    } else {
      throw UsageError("unknown format '" + *text + "' (png or svg)");
    }
  }
  // "-" is standard output and has no extension, so only --format or the png default can decide
  // its format.
  std::string extension = output == "-" ? "" : fs::path(output).extension().string();
  // Lowercasing accepts ".PNG" and ".Svg". The cast to unsigned char keeps a byte above 127 from
  // reaching tolower as a negative value, which is undefined.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::optional<render::ImageFormat> named;
  if (extension == ".png") {
    named = render::ImageFormat::png;
  } else if (extension == ".svg") {
    named = render::ImageFormat::svg;
  } else if (!extension.empty()) {
    throw UsageError("cannot write '" + output + "': '" + extension +
                     "' is not a format this host writes (.png or .svg)");
  }
  // given is only set when --format was present, so the option's value is there to quote in the
  // message.
  if (given && named && *given != *named) {
    throw UsageError("'" + output + "' does not name a " + *options.value("--format") +
                     " file; give a matching extension or leave --format out");
  }
  // --format wins when the extension is absent; with neither of them the format is png.
  return given ? *given : named.value_or(render::ImageFormat::png);
}

// An empty value, as in "-o ''", is refused like a missing one; `command` only names the command
// in the message.
std::string outputOption(const ParsedOptions& options, std::string_view command) {
  auto output = options.value("--output");
  if (!output || output->empty()) {
    throw UsageError(std::string(command) + " needs an output file: -o FILE");
  }
  return *output;
}

// `run` may go without -o: the card then lives in the user's runtime folder, where a bar or a
// widget engine can find it without being told.
std::string liveOutputOption(const ParsedOptions& options) {
  // An explicit -o goes through the same checks that render and gallery use.
  if (options.value("--output")) return outputOption(options, "run");
  const auto runtime = nonEmptyEnvironment("XDG_RUNTIME_DIR");
  // The default path must be absolute; a relative XDG_RUNTIME_DIR would make the card's location
  // depend on the working directory.
  if (!runtime || fs::path(*runtime).is_relative()) {
    throw UsageError(
        "run needs -o FILE when XDG_RUNTIME_DIR is not set (to an absolute folder) for its "
        "default, $XDG_RUNTIME_DIR/zelto/card.png");
  }
  // The folder is shared with nobody, so nothing in it can lead the card elsewhere.
  const fs::path folder = fs::path(*runtime) / "zelto";
  std::string error;
  // A folder that cannot be prepared is a failed request (status 1), not a command-line mistake.
  if (!foundation::preparePrivateFolder(folder, &error)) throw std::runtime_error(error);
  const auto format = options.value("--format");
  // Only the exact value "svg" picks card.svg. Any other value gives card.png, and formatOption
  // then validates it: "--format SVG" lands on card.png and is refused there as an unknown format.
  return (folder / (format == "svg" ? "card.svg" : "card.png")).string();
}

// stod parses only a prefix, so comparing `used` to the length refuses "12px". Input it cannot
// convert, and overflow such as "1e400", throws and is refused through used = 0. isfinite refuses
// "inf" and "nan", which stod accepts.
double coordinate(const std::string& text, std::string_view axis) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !std::isfinite(value)) {
    throw UsageError("tap needs numbers for X and Y; '" + text + "' is not one (" +
                     std::string(axis) + ")");
  }
  return value;
}

// Large enough for any entry a person would write; a bound so that '-' cannot be fed forever.
constexpr std::size_t kMaxEntryJsonBytes = 1 << 20;

// Takes one of three paths: "-" reads standard input, a stream path such as /dev/fd/63 from
// <(command) reads like a pipe, and anything else must be a regular file. Oversized stream input
// is a usage error; every other read failure is a runtime error.
std::string readEntryJson(const std::string& source) {
  std::string error;
  // A pipe such as `<(command)` is read as standard input is.
  const bool stdinSource = source == "-";
  if (stdinSource || foundation::isStreamPath(source)) {
    bool tooLarge = false;
    auto bytes = stdinSource
                     ? foundation::readStandardInput(kMaxEntryJsonBytes, &error, &tooLarge)
                     : foundation::readStreamPath(source, kMaxEntryJsonBytes, &error, &tooLarge);
    if (tooLarge) {
      throw UsageError("--entry-json " + source + ": more than 1 MiB" +
                       (stdinSource ? " on standard input" : ""));
    }
    if (!bytes) throw std::runtime_error("--entry-json " + source + ": " + error);
    return std::move(*bytes);
  }
  auto bytes = foundation::readRegularFile(source, kMaxEntryJsonBytes, &error);
  if (!bytes) throw std::runtime_error("cannot read '" + source + "': " + error);
  return std::move(*bytes);
}

// Turns the error-string convention of requestEntry into an exception, so that handlers can use
// the entry inline.
AnyEntry askEntry(const WidgetConfiguration& widget, EntryRequest request,
                  const TimelineProviderContext& context) {
  std::string error;
  auto entry = requestEntry(widget, request, context, &error);
  if (!entry) throw std::runtime_error(error);
  return std::move(*entry);
}

// The entry the command shows: from --entry-json without asking the provider (so without
// reading the store), else the one --entry asks for. The placeholder is drawn redacted.
struct ChosenEntry {
  AnyEntry entry;
  // Set only when the provider was asked for the placeholder; an entry from --entry-json is never
  // redacted, even when its JSON is the placeholder's.
  bool redacted = false;
};

// entryOption runs even when --entry-json is given, so conflicting options are refused before any
// file is read.
ChosenEntry chooseEntry(const ParsedOptions& options, const WidgetConfiguration& widget,
                        const TimelineProviderContext& context) {
  const EntryRequest request = entryOption(options);
  const auto source = options.value("--entry-json");
  if (!source) {
    return {askEntry(widget, request, context), request == EntryRequest::placeholder};
  }
  // Catches "--entry-json=", which the parser accepts as an empty value.
  if (source->empty()) throw UsageError("--entry-json needs a file, or '-' for standard input");
  std::string error;
  // If the JSON does not parse, record is empty and widget.entry is skipped, so `error` still
  // holds the parse message. Either failure becomes a usage error, flattened to one line by
  // singleLine.
  const auto record = entryRecordFromJson(readEntryJson(*source), &error);
  std::optional<AnyEntry> entry;
  if (record) entry = widget.entry(*record, &error);
  if (!entry) throw UsageError("--entry-json " + *source + ": " + singleLine(error));
  return {std::move(*entry), false};
}

// An image to standard output for "-" (whether it arrived is checked once, on the way out),
// else to the file, replaced whole or not at all.
void writeImage(const std::string& image, const std::string& output, std::ostream& out) {
  // The names of standard output are standard output: a pipe or terminal behind them cannot
  // be replaced by renaming a temporary file over it.
  if (output == "-" || output == "/dev/stdout" || output == "/dev/fd/1" ||
      output == "/proc/self/fd/1") {
    // Raw bytes with no newline added. The stream's state is not checked here; runCommandLineHost
    // flushes standard output at the end and reports a failure there.
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return;
  }
  std::string error;
  // Any failure becomes a runtime error naming the file, so runProgram ends with status 1.
  if (!foundation::writeFileAtomically(output, image, &error,
                                       foundation::FileDurability::replaceOnly)) {
    throw std::runtime_error("cannot write '" + output + "': " + error);
  }
}

// What a command's handler is given: the widget, the command line, and where the card goes.
struct Request {
  // The widget and options are references to objects owned by the handler in runCommandLineHost,
  // so a Request is valid only for the duration of one run call.
  const WidgetConfiguration& widget;
  const ParsedOptions& options;
  // Computed once by placementFor; the context is derived from this same placement, so the two
  // always agree.
  Placement placement;
  TimelineProviderContext context;
  std::ostream& out;
};

// The provider's answer to the relevance request, as one line of JSON.
int printRelevance(const Request& request) {
  std::optional<AnyRelevance> answer;
  // The answer counts only if the callback runs before getRelevance returns; a provider that
  // answers later leaves `answer` empty and the command fails.
  request.widget.getRelevance([&](AnyRelevance relevance) { answer = std::move(relevance); });
  if (!answer) throw std::runtime_error("the widget did not answer the relevance request");
  std::string line = "{\"attributes\":[";
  for (size_t i = 0; i < answer->attributes.size(); ++i) {
    if (i > 0) line += ',';
    // Attributes are joined exactly as given, with no quoting or escaping, so the line is JSON
    // only if each attribute is already a JSON value.
    line += answer->attributes[i];
  }
  request.out << line << "]}\n";
  return 0;
}

int printDescription(const Request& request) {
  request.out << describeConfiguration(request.widget) << '\n';
  return 0;
}

// Unlike tree, layout and status, placeholder, snapshot and timeline ignore --entry and
// --entry-json; each asks the provider for its own kind of entry.
int printPlaceholder(const Request& request) {
  request.out << entryJson(askEntry(request.widget, EntryRequest::placeholder, request.context))
              << '\n';
  return 0;
}

int printSnapshot(const Request& request) {
  request.out << entryJson(askEntry(request.widget, EntryRequest::snapshot, request.context))
              << '\n';
  return 0;
}

int printTimeline(const Request& request) {
  std::string error;
  const auto timeline = requestTimeline(request.widget, request.context, &error);
  if (!timeline) throw std::runtime_error(error);
  request.out << timelineJson(*timeline) << '\n';
  return 0;
}

int printStatus(const Request& request) {
  StatusFormat format = StatusFormat::text;
  // The format is validated before the entry is chosen, so "--format xml" fails without asking the
  // provider or reading a file.
  if (auto text = request.options.value("--format")) {
    const auto named = statusFormatNamed(*text);
    if (!named) throw UsageError("unknown format '" + *text + "' (text, json or waybar)");
    format = *named;
  }
  const AnyEntry entry = chooseEntry(request.options, request.widget, request.context).entry;
  const BundleLocalizer localizer;
  // The words come from the entry's view, looked up through the bundle's localizer, and statusLine
  // lays them out in the chosen format.
  request.out << statusLine(entry, cardWords(entry.makeView(), &localizer), format) << '\n';
  return 0;
}

int printTree(const Request& request) {
  // No newline is added here; the view's description is printed exactly as it comes.
  request.out << chooseEntry(request.options, request.widget, request.context)
                     .entry.makeView()
                     .description();
  return 0;
}

int printLayout(const Request& request) {
  const auto renderer = makeRenderer();
  const AnyEntry entry = chooseEntry(request.options, request.widget, request.context).entry;
  // The layout is made at the request's placement, the same placement that render and tap use.
  request.out << layoutJson(renderer->layout(entry, request.placement)) << '\n';
  return 0;
}

int printTap(const Request& request) {
  const auto& operands = request.options.positionals();
  // The operand count and both coordinates are checked before the renderer is made or the provider
  // is asked, so "tap 10" fails at once with status 2.
  if (operands.size() != 2) throw UsageError("tap needs two operands: X Y");
  const ui::Point point{coordinate(operands[0], "X"), coordinate(operands[1], "Y")};
  const auto renderer = makeRenderer();
  const AnyEntry entry = chooseEntry(request.options, request.widget, request.context).entry;
  // The hit test uses the placement's size and the widget's corner radius along with the laid-out
  // tree and the point.
  const auto url = render::hitTest(renderer->layout(entry, request.placement),
                                   request.placement.size(), point, kWidgetCornerRadius);
  if (!url) {
    std::cerr << foundation::messagePrefix() << "a tap at (" << operands[0] << ", " << operands[1]
              << ") delivers no link\n";
    // Returned, not thrown, so the message on stderr is this one and not runProgram's; the help
    // lists this case as status 1.
    return 1;
  }
  request.out << *url << '\n';
  return 0;
}

int drawGallery(const Request& request) {
  const std::string output = outputOption(request.options, "gallery");
  GalleryOptions gallery;
  gallery.format = formatOption(request.options, output);
  const auto renderer = makeRenderer();
  gallery.screen = request.placement.screen;
  // Without --scale the sheet is drawn at 2, not at the screen's scale that placement would carry;
  // with "--screen NAME" whose scale is 3, the gallery is still drawn at 2.
  gallery.scale = request.options.value("--scale") ? request.placement.scale : 2;
  gallery.appearance = request.placement.appearance;
  std::string error;
  const auto plan = planGallery(request.widget, gallery, &error);
  if (!plan) throw std::runtime_error("cannot plan the gallery: " + error);
  const auto image = renderGallery(*plan, *renderer, gallery, &error);
  if (!image) throw std::runtime_error("cannot draw the gallery: " + error);
  writeImage(*image, output, request.out);
  return 0;
}

int drawCard(const Request& request) {
  // The output path and format are checked before the renderer is made or an entry is chosen, so
  // command-line mistakes fail before the provider runs.
  const std::string output = outputOption(request.options, "render");
  const render::ImageFormat format = formatOption(request.options, output);
  const auto renderer = makeRenderer();
  const ChosenEntry chosen = chooseEntry(request.options, request.widget, request.context);
  std::string error;
  const auto image =
      renderer->lastImage(chosen.entry, request.placement, format, chosen.redacted, &error);
  if (!image) throw std::runtime_error("cannot render the card: " + error);
  writeImage(*image, output, request.out);
  return 0;
}

int runLiveCard(const Request& request) {
  const ParsedOptions& options = request.options;
  LiveOptions live;
  live.output = liveOutputOption(options);
  // Set only when no -o was given and the card goes to the default path in the runtime folder.
  live.replaceLinks = !options.value("--output");
  // "-o -" passes outputOption, so it is refused here, before the format is checked.
  if (live.output == "-") {
    throw UsageError(
        "run replaces a file at each refresh and prints its lines on standard output; "
        "give it a file, not '-'");
  }
  live.format = formatOption(options, live.output);
  const auto renderer = makeRenderer();
  live.placement = request.placement;
  live.context = request.context;
  if (auto text = options.value("--status-format")) {
    live.statusFormat = statusFormatNamed(*text);
    if (!live.statusFormat) {
      throw UsageError("unknown status format '" + *text + "' (text, json or waybar)");
    }
  }
  const auto hook = options.value("--on-refresh");
  const auto shellCommand = options.value("--on-refresh-shell");
  if (hook && shellCommand) {
    throw UsageError("--on-refresh and --on-refresh-shell cannot be given together");
  }
  if (hook) {
    std::string error;
    auto words = splitCommandWords(*hook, &error);
    if (!words) throw UsageError("--on-refresh '" + singleLine(*hook) + "': " + error);
    live.onRefresh = std::move(*words);
  } else if (shellCommand) {
    // A command made only of spaces, tabs and newlines is refused, as is an empty one.
    if (shellCommand->find_first_not_of(" \t\n") == std::string::npos) {
      throw UsageError("--on-refresh-shell needs a command");
    }
    // The whole string is one argument to sh -c, so the shell does the word splitting and
    // expansion that --on-refresh does not.
    live.onRefresh = {"/bin/sh", "-c", *shellCommand};
  }
  if (auto text = options.value("--max-refreshes")) {
    const auto count = foundation::wholeNumber(*text);
    // 0 and negative counts are refused, as is text that wholeNumber rejects; "3" ends the run
    // after three refreshes.
    if (!count || *count < 1)
      throw UsageError("--max-refreshes needs a whole number of at least 1");
    live.maxRefreshes = *count;
  }
  // Notifications go over the session bus from a thread of their own, with GIO alone: the text
  // engine has it loaded already, and the desktop's toolkit stays out of this process.
  std::optional<desktop::RunAnnouncer> announcer;
  if (options.has("--notify")) {
    announcer.emplace(request.widget, *renderer, std::cerr);
    // The callback captures announcer by reference, so it stays valid only while this frame lives;
    // that covers the runLive call below.
    live.onPresented = [&announcer](const widgetkit::AnyEntry& entry) {
      announcer->present(entry);
    };
  }
  // The descriptor is set only when the stream is the real std::cout, compared by address.
  if (&request.out == &std::cout) live.outDescriptor = STDOUT_FILENO;
  return runLive(request.widget, *renderer, live, request.out, std::cerr);
}

// The desktop's commands are listed here too, but run in the desktop host's program.
int handOver(const Request&) { throw std::logic_error("handed over before the request"); }

// Pairs a command's description with its handler, a plain function taking the shared Request.
struct WidgetCommand {
  Command command;
  int (*run)(const Request&);
};

const std::vector<WidgetCommand>& widgetCommands() {
  // Built once, on the first call; later calls return the same table, which keeps the Command
  // records that kSpecs copies in one place.
  static const std::vector<WidgetCommand> kCommands = [] {
    std::vector<WidgetCommand> table = {
        {{.name = "placeholder",
          .summary = "print the placeholder entry as JSON",
          .synopsis = "placeholder [--family small|medium]",
          .help = "Prints the placeholder entry as one line of JSON. It reads no stored state.",
          .options = {kFamily}},
         printPlaceholder},
        {{.name = "snapshot",
          .summary = "print a snapshot entry as JSON",
          .synopsis = "snapshot [--preview] [--family small|medium]",
          .help = "Prints a snapshot entry as one line of JSON; --preview asks as the widget "
                  "gallery does.",
          .options = {kFamily, {"--preview", false}}},
         printSnapshot},
        {{.name = "timeline",
          .summary = "print a timeline (entries and reload policy) as JSON",
          .synopsis = "timeline [--family small|medium]",
          .help = "Prints a timeline as one line of JSON: "
                  "{\"entries\":[...],\"policy\":{\"after\":DATE}}.",
          .options = {kFamily}},
         printTimeline},
        {{.name = "describe",
          .summary = "print the widget's configuration as JSON",
          .synopsis = "describe",
          .help = "Prints the widget's kind, display name, description (looked up for the "
                  "preferred\nlanguage) and families, in order, as JSON."},
         printDescription},
        {{.name = "relevance",
          .summary = "print the widget's relevance as JSON",
          .synopsis = "relevance",
          .help = "Prints the provider's answer to the relevance request as one line of JSON: "
                  "{\"attributes\":[...]}."},
         printRelevance},
        {{.name = "render",
          .summary = "draw the card of an entry to a PNG or SVG file",
          .synopsis =
              "render [--family small|medium] [--scale 1|2|3] [--appearance light|dark]\n"
              "       [--entry placeholder|snapshot|timeline | --entry-json FILE|-] [--screen "
              "NAME]\n"
              "       [--format png|svg] -o FILE",
          .help = "Draws the card of an entry (the timeline's by default) at the family's size "
                  "on the\n"
                  "screen (default phone-xl) and writes it whole to FILE, or to standard output "
                  "for '-'.\n"
                  "The placeholder is drawn redacted. The format follows FILE's extension "
                  "unless given;\n"
                  "the scale defaults to the screen's.\n" kEntryJsonHelp,
          .options = {kFamily, kScale, kAppearance, kEntry, kEntryJson, kScreen, kFormat, kOutput}},
         drawCard},
        {{.name = "tree",
          .summary = "print the card's view tree",
          .synopsis = "tree [--entry placeholder|snapshot|timeline | --entry-json FILE|-]",
          .help = "Prints the card's view tree as indented text.\n" kEntryJsonHelp,
          .options = {kEntry, kEntryJson, kFamily}},
         printTree},
        {{.name = "layout",
          .summary = "print the card's laid-out tree as JSON (frames in points)",
          .synopsis = "layout [--family small|medium] [--entry placeholder|snapshot|timeline | "
                      "--entry-json FILE|-]\n"
                      "       [--screen NAME] [--scale 1|2|3]",
          .help = "Prints the laid-out tree as JSON: each node {\"type\", \"frame\": [x, y, "
                  "width, height],\n"
                  "\"children\"}, in points from the widget's top-left corner; texts carry "
                  "\"text\", the\n"
                  "node with a link carries \"url\".\n" kEntryJsonHelp,
          .options = {kFamily, kEntry, kEntryJson, kScreen, kScale}},
         printLayout},
        {{.name = "tap",
          .operands = "X Y",
          .summary = "print the link that a tap at (X, Y) points delivers",
          .synopsis = "tap X Y [--family small|medium] [--entry ... | --entry-json FILE|-] "
                      "[--screen NAME]",
          .help = "Prints the link that a tap at (X, Y), in points from the widget's top-left "
                  "corner,\n"
                  "delivers. Exits 1 when the tap delivers none.\n" kEntryJsonHelp,
          .options = {kFamily, kEntry, kEntryJson, kScreen}},
         printTap},
        {{.name = "status",
          .summary = "print the card's words as one line of text or JSON, for bars and scripts",
          .synopsis = "status [--format text|json|waybar] [--entry placeholder|snapshot|timeline "
                      "|\n"
                      "       --entry-json FILE|-]",
          .help = "Prints the card's words, in the card's language, as one line:\n"
                  "  text    the status, strategy and services line joined by ' · ' (the "
                  "default)\n"
                  "  json    "
                  "{\"isRunning\",\"status\",\"strategyName\",\"services\",\"action\",\"url\","
                  "\"date\"}\n"
                  "  waybar  a bar module's {\"text\",\"tooltip\",\"class\",\"alt\"}, texts as "
                  "escaped markup\n"
                  "The line never holds a line break or an unescaped control "
                  "character.\n" kEntryJsonHelp,
          .options = {kEntry, kEntryJson, kFormat}},
         printStatus},
        {{.name = "gallery",
          .summary = "draw every state of the card, captioned, on one contact sheet",
          .synopsis = "gallery [--scale 1|2|3] [--appearance light|dark] [--screen NAME] "
                      "[--format png|svg]\n"
                      "        -o FILE",
          .help = "Draws one contact sheet of the card's states, each captioned underneath: "
                  "small and\n"
                  "medium, English and Russian, running and stopped with and without the "
                  "services line,\n"
                  "a long strategy name, and the placeholder (redacted). Reads no stored state. "
                  "The scale\n"
                  "defaults to 2; the format follows FILE's extension unless given; '-' is "
                  "standard output.",
          .options = {kScale, kAppearance, kScreen, kFormat, kOutput}},
         drawGallery},
        {{.name = "run",
          .summary = "render live: again at each reload date and whenever the store changes",
          .synopsis =
              "run [--family small|medium] [--scale 1|2|3] [--appearance light|dark] [--screen "
              "NAME]\n"
              "    [--format png|svg] [--max-refreshes N] [--status-format text|json|waybar]\n"
              "    [--on-refresh CMD | --on-refresh-shell CMD] [--notify] [-o FILE]",
          .help =
              "The live host: asks for a timeline, renders its entry to FILE (replaced "
              "atomically),\n"
              "prints one line per refresh, and asks again when the reload date passes or the "
              "store's\n"
              "file changes. Ends cleanly on SIGINT, SIGTERM or SIGHUP, or after N refreshes;\n"
              "ends with 1 when standard output can no longer be written (its reader quit).\n"
              "Without -o the card goes to $XDG_RUNTIME_DIR/zelto/card.png (card.svg for svg).\n"
              "--status-format prints each refresh as the line 'status' prints instead, flushed "
              "at\n"
              "once, and nothing else on standard output.\n"
              "--on-refresh starts CMD after each new card is in place: split into words (with ' "
              "\"\n"
              "and \\ as a shell would, nothing expanded) and run without a shell; "
              "--on-refresh-shell\n"
              "runs CMD with /bin/sh -c. It is not waited for; $ZELTO_CARD holds the card's path "
              "and\n"
              "$ZELTO_STATUS its status line; its output and failures go to standard error.\n"
              "--notify announces each change of the tunnel's state as a desktop notification.",
          .options = {kFamily,
                      kScale,
                      kAppearance,
                      kScreen,
                      kFormat,
                      kOutput,
                      {"--max-refreshes", true},
                      {"--status-format", true},
                      {"--on-refresh", true},
                      {"--on-refresh-shell", true},
                      {"--notify", false}}},
         runLiveCard},
    };
    // Desktop commands join the table so that they appear in the help and parse like the others.
    // Their handOver handler throws logic_error, which runProgram turns into status 1.
    for (const Command& command : desktopCommands()) table.push_back({command, handOver});
    return table;
  }();
  return kCommands;
}

}  // namespace

int runCommandLineHost(const foundation::ProgramIdentity& identity,
                       const widgetkit::WidgetBundleContent& content, int argc,
                       const char* const* argv) {
  // argv[0] is left out; the program's name comes from `identity`.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // A contiguous copy of the Commands, because Program takes a span<const Command>; being static,
  // it outlives every use of that span.
  static const std::vector<Command> kSpecs = [] {
    std::vector<Command> specs;
    for (const WidgetCommand& record : widgetCommands()) specs.push_back(record.command);
    return specs;
  }();
  // Static because Program keeps only a string_view of the tail, which must stay valid for the
  // whole runProgram call.
  static const std::string kTail = usageTail();
  const cli::Program program{identity.name, kUsageHead, kTail, 16, globalOptions(), kSpecs};
  const int status = cli::runProgram(
      program, args,
      [&](const Command& command, const ParsedOptions& options) {
        // A command that declares no operands takes none; tap, which declares "X Y", checks its
        // own count.
        if (command.operands.empty() && !options.positionals().empty()) {
          throw UsageError("unexpected operand '" + options.positionals().front() + "' for '" +
                           std::string(command.name) + "'");
        }
        // Desktop commands are sent to the desktop host with the full argument list, before any
        // widget is chosen.
        if (isDesktopCommand(command.name)) handOverToDesktop(args);
        const WidgetCommand* record = nullptr;
        // Every Command that runProgram can pass came from this same table through kSpecs, so a
        // name match is found.
        for (const WidgetCommand& candidate : widgetCommands()) {
          if (candidate.command.name == command.name) record = &candidate;
        }
        // The order matters: the widget is chosen first, its placement comes from it, and the
        // context comes from that placement.
        return withHostServices(options, identity, executableDirectory(), [&] {
          const WidgetConfiguration& widget = chooseWidget(content, options);
          const Placement placement = placementFor(options, widget);
          return record->run(
              {widget, options, placement, contextFor(options, placement), std::cout});
        });
      },
      std::cout, std::cerr);
  std::string error;
  // A failed flush turns only a success into status 1. A run that already failed, such as a tap
  // with no link, keeps its status and its own message.
  if (!foundation::flushStandardOutput(&error) && status == 0) {
    std::cerr << identity.name << ": " << error << '\n';
    return 1;
  }
  return status;
}

// Flushes both streams before std::exit so that nothing written before the call is lost.
void WidgetBundle::exitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

}  // namespace zelto::commands
