// Opening a card's link with the desktop's handler, one activation at a time, for every desktop
// surface that opens links.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "host/desktop/ActivationGate.h"

// GIO's launch context, which callers make for their display.
struct _GAppLaunchContext;

namespace zelto::desktop {

// Hands links to the desktop (GIO's default handler for the link's scheme, or the portal in a
// sandbox) without waiting for the handler, so one that hangs never freezes the caller. Failures
// are said on err, as long as the launcher lives.
class LinkLauncher {
 public:
  explicit LinkLauncher(std::ostream& err);
  ~LinkLauncher();
  LinkLauncher(const LinkLauncher&) = delete;
  LinkLauncher& operator=(const LinkLauncher&) = delete;

  // Opens `url` in `context` (may be null), unless the gate holds it back; true when it was
  // handed on.
  bool open(const std::string& url, _GAppLaunchContext* context);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelto::desktop
