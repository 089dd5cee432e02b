/*
 * Plans and draws a gallery sheet of a widget's samples. planGallery checks the gallery, then lays
 * out a grid: for each family and each language, a block of rows holding every sample. Each cell
 * gets a card frame, a caption frame, and an entry that is either the sample's entry for that
 * language or the widget's placeholder. renderGallery lays out each cell while host services
 * report that cell's language, then draws every card on one sheet.
 */
#include "host/widgetkit/Gallery.h"

#include <algorithm>

#include "host/foundation/HostServices.h"

namespace zelto::widgetkit {
namespace {

constexpr double kMargin = 24;
constexpr double kGap = 24;            // between cards side by side
constexpr double kCaptionSpacing = 6;  // card to caption
constexpr double kCaptionHeight = 30;  // two lines of the caption font
constexpr double kRowGap = 20;         // caption to the next row of cards
constexpr std::size_t kMediumPerRow = 3;

}  // namespace

std::optional<GalleryPlan> planGallery(const WidgetConfiguration& widget,
                                       const GalleryOptions& options, std::string* error) {
  const auto gallery = widget.gallery(error);
  if (!gallery) return std::nullopt;
  const auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (gallery->samples.empty() || gallery->languages.empty()) {
    return fail("the widget's gallery has no samples or no languages");
  }
  for (const auto& sample : gallery->samples) {
    // A sample has either no entries, and is drawn redacted from the placeholder, or one entry per
    // language, picked by the language's index.
    if (!sample.entries.empty() && sample.entries.size() != gallery->languages.size()) {
      return fail("the gallery sample '" + sample.caption + "' has " +
                  std::to_string(sample.entries.size()) + " entries for " +
                  std::to_string(gallery->languages.size()) + " languages");
    }
  }
  const std::size_t samples = gallery->samples.size();
  GalleryPlan plan;
  const ui::Size small = options.screen.size(WidgetFamily::systemSmall);
  const ui::Size medium = options.screen.size(WidgetFamily::systemMedium);
  // The row width is the wider of one row of all small cards and one row of three medium cards.
  // With 2 samples, small width 170 and medium width 364, that is max(364, 1140) = 1140.
  const double rowWidth =
      std::max(static_cast<double>(samples) * small.width + static_cast<double>(samples - 1) * kGap,
               kMediumPerRow * medium.width + (kMediumPerRow - 1) * kGap);
  double y = kMargin;
  for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    const ui::Size size = options.screen.size(family);
    const std::size_t perRow = family == WidgetFamily::systemSmall ? samples : kMediumPerRow;
    for (std::size_t l = 0; l < gallery->languages.size(); ++l) {
      const GalleryLanguage& language = gallery->languages[l];
      for (std::size_t i = 0; i < samples; ++i) {
        const auto& sample = gallery->samples[i];
        const std::size_t column = i % perRow;
        // Starts a new row when the column wraps back to 0; a small row holds every sample, so
        // only medium blocks with more than three samples wrap here.
        if (i > 0 && column == 0) y += size.height + kCaptionSpacing + kCaptionHeight + kRowGap;
        GalleryCell cell;
        cell.family = family;
        cell.language = language.tag;
        cell.caption = sample.caption + "\n" +
                       (family == WidgetFamily::systemSmall ? "small" : "medium") + " · " +
                       language.name;
        // For example, column 2 with width 364 starts at x = 24 + 2 × (364 + 24) = 800.
        cell.frame = {kMargin + static_cast<double>(column) * (size.width + kGap), y, size.width,
                      size.height};
        cell.captionFrame = {cell.frame.x, y + size.height + kCaptionSpacing, size.width,
                             kCaptionHeight};
        cell.redacted = sample.entries.empty();
        if (cell.redacted) {
          TimelineProviderContext context;
          context.family = family;
          context.displaySize = size;
          cell.entry = widget.placeholder(context);
        } else {
          cell.entry = sample.entries[l];
        }
        plan.cells.push_back(std::move(cell));
      }
      // Each language starts on a fresh row below the previous language's last row.
      y += size.height + kCaptionSpacing + kCaptionHeight + kRowGap;
    }
  }
  // The last advance added a row gap that nothing follows, so it is removed and the bottom margin
  // is added instead.
  plan.size = {rowWidth + 2 * kMargin, y - kRowGap + kMargin};
  return plan;
}

std::optional<std::string> renderGallery(const GalleryPlan& plan, const WidgetRenderer& renderer,
                                         const GalleryOptions& options, std::string* error) {
  std::vector<ui::LayoutNode> roots;
  roots.reserve(plan.cells.size());
  // The scoped services stay in force only for this iteration, so the layout call must stay inside
  // it.
  for (const GalleryCell& cell : plan.cells) {
    // Each card asks for the preferred languages while it is laid out: give it its own.
    foundation::HostServices services = foundation::hostServices();
    services.preferredLanguages = [language = cell.language] {
      return std::vector<std::string>{language};
    };
    const foundation::ScopedHostServices scoped(services);
    Placement placement;
    placement.family = cell.family;
    placement.screen = options.screen;
    placement.scale = options.scale;
    placement.appearance = options.appearance;
    roots.push_back(renderer.layout(cell.entry, placement));
  }
  std::vector<render::SheetCard> cards;
  // The cards keep pointers into `roots`, which must not grow or be destroyed until sheet returns.
  for (std::size_t i = 0; i < plan.cells.size(); ++i) {
    const GalleryCell& cell = plan.cells[i];
    cards.push_back({&roots[i], cell.frame, cell.redacted, cell.caption, cell.captionFrame});
  }
  render::SheetOptions sheet;
  sheet.format = options.format;
  sheet.scale = options.scale;
  sheet.appearance = options.appearance;
  sheet.cornerRadius = kWidgetCornerRadius;
  sheet.size = plan.size;
  // The sheet background and caption colours are chosen to match the appearance.
  const bool dark = options.appearance == ui::Appearance::dark;
  sheet.background = dark ? ui::RGBA{0.11, 0.11, 0.12, 1} : ui::RGBA{0.95, 0.95, 0.97, 1};
  sheet.captionColor = dark ? ui::RGBA{0.82, 0.82, 0.85, 1} : ui::RGBA{0.24, 0.24, 0.26, 1};
  return renderer.sheet(cards, sheet, error);
}

}  // namespace zelto::widgetkit
