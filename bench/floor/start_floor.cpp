// The least a program that draws with cairo and pango pays before it does anything: starting,
// and the dynamic loader mapping and relocating the libraries. bench/compare measures
// `zelto-widget status` against it, since status needs no drawing.
#include <cairo.h>
#include <pango/pango.h>

#include <cstdio>

int main() {
  // One call into each library, so neither can be dropped as unneeded at link time.
  std::printf("cairo %s, pango %s\n", cairo_version_string(), pango_version_string());
  return 0;
}
