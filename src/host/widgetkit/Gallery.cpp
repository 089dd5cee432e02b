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

struct State {
  const char* caption;
  bool isRunning;
  std::int64_t available;
  std::int64_t checked;
  bool longName;
  bool placeholder;
};

constexpr State kStates[] = {
    {"running · 2/3 services", true, 2, 3, false, false},
    {"running · no services", true, 0, 0, false, false},
    {"stopped · 1/4 services", false, 1, 4, false, false},
    {"stopped · no services", false, 0, 0, false, false},
    {"long strategy name", true, 3, 3, true, false},
    {"placeholder", true, 0, 0, false, true},
};

struct Language {
  const char* tag;
  const char* name;
  const char* strategy;
  const char* longStrategy;
};

constexpr Language kLanguages[] = {
    {"en", "English", "Balanced", "Split TLS records through the backup tunnel with a decoy SNI"},
    {"ru", "Russian", "Сбалансированная",
     "Разделение TLS-записей через резервный туннель с подменой SNI"},
};

EntryRecord recordFor(const State& state, const Language& language) {
  EntryRecord record;
  record.date = foundation::Date::now();
  record.fields = {
      {"isRunning", state.isRunning},
      {"strategyName", std::string(state.longName ? language.longStrategy : language.strategy)},
      {"availableServices", state.available},
      {"checkedServices", state.checked},
  };
  return record;
}

}  // namespace

std::optional<GalleryPlan> planGallery(const WidgetConfiguration& widget,
                                       const GalleryOptions& options, std::string* error) {
  GalleryPlan plan;
  const ui::Size small = options.screen.size(WidgetFamily::systemSmall);
  const ui::Size medium = options.screen.size(WidgetFamily::systemMedium);
  const double rowWidth =
      std::max(std::size(kStates) * small.width + (std::size(kStates) - 1) * kGap,
               kMediumPerRow * medium.width + (kMediumPerRow - 1) * kGap);
  double y = kMargin;
  for (const WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    const ui::Size size = options.screen.size(family);
    const std::size_t perRow =
        family == WidgetFamily::systemSmall ? std::size(kStates) : kMediumPerRow;
    for (const Language& language : kLanguages) {
      for (std::size_t i = 0; i < std::size(kStates); ++i) {
        const State& state = kStates[i];
        const std::size_t column = i % perRow;
        if (i > 0 && column == 0) y += size.height + kCaptionSpacing + kCaptionHeight + kRowGap;
        GalleryCell cell;
        cell.family = family;
        cell.language = language.tag;
        cell.caption = std::string(state.caption) + "\n" +
                       (family == WidgetFamily::systemSmall ? "small" : "medium") + " · " +
                       language.name;
        cell.frame = {kMargin + static_cast<double>(column) * (size.width + kGap), y, size.width,
                      size.height};
        cell.captionFrame = {cell.frame.x, y + size.height + kCaptionSpacing, size.width,
                             kCaptionHeight};
        cell.redacted = state.placeholder;
        TimelineProviderContext context;
        context.family = family;
        context.displaySize = size;
        if (state.placeholder) {
          cell.entry = widget.placeholder(context);
        } else {
          auto entry = widget.entry(recordFor(state, language), error);
          if (!entry) return std::nullopt;
          cell.entry = std::move(*entry);
        }
        plan.cells.push_back(std::move(cell));
      }
      y += size.height + kCaptionSpacing + kCaptionHeight + kRowGap;
    }
  }
  plan.size = {rowWidth + 2 * kMargin, y - kRowGap + kMargin};
  return plan;
}

std::optional<std::string> renderGallery(const GalleryPlan& plan, const WidgetRenderer& renderer,
                                         const GalleryOptions& options, std::string* error) {
  std::vector<ui::LayoutNode> roots;
  roots.reserve(plan.cells.size());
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
  const bool dark = options.appearance == ui::Appearance::dark;
  sheet.background = dark ? ui::RGBA{0.11, 0.11, 0.12, 1} : ui::RGBA{0.95, 0.95, 0.97, 1};
  sheet.captionColor = dark ? ui::RGBA{0.82, 0.82, 0.85, 1} : ui::RGBA{0.24, 0.24, 0.26, 1};
  return renderer.sheet(cards, sheet, error);
}

}  // namespace zelto::widgetkit
