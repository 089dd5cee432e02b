// Timeline entries, reload policies, timelines and the provider contract of the widget host.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/foundation/Date.h"
#include "host/ui/Geometry.h"
#include "host/widgetkit/WidgetFamily.h"

namespace zelto::widgetkit {

// An entry is anything with a `date` from which the host shows it.
template <class E>
concept TimelineEntry = std::copy_constructible<E> && requires(const E& e) {
  { e.date } -> std::convertible_to<foundation::Date>;
};

// How strongly the host should rank an entry; entries that give none are ranked by the host.
struct TimelineEntryRelevance {
  double score = 0;
  double duration = 0;
  friend bool operator==(const TimelineEntryRelevance&, const TimelineEntryRelevance&) = default;
};

// The host's default relevance for any entry: none.
template <TimelineEntry E>
std::optional<TimelineEntryRelevance> relevance(const E&) {
  return std::nullopt;
}

class TimelineReloadPolicy {
 public:
  enum class Kind { atEnd, after, never };

  static TimelineReloadPolicy atEnd() { return TimelineReloadPolicy(Kind::atEnd, {}); }
  static TimelineReloadPolicy after(foundation::Date date) {
    return TimelineReloadPolicy(Kind::after, date);
  }
  static TimelineReloadPolicy never() { return TimelineReloadPolicy(Kind::never, {}); }

  Kind kind() const { return kind_; }
  // The date after which the host asks again; only for `after`.
  std::optional<foundation::Date> date() const {
    return kind_ == Kind::after ? std::optional(date_) : std::nullopt;
  }

 private:
  TimelineReloadPolicy(Kind kind, foundation::Date date) : kind_(kind), date_(date) {}
  Kind kind_;
  foundation::Date date_;
};

template <TimelineEntry E>
struct Timeline {
  Timeline(std::vector<E> entries_, TimelineReloadPolicy policy_)
      : entries(std::move(entries_)), policy(policy_) {}
  std::vector<E> entries;
  TimelineReloadPolicy policy;
};

// What the host tells a provider about the request; this widget reads none of it.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  bool isPreview = false;
  ui::Size displaySize;
};

// The relevance a provider reports for the widget as a whole, with no attributes of its own.
struct WidgetRelevanceAttributeEmpty {
  friend bool operator==(const WidgetRelevanceAttributeEmpty&,
                         const WidgetRelevanceAttributeEmpty&) = default;
};
template <class Attribute>
struct WidgetRelevance {
  std::vector<Attribute> attributes;
  friend bool operator==(const WidgetRelevance&, const WidgetRelevance&) = default;
};

// The host's default answer to a provider's relevance query: no attributes. Delivered through
// the completion, as the host's asynchronous request expects.
inline void defaultProviderRelevance(
    const std::function<void(WidgetRelevance<WidgetRelevanceAttributeEmpty>)>& completion) {
  completion(WidgetRelevance<WidgetRelevanceAttributeEmpty>{});
}

// A provider's relevance with its attributes written as JSON objects, whatever their type.
struct AnyRelevance {
  std::vector<std::string> attributes;
};

inline std::string relevanceAttributeJson(const WidgetRelevanceAttributeEmpty&) { return "{}"; }

// A provider that answers the relevance request itself; others get the host's default.
template <class P>
concept ProvidesRelevance = requires(const P& p) {
  p.relevance(std::function<void(WidgetRelevance<WidgetRelevanceAttributeEmpty>)>{});
};

template <class P>
concept TimelineProvider = requires(const P& p, const TimelineProviderContext& context) {
  typename P::Entry;
  requires TimelineEntry<typename P::Entry>;
  { p.placeholder(context) } -> std::same_as<typename P::Entry>;
  p.getSnapshot(context, std::function<void(typename P::Entry)>{});
  p.getTimeline(context, std::function<void(Timeline<typename P::Entry>)>{});
};

}  // namespace zelto::widgetkit
