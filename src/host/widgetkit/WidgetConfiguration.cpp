/*
 * Holds the non-template members: each modifier returns a copy with one attribute set and its name
 * appended to appliedModifiers. Each request is handed to the provider's type-erased functions;
 * the optional ones answer their absence with an error or an empty relevance.
 */
#include "host/widgetkit/WidgetConfiguration.h"

namespace zelto::widgetkit {

WidgetConfiguration::WidgetConfiguration(std::string kind, std::shared_ptr<const Provider> provider)
    : provider_(std::move(provider)) {
  attributes_.kind = std::move(kind);
}

WidgetConfiguration WidgetConfiguration::configurationDisplayName(
    const ui::LocalizedStringKey& key) const {
  // The copy shares provider_ through the shared_ptr, and only its attributes differ. Applying a
  // modifier twice replaces the value but lists the name twice, which equality sees.
  WidgetConfiguration copy = *this;
  copy.attributes_.displayName = key.key;
  copy.attributes_.appliedModifiers.emplace_back("configurationDisplayName");
  return copy;
}

WidgetConfiguration WidgetConfiguration::description(const ui::LocalizedStringKey& key) const {
  WidgetConfiguration copy = *this;
  copy.attributes_.description = key.key;
  copy.attributes_.appliedModifiers.emplace_back("description");
  return copy;
}

WidgetConfiguration WidgetConfiguration::supportedFamilies(
    std::vector<WidgetFamily> families) const {
  WidgetConfiguration copy = *this;
  copy.attributes_.supportedFamilies = std::move(families);
  copy.attributes_.appliedModifiers.emplace_back("supportedFamilies");
  return copy;
}

std::vector<WidgetFamily> WidgetConfiguration::families() const {
  // A configuration naming no families gets systemSmall and systemMedium.
  if (!attributes_.supportedFamilies.empty()) return attributes_.supportedFamilies;
  return {WidgetFamily::systemSmall, WidgetFamily::systemMedium};
}

AnyEntry WidgetConfiguration::placeholder(const TimelineProviderContext& context) const {
  return provider_->placeholder(context);
}

void WidgetConfiguration::getSnapshot(const TimelineProviderContext& context,
                                      const std::function<void(AnyEntry)>& completion) const {
  provider_->snapshot(context, completion);
}

void WidgetConfiguration::getRelevance(const std::function<void(AnyRelevance)>& completion) const {
  // A provider with no relevance function gets an empty AnyRelevance, delivered before this call
  // returns.
  if (provider_->relevance) {
    provider_->relevance(completion);
  } else {
    completion(AnyRelevance{});
  }
}

void WidgetConfiguration::getTimeline(const TimelineProviderContext& context,
                                      const std::function<void(AnyTimeline)>& completion) const {
  provider_->timeline(context, completion);
}

std::optional<AnyEntry> WidgetConfiguration::entry(const EntryRecord& record,
                                                   std::string* error) const {
  // StaticConfiguration sets this function only for a readable entry type, so it is checked before
  // any call.
  if (!provider_->entryFromRecord) {
    if (error) *error = "this widget's entries cannot be read from JSON";
    return std::nullopt;
  }
  return provider_->entryFromRecord(record, error);
}

std::optional<GallerySamples<AnyEntry>> WidgetConfiguration::gallery(std::string* error) const {
  // Likewise, this is set only for entry types that describe a gallery.
  if (!provider_->gallery) {
    if (error) *error = "this widget offers no samples for a gallery";
    return std::nullopt;
  }
  return provider_->gallery();
}

}  // namespace zelto::widgetkit
