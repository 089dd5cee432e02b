// Colours as the toolkit sees them: sRGB components with opacity, or a named system colour
// whose value depends on the appearance it is drawn in.
#pragma once

#include <string>

namespace zelto::ui {

enum class Appearance { light, dark };

struct RGBA {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color {
 public:
  enum class Name { custom, primary, white, black, green, gray };

  // Components are clamped to [0, 1]; NaN becomes 0.
  static Color sRGB(double red, double green, double blue, double opacity = 1.0);
  // The default text colour: black in light appearance, white in dark.
  static Color primary();
  static Color white();
  static Color black();
  static Color green();
  static Color gray();

  // A copy whose alpha is multiplied by `opacity` (clamped to [0, 1]).
  Color opacity(double opacity) const;

  Name name() const { return name_; }
  // The colour as drawn in `appearance`.
  RGBA resolved(Appearance appearance) const;
  // Stable text form for tree dumps, e.g. "white", "green.opacity(0.65)", "sRGB(0.025, 0.025,
  // 0.045, 1)".
  std::string description() const;

  friend bool operator==(const Color&, const Color&) = default;

 private:
  Color(Name name, RGBA rgba, double opacity) : name_(name), rgba_(rgba), opacity_(opacity) {}
  Name name_ = Name::custom;
  RGBA rgba_;
  double opacity_ = 1.0;
};

}  // namespace zelto::ui
