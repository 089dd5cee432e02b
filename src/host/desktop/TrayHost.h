// `tray`: the live card as a tray icon with a menu, driven by the same live loop as `run` and
// `show`; and the announcer that tells the desktop when the tunnel's state changes, which the
// window and `run` use too. Both need GIO only, never the toolkit.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/Notifier.h"
#include "host/desktop/StatusNotifierItem.h"
#include "host/desktop/TrayStatus.h"
#include "host/widgetkit/LiveHost.h"

namespace zelto::desktop {

// Decides, for each refresh, whether people hear of it (see NotificationPolicy) and makes the
// notification: in the card's language, with the state glyph as its image.
class StateAnnouncer {
 public:
  StateAnnouncer(const widgetkit::WidgetRenderer& renderer, std::function<void(Notification)> send);
  void present(const TrayStatus& status);

 private:
  const widgetkit::WidgetRenderer& renderer_;
  std::function<void(Notification)> send_;
  NotificationPolicy policy_;
};

// A notifier on a thread of its own with its own main context, for a host (`run`) whose loop is
// not GLib's: post() hands the notification over and returns at once.
class BackgroundNotifier {
 public:
  BackgroundNotifier(std::string appName, std::ostream& err);
  ~BackgroundNotifier();
  BackgroundNotifier(const BackgroundNotifier&) = delete;
  BackgroundNotifier& operator=(const BackgroundNotifier&) = delete;
  void post(Notification notification);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `run --notify`: announces the state of each entry `run` presents.
class RunAnnouncer {
 public:
  RunAnnouncer(const widgetkit::WidgetConfiguration& widget,
               const widgetkit::WidgetRenderer& renderer, std::ostream& err);
  void present(const widgetkit::AnyEntry& entry);

 private:
  const widgetkit::WidgetRenderer& renderer_;
  BackgroundNotifier notifier_;
  StateAnnouncer announcer_;
};

struct TrayOptions {
  widgetkit::TimelineProviderContext context;
  bool notify = false;
  // The command line that shows the card (the menu's "Show card").
  std::vector<std::string> showCommand;
};

// The icon, its menu and the live loop behind it, on the default main context.
class TrayHost : public widgetkit::LiveSink {
 public:
  // Serves the icon on `connection` after the first refresh; `quit` is called when the menu's
  // Quit is chosen. Nothing, with the reason in *error, when the live loop cannot be set up.
  static std::unique_ptr<TrayHost> create(GDBusConnection* connection,
                                          const widgetkit::WidgetConfiguration& widget,
                                          const widgetkit::WidgetRenderer& renderer,
                                          TrayOptions options, std::function<void()> quit,
                                          std::ostream& err, std::string* error);
  ~TrayHost() override;
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool present(const widgetkit::LiveRefresh& refresh, std::string* error) override;

  const StatusNotifierItem& item() const { return *item_; }
  widgetkit::LiveLoop& loop() { return *loop_; }

 private:
  TrayHost(const widgetkit::WidgetRenderer& renderer, TrayOptions options, std::ostream& err);
  struct Launches;
  TrayContent content(const TrayStatus& status, std::string* error);
  void activate();
  void showCard();
  const std::vector<render::RgbaImage>& glyphs(RunState state, std::string* error);

  const widgetkit::WidgetRenderer& renderer_;
  TrayOptions options_;
  std::ostream& err_;
  TrayStatus status_;
  std::vector<render::RgbaImage> runningGlyphs_;
  std::vector<render::RgbaImage> stoppedGlyphs_;
  std::unique_ptr<Launches> launches_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<StateAnnouncer> announcer_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<widgetkit::LiveLoop> loop_;
  unsigned loopWatch_ = 0;
};

// Runs the tray on the session bus until SIGINT, SIGTERM, SIGHUP or Quit (0); 1 with one line
// on err when there is no session bus.
int runTray(const widgetkit::WidgetConfiguration& widget, const widgetkit::WidgetRenderer& renderer,
            const TrayOptions& options, std::ostream& err);

}  // namespace zelto::desktop
