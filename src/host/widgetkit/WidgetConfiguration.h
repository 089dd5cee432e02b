// Widget configurations, widgets and bundles as the host sees them: the provider and content
// builder of a widget behind one type-erased value, with the attributes it is listed under.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/foundation/Date.h"
#include "host/ui/View.h"
#include "host/widgetkit/Timeline.h"
#include "host/widgetkit/WidgetFamily.h"

namespace zelto::widgetkit {

// One field of an entry as the host prints it.
struct EntryField {
  std::string name;
  using Value = std::variant<bool, std::int64_t, double, std::string>;
  Value value;
};

// Specialise with `static std::vector<EntryField> fields(const E&)` to let the host print an
// entry type's fields (after its date); without it the host prints the date alone.
template <class E>
struct EntryDescription {
  static std::vector<EntryField> fields(const E&) { return {}; }
};

// What the one-line status of an entry (for bars and scripts) says, in the widget's own words
// and names, so that the host reads nothing of an entry by name or by position. Specialise
// EntryDescription<E> with `static StatusDescription status(const E&)` to give one.
struct StatusDescription {
  // headline: in the plain line, a bar's text and its tooltip; detail: in the plain line and the
  // tooltip; action: in the tooltip only.
  enum class Role { headline, detail, action };
  // As the card shows it: a localization key is looked up as the card's texts are.
  struct Text {
    std::string string;
    bool localized = false;
  };
  struct Word {
    std::string name;          // its member in the JSON line
    std::optional<Text> text;  // none: null
    Role role = Role::headline;
  };
  std::string stateName;  // the JSON member of the entry's on/off state
  std::optional<bool> state;
  std::string onClass;  // a bar's class (and alt) for each state
  std::string offClass;
  std::vector<Word> words;
};

template <class E>
concept DescribesStatus = requires(const E& entry) {
  { EntryDescription<E>::status(entry) } -> std::same_as<StatusDescription>;
};

// An entry in its printed form: its date and the fields after it.
struct EntryRecord {
  foundation::Date date;
  std::vector<EntryField> fields;
};

// An entry type the host can also read back from its printed form: EntryDescription<E> then
// has `static std::optional<E> entry(const EntryRecord&, std::string* error)`, which refuses
// (with a one-line reason) a record that its producers could never have made.
template <class E>
concept ReadableEntry = requires(const EntryRecord& record, std::string* error) {
  { EntryDescription<E>::entry(record, error) } -> std::same_as<std::optional<E>>;
};

// An entry with its type erased: its date, its fields, and the view the widget makes of it.
struct AnyEntry {
  foundation::Date date;
  std::vector<EntryField> fields;
  std::function<ui::View()> makeView;
  std::optional<StatusDescription> status = {};  // none when the widget describes none
};

struct GalleryLanguage {
  std::string tag;   // the preferred language the cards are drawn for
  std::string name;  // in the captions
};

// The states a widget's contact sheet shows, each with its caption, in each of the languages
// the widget speaks. Specialise EntryDescription<E> with `static GallerySamples<E> gallery()`
// to give one; the host only lays out what it is given.
template <class E>
struct GallerySamples {
  struct Sample {
    std::string caption;
    // One entry per language, in their order; none: the provider's placeholder, shown redacted.
    std::vector<E> entries;
  };
  std::vector<GalleryLanguage> languages;
  std::vector<Sample> samples;
};

template <class E>
concept DescribesGallery = requires {
  { EntryDescription<E>::gallery() } -> std::same_as<GallerySamples<E>>;
};

struct AnyTimeline {
  std::vector<AnyEntry> entries;
  TimelineReloadPolicy policy;
};

// The attributes a configuration is listed under, in the order the modifiers were applied.
struct ConfigurationAttributes {
  std::string kind;
  std::optional<std::string> displayName;  // a localization key
  std::optional<std::string> description;  // a localization key
  std::vector<WidgetFamily> supportedFamilies;
  std::vector<std::string> appliedModifiers;
  friend bool operator==(const ConfigurationAttributes&, const ConfigurationAttributes&) = default;
};

class WidgetConfiguration {
 public:
  struct Provider {
    std::function<AnyEntry(const TimelineProviderContext&)> placeholder;
    std::function<void(const TimelineProviderContext&, const std::function<void(AnyEntry)>&)>
        snapshot;
    std::function<void(const TimelineProviderContext&, const std::function<void(AnyTimeline)>&)>
        timeline;
    std::function<void(const std::function<void(AnyRelevance)>&)> relevance;
    // Null when the entry type cannot be read back.
    std::function<std::optional<AnyEntry>(const EntryRecord&, std::string*)> entryFromRecord;
    // Null when the widget offers no gallery samples.
    std::function<GallerySamples<AnyEntry>()> gallery;
  };

  WidgetConfiguration(std::string kind, std::shared_ptr<const Provider> provider);

  WidgetConfiguration configurationDisplayName(const ui::LocalizedStringKey& key) const;
  WidgetConfiguration description(const ui::LocalizedStringKey& key) const;
  WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> families) const;

  const ConfigurationAttributes& attributes() const { return attributes_; }
  // The families offered; a configuration that names none offers every family.
  std::vector<WidgetFamily> families() const;

  AnyEntry placeholder(const TimelineProviderContext& context) const;
  void getSnapshot(const TimelineProviderContext& context,
                   const std::function<void(AnyEntry)>& completion) const;
  void getTimeline(const TimelineProviderContext& context,
                   const std::function<void(AnyTimeline)>& completion) const;
  // The provider's relevance, passed on as it answers.
  void getRelevance(const std::function<void(AnyRelevance)>& completion) const;
  // The entry a record describes, shown with this configuration's content; nothing, with the
  // reason in *error, when the record does not describe one or entries cannot be read back.
  std::optional<AnyEntry> entry(const EntryRecord& record, std::string* error) const;
  // The widget's samples for a gallery; nothing, with the reason in *error, when it has none.
  std::optional<GallerySamples<AnyEntry>> gallery(std::string* error) const;

  // Configurations are equal when they are listed alike; providers are values with no state.
  friend bool operator==(const WidgetConfiguration& a, const WidgetConfiguration& b) {
    return a.attributes_ == b.attributes_;
  }

 private:
  ConfigurationAttributes attributes_;
  std::shared_ptr<const Provider> provider_;
};

template <class Content, class Entry>
concept ContentBuilder = requires(const Content& content, const Entry& entry) {
  { content(entry).body() } -> std::convertible_to<ui::View>;
};

template <TimelineEntry E, class Content>
AnyEntry eraseEntry(const E& entry, const Content& content) {
  AnyEntry any{entry.date, EntryDescription<E>::fields(entry),
               [content, entry] { return ui::View(content(entry).body()); }};
  if constexpr (DescribesStatus<E>) any.status = EntryDescription<E>::status(entry);
  return any;
}

// A configuration with no options for the user: the host calls `provider` for entries and
// `content` for the view of each entry it shows.
template <TimelineProvider P, class Content>
requires ContentBuilder<Content, typename P::Entry> WidgetConfiguration
StaticConfiguration(std::string kind, P provider, Content content) {
  using Entry = typename P::Entry;
  auto erased = std::make_shared<WidgetConfiguration::Provider>();
  erased->placeholder = [provider, content](const TimelineProviderContext& context) {
    return eraseEntry(provider.placeholder(context), content);
  };
  erased->snapshot = [provider, content](const TimelineProviderContext& context,
                                         const std::function<void(AnyEntry)>& completion) {
    provider.getSnapshot(context, [&](Entry entry) { completion(eraseEntry(entry, content)); });
  };
  erased->timeline = [provider, content](const TimelineProviderContext& context,
                                         const std::function<void(AnyTimeline)>& completion) {
    provider.getTimeline(context, [&](Timeline<Entry> timeline) {
      AnyTimeline any{{}, timeline.policy};
      for (const Entry& entry : timeline.entries) any.entries.push_back(eraseEntry(entry, content));
      completion(std::move(any));
    });
  };
  erased->relevance = [provider](const std::function<void(AnyRelevance)>& completion) {
    const auto pass = [&](auto relevance) {
      AnyRelevance any;
      for (const auto& attribute : relevance.attributes) {
        any.attributes.push_back(relevanceAttributeJson(attribute));
      }
      completion(std::move(any));
    };
    if constexpr (ProvidesRelevance<P>) {
      provider.relevance(std::function<void(WidgetRelevance<WidgetRelevanceAttributeEmpty>)>(pass));
    } else {
      (void)provider;  // captured for providers that answer the request themselves
      defaultProviderRelevance(pass);
    }
  };
  if constexpr (ReadableEntry<Entry>) {
    erased->entryFromRecord = [content](const EntryRecord& record,
                                        std::string* error) -> std::optional<AnyEntry> {
      std::optional<Entry> entry = EntryDescription<Entry>::entry(record, error);
      if (!entry) return std::nullopt;
      return eraseEntry(*entry, content);
    };
  }
  if constexpr (DescribesGallery<Entry>) {
    erased->gallery = [content] {
      const GallerySamples<Entry> typed = EntryDescription<Entry>::gallery();
      GallerySamples<AnyEntry> any{typed.languages, {}};
      for (const auto& sample : typed.samples) {
        auto& erasedSample = any.samples.emplace_back();
        erasedSample.caption = sample.caption;
        for (const Entry& entry : sample.entries) {
          erasedSample.entries.push_back(eraseEntry(entry, content));
        }
      }
      return any;
    };
  }
  return WidgetConfiguration(std::move(kind), std::move(erased));
}

template <class W>
concept Widget = std::default_initializable<W> && requires(const W& widget) {
  { widget.kind } -> std::convertible_to<std::string>;
  { widget.body() } -> std::same_as<WidgetConfiguration>;
};

// What a bundle's body holds: its widgets, in order.
struct WidgetBundleContent {
  std::vector<WidgetConfiguration> widgets;
};

struct WidgetBundleBuilder {
  template <Widget W>
  static WidgetBundleContent buildBlock(const W& widget) {
    return WidgetBundleContent{{widget.body()}};
  }
};

template <class B>
concept WidgetBundleType = std::default_initializable<B> && requires(const B& bundle) {
  { bundle.body() } -> std::same_as<WidgetBundleContent>;
};

}  // namespace zelto::widgetkit
