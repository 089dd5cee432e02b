// Turns an entry into what the host shows: the view tree, its layout in a family's size, an image.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/foundation/Bundle.h"
#include "host/render/Renderer.h"
#include "host/ui/Layout.h"
#include "host/ui/TextMeasurer.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetFamily.h"

namespace zelto::widgetkit {

// The corner radius of the host's clip, in points.
inline constexpr double kWidgetCornerRadius = 21.67;

// Looks localization keys up in the main bundle's "Localizable" table for the preferred
// languages as they are when it is made.
class BundleLocalizer : public ui::Localizer {
 public:
  BundleLocalizer();
  std::string localizedString(std::string_view key) const override;

 private:
  foundation::Bundle bundle_;
  std::vector<std::string> languages_;
};

struct Placement {
  WidgetFamily family = WidgetFamily::systemSmall;
  Screen screen = defaultScreen();
  double scale = 3;
  ui::Appearance appearance = ui::Appearance::light;

  ui::Size size() const { return screen.size(family); }
};

class WidgetRenderer {
 public:
  // Nothing, with a message in *error, when the system font cannot be found.
  static std::unique_ptr<WidgetRenderer> create(std::string* error);

  ui::LayoutNode layout(const AnyEntry& entry, const Placement& placement) const;
  // The card's words, looked up for the preferred languages as layout() looks them up.
  CardWords words(const AnyEntry& entry) const;
  std::optional<std::string> image(const AnyEntry& entry, const Placement& placement,
                                   render::ImageFormat format, bool redacted,
                                   std::string* error) const;
  // The image's pixels, as its PNG would hold them.
  std::optional<render::RgbaImage> pixels(const AnyEntry& entry, const Placement& placement,
                                          bool redacted, std::string* error) const;
  // The image, for a process that draws no more: the fonts are let go once the card is drawn,
  // before it is compressed, and this renderer draws nothing after it.
  std::optional<std::string> lastImage(const AnyEntry& entry, const Placement& placement,
                                       render::ImageFormat format, bool redacted,
                                       std::string* error);
  // Draws the card into a context whose user space is the widget's points (see
  // render::drawWidget); the host chooses the surface and its scale. A host that cannot show
  // transparency passes a corner radius of 0 so the card's background fills the corners.
  bool draw(::cairo_t* cr, const AnyEntry& entry, const Placement& placement, bool redacted,
            double cornerRadius, std::string* error) const;
  // A contact sheet of laid-out cards, with the fonts this renderer already loaded.
  std::optional<std::string> sheet(const std::vector<render::SheetCard>& cards,
                                   const render::SheetOptions& options, std::string* error) const {
    return render::renderSheet(cards, options, *measurer_, error);
  }

 private:
  explicit WidgetRenderer(std::unique_ptr<render::PangoTextMeasurer> measurer)
      : measurer_(std::move(measurer)) {}
  std::unique_ptr<render::PangoTextMeasurer> measurer_;
};

}  // namespace zelto::widgetkit
