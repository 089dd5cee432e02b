// The host's requests to a widget's provider and its JSON answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/ui/LayoutNode.h"
#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::widgetkit {

enum class EntryRequest { placeholder, snapshot, timeline };

// Asks the provider for an entry: the placeholder, a snapshot, or the first entry of a timeline.
// Nothing, with a one-line reason in *error, when the provider breaks its contract (no
// completion, several completions, an empty timeline).
std::optional<AnyEntry> requestEntry(const WidgetConfiguration& widget, EntryRequest request,
                                     const TimelineProviderContext& context, std::string* error);
std::optional<AnyTimeline> requestTimeline(const WidgetConfiguration& widget,
                                           const TimelineProviderContext& context,
                                           std::string* error);

// {"date":"2026-12-12T23:26:22.123Z", then the entry's own fields}
std::string entryJson(const AnyEntry& entry);
// Reads what entryJson writes: one object with a "date" string and fields that are booleans,
// numbers or strings, each named once. Whole numbers that fit in 64 bits become integers.
// Nothing, with a one-line reason in *error, for anything else.
std::optional<EntryRecord> entryRecordFromJson(std::string_view json, std::string* error);
// {"entries":[...],"policy":{"after":"DATE"}} (or {"atEnd":true}, {"never":true})
std::string timelineJson(const AnyTimeline& timeline);
// Each node {"type","frame":[x,y,width,height],"text"?,"url"?,"children":[...]}.
std::string layoutJson(const ui::LayoutNode& root);
// {"kind","displayName","description","families":[...]}, names looked up for the languages.
std::string describeConfiguration(const WidgetConfiguration& widget);

}  // namespace zelto::widgetkit
