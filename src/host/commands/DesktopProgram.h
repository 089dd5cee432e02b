// The desktop host's program: serves the commands that need the desktop (see DesktopCommands.h)
// for the command-line host's program, which hands them over to it.
#pragma once

#include "host/foundation/HostServices.h"
#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::commands {

// Returns the process's exit status.
int runDesktopHost(const foundation::ProgramIdentity& program,
                   const widgetkit::WidgetBundleContent& content, int argc,
                   const char* const* argv);

}  // namespace zelto::commands
