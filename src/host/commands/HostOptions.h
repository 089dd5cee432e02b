// What both of the widget host's programs (the command-line host and the desktop host) read from
// their command lines alike: the global options, the services they choose, the widget, and
// where and how its card is placed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/cli/CommandLine.h"
#include "host/foundation/HostServices.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::commands {

// --bundle, --preferences, --languages, --kind, --verbose and --help.
std::span<const cli::OptionSpec> globalOptions();

// The folder of the program the user started; the bundle is looked for beside it.
std::filesystem::path executableDirectory();

// Installs the program's identity and the services the global options choose (the --verbose
// listener first, so that finding the bundle is explained too, then the bundle, preferences and
// languages) and reads the bundle's Info.plist once, for as long as `serve` runs. Throws
// UsageError or runtime_error.
int withHostServices(const cli::ParsedOptions& options, const foundation::ProgramIdentity& program,
                     const std::filesystem::path& programDirectory,
                     const std::function<int()>& serve);

const widgetkit::WidgetConfiguration& chooseWidget(const widgetkit::WidgetBundleContent& content,
                                                   const cli::ParsedOptions& options);

// --family, --screen, --scale and --appearance.
widgetkit::Placement placementFor(const cli::ParsedOptions& options,
                                  const widgetkit::WidgetConfiguration& widget);

widgetkit::TimelineProviderContext contextFor(const cli::ParsedOptions& options,
                                              const widgetkit::Placement& placement);

std::unique_ptr<widgetkit::WidgetRenderer> makeRenderer();

}  // namespace zelto::commands
