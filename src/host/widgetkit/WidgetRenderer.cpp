/*
 * Builds a widget's view from an entry, lays it out in the size its placement gives, and passes
 * the layout to the render functions. The result can be an encoded image, raw pixels, a final
 * image, or a drawing into a caller's cairo context. Every output path calls layout() first, which
 * makes a fresh BundleLocalizer, so the preferred languages are read anew on each call. One text
 * measurer, made in create(), is shared by layout and rendering.
 */
#include "host/widgetkit/WidgetRenderer.h"

#include "host/foundation/Bundle.h"
#include "host/foundation/Locale.h"

namespace zelto::widgetkit {

BundleLocalizer::BundleLocalizer()
    : bundle_(foundation::Bundle::mainBundle()),
      languages_(foundation::Locale::preferredLanguages()) {}

std::string BundleLocalizer::localizedString(std::string_view key) const {
  // A key found for none of the languages comes back as itself, so the card shows the key's text
  // rather than nothing.
  if (auto value = bundle_.localizedStringForKey(key, "Localizable", languages_)) return *value;
  return std::string(key);
}

std::unique_ptr<WidgetRenderer> WidgetRenderer::create(std::string* error) {
  auto measurer = render::PangoTextMeasurer::create(error);
  // On failure the measurer's message is already in *error, and no renderer is made.
  if (!measurer) return nullptr;
  return std::unique_ptr<WidgetRenderer>(new WidgetRenderer(std::move(measurer)));
}

ui::LayoutNode WidgetRenderer::layout(const AnyEntry& entry, const Placement& placement) const {
  // The localizer is local, and the context keeps only its address, so that address is valid only
  // while ui::layout runs.
  const BundleLocalizer localizer;
  ui::LayoutContext context;
  context.measurer = measurer_.get();
  context.localizer = &localizer;
  // The placement's own scale is used here, not its screen's scale field.
  context.scale = placement.scale;
  context.appearance = placement.appearance;
  return ui::layout(entry.makeView(), placement.size(), context);
}

CardWords WidgetRenderer::words(const AnyEntry& entry) const {
  const BundleLocalizer localizer;
  return cardWords(entry.makeView(), &localizer);
}

namespace {

render::RenderOptions imageOptions(const Placement& placement, render::ImageFormat format,
                                   bool redacted) {
  render::RenderOptions options;
  options.format = format;
  options.scale = placement.scale;
  options.appearance = placement.appearance;
  options.redacted = redacted;
  // Encoded images and pixels always clip to the host's corner radius; only draw() lets the caller
  // choose another radius.
  options.cornerRadius = kWidgetCornerRadius;
  return options;
}

}  // namespace

std::optional<std::string> WidgetRenderer::image(const AnyEntry& entry, const Placement& placement,
                                                 render::ImageFormat format, bool redacted,
                                                 std::string* error) const {
  const ui::LayoutNode root = layout(entry, placement);
  return render::renderImage(root, placement.size(), imageOptions(placement, format, redacted),
                             *measurer_, error);
}

std::optional<render::RgbaImage> WidgetRenderer::pixels(const AnyEntry& entry,
                                                        const Placement& placement, bool redacted,
                                                        std::string* error) const {
  const ui::LayoutNode root = layout(entry, placement);
  // The PNG options are used so the pixels match what the PNG output would hold.
  return render::renderPixels(root, placement.size(),
                              imageOptions(placement, render::ImageFormat::png, redacted),
                              *measurer_, error);
}

std::optional<std::string> WidgetRenderer::lastImage(const AnyEntry& entry,
                                                     const Placement& placement,
                                                     render::ImageFormat format, bool redacted,
                                                     std::string* error) {
  const ui::LayoutNode root = layout(entry, placement);
  // The measurer is moved into the render call and measurer_ is left empty, so no method that
  // dereferences it may be called on this renderer afterwards.
  return render::renderLastImage(root, placement.size(), imageOptions(placement, format, redacted),
                                 std::move(measurer_), error);
}

bool WidgetRenderer::draw(::cairo_t* cr, const AnyEntry& entry, const Placement& placement,
                          bool redacted, double cornerRadius, std::string* error) const {
  const ui::LayoutNode root = layout(entry, placement);
  // Built by hand rather than with imageOptions(), because the radius comes from the caller and a
  // drawing needs no image format.
  render::RenderOptions options;
  options.scale = placement.scale;
  options.appearance = placement.appearance;
  options.redacted = redacted;
  options.cornerRadius = cornerRadius;
  return render::drawWidget(cr, root, placement.size(), options, *measurer_, error);
}

}  // namespace zelto::widgetkit
