/*
 * Turns a widget entry and its card words into the tray's TrayStatus, draws the state glyph, and
 * decides which changes become notifications. trayStatus uses the card's own texts when the entry
 * describes no status; otherwise it sorts the entry's non-empty status words by role. stateGlyph
 * hands the widget renderer a square entry whose view is two circles under a power symbol.
 * NotificationPolicy remembers the last status passed to next(), so refreshes must reach it in
 * order.
 */
#include "host/desktop/TrayStatus.h"

#include <algorithm>
#include <cmath>

#include "host/render/PangoTextMeasurer.h"
#include "host/ui/View.h"
#include "host/widgetkit/StatusLine.h"

namespace zelto::desktop {
namespace {

// A word as the card shows it: a key looked up, bounded as the renderer bounds texts, on one line.
std::string shown(const widgetkit::StatusDescription::Text& text) {
  // Localized texts go through the bundle's lookup; others are used as given.
  const std::string string =
      text.localized ? widgetkit::BundleLocalizer().localizedString(text.string) : text.string;
  return widgetkit::singleLine(render::shownText(string));
}

// The glyph's colours by state: ring, disc, symbol.
struct GlyphColors {
  ui::Color ring;
  ui::Color disc;
  ui::Color symbol;
};

// Both stopped and unknown take the grey branch.
GlyphColors glyphColors(RunState state) {
  if (state == RunState::running) {
    return {ui::Color::sRGB(0.08, 0.42, 0.17), ui::Color::sRGB(52 / 255.0, 199 / 255.0, 89 / 255.0),
            ui::Color::white()};
  }
  const ui::Color gray = ui::Color::sRGB(142 / 255.0, 142 / 255.0, 147 / 255.0);
  return {gray, ui::Color::sRGB(0.17, 0.17, 0.18), gray};
}

ui::View glyphView(RunState state, double side) {
  const GlyphColors colors = glyphColors(state);
  // In whole pixels, at least two, so that anti-aliasing never thins it to a shadow.
  const double ring = std::max(2.0, std::round(side / 12));
  // The label's icon is 1.2 times its font size and is followed by a gap of 0.3 times it; the
  // title is empty, so padding by the gap on the other side centres the symbol.
  const double fontSize = side * 0.5;
  // At side 48 the ring is 4 pixels and the font 24, so the symbol is padded by 7.2 on its right
  // edge.
  return ui::ZStack(ui::Alignment::center(),
                    {
                        ui::Circle().fill(colors.ring),
                        ui::Circle().fill(colors.disc).padding(ring),
                        ui::View(ui::Label(ui::LocalizedStringKey(""), "power"))
                            .font(ui::Font::system(fontSize, ui::FontWeight::heavy))
                            .foregroundColor(colors.symbol)
                            .padding(ui::EdgeInsets{0, 0.3 * fontSize, 0, 0}),
                    });
}

}  // namespace

TrayStatus trayStatus(const widgetkit::AnyEntry& entry, const widgetkit::CardWords& words) {
  using Role = widgetkit::StatusDescription::Role;
  TrayStatus status;
  status.title = widgetkit::singleLine(words.title);
  status.url = words.url;
  status.summary = widgetkit::statusLine(entry, words, widgetkit::StatusFormat::text);
  // Without a status description the state stays unknown and only the first card action is kept.
  if (!entry.status) {
    for (const std::string& line : words.lines) {
      status.headline.push_back(widgetkit::singleLine(line));
    }
    if (!words.actions.empty()) status.action = widgetkit::singleLine(words.actions.front());
    return status;
  }
  if (entry.status->state) {
    status.state = *entry.status->state ? RunState::running : RunState::stopped;
  }
  for (const auto& word : entry.status->words) {
    if (!word.text) continue;
    std::string text = shown(*word.text);
    if (text.empty()) continue;
    switch (word.role) {
      case Role::headline:
        status.headline.push_back(std::move(text));
        break;
      case Role::detail:
        status.details.push_back(std::move(text));
        break;
      case Role::action:
        // Only the first action word counts; later ones are dropped.
        if (status.action.empty()) status.action = std::move(text);
        break;
    }
  }
  return status;
}

std::optional<render::RgbaImage> stateGlyph(const widgetkit::WidgetRenderer& renderer,
                                            RunState state, int side, std::string* error) {
  const double points = side;
  // The screen is square with both sizes equal to the side, at scale 1, so points equal pixels.
  const widgetkit::Screen screen{"tray", {points, points}, {points, points}, 1};
  widgetkit::Placement placement;
  placement.screen = screen;
  placement.scale = 1;
  const widgetkit::AnyEntry glyph{
      foundation::Date(), {}, [state, points] { return glyphView(state, points); }};
  return renderer.pixels(glyph, placement, false, error);
}

std::optional<NotificationText> NotificationPolicy::next(const TrayStatus& status) {
  // The new status becomes the baseline even when nothing is announced.
  const std::optional<TrayStatus> last = std::exchange(last_, status);
  // Any step into or out of unknown is silent, so the first real state seen is never announced.
  if (!last || last->state == RunState::unknown || status.state == RunState::unknown) {
    return std::nullopt;
  }
  const bool flipped = last->state != status.state;
  // Headline changes count only while running; a stopped status with new words stays silent.
  const bool newHeadline = status.state == RunState::running && last->headline != status.headline;
  if (!flipped && !newHeadline) return std::nullopt;
  NotificationText text;
  text.state = status.state;
  for (const std::string& word : status.headline) {
    text.summary += (text.summary.empty() ? "" : " · ") + word;
    // Running ["Connected", "Balanced"] gives "Connected · Balanced"; stopped ["Disconnected",
    // "Idle"] gives "Disconnected".
    if (status.state != RunState::running) break;
  }
  return text;
}

}  // namespace zelto::desktop
