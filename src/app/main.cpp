// The extension's start: hands the bundle to the widget host.
#include "app/ZeltoStatusWidget.h"
#include "host/commands/CommandLineHost.h"

int main(int argc, char** argv) {
  zelto::commands::WidgetBundle::main<zelto::ZeltoWidgetBundle>(zelto::zeltoWidgetProgram(), argc,
                                                                argv);
  return 0;
}
