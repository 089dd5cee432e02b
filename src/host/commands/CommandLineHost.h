// The command-line widget host: answers the provider's requests as JSON, renders cards, dumps
// the view tree and its layout, answers taps, and runs live. And the start-up that hands a
// bundle to it (or to the desktop host's program, whose start-up is the same).
#pragma once

#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::commands {

// Runs the command-line host, as `program`, over a bundle's widgets; returns the process's exit
// status.
int runCommandLineHost(const foundation::ProgramIdentity& program,
                       const widgetkit::WidgetBundleContent& content, int argc,
                       const char* const* argv);

using HostMain = int (*)(const foundation::ProgramIdentity&, const widgetkit::WidgetBundleContent&,
                         int, const char* const*);

struct WidgetBundle {
  // The host's start-up for a bundle: creates it, reads its body and serves the request named
  // on the command line, as the program the app names. Returns when the request succeeded; ends
  // the process with a non-zero status when it failed.
  template <widgetkit::WidgetBundleType B>
  static void main(const foundation::ProgramIdentity& program, int argc, const char* const* argv,
                   HostMain host = runCommandLineHost) {
    foundation::openStandardDescriptors();
    int status = 0;
    {
      const B bundle{};
      status = host(program, bundle.body(), argc, argv);
    }
    if (status != 0) exitProcess(status);
  }

 private:
  [[noreturn]] static void exitProcess(int status);
};

}  // namespace zelto::commands
