// The desktop host's program: serves the commands that need the desktop (see DesktopCommands.h)
// for `zelto-widget`, which hands them over to it.
#pragma once

#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::commands {

// Returns the process's exit status.
int runDesktopHost(const widgetkit::WidgetBundleContent& content, int argc,
                   const char* const* argv);

}  // namespace zelto::commands
