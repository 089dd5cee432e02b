/*
 * Connects a live widget to the desktop tray and to notifications. runTray sets up the stop
 * signals, the session bus and a main loop. TrayHost::create builds and starts the widget's
 * LiveLoop, then serves a StatusNotifierItem whose clicks come back as activate, showCard or the
 * quit callback. present turns each refresh into a TrayStatus, announces state changes through
 * StateAnnouncer and pushes new TrayContent to the item. BackgroundNotifier runs a Notifier on its
 * own thread and context for RunAnnouncer, and posts are handed to that thread with
 * g_main_context_invoke_full.
 */
#include "host/desktop/TrayHost.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <ostream>
#include <thread>
#include <utility>

#include "host/desktop/LinkLauncher.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Signals.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::desktop {
namespace {

constexpr int kNotificationGlyphSide = 48;

// Puts a newline before every line once output has begun. {"a","b"} gives "a\nb", and leading
// empty lines vanish: {"", "b"} gives "b".
std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The name notifications are sent under: the widget's, in the card's language.
std::string widgetName(const widgetkit::WidgetConfiguration& widget) {
  // The displayName key is localized. A widget without one falls back to its kind, which is not
  // translated.
  const auto& key = widget.attributes().displayName;
  return key ? widgetkit::BundleLocalizer().localizedString(*key) : widget.attributes().kind;
}

// Runs whenever the loop's descriptor is readable, and stays installed until ~TrayHost removes it.
gboolean onLoopReady(gint, GIOCondition, gpointer loop) {
  static_cast<widgetkit::LiveLoop*>(loop)->dispatch();
  return G_SOURCE_CONTINUE;
}

// Only quits the loop. runTray removes this source after the loop returns.
gboolean onStop(gint, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

// --- announcing ---

StateAnnouncer::StateAnnouncer(const widgetkit::WidgetRenderer& renderer,
                               std::function<void(Notification)> send)
    : renderer_(renderer), send_(std::move(send)) {}

void StateAnnouncer::present(const TrayStatus& status) {
  // policy_ decides whether this status is worth a notification; an empty result sends nothing.
  const auto text = policy_.next(status);
  if (!text) return;
  Notification notification;
  notification.summary = text->summary;
  notification.category =
      text->state == RunState::running ? "network.connected" : "network.disconnected";
  std::string error;
  notification.image = stateGlyph(renderer_, text->state, kNotificationGlyphSide, &error);
  send_(std::move(notification));
}

// The context and loop are unreferenced only after the thread ends, because ~BackgroundNotifier
// joins before state_ is destroyed.
struct BackgroundNotifier::State {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::unique_ptr<Notifier> notifier;
  std::thread thread;

  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

BackgroundNotifier::BackgroundNotifier(std::string appName, std::ostream& err)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.thread = std::thread([&s, &err, appName = std::move(appName)] {
    // Pushing the context first makes Notifier's asynchronous calls deliver their replies to this
    // thread's loop.
    g_main_context_push_thread_default(s.context);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    s.notifier = std::make_unique<Notifier>(bus, appName, err);
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_run(s.loop);
    // The notifier is reset before the drain, so jobs still queued find it empty and are dropped.
    s.notifier.reset();
    // Replies still on their way are let go with the context.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_context_pop_thread_default(s.context);
  });
}

BackgroundNotifier::~BackgroundNotifier() {
  // The quit is queued on the worker's context, so the loop stops on its own thread. The join then
  // waits for the drain to finish.
  g_main_context_invoke(
      state_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state_->loop);
  state_->thread.join();
}

void BackgroundNotifier::post(Notification notification) {
  struct Job {
    State* state;
    Notification notification;
  };
  // The destroy callback deletes each Job whether or not it ran.
  g_main_context_invoke_full(
      state_->context, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        if (job->state->notifier) job->state->notifier->notify(std::move(job->notification));
        return G_SOURCE_REMOVE;
      },
      new Job{state_.get(), std::move(notification)},
      [](gpointer data) { delete static_cast<Job*>(data); });
}

RunAnnouncer::RunAnnouncer(const widgetkit::WidgetConfiguration& widget,
                           const widgetkit::WidgetRenderer& renderer, std::ostream& err)
    : renderer_(renderer),
      notifier_(widgetName(widget), err),
      announcer_(renderer, [this](Notification n) { notifier_.post(std::move(n)); }) {}

void RunAnnouncer::present(const widgetkit::AnyEntry& entry) {
  announcer_.present(trayStatus(entry, renderer_.words(entry)));
}

// --- the tray ---

// What a click starts: the link, through the launcher every desktop surface shares (one
// activation at a time), and one card window.
struct TrayHost::Launches {
  std::ostream& err;
  LinkLauncher links;
  // Nonzero while a card window is running. show does nothing until the child watch clears it.
  GPid showPid = 0;
  // Callbacks still on their way when the tray goes find this empty.
  std::shared_ptr<Launches*> self = std::make_shared<Launches*>(this);

  explicit Launches(std::ostream& err_) : err(err_), links(err_) {}
  ~Launches() { *self = nullptr; }

  void show(const std::vector<std::string>& command) {
    if (showPid != 0 || command.empty()) return;
    std::vector<char*> argv;
    // g_spawn_async wants mutable char*, so the arguments are copied and pointed into.
    std::vector<std::string> copies(command);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GPid pid = 0;
    // DO_NOT_REAP_CHILD leaves the child to the watch below, which learns when it ends and closes
    // the pid.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid, &error)) {
      err << foundation::messagePrefix() << "cannot show the card: " << error->message << std::endl;
      g_error_free(error);
      return;
    }
    showPid = pid;
    // The watch holds its own heap copy of self, which onShowEnded frees.
    g_child_watch_add(pid, onShowEnded, new std::shared_ptr<Launches*>(self));
  }

  static void onShowEnded(GPid pid, gint, gpointer data) {
    const std::unique_ptr<std::shared_ptr<Launches*>> handle(
        static_cast<std::shared_ptr<Launches*>*>(data));
    g_spawn_close_pid(pid);
    if (Launches* launches = **handle) launches->showPid = 0;
  }
};

TrayHost::TrayHost(const widgetkit::WidgetRenderer& renderer, TrayOptions options,
                   std::ostream& err)
    : renderer_(renderer),
      options_(std::move(options)),
      err_(err),
      launches_(std::make_unique<Launches>(err)) {}

std::unique_ptr<TrayHost> TrayHost::create(GDBusConnection* connection,
                                           const widgetkit::WidgetConfiguration& widget,
                                           const widgetkit::WidgetRenderer& renderer,
                                           TrayOptions options, std::function<void()> quit,
                                           std::ostream& err, std::string* error) {
  // The parts are built in order: the notifier and announcer, the loop, the first content, then
  // the item and finally the descriptor watch.
  std::unique_ptr<TrayHost> tray(new TrayHost(renderer, std::move(options), err));
  TrayHost& t = *tray;
  if (t.options_.notify) {
    t.notifier_ = std::make_unique<Notifier>(connection, widgetName(widget), err);
    t.announcer_ = std::make_unique<StateAnnouncer>(
        renderer, [&t](Notification n) { t.notifier_->notify(std::move(n)); });
  }
  // Until the first refresh the icon is the widget's name and a neutral glyph.
  t.status_.title = widgetName(widget);
  // The item's id is the widget's name as a word, the same in every language.
  std::string id = widget.attributes().displayName.value_or(widget.attributes().kind);
  // ASCII lower-casing, so "ZeltoDPI" becomes "zeltodpi".
  for (char& c : id) c = static_cast<char>(g_ascii_tolower(c));
  // The tray itself is handed to the loop. On failure the loop fills error and no tray is
  // returned.
  t.loop_ = widgetkit::LiveLoop::create(widget, t.options_.context, t, err, error);
  if (!t.loop_) return nullptr;
  // A failed first refresh leaves the neutral icon up; the loop tries again by itself.
  t.loop_->start();
  std::string drawing;
  TrayContent first = t.content(t.status_, &drawing);
  // A drawing error is printed, but the item is still created, with the empty icon list that
  // glyphs returns.
  if (!drawing.empty()) err << foundation::messagePrefix() << drawing << std::endl;
  TrayHandlers handlers;
  handlers.activate = [&t] { t.activate(); };
  handlers.showCard = [&t] { t.showCard(); };
  handlers.quit = std::move(quit);
  t.item_ = std::make_unique<StatusNotifierItem>(
      connection, TrayIdentity{id, t.status_.title, "ApplicationStatus"}, std::move(first),
      std::move(handlers), err);
  // The watch is added last. A present that arrives before item_ exists only records the status.
  t.loopWatch_ = g_unix_fd_add(t.loop_->descriptor(), G_IO_IN, onLoopReady, t.loop_.get());
  return tray;
}

TrayHost::~TrayHost() {
  if (loopWatch_ != 0) g_source_remove(loopWatch_);
}

bool TrayHost::present(const widgetkit::LiveRefresh& refresh, std::string* error) {
  TrayStatus status = trayStatus(*refresh.entry, renderer_.words(*refresh.entry));
  // An entry without a title keeps the previous title, which starts as the widget's name.
  if (status.title.empty()) status.title = status_.title;
  status_ = std::move(status);
  // Announcing comes before drawing, so notifications still go out when the icon cannot be drawn.
  if (announcer_) announcer_->present(status_);
  if (item_ == nullptr) return true;
  TrayContent next = content(status_, error);
  // error must arrive empty. On failure the item keeps its previous content.
  if (!error->empty()) return false;
  item_->update(std::move(next));
  return true;
}

const std::vector<render::RgbaImage>& TrayHost::glyphs(RunState state, std::string* error) {
  // One cache per state, drawn once for every side in kTrayIconSides. A failed side clears the
  // cache and returns it empty with a prefixed error, so the next call draws every side again.
  auto& cache = state == RunState::running ? runningGlyphs_ : stoppedGlyphs_;
  if (cache.empty()) {
    for (int side : kTrayIconSides) {
      auto glyph = stateGlyph(renderer_, state, side, error);
      if (!glyph) {
        cache.clear();
        *error = "cannot draw the tray icon: " + *error;
        break;
      }
      cache.push_back(std::move(*glyph));
    }
  }
  return cache;
}

TrayContent TrayHost::content(const TrayStatus& status, std::string* error) {
  const widgetkit::BundleLocalizer localizer;
  TrayContent content;
  content.icons = glyphs(status.state, error);
  // The first headline word is the tooltip's title, the other words its lines.
  content.tooltipTitle = status.headline.empty() ? status.title : status.headline.front();
  std::vector<std::string> lines;
  if (!status.headline.empty()) {
    lines.assign(status.headline.begin() + 1, status.headline.end());
  }
  lines.insert(lines.end(), status.details.begin(), status.details.end());
  content.tooltipText = joinedLines(lines);
  content.statusLine = status.summary.empty() ? status.title : status.summary;
  // Without a link the toggle title stays empty, which hides the menu's toggle.
  if (status.url) content.toggleTitle = status.action;
  content.showCardTitle = localizer.localizedString("Show card");
  content.quitTitle = localizer.localizedString("Quit");
  return content;
}

void TrayHost::activate() {
  // Does nothing when there is no link.
  if (status_.url) launches_->links.open(*status_.url, nullptr);
}

void TrayHost::showCard() { launches_->show(options_.showCommand); }

int runTray(const widgetkit::WidgetConfiguration& widget, const widgetkit::WidgetRenderer& renderer,
            const TrayOptions& options, std::ostream& err) {
  std::string error;
  // Stop signals are watched before anything else, so one that arrives during start-up waits in
  // the descriptor.
  const auto stop = foundation::SignalWatch::create(
      {SIGINT, SIGTERM, SIGHUP}, foundation::SignalWatch::Interrupted::restart, &error);
  if (!stop) {
    err << foundation::messagePrefix() << error << std::endl;
    return 1;
  }
  GError* busError = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError);
  if (bus == nullptr) {
    err << foundation::messagePrefix() << "tray needs a session bus: " << busError->message
        << std::endl;
    g_error_free(busError);
    return 1;
  }
  // The loop runs on the default context, where the tray's descriptor watch and the item's bus
  // callbacks are dispatched.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A signal that came during start-up is still in the pipe, so it ends the main loop at once.
  const guint stopped = g_unix_fd_add(stop->descriptor(), G_IO_IN, onStop, loop);
  int status = 0;
  // The menu's quit ends the same loop that a signal does. The tray is destroyed when this if
  // ends, before the signal source is removed.
  if (const auto tray = TrayHost::create(
          bus, widget, renderer, options, [loop] { g_main_loop_quit(loop); }, err, &error)) {
    g_main_loop_run(loop);
  } else {
    err << foundation::messagePrefix() << error << std::endl;
    status = 1;
  }
  g_source_remove(stopped);
  g_main_loop_unref(loop);
  // What is still queued for the bus (the name's release) goes out before the process ends.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return status;
}

}  // namespace zelto::desktop
