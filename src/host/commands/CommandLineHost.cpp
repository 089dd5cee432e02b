#include "host/commands/CommandLineHost.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "host/cli/CommandLine.h"
#include "host/commands/DesktopCommands.h"
#include "host/commands/HostOptions.h"
#include "host/foundation/Bundle.h"
#include "host/foundation/Diagnostics.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Locale.h"
#include "host/render/Renderer.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/Gallery.h"
#include "host/widgetkit/HostOutput.h"
#include "host/widgetkit/LiveHost.h"
#include "host/widgetkit/StatusLine.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::commands {
namespace {

namespace fs = std::filesystem;
using namespace widgetkit;
using cli::Command;
using cli::OptionSpec;
using cli::ParsedOptions;
using cli::UsageError;

constexpr std::string_view kUsage = R"(usage: zelto-widget [GLOBAL OPTIONS] COMMAND [OPTIONS]

A headless widget host: asks the widget for entries and shows them.

Commands:
  placeholder   print the placeholder entry as JSON
  snapshot      print a snapshot entry as JSON
  timeline      print a timeline (entries and reload policy) as JSON
  describe      print the widget's configuration as JSON
  render        draw the card of an entry to a PNG or SVG file
  tree          print the card's view tree
  layout        print the card's laid-out tree as JSON (frames in points)
  tap X Y       print the link that a tap at (X, Y) points delivers
  status        print the card's words as one line of text or JSON, for bars and scripts
  gallery       draw every state of the card, captioned, on one contact sheet
  run           render live: again at each reload date and whenever the store changes
  show          show the live card in a window on the desktop; a click opens its link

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
  -h, --help          this help; 'zelto-widget COMMAND --help' for a command's own
  --version           print the program's name and version

Exit status: 0 on success, 1 when the request fails (or a tap finds no link), 2 for a
mistake on the command line.
)";

#define kEntryJsonHelp                                                                       \
  "--entry-json takes the entry from JSON as 'snapshot' prints it (from FILE, or standard\n" \
  "input for '-') instead of asking the widget; the store is not read."

const OptionSpec kFamily{"--family", true};
const OptionSpec kScreen{"--screen", true};
const OptionSpec kScale{"--scale", true};
const OptionSpec kAppearance{"--appearance", true};
const OptionSpec kEntry{"--entry", true};
const OptionSpec kEntryJson{"--entry-json", true};
const OptionSpec kFormat{"--format", true};
const OptionSpec kOutput{"--output", true, "-o"};

const std::vector<Command>& commands() {
  static const std::vector<Command> kCommands = {
      {"placeholder",
       "placeholder [--family small|medium]",
       "Prints the placeholder entry as one line of JSON. It reads no stored state.",
       {kFamily}},
      {"snapshot",
       "snapshot [--preview] [--family small|medium]",
       "Prints a snapshot entry as one line of JSON; --preview asks as the widget gallery does.",
       {kFamily, {"--preview", false}}},
      {"timeline",
       "timeline [--family small|medium]",
       "Prints a timeline as one line of JSON: {\"entries\":[...],\"policy\":{\"after\":DATE}}.",
       {kFamily}},
      {"describe",
       "describe",
       "Prints the widget's kind, display name, description (looked up for the preferred\n"
       "language) and families, in order, as JSON.",
       {}},
      {"render",
       "render [--family small|medium] [--scale 1|2|3] [--appearance light|dark]\n"
       "       [--entry placeholder|snapshot|timeline | --entry-json FILE|-] [--screen NAME]\n"
       "       [--format png|svg] -o FILE",
       "Draws the card of an entry (the timeline's by default) at the family's size on the\n"
       "screen (default phone-xl) and writes it whole to FILE, or to standard output for '-'.\n"
       "The placeholder is drawn redacted. The format follows FILE's extension unless given;\n"
       "the scale defaults to the screen's.\n" kEntryJsonHelp,
       {kFamily, kScale, kAppearance, kEntry, kEntryJson, kScreen, kFormat, kOutput}},
      {"tree",
       "tree [--entry placeholder|snapshot|timeline | --entry-json FILE|-]",
       "Prints the card's view tree as indented text.\n" kEntryJsonHelp,
       {kEntry, kEntryJson, kFamily}},
      {"layout",
       "layout [--family small|medium] [--entry placeholder|snapshot|timeline | --entry-json "
       "FILE|-]\n"
       "       [--screen NAME] [--scale 1|2|3]",
       "Prints the laid-out tree as JSON: each node {\"type\", \"frame\": [x, y, width, height],\n"
       "\"children\"}, in points from the widget's top-left corner; texts carry \"text\", the\n"
       "node with a link carries \"url\".\n" kEntryJsonHelp,
       {kFamily, kEntry, kEntryJson, kScreen, kScale}},
      {"tap",
       "tap X Y [--family small|medium] [--entry ... | --entry-json FILE|-] [--screen NAME]",
       "Prints the link that a tap at (X, Y), in points from the widget's top-left corner,\n"
       "delivers. Exits 1 when the tap delivers none.\n" kEntryJsonHelp,
       {kFamily, kEntry, kEntryJson, kScreen}},
      {"status",
       "status [--format text|json|waybar] [--entry placeholder|snapshot|timeline |\n"
       "       --entry-json FILE|-]",
       "Prints the card's words, in the card's language, as one line:\n"
       "  text    the status, strategy and services line joined by ' · ' (the default)\n"
       "  json    "
       "{\"isRunning\",\"status\",\"strategyName\",\"services\",\"action\",\"url\",\"date\"}\n"
       "  waybar  a bar module's {\"text\",\"tooltip\",\"class\",\"alt\"}, texts as escaped "
       "markup\n"
       "The line never holds a line break or an unescaped control character.\n" kEntryJsonHelp,
       {kEntry, kEntryJson, kFormat}},
      {"gallery",
       "gallery [--scale 1|2|3] [--appearance light|dark] [--screen NAME] [--format png|svg]\n"
       "        -o FILE",
       "Draws one contact sheet of the card's states, each captioned underneath: small and\n"
       "medium, English and Russian, running and stopped with and without the services line,\n"
       "a long strategy name, and the placeholder (redacted). Reads no stored state. The scale\n"
       "defaults to 2; the format follows FILE's extension unless given; '-' is standard output.",
       {kScale, kAppearance, kScreen, kFormat, kOutput}},
      {"run",
       "run [--family small|medium] [--scale 1|2|3] [--appearance light|dark] [--screen NAME]\n"
       "    [--format png|svg] [--max-refreshes N] [--status-format text|json|waybar]\n"
       "    [--on-refresh CMD | --on-refresh-shell CMD] [-o FILE]",
       "The live host: asks for a timeline, renders its entry to FILE (replaced atomically),\n"
       "prints one line per refresh, and asks again when the reload date passes or the store's\n"
       "file changes. Ends cleanly on SIGINT or SIGTERM, or after N refreshes.\n"
       "Without -o the card goes to $XDG_RUNTIME_DIR/zelto/card.png (card.svg for svg).\n"
       "--status-format prints each refresh as the line 'status' prints instead, flushed at\n"
       "once, and nothing else on standard output.\n"
       "--on-refresh starts CMD after each new card is in place: split into words (with ' \"\n"
       "and \\ as a shell would, nothing expanded) and run without a shell; --on-refresh-shell\n"
       "runs CMD with /bin/sh -c. It is not waited for; $ZELTO_CARD holds the card's path and\n"
       "$ZELTO_STATUS its status line; its output and failures go to standard error.",
       {kFamily,
        kScale,
        kAppearance,
        kScreen,
        kFormat,
        kOutput,
        {"--max-refreshes", true},
        {"--status-format", true},
        {"--on-refresh", true},
        {"--on-refresh-shell", true}}},
  };
  return kCommands;
}

std::optional<std::string> nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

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
  std::string extension = output == "-" ? "" : fs::path(output).extension().string();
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
  if (given && named && *given != *named) {
    throw UsageError("'" + output + "' does not name a " + *options.value("--format") +
                     " file; give a matching extension or leave --format out");
  }
  return given ? *given : named.value_or(render::ImageFormat::png);
}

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
  if (options.value("--output")) return outputOption(options, "run");
  const auto runtime = nonEmptyEnvironment("XDG_RUNTIME_DIR");
  if (!runtime || fs::path(*runtime).is_relative()) {
    throw UsageError(
        "run needs -o FILE when XDG_RUNTIME_DIR is not set (to an absolute folder) for its "
        "default, $XDG_RUNTIME_DIR/zelto/card.png");
  }
  const fs::path folder = fs::path(*runtime) / "zelto";
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) throw std::runtime_error("cannot make '" + folder.string() + "': " + ec.message());
  fs::permissions(folder, fs::perms::owner_all, ec);
  const auto format = options.value("--format");
  return (folder / (format == "svg" ? "card.svg" : "card.png")).string();
}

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

std::string readEntryJson(const std::string& source) {
  if (source == "-") {
    std::string bytes;
    char buffer[4096];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
      bytes.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
      if (bytes.size() > kMaxEntryJsonBytes) {
        throw UsageError("--entry-json -: more than 1 MiB on standard input");
      }
    }
    return bytes;
  }
  std::string error;
  auto bytes = foundation::readRegularFile(source, kMaxEntryJsonBytes, &error);
  if (!bytes) throw std::runtime_error("cannot read '" + source + "': " + error);
  return std::move(*bytes);
}

// The entry the command shows: from --entry-json without asking the provider (so without
// reading the store), else the one --entry asks for. The placeholder is drawn redacted.
struct ChosenEntry {
  AnyEntry entry;
  bool redacted = false;
};

ChosenEntry chooseEntry(const ParsedOptions& options, const WidgetConfiguration& widget,
                        const TimelineProviderContext& context) {
  const EntryRequest request = entryOption(options);
  const auto source = options.value("--entry-json");
  if (!source) {
    return {requestEntry(widget, request, context).entry, request == EntryRequest::placeholder};
  }
  if (source->empty()) throw UsageError("--entry-json needs a file, or '-' for standard input");
  std::string error;
  const auto record = entryRecordFromJson(readEntryJson(*source), &error);
  std::optional<AnyEntry> entry;
  if (record) entry = widget.entry(*record, &error);
  if (!entry) throw UsageError("--entry-json " + *source + ": " + singleLine(error));
  return {std::move(*entry), false};
}

// An image to standard output for "-" (whether it arrived is checked once, on the way out),
// else to the file, replaced whole or not at all.
void writeImage(const std::string& image, const std::string& output, std::ostream& out) {
  if (output == "-") {
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return;
  }
  std::string error;
  if (!foundation::writeFileAtomically(output, image, &error,
                                       foundation::FileDurability::replaceOnly)) {
    throw std::runtime_error("cannot write '" + output + "': " + error);
  }
}

int runCommand(const WidgetBundleContent& content, const Command& command,
               const ParsedOptions& options, std::ostream& out) {
  const WidgetConfiguration& widget = chooseWidget(content, options);
  const std::string_view name = command.name;

  if (name == "describe") {
    out << describeConfiguration(widget) << '\n';
    return 0;
  }
  const Placement placement = placementFor(options, widget);
  const TimelineProviderContext context = contextFor(options, placement);

  if (name == "placeholder" || name == "snapshot") {
    const auto request = name == "placeholder" ? EntryRequest::placeholder : EntryRequest::snapshot;
    out << entryJson(requestEntry(widget, request, context).entry) << '\n';
    return 0;
  }
  if (name == "timeline") {
    out << timelineJson(requestTimeline(widget, context)) << '\n';
    return 0;
  }
  if (name == "status") {
    StatusFormat format = StatusFormat::text;
    if (auto text = options.value("--format")) {
      const auto named = statusFormatNamed(*text);
      if (!named) throw UsageError("unknown format '" + *text + "' (text, json or waybar)");
      format = *named;
    }
    const AnyEntry entry = chooseEntry(options, widget, context).entry;
    const BundleLocalizer localizer;
    out << statusLine(entry, cardWords(entry.makeView(), &localizer), format) << '\n';
    return 0;
  }
  if (name == "tree") {
    out << chooseEntry(options, widget, context).entry.makeView().description();
    return 0;
  }
  if (name == "layout") {
    const auto renderer = makeRenderer();
    const AnyEntry entry = chooseEntry(options, widget, context).entry;
    out << layoutJson(renderer->layout(entry, placement)) << '\n';
    return 0;
  }
  if (name == "tap") {
    const auto& operands = options.positionals();
    if (operands.size() != 2) throw UsageError("tap needs two operands: X Y");
    const ui::Point point{coordinate(operands[0], "X"), coordinate(operands[1], "Y")};
    const auto renderer = makeRenderer();
    const AnyEntry entry = chooseEntry(options, widget, context).entry;
    const auto url = render::hitTest(renderer->layout(entry, placement), placement.size(), point,
                                     kWidgetCornerRadius);
    if (!url) {
      std::cerr << kProgram << ": a tap at (" << operands[0] << ", " << operands[1]
                << ") delivers no link\n";
      return 1;
    }
    out << *url << '\n';
    return 0;
  }
  const std::string output =
      name == "run" ? liveOutputOption(options) : outputOption(options, name);
  if (name == "run" && output == "-") {
    throw UsageError(
        "run replaces a file at each refresh and prints its lines on standard output; "
        "give it a file, not '-'");
  }
  const render::ImageFormat format = formatOption(options, output);
  const auto renderer = makeRenderer();
  if (name == "gallery") {
    GalleryOptions gallery;
    gallery.screen = placement.screen;
    gallery.scale = options.value("--scale") ? placement.scale : 2;
    gallery.appearance = placement.appearance;
    gallery.format = format;
    std::string error;
    const auto plan = planGallery(widget, gallery, &error);
    if (!plan) throw std::runtime_error("cannot plan the gallery: " + error);
    const auto image = renderGallery(*plan, *renderer, gallery, &error);
    if (!image) throw std::runtime_error("cannot draw the gallery: " + error);
    writeImage(*image, output, out);
    return 0;
  }
  if (name == "render") {
    const ChosenEntry chosen = chooseEntry(options, widget, context);
    std::string error;
    const auto image = renderer->image(chosen.entry, placement, format, chosen.redacted, &error);
    if (!image) throw std::runtime_error("cannot render the card: " + error);
    writeImage(*image, output, out);
    return 0;
  }
  // run
  LiveOptions live;
  live.output = output;
  live.format = format;
  live.placement = placement;
  live.context = context;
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
    if (shellCommand->find_first_not_of(" \t\n") == std::string::npos) {
      throw UsageError("--on-refresh-shell needs a command");
    }
    live.onRefresh = {"/bin/sh", "-c", *shellCommand};
  }
  if (auto text = options.value("--max-refreshes")) {
    std::size_t used = 0;
    long long count = -1;
    try {
      count = std::stoll(*text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != text->size() || count < 1) {
      throw UsageError("--max-refreshes needs a whole number of at least 1");
    }
    live.maxRefreshes = static_cast<std::uint64_t>(count);
  }
  return runLive(widget, *renderer, live, out, std::cerr);
}

}  // namespace

int runCommandLineHost(const widgetkit::WidgetBundleContent& content, int argc,
                       const char* const* argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<Command> all = commands();
  all.insert(all.end(), desktopCommands().begin(), desktopCommands().end());
  const cli::Program program{kProgram, kUsage, globalOptions(), all};
  const int status = cli::runProgram(
      program, args,
      [&](const Command& command, const ParsedOptions& options) {
        if (command.name != "tap" && !options.positionals().empty()) {
          throw UsageError("unexpected operand '" + options.positionals().front() + "' for '" +
                           std::string(command.name) + "'");
        }
        if (isDesktopCommand(command.name)) handOverToDesktop(args);
        return withHostServices(options, executableDirectory(),
                                [&] { return runCommand(content, command, options, std::cout); });
      },
      std::cout, std::cerr);
  std::string error;
  if (!foundation::flushStandardOutput(&error) && status == 0) {
    std::cerr << kProgram << ": " << error << '\n';
    return 1;
  }
  return status;
}

void WidgetBundle::exitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

}  // namespace zelto::commands
