#include "host/desktop/LinkLauncher.h"

#include <gio/gio.h>

#include <ostream>
#include <utility>

#include "host/desktop/GLibString.h"
#include "host/desktop/SchemeHandler.h"
#include "host/foundation/HostServices.h"

namespace zelto::desktop {

// Shared with the launches in flight, which may end after the launcher did.
struct LinkLauncher::State {
  ActivationGate gate;
  std::ostream* err = nullptr;  // none once the launcher is gone
};

LinkLauncher::LinkLauncher(std::ostream& err) : state_(std::make_shared<State>()) {
  state_->err = &err;
}

LinkLauncher::~LinkLauncher() { state_->err = nullptr; }

bool LinkLauncher::open(const std::string& url, _GAppLaunchContext* context) {
  if (!state_->gate.begin()) return false;
  struct Request {
    std::shared_ptr<State> state;
    std::string url;
  };
  // The request is owned by the callback from here on; it takes it back first thing.
  auto request = std::make_unique<Request>(Request{state_, url});
  const auto done = [](GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Request> owned(static_cast<Request*>(data));
    State& state = *owned->state;
    state.gate.finished();
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) return;
    const std::string& link = owned->url;
    const GOwnedString scheme(g_uri_parse_scheme(link.c_str()));
    const std::string name = scheme ? scheme.get() : link;
    if (state.err != nullptr) {
      std::ostream& err = *state.err;
      if (GAppInfo* handler = g_app_info_get_default_for_uri_scheme(name.c_str())) {
        const char* id = g_app_info_get_id(handler);
        err << foundation::messagePrefix() << "cannot start "
            << g_app_info_get_display_name(handler) << (id ? std::string(" (") + id + ")" : "")
            << " for " << link << ": " << (error ? error->message : "unknown error") << std::endl;
        g_object_unref(handler);
      } else if (const auto broken = brokenSchemeHandler(name, XdgFolders::current())) {
        // GIO passes over an entry that cannot start as if there were none.
        err << foundation::messagePrefix() << "cannot start " << broken->name
            << (broken->name != broken->id ? " (" + broken->id + ")" : "") << " for " << link
            << ": " << broken->reason << std::endl;
      } else {
        err << foundation::messagePrefix() << "no application opens '" << name
            << ":' links; an application registers for them with "
            << "MimeType=x-scheme-handler/" << name << "; in its desktop entry" << std::endl;
      }
    }
    if (error != nullptr) g_error_free(error);
  };
  g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, done, request.release());
  return true;
}

}  // namespace zelto::desktop
