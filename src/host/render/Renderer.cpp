/*
 * Turns a laid-out tree into an image: each entry point checks the size and scale with validate,
 * builds a display list with a text measurer, and has cairo draw it into an image surface (then
 * encoded as PNG or copied out as RGBA), an SVG stream, or a context the host owns. validate runs
 * before any surface is made, so a PNG surface is never created beyond the side and pixel limits.
 * Failures come back as an empty result or false, with a message through an error pointer that may
 * be null. renderSheet merges several cards' display lists, shifted to their frames, over one
 * background.
 */
#include "host/render/Renderer.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "host/render/CairoBackend.h"
#include "host/render/CairoImage.h"
#include "host/render/DisplayList.h"
#include "host/render/Image.h"
#include "host/render/PangoTextMeasurer.h"

namespace zelto::render {
namespace {

// A null `error` means the caller wants no message; it is dropped.
void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// %g keeps messages short: 4096 prints as "4096" and 0.5 as "0.5"; 32 bytes holds any %g form of a
// double.
std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Pixels along a side: exact products stay exact, fractions round up so nothing is cut off.
int pixelsFor(double points, double scale) {
  // The 1e-6 slack lets a product that lands just above a whole number through rounding, such as
  // 300.0000000001, give 300 instead of 301; 100.5 points at scale 3 is 301.5 and still gives 302.
  return static_cast<int>(std::ceil(points * scale - 1e-6));
}

// The comparisons are written so that NaN fails them: NaN > 0 is false, so a NaN side or scale is
// refused.
bool validate(ui::Size size, const RenderOptions& options, std::string* error) {
  const auto goodSide = [](double side) { return side > 0 && side <= kMaxWidgetSide; };
  if (!goodSide(size.width) || !goodSide(size.height)) {
    setError(error, "widget size " + number(size.width) + "x" + number(size.height) +
                        " cannot be drawn: each side must be above 0 and at most " +
                        number(kMaxWidgetSide) + " points");
    return false;
  }
  if (!(options.scale > 0 && options.scale <= kMaxScale)) {
    setError(error, "scale " + number(options.scale) +
                        " cannot be drawn: it must be above 0 and at most " + number(kMaxScale) +
                        " pixels per point");
    return false;
  }
  // Each side can pass on its own and the image still be refused: 4096 by 4096 points at scale 3
  // is 12288 squared, about 151 million pixels, over 67,108,864. SVG has no pixel budget.
  const double pixels = static_cast<double>(pixelsFor(size.width, options.scale)) *
                        pixelsFor(size.height, options.scale);
  if (options.format == ImageFormat::png && pixels > kMaxPixelCount) {
    setError(error, "an image of " + number(pixels) + " pixels is too large: at most " +
                        number(kMaxPixelCount) + " are drawn");
    return false;
  }
  return true;
}

// One text engine per thread, made on first use; fonts and layouts are costly to set up.
PangoTextMeasurer* sharedMeasurer(std::string* error) {
  // A failed create leaves the pointer empty, so the next call on this thread tries again; the
  // caller sees null with create's message.
  thread_local std::unique_ptr<PangoTextMeasurer> measurer;
  if (!measurer) measurer = PangoTextMeasurer::create(error);
  return measurer.get();
}

bool succeeded(cairo_status_t status, std::string* error) {
  if (status != CAIRO_STATUS_SUCCESS) {
    setError(error, std::string("drawing failed: ") + cairo_status_to_string(status));
    return false;
  }
  return true;
}

// The list drawn into a new image surface, which the caller destroys; nothing on failure.
// `spent`, when given, is the measurer behind `text`, let go once the drawing is done.
cairo_surface_t* drawSurface(const DisplayList& list, ui::Size size, double scale, TextEngine& text,
                             std::string* error,
                             std::unique_ptr<PangoTextMeasurer>* spent = nullptr) {
  // cairo returns an object in an error state rather than null when creation fails, and drawing on
  // it does nothing, so the status checks after drawing also catch a failed creation. The scale
  // makes point coordinates land on pixels: at scale 3 a 10-point rect covers 30 pixels.
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, pixelsFor(size.width, scale), pixelsFor(size.height, scale));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  drawDisplayList(cr, list, text);
  // Flushed so the pixels read straight from the surface afterwards include all of the drawing.
  cairo_surface_flush(surface);
  // The measurer is released only after drawing, because `text` belongs to it; encoding does not
  // need it.
  if (spent != nullptr) spent->reset();
  // The && stops at the first failure, so the context's message is kept over the surface's.
  const bool drawn =
      succeeded(cairo_status(cr), error) && succeeded(cairo_surface_status(surface), error);
  cairo_destroy(cr);
  // On success the caller owns the surface and must destroy it.
  if (drawn) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

std::optional<std::string> renderPng(const DisplayList& list, ui::Size size, double scale,
                                     TextEngine& text, std::string* error,
                                     std::unique_ptr<PangoTextMeasurer>* spent = nullptr) {
  cairo_surface_t* surface = drawSurface(list, size, scale, text, error, spent);
  if (surface == nullptr) return std::nullopt;
  std::optional<std::string> png = encodeSurfacePng(surface, error);
  // The surface is destroyed whether or not encoding succeeded.
  cairo_surface_destroy(surface);
  return png;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  // cairo's write callback for the SVG stream; `closure` is the string renderSvg hands in, and
  // success is always reported.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> renderSvg(const DisplayList& list, ui::Size size, TextEngine& text,
                                     std::string* error) {
  std::string svg;
  // Sized in points with no scale: the output is vectors, so there is no pixel grid to fit.
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(appendToString, &svg, size.width, size.height);
  // A point of the card is a CSS pixel on the platform it was designed for, so browsers draw
  // it at its design size; written in pt it would come out a third larger.
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  drawDisplayList(cr, list, text);
  bool ok = succeeded(cairo_status(cr), error);
  cairo_destroy(cr);
  // The document is complete only after finishing, which writes the rest of it through the
  // callback; the surface's status is read after that so a failure while writing is caught.
  cairo_surface_finish(surface);
  ok = ok && succeeded(cairo_surface_status(surface), error);
  cairo_surface_destroy(surface);
  if (!ok) return std::nullopt;
  return svg;
}

}  // namespace

namespace {

// `spent`, when given, owns `measurer` and is let go once a PNG is drawn.
std::optional<std::string> render(const ui::LayoutNode& root, ui::Size widgetSize,
                                  const RenderOptions& options, PangoTextMeasurer& measurer,
                                  std::string* error,
                                  std::unique_ptr<PangoTextMeasurer>* spent = nullptr) {
  if (!validate(widgetSize, options, error)) return std::nullopt;
  const DisplayList list = buildDisplayList(root, widgetSize, options, measurer);
  if (options.format == ImageFormat::svg) {
    // The SVG path takes no `spent`, so a measurer handed to renderLastImage lives until that
    // function returns.
    return renderSvg(list, widgetSize, measurer.engine(), error);
  }
  return renderPng(list, widgetSize, options.scale, measurer.engine(), error, spent);
}

}  // namespace

std::optional<std::string> renderImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                       const RenderOptions& options, PangoTextMeasurer& measurer,
                                       std::string* error) {
  return render(root, widgetSize, options, measurer, error);
}

std::optional<RgbaImage> renderPixels(const ui::LayoutNode& root, ui::Size widgetSize,
                                      const RenderOptions& options, PangoTextMeasurer& measurer,
                                      std::string* error) {
  RenderOptions pixels = options;
  // Forced to PNG so that the pixel budget applies even if the caller asked for SVG.
  pixels.format = ImageFormat::png;
  if (!validate(widgetSize, pixels, error)) return std::nullopt;
  const DisplayList list = buildDisplayList(root, widgetSize, pixels, measurer);
  cairo_surface_t* surface = drawSurface(list, widgetSize, pixels.scale, measurer.engine(), error);
  if (surface == nullptr) return std::nullopt;
  RgbaImage image = imageFromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

bool drawWidget(cairo_t* cr, const ui::LayoutNode& root, ui::Size widgetSize,
                const RenderOptions& options, PangoTextMeasurer& measurer, std::string* error) {
  RenderOptions vector = options;
  vector.format = ImageFormat::svg;  // no pixel budget: the context's surface is the host's
  if (!validate(widgetSize, vector, error)) return false;
  // `options` rather than `vector` goes to the display list; the SVG format is set only to skip
  // the pixel budget in validate.
  const DisplayList list = buildDisplayList(root, widgetSize, options, measurer);
  cairo_save(cr);
  drawDisplayList(cr, list, measurer.engine());
  cairo_restore(cr);
  // cairo's error status stays on the context, so it still shows after the restore.
  return succeeded(cairo_status(cr), error);
}

std::optional<std::string> renderLastImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                           const RenderOptions& options,
                                           std::unique_ptr<PangoTextMeasurer> measurer,
                                           std::string* error) {
  // The reference is taken before `measurer` is handed over by address, since drawSurface resets
  // it once drawing is done; nothing uses the reference after that.
  PangoTextMeasurer& kept = *measurer;
  return render(root, widgetSize, options, kept, error, &measurer);
}

std::optional<std::string> renderImage(const ui::LayoutNode& root, ui::Size widgetSize,
                                       const RenderOptions& options, std::string* error) {
  // Checked before the shared measurer is made, so a refused request never loads fonts; render
  // checks again.
  if (!validate(widgetSize, options, error)) return std::nullopt;
  PangoTextMeasurer* measurer = sharedMeasurer(error);
  if (measurer == nullptr) return std::nullopt;
  return renderImage(root, widgetSize, options, *measurer, error);
}

namespace {

// Moves a drawing operation by (dx, dy) points.
void offset(DisplayItem& item, double dx, double dy) {
  std::visit(
      [&](auto& op) {
        using Op = std::decay_t<decltype(op)>;
        // Only items that carry a position move; any other kind of item is left as it is.
        if constexpr (std::is_same_v<Op, FillRect> || std::is_same_v<Op, FillEllipse> ||
                      std::is_same_v<Op, PushClip>) {
          op.rect.x += dx;
          op.rect.y += dy;
        } else if constexpr (std::is_same_v<Op, DrawText> || std::is_same_v<Op, DrawSymbol>) {
          op.frame.x += dx;
          op.frame.y += dy;
        }
      },
      item);
}

}  // namespace

std::optional<std::string> renderSheet(const std::vector<SheetCard>& cards,
                                       const SheetOptions& options, PangoTextMeasurer& measurer,
                                       std::string* error) {
  RenderOptions whole;
  whole.format = options.format;
  whole.scale = options.scale;
  // The limits apply to the whole sheet; cards are not checked one by one.
  if (!validate(options.size, whole, error)) return std::nullopt;
  DisplayList list{FillRect{{0, 0, options.size.width, options.size.height}, options.background}};
  for (const SheetCard& card : cards) {
    // A card without a tree is skipped along with its caption.
    if (card.root == nullptr) continue;
    RenderOptions cardOptions = whole;
    cardOptions.appearance = options.appearance;
    cardOptions.redacted = card.redacted;
    cardOptions.cornerRadius = options.cornerRadius;
    // Each card is built at its own size with its origin at 0,0, then shifted: with a frame at
    // (20, 40), a rect at (0, 0) in the card lands at (20, 40) on the sheet.
    for (DisplayItem& item : buildDisplayList(*card.root, {card.frame.width, card.frame.height},
                                              cardOptions, measurer)) {
      offset(item, card.frame.x, card.frame.y);
      list.push_back(std::move(item));
    }
    // The caption is added after its card's items, so it is drawn over them where the frames
    // overlap.
    list.push_back(
        DrawText{card.captionFrame, card.caption, options.captionFont, 2, options.captionColor});
  }
  if (options.format == ImageFormat::svg) {
    return renderSvg(list, options.size, measurer.engine(), error);
  }
  // The measurer is only borrowed here; it stays alive after the sheet is encoded.
  return renderPng(list, options.size, options.scale, measurer.engine(), error);
}

}  // namespace zelto::render
