/*
 * Builds colours either from clamped sRGB components or as named colours, and turns them into RGBA
 * for a given appearance. Opacity is kept apart from the components and multiplied into alpha only
 * in resolved, so description can still print it as its own term. Named colours carry a stored
 * RGBA too, but resolved replaces it for primary and green.
 */
#include "host/ui/Color.h"

#include <algorithm>
#include <cmath>

#include "host/ui/NumberText.h"

namespace zelto::ui {

namespace {

// NaN fails every comparison, so std::clamp would pass it through; it is mapped to 0 first. For
// example, 1.4 becomes 1 and -2 becomes 0.
double unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Turns 0–255 byte components into the unit range, always fully opaque.
constexpr RGBA bytes(int red, int green, int blue) {
  return RGBA{red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

}  // namespace

// The components' own alpha is fixed at 1, so opacity_ is the only alpha a colour carries.
Color Color::sRGB(double red, double green, double blue, double opacity) {
  return Color(Name::custom, RGBA{unit(red), unit(green), unit(blue), 1.0}, unit(opacity));
}

// The stored RGBA here is only a placeholder, since resolved picks black or white by appearance.
Color Color::primary() { return Color(Name::primary, RGBA{}, 1.0); }
Color Color::white() { return Color(Name::white, RGBA{1, 1, 1, 1}, 1.0); }
Color Color::black() { return Color(Name::black, RGBA{0, 0, 0, 1}, 1.0); }
Color Color::green() { return Color(Name::green, bytes(52, 199, 89), 1.0); }
Color Color::gray() { return Color(Name::gray, bytes(142, 142, 147), 1.0); }

// Multiplies rather than replaces, so chained calls compound: white().opacity(0.5).opacity(0.5)
// has opacity 0.25.
Color Color::opacity(double opacity) const {
  Color copy = *this;
  copy.opacity_ = opacity_ * unit(opacity);
  return copy;
}

RGBA Color::resolved(Appearance appearance) const {
  RGBA rgba = rgba_;
  const bool dark = appearance == Appearance::dark;
  switch (name_) {
    case Name::primary:
      rgba = dark ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
      break;
    case Name::green:
      rgba = dark ? bytes(48, 209, 88) : bytes(52, 199, 89);
      break;
    case Name::custom:
    case Name::white:
    case Name::black:
    case Name::gray:
      break;
  }
  // For example, green at opacity 0.65 in dark appearance resolves to the dark bytes with alpha
  // 0.65.
  rgba.alpha *= opacity_;
  return rgba;
}

std::string Color::description() const {
  std::string text;
  switch (name_) {
    case Name::custom:
      return "sRGB(" + numberText(rgba_.red) + ", " + numberText(rgba_.green) + ", " +
             numberText(rgba_.blue) + ", " + numberText(opacity_) + ")";
    case Name::primary:
      text = "primary";
      break;
    case Name::white:
      text = "white";
      break;
    case Name::black:
      text = "black";
      break;
    case Name::green:
      text = "green";
      break;
    case Name::gray:
      text = "gray";
      break;
  }
  // An exact comparison: a colour never given a lower opacity keeps exactly 1.0 and prints no
  // suffix.
  if (opacity_ != 1.0) text += ".opacity(" + numberText(opacity_) + ")";
  return text;
}

}  // namespace zelto::ui
