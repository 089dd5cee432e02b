// What the tray icon, its menu and the notifications say about an entry, and the small glyph
// that shows the state at a glance. Free of D-Bus and of the toolkit, so it can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/render/Image.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::desktop {

enum class RunState { unknown, running, stopped };

// The entry's status words as the status line reads them (the widget's status description, by
// role), in the card's language, one line each.
struct TrayStatus {
  RunState state = RunState::unknown;
  std::string title;                  // the card's heading
  std::vector<std::string> headline;  // "Connected", "Balanced"
  std::vector<std::string> details;   // "2/3 services available"
  std::string action;                 // what a click does: "Disconnect"
  std::optional<std::string> url;
  std::string summary;  // the headline and details on one line, as `status` prints it

  friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// A widget that describes no status gives its card's texts as the headline and no state.
TrayStatus trayStatus(const widgetkit::AnyEntry& entry, const widgetkit::CardWords& words);

// The sides, in pixels, that tray hosts ask for most; each is drawn, not scaled.
inline constexpr int kTrayIconSides[] = {16, 22, 32, 48};

// The state glyph: a disc with the standby symbol, filled green while running and dark with a
// grey symbol when stopped, ringed so that it reads on light and on dark panels alike. The
// unknown state (a placeholder) is drawn as stopped. Nothing, with the reason, when drawing
// failed.
std::optional<render::RgbaImage> stateGlyph(const widgetkit::WidgetRenderer& renderer,
                                            RunState state, int side, std::string* error);

// A notification's text.
struct NotificationText {
  std::string summary;  // the headline while running ("Connected · Balanced"), else its first
                        // word ("Disconnected")
  RunState state = RunState::unknown;
  friend bool operator==(const NotificationText&, const NotificationText&) = default;
};

// Decides which refreshes people hear about: a change between running and stopped, or a new
// headline (a new strategy, say) while running. Never the first state seen, never a refresh
// that changed neither.
class NotificationPolicy {
 public:
  std::optional<NotificationText> next(const TrayStatus& status);

 private:
  std::optional<TrayStatus> last_;
};

}  // namespace zelto::desktop
