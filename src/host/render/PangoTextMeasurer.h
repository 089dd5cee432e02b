// Text measurement with pango and the Inter family; layout and drawing share one text engine so
// what is measured is exactly what is drawn, at every scale.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/Font.h"
#include "host/ui/Geometry.h"
#include "host/ui/TextMeasurer.h"

namespace zelto::render {

class TextEngine;

// No widget shows more than a couple of thousand characters of one text: the medium card holds
// about 1,500 narrow ones at 10 points. A longer text is cut to this many bytes before it is
// shaped, so its length costs neither time nor memory.
inline constexpr std::size_t kMaxShownTextBytes = 8 * 1024;

// `text` itself when it is at most kMaxShownTextBytes long; else its sanitized beginning, cut
// after the last whole grapheme cluster that ends within that many bytes (within a code point,
// only when the first cluster alone is longer).
std::string shownText(std::string_view text);

// One line of a laid-out text, relative to the text's origin, in points.
struct LineBox {
  ui::Rect ink;      // where the glyphs leave marks
  ui::Rect logical;  // the line's advance box: full line height, leading edge at x = 0
};

// One instance serves one thread at a time; it caches fonts and the layouts it set.
class PangoTextMeasurer : public ui::TextMeasurer {
 public:
  // Nothing (with a message in *error) when the system font's family cannot be found.
  static std::unique_ptr<PangoTextMeasurer> create(std::string* error);
  ~PangoTextMeasurer() override;

  ui::Size measure(std::string_view text, const ui::Font& font, std::optional<double> width,
                   std::optional<int> lineLimit) override;
  // Cut to kMaxShownTextBytes, at a grapheme cluster, as the text engine does before shaping.
  std::string shownText(std::string_view text) const override;

  // The lines of `text` as measure() sets them, top to bottom.
  std::vector<LineBox> lineBoxes(std::string_view text, const ui::Font& font,
                                 std::optional<double> width, std::optional<int> lineLimit);

  // How many characters of `text`, set on one line, have no glyph in any installed font.
  int unknownGlyphCount(std::string_view text, const ui::Font& font);

  TextEngine& engine() { return *engine_; }

 private:
  explicit PangoTextMeasurer(std::unique_ptr<TextEngine> engine);
  std::unique_ptr<TextEngine> engine_;
};

}  // namespace zelto::render
