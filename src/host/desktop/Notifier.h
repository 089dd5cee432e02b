// Desktop notifications over org.freedesktop.Notifications: each one replaces the one before
// it, so a flapping tunnel leaves one bubble, not a stack. Needs GIO only, so a process without
// the toolkit can send them too.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "host/render/Image.h"

typedef struct _GDBusConnection GDBusConnection;

namespace zelto::desktop {

struct Notification {
  std::string summary;
  std::string body;
  std::string category;  // "network.connected", ...
  std::optional<render::RgbaImage> image;
};

class Notifier {
 public:
  // Sends on `connection`; with none (no session bus), each notification is dropped. When no
  // server takes one, that is said once on err, and later ones are still tried. Replies are
  // handled on the thread-default main context of the caller.
  Notifier(GDBusConnection* connection, std::string appName, std::ostream& err);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Shows `notification` in place of this notifier's last one. While a call is on its way,
  // only the newest of those asked for meanwhile follows it.
  void notify(Notification notification);

  // The server's id of the last notification shown; 0 before the first.
  std::uint32_t lastId() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelto::desktop
