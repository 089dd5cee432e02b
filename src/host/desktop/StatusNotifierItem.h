// The tray icon as a StatusNotifierItem on the session bus, with its menu over
// com.canonical.dbusmenu. It serves what it is given and reports clicks to its handlers; what
// the icon shows and what a click does are decided by its owner.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/render/Image.h"

typedef struct _GDBusConnection GDBusConnection;

namespace zelto::desktop {

// What the item shows; a new one after each refresh.
struct TrayContent {
  std::string status = "Active";         // the item's Status: Passive, Active or NeedsAttention
  std::vector<render::RgbaImage> icons;  // one per size
  std::string tooltipTitle;
  std::string tooltipText;
  std::string statusLine;   // the menu's first item, shown disabled
  std::string toggleTitle;  // "Connect" or "Disconnect"; the item is hidden while empty
  std::string showCardTitle;
  std::string quitTitle;
};

struct TrayHandlers {
  std::function<void()> activate;  // a left click on the icon, and the menu's toggle item
  std::function<void()> showCard;
  std::function<void()> quit;
};

struct TrayIdentity {
  std::string id;        // "zeltodpi"
  std::string title;     // "ZeltoDPI"
  std::string category;  // "ApplicationStatus"
};

// The menu's item ids, as hosts send them back in events.
enum class TrayMenuItem : int {
  root = 0,
  status = 1,
  toggle = 2,
  separator = 3,
  showCard = 4,
  quit = 5
};

class StatusNotifierItem {
 public:
  // Serves the item on `connection` at once, owns org.kde.StatusNotifierItem-PID-N (N counts
  // the items of this process from 1), and registers with every watcher that appears, for as
  // long as it lives. Handlers run on the thread-default main context of the caller.
  StatusNotifierItem(GDBusConnection* connection, TrayIdentity identity, TrayContent content,
                     TrayHandlers handlers, std::ostream& err);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Takes new content and tells hosts what changed: NewStatus, NewIcon, NewToolTip and the
  // menu's LayoutUpdated, each only when its part differs.
  void update(TrayContent content);

  const std::string& busName() const;
  // Successful registrations with a watcher so far.
  unsigned registrations() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelto::desktop
