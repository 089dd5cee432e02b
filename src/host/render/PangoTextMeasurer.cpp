/*
 * Measures text for layout by having the shared TextEngine build a pango layout and reading that
 * layout's extents, converted from pango units to points. create() builds the engine first and
 * returns null if that fails. measure, lineBoxes and unknownGlyphCount each pass their text, font,
 * width and line limit to engine_->layout. Their sizes and lines are therefore the ones the engine
 * sets for that input.
 */
#include "host/render/PangoTextMeasurer.h"

#include "host/render/TextEngine.h"

namespace zelto::render {
namespace {

// PANGO_SCALE units make one point, so 12288 units with the usual scale of 1024 give 12.0.
double points(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

ui::Rect rectInPoints(const PangoRectangle& r) {
  return {points(r.x), points(r.y), points(r.width), points(r.height)};
}

}  // namespace

std::unique_ptr<PangoTextMeasurer> PangoTextMeasurer::create(std::string* error) {
  auto engine = TextEngine::create(error);
  if (!engine) return nullptr;
  return std::unique_ptr<PangoTextMeasurer>(new PangoTextMeasurer(std::move(engine)));
}

PangoTextMeasurer::PangoTextMeasurer(std::unique_ptr<TextEngine> engine)
    : engine_(std::move(engine)) {}

PangoTextMeasurer::~PangoTextMeasurer() = default;

ui::Size PangoTextMeasurer::measure(std::string_view text, const ui::Font& font,
                                    std::optional<double> width, std::optional<int> lineLimit) {
  PangoRectangle logical;
  // Only the logical box is read, which gives the advance width and full line height; the ink box
  // is skipped by passing null.
  pango_layout_get_extents(engine_->layout(text, font, width, lineLimit), nullptr, &logical);
  return {points(logical.width), points(logical.height)};
}

std::string PangoTextMeasurer::shownText(std::string_view text) const {
  return render::shownText(text);
}

std::vector<LineBox> PangoTextMeasurer::lineBoxes(std::string_view text, const ui::Font& font,
                                                  std::optional<double> width,
                                                  std::optional<int> lineLimit) {
  std::vector<LineBox> boxes;
  PangoLayoutIter* iter = pango_layout_get_iter(engine_->layout(text, font, width, lineLimit));
  // A pango layout has at least one line, even for empty text, so the first line is read before
  // the iterator advances.
  do {
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, &ink, &logical);
    boxes.push_back({rectInPoints(ink), rectInPoints(logical)});
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return boxes;
}

int PangoTextMeasurer::unknownGlyphCount(std::string_view text, const ui::Font& font) {
  // No width and no line limit, so the text is set on a single line, as the header promises.
  return pango_layout_get_unknown_glyphs_count(
      engine_->layout(text, font, std::nullopt, std::nullopt));
}

}  // namespace zelto::render
