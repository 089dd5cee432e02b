/*
 * Turns the provider's callbacks into plain return values, turns entries, timelines, layout trees
 * and the configuration into JSON text, and reads one entry back. requestEntry and requestTimeline
 * wrap each provider call in a OnceCompletion that keeps the first value and notes any repeat,
 * then hand back that value or a reason in *error. The writers build one string by appending
 * jsonString and jsonNumber pieces, recursing through layout children. entryRecordFromJson parses
 * with the foundation JSON reader and checks each member in turn.
 */
#include "host/widgetkit/HostOutput.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "host/foundation/JSONSerialization.h"
#include "host/foundation/JsonWriter.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {

using foundation::jsonNumber;
using foundation::jsonString;
namespace {

// A completion that must be called exactly once before the request returns; a provider that
// breaks that contract is told about afterwards, with the first value it gave kept meanwhile.
template <class T>
class OnceCompletion {
 public:
  explicit OnceCompletion(std::string_view request) : request_(request) {}
  std::function<void(T)> callback() {
    // The lambda holds this, so it works only while the completion lives; in the request functions
    // below, that is the span of one provider call.
    return [this](T value) {
      // A second call only sets the flag and drops its value, so the first value stays held.
      if (value_) {
        completedAgain_ = true;
        return;
      }
      value_.emplace(std::move(value));
    };
  }
  std::optional<T> take(std::string* error) {
    // A repeat is checked along with a missing value, so a provider that completed twice is
    // refused even though it gave a value, e.g. "the provider completed its timeline request more
    // than once".
    if (completedAgain_ || !value_) {
      if (error) {
        *error = "the provider " +
                 std::string(completedAgain_ ? "completed its " : "did not complete its ") +
                 std::string(request_) +
                 (completedAgain_ ? " request more than once" : " request before returning");
      }
      return std::nullopt;
    }
    return std::move(value_);
  }

 private:
  // A view, not a copy: the callers pass string literals.
  std::string_view request_;
  std::optional<T> value_;
  bool completedAgain_ = false;
};

// Booleans and integers are written as they are, doubles through jsonNumber, and the remaining
// alternative, the string, through jsonString.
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
  // The frame is a four-number array; text, systemImage and url appear only when present, while
  // children is always written, even as an empty array.
  out += "{\"type\":" + jsonString(ui::layoutKindName(node.kind)) + ",\"frame\":[" +
         jsonNumber(node.frame.x) + "," + jsonNumber(node.frame.y) + "," +
         jsonNumber(node.frame.width) + "," + jsonNumber(node.frame.height) + "]";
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

std::optional<AnyEntry> requestEntry(const WidgetConfiguration& widget, EntryRequest request,
                                     const TimelineProviderContext& context, std::string* error) {
  switch (request) {
    case EntryRequest::placeholder:
      // The placeholder cannot fail here, so *error is left untouched.
      return widget.placeholder(context);
    case EntryRequest::snapshot: {
      OnceCompletion<AnyEntry> completion("snapshot");
      widget.getSnapshot(context, completion.callback());
      return completion.take(error);
    }
    case EntryRequest::timeline:
      break;
  }
  // Only the timeline case reaches this point; front() has an element because requestTimeline
  // refuses empty timelines.
  std::optional<AnyTimeline> timeline = requestTimeline(widget, context, error);
  if (!timeline) return std::nullopt;
  return std::move(timeline->entries.front());
}

std::optional<AnyTimeline> requestTimeline(const WidgetConfiguration& widget,
                                           const TimelineProviderContext& context,
                                           std::string* error) {
  OnceCompletion<AnyTimeline> completion("timeline");
  widget.getTimeline(context, completion.callback());
  std::optional<AnyTimeline> timeline = completion.take(error);
  // A single completion can still fail here: an empty timeline gets its own reason.
  if (timeline && timeline->entries.empty()) {
    if (error) *error = "the provider gave an empty timeline";
    return std::nullopt;
  }
  return timeline;
}

std::string entryJson(const AnyEntry& entry) {
  std::string out = "{\"date\":" + jsonString(entry.date.iso8601());
  for (const EntryField& field : entry.fields) {
    out += ',';
    out += jsonString(field.name);
    out += ':';
    appendFieldValue(out, field.value);
  }
  out += "}";
  return out;
}

std::optional<EntryRecord> entryRecordFromJson(std::string_view json, std::string* error) {
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  // Views the same characters as bytes for the reader, without copying them.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(json.data()),
                                            json.size());
  foundation::JSONSerialization::ReadError refusal;
  const auto document = foundation::JSONSerialization::JSONObjectWithData(bytes, {}, &refusal);
  if (!document) {
    // The reader's reason and byte offset go into the message, e.g. "not JSON: ... at byte 12".
    return fail("not JSON: " + refusal.reason + " at byte " + std::to_string(refusal.offset));
  }
  if (!document->isObject()) return fail("not a JSON object");
  EntryRecord record;
  bool sawDate = false;
  // Every key is recorded, so a repeated key, including a second "date", is refused.
  std::set<std::string, std::less<>> names;
  for (const auto& member : document->members()) {
    const std::string name(member.key);
    if (!names.insert(name).second) return fail("\"" + name + "\" is given twice");
    const foundation::JSONValue& value = member.value;
    if (name == "date") {
      const auto text = value.stringValue();
      if (!text) return fail("\"date\" must be a string");
      const auto date = foundation::Date::fromISO8601(*text);
      if (!date) {
        return fail("\"date\" is not a date such as \"2026-12-12T23:26:22.123Z\"");
      }
      record.date = *date;
      sawDate = true;
      continue;
    }
    switch (value.kind()) {
      case foundation::JSONKind::boolean:
        record.fields.push_back({name, *value.boolValue()});
        break;
      case foundation::JSONKind::string:
        record.fields.push_back({name, std::string(*value.stringValue())});
        break;
      case foundation::JSONKind::number: {
        // Numbers that the reader already gives as integers are kept as integers.
        if (const auto integer = value.integerValue()) {
          record.fields.push_back({name, *integer});
          break;
        }
        // 2.0 and 1e3 are whole numbers too; 2^63 and beyond stay reals.
        const double real = *value.numberValue();
        // -2^63 fits exactly, while 2^63 is the first double past the int64 maximum, hence the
        // strict bound. For example, 1e3 becomes 1000 and 2.5 stays real. NaN fails the trunc
        // test, and an infinity fails the range, so both stay real.
        if (std::trunc(real) == real && real >= -9223372036854775808.0 &&
            real < 9223372036854775808.0) {
          record.fields.push_back({name, static_cast<std::int64_t>(real)});
        } else {
          record.fields.push_back({name, real});
        }
        break;
      }
      default:
        return fail("\"" + name + "\" must be a boolean, a number or a string");
    }
  }
  // The date is checked only after every member, so an error in a member is reported first.
  if (!sawDate) return fail("missing \"date\"");
  return record;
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
      // For the after kind, policy.date() is dereferenced, so that kind carries a date.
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
  // Display name and description are looked up through the localizer when present and written as
  // null when absent.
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
    // Families keep the order that widget.families() gives.
    out += jsonString(familyName(families[i]));
  }
  out += "]}";
  return out;
}

}  // namespace zelto::widgetkit
