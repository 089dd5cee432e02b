/*
 * Turns the global options, and the environment variables that stand in for them, into the host's
 * services: the bundle folder, the preferences folder and the preferred languages. For each one,
 * the option beats the environment variable, which beats a default, and every choice is told
 * through the diagnostics hook, which --verbose points at standard error. The file also picks the
 * widget, its placement and its provider context, and makes the renderer. withHostServices
 * installs the identity and listener before these services, so the search for the bundle is
 * reported too.
 */
#include "host/commands/HostOptions.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>

#include "host/foundation/Bundle.h"
#include "host/foundation/Diagnostics.h"
#include "host/foundation/JsonWriter.h"
#include "host/foundation/Locale.h"

namespace zelto::commands {
namespace {

namespace fs = std::filesystem;
using cli::OptionSpec;
using cli::ParsedOptions;
using cli::UsageError;
using namespace widgetkit;

// The second field tells whether the option takes a value; "-h" is an alias for "--help".
constexpr OptionSpec kGlobalOptions[] = {
    {"--bundle", true}, {"--preferences", true}, {"--languages", true},
    {"--kind", true},   {"--verbose", false},    {"--help", false, "-h"},
};

const char* environment(const char* name) { return std::getenv(name); }

// An environment variable set to the empty string counts as unset, so for example ZELTO_BUNDLE=
// falls through to the default search.
std::optional<std::string> nonEmptyEnvironment(const char* name) {
  const char* value = environment(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void tell(const std::string& line) {
  foundation::diagnose([&] { return line; });
}

// A missing bundle is a broken installation, so it fails the command rather than falling back.
fs::path resolveBundlePath(const ParsedOptions& options, const foundation::ProgramIdentity& program,
                           const fs::path& dir) {
  // The error_code form makes an unreadable path count as "not a folder" instead of throwing a
  // filesystem_error.
  std::error_code ec;
  if (auto given = options.value("--bundle")) {
    if (!fs::is_directory(*given, ec)) throw UsageError("no bundle folder at '" + *given + "'");
    tell("bundle: " + *given + " (from --bundle)");
    return *given;
  }
  if (auto fromEnvironment = nonEmptyEnvironment("ZELTO_BUNDLE")) {
    if (!fs::is_directory(*fromEnvironment, ec)) {
      throw std::runtime_error("no bundle folder at '" + *fromEnvironment +
                               "' (from ZELTO_BUNDLE)");
    }
    tell("bundle: " + *fromEnvironment + " (from ZELTO_BUNDLE)");
    return *fromEnvironment;
  }
  // Example: for a program in /opt/x/bin, the candidates are /opt/x/bin/FOLDER and then
  // /opt/x/share/NAME/FOLDER, where FOLDER and NAME come from the program identity.
  const fs::path beside = dir / program.bundleFolderName;
  const fs::path installed = dir / ".." / "share" / program.name / program.bundleFolderName;
  if (fs::is_directory(beside, ec)) {
    tell("bundle: " + beside.string() + " (beside the program; no --bundle or ZELTO_BUNDLE)");
    return beside;
  }
  if (fs::is_directory(installed, ec)) {
    tell("bundle: " + installed.lexically_normal().string() +
         " (installed with the program; no --bundle or ZELTO_BUNDLE)");
    return installed;
  }
  throw std::runtime_error("no bundle: none at " + beside.string() + " nor " +
                           installed.lexically_normal().string() +
                           "; give --bundle DIR or set ZELTO_BUNDLE");
}

// Each explanation once, prefixed like the program's other messages.
std::function<void(const std::string&)> diagnosticsListener(const std::string& prefix) {
  // The set sits behind a shared_ptr, so every copy of the returned function shares it and a line
  // is printed at most once across all of them. Empty lines are never printed.
  auto seen = std::make_shared<std::set<std::string>>();
  return [seen, prefix](const std::string& line) {
    // The lines quote the store, which may hold anything: one line each, with no control
    // character reaching the terminal.
    if (!line.empty() && seen->insert(line).second) {
      std::cerr << prefix << foundation::singleLine(line) << '\n';
    }
  };
}

foundation::HostServices hostServicesFor(const ParsedOptions& options,
                                         const fs::path& programDirectory) {
  foundation::HostServices services;
  // These are copied from the services withHostServices has just installed, so the identity and
  // the --verbose listener carry over into this second scope.
  services.program = foundation::hostServices().program;
  services.diagnostics = foundation::hostServices().diagnostics;
  services.bundlePath = resolveBundlePath(options, services.program, programDirectory);
  if (auto dir = options.value("--preferences")) {
    // An empty --preferences value is an error, while an empty ZELTO_PREFERENCES is simply
    // ignored.
    if (dir->empty()) throw UsageError("--preferences needs a folder");
    services.preferencesDirectory = *dir;
    tell("preferences folder: " + *dir + " (from --preferences)");
  } else if (auto fromEnvironment = nonEmptyEnvironment("ZELTO_PREFERENCES")) {
    services.preferencesDirectory = *fromEnvironment;
    tell("preferences folder: " + *fromEnvironment + " (from ZELTO_PREFERENCES)");
  } else {
    // The default folder is computed from the environment; the message names XDG_CONFIG_HOME when
    // it is set and non-empty, and HOME otherwise.
    services.preferencesDirectory = foundation::defaultPreferencesDirectory(environment);
    tell("preferences folder: " + services.preferencesDirectory.string() +
         (nonEmptyEnvironment("XDG_CONFIG_HOME") ? " (under XDG_CONFIG_HOME" : " (under HOME") +
         "; no --preferences or ZELTO_PREFERENCES)");
  }
  std::optional<std::string> languages = options.value("--languages");
  if (languages) {
    tell("languages: " + *languages + " (from --languages)");
  } else if ((languages = nonEmptyEnvironment("ZELTO_LANGUAGES"))) {
    tell("languages: " + *languages + " (from ZELTO_LANGUAGES)");
  }
  // One bad tag rejects the whole list before anything is installed; with neither the option nor
  // the variable set, preferredLanguages is left as the default.
  if (languages) {
    for (const auto& tag : foundation::parseLanguageList(*languages)) {
      if (!foundation::isLanguageTag(tag)) {
        throw UsageError("'" + tag + "' is not a language tag (letters, digits, '-' and '_' only)");
      }
    }
    // The list is parsed once and captured; each call returns a copy of it.
    services.preferredLanguages = [list = foundation::parseLanguageList(*languages)] {
      return list;
    };
  }
  return services;
}

// With no --family, the widget's first offered family is used. A known family that the widget does
// not offer is still a usage error.
WidgetFamily familyOption(const ParsedOptions& options, const WidgetConfiguration& widget) {
  const auto text = options.value("--family");
  if (!text) return widget.families().front();
  const auto family = familyFromArgument(*text);
  if (!family) throw UsageError("unknown family '" + *text + "' (small or medium)");
  for (WidgetFamily offered : widget.families()) {
    if (offered == *family) return *family;
  }
  throw UsageError("the widget does not offer the family '" + *text + "'");
}

}  // namespace

std::span<const cli::OptionSpec> globalOptions() { return kGlobalOptions; }

fs::path executableDirectory() {
  std::error_code ec;
  // This is Linux-specific; when the link cannot be read, the current directory "." is used
  // instead.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(".") : exe.parent_path();
}

int withHostServices(const ParsedOptions& options, const foundation::ProgramIdentity& program,
                     const fs::path& programDirectory, const std::function<int()>& serve) {
  foundation::HostServices named = foundation::hostServices();
  named.program = program;
  if (options.has("--verbose")) named.diagnostics = diagnosticsListener(program.name + ": ");
  // The second scope is built while the first is active, so the bundle, preferences and language
  // choices are told to the new listener. The scopes end in reverse order when serve returns or
  // throws.
  const foundation::ScopedHostServices naming(std::move(named));
  const foundation::ScopedHostServices services(hostServicesFor(options, programDirectory));
  const foundation::ScopedMainBundle bundle;  // one read of Info.plist for the request
  return serve();
}

const WidgetConfiguration& chooseWidget(const WidgetBundleContent& content,
                                        const ParsedOptions& options) {
  if (content.widgets.empty()) throw std::runtime_error("the bundle holds no widget");
  const auto kind = options.value("--kind");
  // With no --kind, the first widget is used; when several widgets share a kind, the first of them
  // wins.
  if (!kind) return content.widgets.front();
  for (const WidgetConfiguration& widget : content.widgets) {
    if (widget.attributes().kind == *kind) return widget;
  }
  throw UsageError("the bundle holds no widget of kind '" + *kind + "'");
}

Placement placementFor(const ParsedOptions& options, const WidgetConfiguration& widget) {
  Placement placement;
  placement.family = familyOption(options, widget);
  if (auto name = options.value("--screen")) {
    auto screen = screenNamed(*name);
    if (!screen) {
      std::string known;
      // The error message lists every known screen name, separated by ", ".
      for (const Screen& s : knownScreens())
        known += (known.empty() ? "" : ", ") + std::string(s.name);
      throw UsageError("unknown screen '" + *name + "' (" + known + ")");
    }
    placement.screen = *screen;
  }
  // The scale defaults to the screen's own. --scale accepts only the exact texts "1", "2" and "3",
  // so std::stod cannot fail here.
  placement.scale = placement.screen.scale;
  if (auto scale = options.value("--scale")) {
    if (*scale != "1" && *scale != "2" && *scale != "3") {
      throw UsageError("unknown scale '" + *scale + "' (1, 2 or 3)");
    }
    placement.scale = std::stod(*scale);
  }
  if (auto appearance = options.value("--appearance")) {
    if (*appearance == "light") {
      placement.appearance = ui::Appearance::light;
    } else if (*appearance == "dark") {
      placement.appearance = ui::Appearance::dark;
    } else {
      throw UsageError("unknown appearance '" + *appearance + "' (light or dark)");
    }
  }
  return placement;
}

TimelineProviderContext contextFor(const ParsedOptions& options, const Placement& placement) {
  TimelineProviderContext context;
  context.family = placement.family;
  // Because the size comes from the placement, the provider is told the same family and size the
  // card is drawn at.
  context.displaySize = placement.size();
  context.isPreview = options.has("--preview");
  return context;
}

std::unique_ptr<WidgetRenderer> makeRenderer() {
  std::string error;
  // WidgetRenderer::create reports a failure through `error`, which is turned into a runtime_error
  // carrying that text.
  auto renderer = WidgetRenderer::create(&error);
  if (!renderer) throw std::runtime_error(error);
  return renderer;
}

}  // namespace zelto::commands
