#include "host/widgetkit/HostOutput.h"

#include <stdexcept>

#include "host/widgetkit/JsonOutput.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {
namespace {

// A completion that must be called exactly once before the request returns.
template <class T>
class OnceCompletion {
 public:
  explicit OnceCompletion(std::string_view request) : request_(request) {}
  std::function<void(T)> callback() {
    return [this](T value) {
      if (value_) {
        throw std::runtime_error("the provider completed its " + std::string(request_) +
                                 " request more than once");
      }
      value_.emplace(std::move(value));
    };
  }
  T take() {
    if (!value_) {
      throw std::runtime_error("the provider did not complete its " + std::string(request_) +
                               " request before returning");
    }
    return std::move(*value_);
  }

 private:
  std::string_view request_;
  std::optional<T> value_;
};

void appendFieldValue(std::string& out, const EntryField::Value& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          out += jsonNumber(v);
        } else {
          out += jsonString(v);
        }
      },
      value);
}

void appendNode(std::string& out, const ui::LayoutNode& node) {
  out += "{\"type\":" + jsonString(node.type) + ",\"frame\":[" + jsonNumber(node.frame.x) + "," +
         jsonNumber(node.frame.y) + "," + jsonNumber(node.frame.width) + "," +
         jsonNumber(node.frame.height) + "]";
  if (node.text) out += ",\"text\":" + jsonString(node.text->text);
  if (node.symbol) out += ",\"systemImage\":" + jsonString(node.symbol->systemName);
  if (node.url) out += ",\"url\":" + jsonString(*node.url);
  out += ",\"children\":[";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out += ',';
    appendNode(out, node.children[i]);
  }
  out += "]}";
}

}  // namespace

RequestedEntry requestEntry(const WidgetConfiguration& widget, EntryRequest request,
                            const TimelineProviderContext& context) {
  switch (request) {
    case EntryRequest::placeholder:
      return {widget.placeholder(context)};
    case EntryRequest::snapshot: {
      OnceCompletion<AnyEntry> completion("snapshot");
      widget.getSnapshot(context, completion.callback());
      return {completion.take()};
    }
    case EntryRequest::timeline:
      break;
  }
  AnyTimeline timeline = requestTimeline(widget, context);
  if (timeline.entries.empty()) throw std::runtime_error("the provider gave an empty timeline");
  return {std::move(timeline.entries.front())};
}

AnyTimeline requestTimeline(const WidgetConfiguration& widget,
                            const TimelineProviderContext& context) {
  OnceCompletion<AnyTimeline> completion("timeline");
  widget.getTimeline(context, completion.callback());
  return completion.take();
}

std::string entryJson(const AnyEntry& entry) {
  std::string out = "{\"date\":" + jsonString(entry.date.iso8601());
  for (const EntryField& field : entry.fields) {
    out += "," + jsonString(field.name) + ":";
    appendFieldValue(out, field.value);
  }
  out += "}";
  return out;
}

std::string timelineJson(const AnyTimeline& timeline) {
  std::string out = "{\"entries\":[";
  for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
    if (i > 0) out += ',';
    out += entryJson(timeline.entries[i]);
  }
  out += "],\"policy\":";
  switch (timeline.policy.kind()) {
    case TimelineReloadPolicy::Kind::after:
      out += "{\"after\":" + jsonString(timeline.policy.date()->iso8601()) + "}";
      break;
    case TimelineReloadPolicy::Kind::atEnd:
      out += "{\"atEnd\":true}";
      break;
    case TimelineReloadPolicy::Kind::never:
      out += "{\"never\":true}";
      break;
  }
  out += "}";
  return out;
}

std::string layoutJson(const ui::LayoutNode& root) {
  std::string out;
  appendNode(out, root);
  return out;
}

std::string describeConfiguration(const WidgetConfiguration& widget) {
  const BundleLocalizer localizer;
  const ConfigurationAttributes& attributes = widget.attributes();
  const auto localized = [&](const std::optional<std::string>& key) {
    return key ? jsonString(localizer.localizedString(*key)) : std::string("null");
  };
  std::string out = "{\"kind\":" + jsonString(attributes.kind) +
                    ",\"displayName\":" + localized(attributes.displayName) +
                    ",\"description\":" + localized(attributes.description) + ",\"families\":[";
  const auto families = widget.families();
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (i > 0) out += ',';
    out += jsonString(familyName(families[i]));
  }
  out += "]}";
  return out;
}

}  // namespace zelto::widgetkit
