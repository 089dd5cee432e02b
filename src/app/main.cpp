// The extension's start: hands the bundle to the widget host.
#include "app/ZeltoStatusWidget.h"

int main(int argc, char** argv) {
  zelto::widgetkit::WidgetBundle::main<zelto::ZeltoWidgetBundle>(argc, argv);
  return 0;
}
