// The live host: renders the current entry, then again whenever the reload date passes or a
// preference domain changes, until it is told to stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>

#include "host/render/Renderer.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {

struct LiveOptions {
  std::filesystem::path output;
  render::ImageFormat format = render::ImageFormat::png;
  Placement placement;
  TimelineProviderContext context;
  std::optional<std::uint64_t> maxRefreshes;  // stop after this many; none: until a signal
};

// Returns 0 when stopped by SIGINT or SIGTERM or after maxRefreshes, 1 when the first refresh
// fails (later failures are reported and the host carries on).
int runLive(const WidgetConfiguration& widget, const WidgetRenderer& renderer,
            const LiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zelto::widgetkit
