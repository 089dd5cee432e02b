// The extension's desktop start: `zelto-widget` runs this program for the commands that show
// the card on the desktop, so that only they load the GUI toolkit.
#include "app/ZeltoStatusWidget.h"
#include "host/commands/CommandLineHost.h"
#include "host/commands/DesktopProgram.h"

int main(int argc, char** argv) {
  zelto::commands::WidgetBundle::main<zelto::ZeltoWidgetBundle>(
      zelto::zeltoWidgetProgram(), argc, argv, zelto::commands::runDesktopHost);
  return 0;
}
