#include "host/desktop/DesktopHost.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef ZELTO_HAVE_LAYER_SHELL
#include <gtk-layer-shell.h>
#endif
#ifdef ZELTO_HAVE_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "host/desktop/CardArea.h"
#include "host/desktop/LinkLauncher.h"
#include "host/desktop/TrayHost.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Signals.h"
#include "host/render/HitTest.h"
#include "host/render/Renderer.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/HostOutput.h"
#include "host/widgetkit/LiveHost.h"
#include "host/widgetkit/StatusLine.h"

namespace zelto::desktop {
namespace {

using widgetkit::AnyEntry;

bool nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The monitor the card goes on: the primary one, else the first; none before the display has
// told of any.
GdkMonitor* cardMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

// The largest margin, at most `margin`, that keeps a card of `width` x `height` on the work
// area; a larger one is said once on err.
int fittingMargin(GdkDisplay* display, int width, int height, int margin, std::ostream& err) {
  GdkMonitor* monitor = cardMonitor(display);
  if (monitor == nullptr) return margin;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int most = std::max(0, std::min(area.width - width, area.height - height));
  if (margin <= most) return margin;
  err << foundation::messagePrefix() << "--margin " << margin
      << " would put the card off the screen; it is placed " << most << " from the edges instead"
      << std::endl;
  return most;
}

#ifdef ZELTO_HAVE_X11
// On X the scale is the user's (GDK_SCALE, say). One at which the card is larger than the screen,
// or larger than the renderer draws, would leave a window that is off the screen or empty: the
// largest scale that fits is used instead, and said once on err.
void fitWindowScale(GdkDisplay* display, ui::Size card, std::ostream& err) {
  GdkMonitor* monitor = cardMonitor(display);
  if (monitor == nullptr) return;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // The work area in device pixels, over the card in points.
  const double room = std::min(area.width * scale / std::ceil(card.width),
                               area.height * scale / std::ceil(card.height));
  const int fits = static_cast<int>(std::floor(room));
  const int best = std::max(1, std::min({scale, fits, static_cast<int>(render::kMaxScale)}));
  if (best == scale) return;
  gdk_x11_display_set_window_scale(display, best);
  err << foundation::messagePrefix() << "the display's scale " << scale
      << (fits < scale ? " makes the card larger than the screen"
                       : " is more than the card is drawn at (" + std::to_string(best) + ")")
      << "; it is shown at scale " << best << std::endl;
}
#endif

// The window, the card it shows, and what a tap or a key does with it. It is also the live
// loop's sink: each new entry is drawn at the next frame.
class CardWindow : public widgetkit::LiveSink {
 public:
  // `setGl`: this process set GDK_GL for itself (see showWindow), which a handler must not see.
  CardWindow(const widgetkit::WidgetConfiguration& widget,
             const widgetkit::WidgetRenderer& renderer, const ShowOptions& options, bool setGl,
             std::ostream& err)
      : renderer_(renderer), options_(options), setGl_(setGl), err_(err) {
    const widgetkit::BundleLocalizer localizer;
    const auto& key = widget.attributes().displayName;
    title_ = key ? localizer.localizedString(*key) : widget.attributes().kind;
    // Until the first timeline arrives the card is the placeholder, drawn redacted.
    entry_ = widget.placeholder(options.context);
    if (options.notify) {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      notifier_ = std::make_unique<Notifier>(bus, title_, err);
      if (bus != nullptr) g_object_unref(bus);
      announcer_ = std::make_unique<StateAnnouncer>(
          renderer, [this](Notification n) { notifier_->notify(std::move(n)); });
    }
    build();
  }
  CardWindow(const CardWindow&) = delete;
  CardWindow& operator=(const CardWindow&) = delete;
  ~CardWindow() override {
    if (window_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }

  bool present(const widgetkit::LiveRefresh& refresh, std::string*) override {
    if (announcer_)
      announcer_->present(trayStatus(*refresh.entry, renderer_.words(*refresh.entry)));
    entry_ = *refresh.entry;
    redacted_ = false;
    reportedDrawError_ = false;
    describe();
    if (area_ != nullptr) gtk_widget_queue_draw(area_);
    return true;
  }

  void show() { gtk_widget_show_all(window_); }

 private:
  void build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title_.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_stick(GTK_WINDOW(window_));
    gtk_window_set_keep_below(GTK_WINDOW(window_), TRUE);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window_, rgba);
    }

    // Its accessibility action, "click", activates the card as Enter or Space does.
    area_ = cardAreaNew([](void* self) { static_cast<CardWindow*>(self)->activate(); }, this);
    const ui::Size size = options_.placement.size();
    gtk_widget_set_size_request(area_, static_cast<int>(std::ceil(size.width)),
                                static_cast<int>(std::ceil(size.height)));
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    gtk_container_add(GTK_CONTAINER(window_), area_);
    // The card is the window's one control: it has the keyboard whenever the window has.
    gtk_widget_grab_focus(area_);

    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(onButtonPress), this);
    g_signal_connect(area_, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "composited-changed", G_CALLBACK(onCompositedChanged), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

    place();
    describe();
  }

  // Layer shell where the compositor has it; elsewhere an ordinary window at the corner.
  void place() {
    const bool left = options_.anchor == Anchor::topLeft || options_.anchor == Anchor::bottomLeft;
    const bool top = options_.anchor == Anchor::topLeft || options_.anchor == Anchor::topRight;
    const ui::Size size = options_.placement.size();
    const int width = static_cast<int>(std::ceil(size.width));
    const int height = static_cast<int>(std::ceil(size.height));
    GdkDisplay* display = gtk_widget_get_display(window_);
    const int margin = fittingMargin(display, width, height, options_.margin, err_);
#ifdef ZELTO_HAVE_LAYER_SHELL
    if (gtk_layer_is_supported()) {
      GtkWindow* window = GTK_WINDOW(window_);
      gtk_layer_init_for_window(window);
      gtk_layer_set_namespace(window, foundation::hostServices().program.name.c_str());
      gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BOTTOM);
      gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
      gtk_layer_set_anchor(window, left ? GTK_LAYER_SHELL_EDGE_LEFT : GTK_LAYER_SHELL_EDGE_RIGHT,
                           TRUE);
      gtk_layer_set_anchor(window, top ? GTK_LAYER_SHELL_EDGE_TOP : GTK_LAYER_SHELL_EDGE_BOTTOM,
                           TRUE);
      for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                        GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM}) {
        gtk_layer_set_margin(window, edge, margin);
      }
      return;
    }
#endif
    GdkMonitor* monitor = cardMonitor(display);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int x = left ? area.x + margin : area.x + area.width - width - margin;
    const int y = top ? area.y + margin : area.y + area.height - height - margin;
    gtk_window_set_gravity(GTK_WINDOW(window_),
                           left ? (top ? GDK_GRAVITY_NORTH_WEST : GDK_GRAVITY_SOUTH_WEST)
                                : (top ? GDK_GRAVITY_NORTH_EAST : GDK_GRAVITY_SOUTH_EAST));
    gtk_window_move(GTK_WINDOW(window_), x, y);
  }

  widgetkit::Placement placementNow() const {
    widgetkit::Placement placement = options_.placement;
    placement.scale = gtk_widget_get_scale_factor(area_);
    return placement;
  }

  void describe() {
    const AccessibleText text = accessibleText(renderer_, entry_, redacted_, title_);
    const std::string& name = text.name;
    const std::string& description = text.description;
    for (GtkWidget* widget : {window_, area_}) {
      if (widget == nullptr) continue;
      AtkObject* accessible = gtk_widget_get_accessible(widget);
      if (accessible == nullptr) continue;
      atk_object_set_name(accessible, name.c_str());
      atk_object_set_description(accessible, description.c_str());
    }
    if (AtkObject* accessible = area_ ? gtk_widget_get_accessible(area_) : nullptr) {
      atk_object_set_role(accessible, ATK_ROLE_PUSH_BUTTON);
      cardAreaSetActionDescription(area_, description.c_str());
    }
  }

  void draw(cairo_t* cr) {
    // Transparent outside the outline where the display composites; elsewhere the card's own
    // background fills the corners rather than whatever the window held.
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    std::string error;
    const double radius = composited ? widgetkit::kWidgetCornerRadius : 0;
    if (!renderer_.draw(cr, entry_, placementNow(), redacted_, radius, &error) &&
        !reportedDrawError_) {
      err_ << foundation::messagePrefix() << "cannot draw the card: " << error << std::endl;
      reportedDrawError_ = true;
    }
    if (gtk_widget_has_visible_focus(area_)) {
      GtkStyleContext* style = gtk_widget_get_style_context(area_);
      gtk_render_focus(style, cr, 2, 2, gtk_widget_get_allocated_width(area_) - 4,
                       gtk_widget_get_allocated_height(area_) - 4);
    }
  }

  void tap(double x, double y) {
    const widgetkit::Placement placement = placementNow();
    const auto url = render::hitTest(renderer_.layout(entry_, placement), placement.size(),
                                     ui::Point{x, y}, widgetkit::kWidgetCornerRadius);
    if (url) open(*url);
  }

  void activate() {
    if (const auto url = renderer_.words(entry_).url) open(*url);
  }

  // Hands the link to the desktop without waiting for the handler, one activation at a time.
  void open(const std::string& url) {
    GdkAppLaunchContext* context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(window_));
    // The handler gets the session's environment, not what this process set for itself.
    if (setGl_) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context), "GDK_GL");
    launcher_.open(url, G_APP_LAUNCH_CONTEXT(context));
    g_object_unref(context);
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    static_cast<CardWindow*>(self)->draw(cr);
    return TRUE;
  }
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      static_cast<CardWindow*>(self)->tap(event->x, event->y);
      return TRUE;
    }
    return FALSE;
  }
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
      case GDK_KEY_space:
      case GDK_KEY_KP_Space:
        static_cast<CardWindow*>(self)->activate();
        return TRUE;
      default:
        return FALSE;
    }
  }
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return TRUE;
  }
  static void onCompositedChanged(GtkWidget* window, gpointer) { gtk_widget_queue_draw(window); }
  // Destroyed from outside (the window system took it away): that ends the host too.
  static void onDestroy(GtkWidget*, gpointer self) {
    auto* card = static_cast<CardWindow*>(self);
    card->window_ = nullptr;
    card->area_ = nullptr;
    gtk_main_quit();
  }

  const widgetkit::WidgetRenderer& renderer_;
  const ShowOptions& options_;
  bool setGl_;
  std::ostream& err_;
  std::string title_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  AnyEntry entry_;
  bool redacted_ = true;
  bool reportedDrawError_ = false;
  LinkLauncher launcher_{err_};
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<StateAnnouncer> announcer_;
};

#ifdef ZELTO_HAVE_X11
// The X server went away (or the connection broke): say so and end with 1. Xlib ends the
// process after this handler anyway; the toolkit's own handler leaves without a word.
// The handler's words are made before it is installed, so that it builds nothing itself.
std::string& displayLostMessage() {
  static std::string message;
  return message;
}

int onDisplayLost(Display*) {
  const std::string& message = displayLostMessage();
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
  ::_exit(1);
}
#endif

gboolean onSignal(gint, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

gboolean onLoopReady(gint, GIOCondition, gpointer loop) {
  static_cast<widgetkit::LiveLoop*>(loop)->dispatch();
  return G_SOURCE_CONTINUE;
}

gboolean startLoop(gpointer loop) {
  // A failed first refresh leaves the placeholder up; the loop tries again by itself.
  static_cast<widgetkit::LiveLoop*>(loop)->start();
  return G_SOURCE_REMOVE;
}

}  // namespace

AccessibleText accessibleText(const widgetkit::WidgetRenderer& renderer, const AnyEntry& entry,
                              bool redacted, std::string_view displayName) {
  // The placeholder's words are stand-ins; until the first entry the window is just the widget.
  if (redacted) return {std::string(displayName), ""};
  const widgetkit::CardWords words = renderer.words(entry);
  AccessibleText text;
  text.name = widgetkit::statusLine(entry, words, widgetkit::StatusFormat::text);
  for (const std::string& action : words.actions) {
    const std::string shown = widgetkit::singleLine(action);
    if (shown.empty()) continue;
    text.description += (text.description.empty() ? "" : ", ") + shown;
  }
  return text;
}

std::optional<Anchor> anchorFromArgument(std::string_view text) {
  if (text == "top-left") return Anchor::topLeft;
  if (text == "top-right") return Anchor::topRight;
  if (text == "bottom-left") return Anchor::bottomLeft;
  if (text == "bottom-right") return Anchor::bottomRight;
  return std::nullopt;
}

int showWindow(const widgetkit::WidgetConfiguration& widget,
               const widgetkit::WidgetRenderer& renderer, const ShowOptions& options,
               std::ostream& err) {
  if (!nonEmptyEnvironment("DISPLAY") && !nonEmptyEnvironment("WAYLAND_DISPLAY")) {
    err << foundation::messagePrefix()
        << "show needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set" << std::endl;
    return 1;
  }
  // Taken from the start, so that a signal during start-up also ends it cleanly.
  std::string error;
  const auto stop = foundation::SignalWatch::create(
      {SIGINT, SIGTERM, SIGHUP}, foundation::SignalWatch::Interrupted::restart, &error);
  if (!stop) {
    err << foundation::messagePrefix() << error << std::endl;
    return 1;
  }
  // The card is drawn with cairo alone; the toolkit's OpenGL set-up would load a GL driver
  // (tens of MiB with a software one) for nothing. A GDK_GL the user set is left alone.
  const bool setGl = std::getenv("GDK_GL") == nullptr;
  if (setGl) g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    err << foundation::messagePrefix() << "cannot open the display '"
        << (nonEmptyEnvironment("WAYLAND_DISPLAY") ? wayland : x11) << "'" << std::endl;
    return 1;
  }
#ifdef ZELTO_HAVE_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    displayLostMessage() = foundation::messagePrefix() + "lost the connection to the display\n";
    XSetIOErrorHandler(onDisplayLost);
    fitWindowScale(gdk_display_get_default(), options.placement.size(), err);
  }
#endif
  // A signal that came during start-up is still in the pipe, so it ends the main loop at once.
  const guint stopped = g_unix_fd_add(stop->descriptor(), G_IO_IN, onSignal, nullptr);
  CardWindow card(widget, renderer, options, setGl, err);
  const auto loop = widgetkit::LiveLoop::create(widget, options.context, card, err, &error);
  if (!loop) {
    err << foundation::messagePrefix() << error << std::endl;
    g_source_remove(stopped);
    return 1;
  }
  const guint ready = g_unix_fd_add(loop->descriptor(), G_IO_IN, onLoopReady, loop.get());
  card.show();
  g_idle_add(startLoop, loop.get());
  gtk_main();
  for (guint source : {stopped, ready}) g_source_remove(source);
  return 0;
}

}  // namespace zelto::desktop
