// Text measurement is a service the host supplies; the layout engine knows no fonts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/ui/Font.h"
#include "host/ui/Geometry.h"

namespace zelto::ui {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  // The size of `text` set in `font`: wrapped at word boundaries to `width` when it is given
  // (unbounded otherwise), at most `lineLimit` lines when given, the last shown line truncated
  // at the tail with "…". The width returned is that of the widest line as set, never more than
  // `width` when given unless a single glyph cannot fit; the height is at least one line, even for
  // an empty text. Sizes are in points, not snapped.
  virtual Size measure(std::string_view text, const Font& font, std::optional<double> width,
                       std::optional<int> lineLimit) = 0;

  // As much of `text` as measuring and drawing ever look at; layout keeps only this, so a text
  // from outside costs the same however long it is. The whole text unless a measurer bounds it.
  virtual std::string shownText(std::string_view text) const { return std::string(text); }
};

// Looks a localization key up at display time; returns the key itself when nothing is found.
class Localizer {
 public:
  virtual ~Localizer() = default;
  virtual std::string localizedString(std::string_view key) const = 0;
};

}  // namespace zelto::ui
