#include "host/desktop/TrayStatus.h"

#include <algorithm>
#include <cmath>

#include "host/foundation/Data.h"
#include "host/foundation/JSONSerialization.h"
#include "host/ui/View.h"
#include "host/widgetkit/StatusLine.h"

namespace zelto::desktop {
namespace {

std::string memberText(const foundation::JSONValue& record, std::string_view key) {
  const auto value = record.stringValueOfMember(key);
  return value ? std::string(*value) : std::string();
}

// The glyph's colours by state: ring, disc, symbol.
struct GlyphColors {
  ui::Color ring;
  ui::Color disc;
  ui::Color symbol;
};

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
  TrayStatus status;
  status.title = widgetkit::singleLine(words.title);
  status.summary = widgetkit::statusLine(entry, words, widgetkit::StatusFormat::text);
  const std::string json = widgetkit::statusLine(entry, words, widgetkit::StatusFormat::json);
  const auto record = foundation::JSONSerialization::JSONObjectWithData(
      std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  if (!record) return status;
  if (const auto running = record->member("isRunning")) {
    if (const auto value = running->boolValue()) {
      status.state = *value ? RunState::running : RunState::stopped;
    }
  }
  status.status = widgetkit::singleLine(memberText(*record, "status"));
  status.strategy = widgetkit::singleLine(memberText(*record, "strategyName"));
  status.services = widgetkit::singleLine(memberText(*record, "services"));
  status.action = widgetkit::singleLine(memberText(*record, "action"));
  if (const auto url = record->stringValueOfMember("url")) status.url = std::string(*url);
  return status;
}

std::optional<render::RgbaImage> stateGlyph(const widgetkit::WidgetRenderer& renderer,
                                            RunState state, int side, std::string* error) {
  const double points = side;
  const widgetkit::Screen screen{"tray", {points, points}, {points, points}, 1};
  widgetkit::Placement placement;
  placement.screen = screen;
  placement.scale = 1;
  const widgetkit::AnyEntry glyph{
      foundation::Date(), {}, [state, points] { return glyphView(state, points); }};
  const auto png = renderer.image(glyph, placement, render::ImageFormat::png, false, error);
  if (!png) return std::nullopt;
  return render::decodePng(*png, error);
}

std::optional<NotificationText> NotificationPolicy::next(const TrayStatus& status) {
  const std::optional<TrayStatus> last = std::exchange(last_, status);
  if (!last || last->state == RunState::unknown || status.state == RunState::unknown) {
    return std::nullopt;
  }
  const bool flipped = last->state != status.state;
  const bool newStrategy = status.state == RunState::running && last->strategy != status.strategy;
  if (!flipped && !newStrategy) return std::nullopt;
  NotificationText text;
  text.state = status.state;
  text.summary = status.status;
  if (status.state == RunState::running && !status.strategy.empty()) {
    text.summary += " · " + status.strategy;
  }
  return text;
}

}  // namespace zelto::desktop
