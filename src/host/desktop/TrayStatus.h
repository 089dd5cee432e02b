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

// The card's words as the status line reads them, in the card's language.
struct TrayStatus {
  RunState state = RunState::unknown;
  std::string title;     // the card's heading
  std::string status;    // the card's status line: "Connected"
  std::string strategy;  // "" when the card shows none
  std::string services;  // "" when the card shows none
  std::string action;    // what a click does: "Disconnect"
  std::optional<std::string> url;
  std::string summary;  // status, strategy and services on one line, as `status` prints it

  friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// Taken from the record the status line prints, so the tray, the bars and `status` never
// disagree about what the widget said.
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
  std::string summary;  // "Connected · Balanced" or "Disconnected"
  RunState state = RunState::unknown;
  friend bool operator==(const NotificationText&, const NotificationText&) = default;
};

// Decides which refreshes people hear about: a change between running and stopped, or a new
// strategy while running. Never the first state seen, never a refresh that changed neither.
class NotificationPolicy {
 public:
  std::optional<NotificationText> next(const TrayStatus& status);

 private:
  std::optional<TrayStatus> last_;
};

}  // namespace zelto::desktop
