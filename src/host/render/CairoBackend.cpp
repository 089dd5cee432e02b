/*
 * Draws a display list on a cairo context by handing each item, in order, to one Painter that
 * turns it into cairo calls. Clips nest as cairo save and restore pairs, so the list's PushClip
 * and PopClip items must balance, as buildDisplayList arranges with its outer clip. Text is laid
 * out by the TextEngine and shown through pango-cairo. Symbols are vector paths drawn here, and
 * only the name "power" has one.
 */
#include "host/render/CairoBackend.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto::render {
namespace {

void setColor(cairo_t* cr, const ui::RGBA& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

// Four quarter arcs run clockwise on screen from the top-right corner, and cairo adds the straight
// sides between them. The radius is not clamped here, and a radius of zero or less gives a plain
// rectangle.
void roundedRectPath(cairo_t* cr, const ui::Rect& r, double radius) {
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kPi / 2);
  cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

struct Painter {
  cairo_t* cr;
  TextEngine& text;

  void operator()(const FillRect& item) const {
    setColor(cr, item.color);
    roundedRectPath(cr, item.rect, item.cornerRadius);
    cairo_fill(cr);
  }
  void operator()(const FillEllipse& item) const {
    const ui::Rect& r = item.rect;
    // The unit circle is scaled into the ellipse only while the path is built. Restoring before
    // the fill keeps the path but drops the transform, so later items are not scaled.
    cairo_save(cr);
    cairo_translate(cr, r.x + r.width / 2, r.y + r.height / 2);
    cairo_scale(cr, r.width / 2, r.height / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
    setColor(cr, item.color);
    cairo_fill(cr);
  }
  void operator()(const DrawText& item) const {
    PangoLayout* layout = text.layout(item.text, item.font, item.frame.width, item.lineLimit);
    setColor(cr, item.color);
    cairo_move_to(cr, item.frame.x, item.frame.y);
    pango_cairo_show_layout(cr, layout);
    // Clears the current point left by the move_to, so the next item's path starts fresh.
    cairo_new_path(cr);
  }
  void operator()(const DrawSymbol& item) const { drawSystemImage(cr, item); }
  void operator()(const PushClip& item) const {
    cairo_save(cr);
    roundedRectPath(cr, item.rect, item.cornerRadius);
    cairo_clip(cr);
  }
  void operator()(const PopClip&) const { cairo_restore(cr); }
};

// Stroke widths of the standby symbol, as a share of the font size, by weight.
double powerStrokeShare(ui::FontWeight weight) {
  switch (weight) {
    case ui::FontWeight::regular:
      return 0.066;
    case ui::FontWeight::medium:
      return 0.075;
    case ui::FontWeight::bold:
      return 0.09;
    case ui::FontWeight::heavy:
      return 0.1;
  }
  return 0.066;
}

// The standby symbol: a ring open at the top with a bar through the gap, round caps.
void drawPower(cairo_t* cr, const DrawSymbol& symbol) {
  const ui::Rect& f = symbol.frame;
  const double side = std::min(f.width, f.height);
  double fontSize = symbol.font.size;
  // A bad font size falls back to the frame's shorter side, and the stroke is capped at a fifth of
  // that side. For example, a 20×30 frame with 17-point bold gives min(1.53, 4) = 1.53 and a
  // radius of (20 − 1.53) / 2 ≈ 9.24.
  if (!std::isfinite(fontSize) || fontSize <= 0) fontSize = side;
  const double stroke = std::min(fontSize * powerStrokeShare(symbol.font.weight), side * 0.2);
  const double radius = (side - stroke) / 2;
  const double cx = f.x + f.width / 2;
  const double cy = f.y + f.height / 2;
  constexpr double kPi = std::numbers::pi;
  constexpr double kGap = 40 * kPi / 180;  // half the opening at the top

  cairo_save(cr);
  setColor(cr, symbol.color);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  // Starts 40° clockwise of the top and ends 40° short of it, so the opening is centred on the
  // top.
  cairo_arc(cr, cx, cy, radius, -kPi / 2 + kGap, 3 * kPi / 2 - kGap);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy - radius);
  cairo_line_to(cr, cx, cy - radius * 0.08);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void drawSystemImage(cairo_t* cr, const DrawSymbol& symbol) {
  if (symbol.systemName == "power") drawPower(cr, symbol);
}

void drawDisplayList(cairo_t* cr, const DisplayList& list, TextEngine& text) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  const Painter painter{cr, text};
  for (const DisplayItem& item : list) std::visit(painter, item);
}

}  // namespace zelto::render
