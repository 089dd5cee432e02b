/*
 * Sends desktop notifications by calling Notify on the session bus without waiting, keeping all
 * state in a shared State. Each call in flight holds the State alive through a heap-allocated
 * shared_ptr handed to onReply. Only one call is on the wire at a time: notify sends at once when
 * idle, and otherwise overwrites a single pending slot that onReply sends next. Each reply stores
 * the server's id, which the next Notify passes as the id to replace. The destructor only clears
 * alive, so later replies neither report nor send what is pending.
 */
#include "host/desktop/Notifier.h"

#include <gio/gio.h>

#include <ostream>
#include <utility>

#include "host/foundation/HostServices.h"

namespace zelto::desktop {

struct Notifier::State {
  GDBusConnection* connection = nullptr;
  std::string appName;
  std::ostream& err;
  // 0 asks the server for a new notification; each reply's id goes out with the next call, so
  // every later one replaces the last.
  std::uint32_t lastId = 0;
  bool inFlight = false;
  std::optional<Notification> pending;
  // Set by the first report, so later failures stay silent.
  bool reported = false;
  // Cleared by the Notifier's destructor, while the State itself lives on as long as a reply holds
  // it.
  bool alive = true;

  State(GDBusConnection* connection_, std::string appName_, std::ostream& err_)
      : connection(connection_ ? G_DBUS_CONNECTION(g_object_ref(connection_)) : nullptr),
        appName(std::move(appName_)),
        err(err_) {}
  ~State() {
    if (connection != nullptr) g_object_unref(connection);
  }

  void reportOnce(const std::string& message) {
    if (reported) return;
    reported = true;
    err << foundation::messagePrefix() << message << std::endl;
  }

  static GVariant* imageData(const render::RgbaImage& image) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.pixels.data(), image.pixels.size(), 1);
    // The image-data layout is width, height, rowstride, alpha, bits per sample, channels, bytes.
    // The rowstride is width*4 (100 pixels wide gives 400), so pixels must be tightly packed
    // four-byte rows.
    return g_variant_new("(iiibii@ay)", image.width, image.height, image.width * 4, TRUE, 8, 4,
                         bytes);
  }

  void send(const Notification& notification, const std::shared_ptr<State>& self) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (notification.image) {
      g_variant_builder_add(&hints, "{sv}", "image-data", imageData(*notification.image));
    }
    if (!notification.category.empty()) {
      g_variant_builder_add(&hints, "{sv}", "category",
                            g_variant_new_string(notification.category.c_str()));
    }
    g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
    const char* const kNoActions[] = {nullptr};
    // Set before the call, so a notify that comes before the reply waits in pending instead of
    // sending a second call.
    inFlight = true;
    g_dbus_connection_call(connection, "org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "Notify",
                           g_variant_new("(susss^as@a{sv}i)", appName.c_str(), lastId, "",
                                         notification.summary.c_str(), notification.body.c_str(),
                                         kNoActions, g_variant_builder_end(&hints), -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onReply,
                           new std::shared_ptr<State>(self));
  }

  static void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<State>> handle(
        static_cast<std::shared_ptr<State>*>(data));
    State& s = **handle;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Cleared before the pending send below, which sets it again.
    s.inFlight = false;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &s.lastId);
      g_variant_unref(reply);
    } else {
      // Both errors mean no process owns the notifications name on the bus.
      const bool noServer = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      if (s.alive) {
        s.reportOnce(noServer ? std::string("no notification server on the session bus; "
                                            "state changes are not announced")
                              : std::string("cannot show a notification: ") + error->message);
      }
      g_error_free(error);
    }
    // Only the newest notification asked for meanwhile is sent; once the Notifier is gone it is
    // dropped.
    if (s.alive && s.pending) {
      Notification next = std::move(*s.pending);
      s.pending.reset();
      s.send(next, *handle);
    }
  }
};

Notifier::Notifier(GDBusConnection* connection, std::string appName, std::ostream& err)
    : state_(std::make_shared<State>(connection, std::move(appName), err)) {}

Notifier::~Notifier() { state_->alive = false; }

void Notifier::notify(Notification notification) {
  State& s = *state_;
  if (s.connection == nullptr) {
    s.reportOnce("no session bus; state changes are not announced");
    return;
  }
  if (s.inFlight) {
    s.pending = std::move(notification);
    return;
  }
  s.send(notification, state_);
}

std::uint32_t Notifier::lastId() const { return state_->lastId; }

}  // namespace zelto::desktop
