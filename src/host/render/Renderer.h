// The renderer's front door: draws a laid-out tree into an encoded image (PNG or SVG) the way the
// widget host shows it; with the text measurer and hit testing it is all a host needs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/render/HitTest.h"
#include "host/render/Image.h"
#include "host/render/PangoTextMeasurer.h"
#include "host/ui/Color.h"
#include "host/ui/Geometry.h"
#include "host/ui/LayoutNode.h"

// cairo's context type, so that a host can hand one in without this header including cairo.
typedef struct _cairo cairo_t;

namespace zelto::render {

enum class ImageFormat { png, svg };

struct RenderOptions {
  ImageFormat format = ImageFormat::png;
  double scale = 3;  // 1, 2 or 3 pixels per point
  ui::Appearance appearance = ui::Appearance::dark;
  bool redacted = false;        // placeholder look: texts (and icons) as rounded bars
  double cornerRadius = 21.67;  // the host's clip, in points
};

// The largest widget side, in points, and the largest image, in pixels, that are drawn; and the
// largest scale, in pixels per point.
inline constexpr double kMaxWidgetSide = 4096;
inline constexpr double kMaxPixelCount = 64.0 * 1024 * 1024;
inline constexpr double kMaxScale = 8;

// Draws the laid-out tree into an encoded image in memory (PNG bytes or SVG text), clipped to the
// widget's rounded rectangle, transparent outside. Nothing, with a message in *error, on failure.
std::optional<std::string> renderImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                       const RenderOptions& options, std::string* error);
// The same, setting text with `measurer` (the one that laid the tree out, say) instead of the
// calling thread's own, which saves loading the fonts twice.
std::optional<std::string> renderImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                       const RenderOptions& options, PangoTextMeasurer& measurer,
                                       std::string* error);

// The pixels the PNG would hold, for a host that shows them itself (a tray icon, say).
std::optional<RgbaImage> renderPixels(const ui::LayoutNode& root, ui::Size widgetSize,
                                      const RenderOptions& options, PangoTextMeasurer& measurer,
                                      std::string* error);

// The same, for a process that draws this one image and no more: `measurer` is let go as soon
// as the card is drawn, before its PNG is compressed, so the fonts and the compressor's memory
// are never held at once.
std::optional<std::string> renderLastImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                           const RenderOptions& options,
                                           std::unique_ptr<PangoTextMeasurer> measurer,
                                           std::string* error);

// Draws the laid-out tree into a context a host provides (a window's, say), clipped as above.
// The context's user space must be the widget's points; the host sets the device scale, so
// the card is drawn at the output's resolution, not scaled as a bitmap. Leaves the context's
// state as it found it; false, with a message in *error, when drawing failed.
bool drawWidget(cairo_t* cr, const ui::LayoutNode& root, ui::Size widgetSize,
                const RenderOptions& options, PangoTextMeasurer& measurer, std::string* error);
// A contact sheet: several laid-out cards on one background, each with a caption underneath.
struct SheetCard {
  const ui::LayoutNode* root = nullptr;  // laid out in `frame`'s size
  ui::Rect frame;                        // where the card goes on the sheet, in points
  bool redacted = false;
  std::string caption;  // at most two lines, drawn under the card in `captionFrame`
  ui::Rect captionFrame;
};

struct SheetOptions {
  ImageFormat format = ImageFormat::png;
  double scale = 2;
  ui::Appearance appearance = ui::Appearance::dark;
  double cornerRadius = 21.67;
  ui::Size size;  // the whole sheet, in points
  ui::RGBA background;
  ui::RGBA captionColor;
  ui::Font captionFont = ui::Font::system(11, ui::FontWeight::medium);
};

// Draws each card as renderImage would, at its place on the sheet, then its caption. The same
// limits apply to the whole sheet as to one card.
std::optional<std::string> renderSheet(const std::vector<SheetCard>& cards,
                                       const SheetOptions& options, PangoTextMeasurer& measurer,
                                       std::string* error);

}  // namespace zelto::render
