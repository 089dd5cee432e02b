/*
 * Builds system fonts with a usable size, falling back to 17 points, and prints a font for tree
 * dumps without its design.
 */
#include "host/ui/Font.h"

#include <cmath>

#include "host/ui/NumberText.h"

namespace zelto::ui {

namespace {

const char* weightName(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      return "regular";
    case FontWeight::medium:
      return "medium";
    case FontWeight::bold:
      return "bold";
    case FontWeight::heavy:
      return "heavy";
  }
  // Reached only for a weight value outside the four named ones.
  return "regular";
}

}  // namespace

Font Font::system(double size, FontWeight weight, FontDesign design) {
  const bool usable = std::isfinite(size) && size > 0;
  return Font{usable ? size : 17.0, weight, design};
}

std::string Font::description() const {
  return "system(size: " + numberText(size) + ", weight: " + weightName(weight) + ")";
}

}  // namespace zelto::ui
