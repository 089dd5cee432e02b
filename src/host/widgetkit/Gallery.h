// The contact sheet of a widget's states: the samples the widget gives, in both families and
// in each of its languages, each captioned.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/render/Renderer.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetFamily.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {

struct GalleryOptions {
  Screen screen = defaultScreen();
  double scale = 2;
  ui::Appearance appearance = ui::Appearance::light;
  render::ImageFormat format = render::ImageFormat::png;
};

struct GalleryCell {
  WidgetFamily family = WidgetFamily::systemSmall;
  std::string language;  // the preferred language the card is drawn for
  std::string caption;
  ui::Rect frame;  // the card on the sheet, in points
  ui::Rect captionFrame;
  AnyEntry entry;
  bool redacted = false;
};

struct GalleryPlan {
  ui::Size size;
  std::vector<GalleryCell> cells;  // row by row, left to right
};

// Where each sample goes and what it is called: one row of small cards per language, then rows
// of three medium cards per language. Entries come from the widget's gallery samples (the
// placeholder from the provider); nothing, with the reason, when it has none.
std::optional<GalleryPlan> planGallery(const WidgetConfiguration& widget,
                                       const GalleryOptions& options, std::string* error);

// Draws the plan: each card laid out in its own language, on one sheet.
std::optional<std::string> renderGallery(const GalleryPlan& plan, const WidgetRenderer& renderer,
                                         const GalleryOptions& options, std::string* error);

}  // namespace zelto::widgetkit
