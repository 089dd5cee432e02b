// The system font at a point size and weight.
#pragma once

#include <string>

namespace zelto::ui {

enum class FontWeight { regular = 400, medium = 500, bold = 700, heavy = 800 };
enum class FontDesign { standard };  // the toolkit's `default` design

struct Font {
  double size = 17;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::standard;

  // Sizes that are negative, zero, NaN or infinite are cleaned here: they become 17.
  static Font system(double size, FontWeight weight = FontWeight::regular,
                     FontDesign design = FontDesign::standard);
  // The default body font: 17 points, regular.
  static Font body() { return system(17); }

  // e.g. "system(size: 13, weight: bold)".
  std::string description() const;

  friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace zelto::ui
