/*
 * Declares the status widget and its bundle, and tells the widget host how to print, read back and
 * sample ZeltoWidgetEntry values. fields writes an entry as four named fields, and entry reads
 * exactly those names back, checking types and counts, so a printed record can be read again.
 * status builds the card's named words from the view helpers statusTitle, servicesLine and
 * actionTitle. gallery builds one sample per state, with one entry per language in the order the
 * languages are listed.
 */
#include "app/ZeltoStatusWidget.h"

#include "provider/ZeltoWidgetProvider.h"
#include "views/DisplayLanguage.h"
#include "views/StatusContent.h"

namespace zelto {

// Uses a static configuration with the provider and the content builder, offered in the small and
// medium families only.
widgetkit::WidgetConfiguration ZeltoStatusWidget::body() const {
  return widgetkit::StaticConfiguration(kind, ZeltoWidgetProvider{}, &ZeltoStatusWidget::content)
      .configurationDisplayName(ui::LocalizedStringKey("ZeltoDPI"))
      .description(ui::LocalizedStringKey("Connection, strategy, and service availability"))
      .supportedFamilies(
          {widgetkit::WidgetFamily::systemSmall, widgetkit::WidgetFamily::systemMedium});
}

widgetkit::WidgetBundleContent ZeltoWidgetBundle::body() const {
  return widgetkit::WidgetBundleBuilder::buildBlock(ZeltoStatusWidget());
}

}  // namespace zelto

// The names here must stay in step with those entry() accepts; a renamed field would make printed
// records fail to read back as an unknown member.
std::vector<zelto::widgetkit::EntryField> zelto::widgetkit::EntryDescription<
    zelto::ZeltoWidgetEntry>::fields(const zelto::ZeltoWidgetEntry& entry) {
  return {
      {"isRunning", entry.isRunning},
      {"strategyName", entry.strategyName},
      {"availableServices", entry.availableServices},
      {"checkedServices", entry.checkedServices},
  };
}

zelto::widgetkit::StatusDescription zelto::widgetkit::EntryDescription<
    zelto::ZeltoWidgetEntry>::status(const zelto::ZeltoWidgetEntry& entry) {
  using Role = StatusDescription::Role;
  // key sets the Text flag and verbatim clears it; the title and action texts go through key,
  // while the strategy name and services line go through verbatim.
  const auto key = [](std::string text) { return StatusDescription::Text{std::move(text), true}; };
  const auto verbatim = [](std::string text) {
    return StatusDescription::Text{std::move(text), false};
  };
  StatusDescription status;
  status.stateName = "isRunning";
  status.state = entry.isRunning;
  status.onClass = "running";
  status.offClass = "stopped";
  // With no services line, the "services" word is still listed, but its text is empty.
  const std::optional<std::string> services = zelto::servicesLine(entry);
  status.words = {
      {"status", key(zelto::statusTitle(entry.isRunning)), Role::headline},
      {"strategyName", verbatim(entry.strategyName), Role::headline},
      {"services", services ? std::optional(verbatim(*services)) : std::nullopt, Role::detail},
      {"action", key(zelto::actionTitle(entry.isRunning)), Role::action},
  };
  return status;
}

std::optional<zelto::ZeltoWidgetEntry>
zelto::widgetkit::EntryDescription<zelto::ZeltoWidgetEntry>::entry(const EntryRecord& record,
                                                                   std::string* error) {
  // Writes the reason only when the caller passed somewhere to put it; the bare nullopt converts
  // to the empty optional entry.
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  std::optional<bool> isRunning;
  std::optional<std::string> strategyName;
  std::optional<std::int64_t> available;
  std::optional<std::int64_t> checked;
  // A repeated name overwrites the earlier value. The first unknown name or wrong type fails the
  // whole record.
  for (const EntryField& field : record.fields) {
    if (field.name == "isRunning") {
      const bool* value = std::get_if<bool>(&field.value);
      if (!value) return fail("\"isRunning\" must be true or false");
      isRunning = *value;
    } else if (field.name == "strategyName") {
      const std::string* value = std::get_if<std::string>(&field.value);
      if (!value) return fail("\"strategyName\" must be a string");
      strategyName = *value;
    } else if (field.name == "availableServices" || field.name == "checkedServices") {
      const std::int64_t* value = std::get_if<std::int64_t>(&field.value);
      if (!value) return fail("\"" + field.name + "\" must be a whole number that fits in 64 bits");
      (field.name == "availableServices" ? available : checked) = *value;
    } else {
      return fail("unknown member \"" + field.name + "\"");
    }
  }
  // Presence is checked in this fixed order, so the message names the first missing field in this
  // order, not in the record's order.
  for (const auto& [present, name] : {std::pair{isRunning.has_value(), "isRunning"},
                                      std::pair{strategyName.has_value(), "strategyName"},
                                      std::pair{available.has_value(), "availableServices"},
                                      std::pair{checked.has_value(), "checkedServices"}}) {
    if (!present) return fail(std::string("missing \"") + name + "\"");
  }
  // For example, available 2 and checked 3 passes, and so does 0 and 0; available 3 and checked 2
  // fails, and so does checked -1.
  if (*checked < 0 || *available < 0 || *available > *checked) {
    return fail("the counts must satisfy 0 <= availableServices <= checkedServices (got " +
                std::to_string(*available) + " and " + std::to_string(*checked) + ")");
  }
  // The date comes from the record itself, not from a field.
  return zelto::ZeltoWidgetEntry{record.date, *isRunning, std::move(*strategyName), *available,
                                 *checked};
}

zelto::widgetkit::GallerySamples<zelto::ZeltoWidgetEntry>
zelto::widgetkit::EntryDescription<zelto::ZeltoWidgetEntry>::gallery() {
  struct Language {
    GalleryLanguage language;
    std::string strategy;
    std::string longStrategy;
  };
  // Each language has a short and a long strategy name; the long one is used only by the long-name
  // state.
  const Language languages[] = {
      {{"en", "English"},
       "Balanced",
       "Split TLS records through the backup tunnel with a decoy SNI"},
      {{"ru", "Russian"},
       "Сбалансированная",
       "Разделение TLS-записей через резервный туннель с подменой SNI"},
  };
  const struct {
    const char* caption;
    bool isRunning;
    std::int64_t available;
    std::int64_t checked;
    bool longName;
  } kStates[] = {
      {"running · 2/3 services", true, 2, 3, false},  {"running · no services", true, 0, 0, false},
      {"stopped · 1/4 services", false, 1, 4, false}, {"stopped · no services", false, 0, 0, false},
      {"long strategy name", true, 3, 3, true},
  };
  GallerySamples<zelto::ZeltoWidgetEntry> gallery;
  for (const Language& language : languages) gallery.languages.push_back(language.language);
  // One timestamp is shared by every gallery entry.
  const foundation::Date now = foundation::Date::now();
  for (const auto& state : kStates) {
    auto& sample = gallery.samples.emplace_back();
    sample.caption = state.caption;
    // Entries follow the order of gallery.languages, so entry k belongs to language k: five states
    // times two languages gives ten entries.
    for (const Language& language : languages) {
      sample.entries.push_back({now, state.isRunning,
                                state.longName ? language.longStrategy : language.strategy,
                                state.available, state.checked});
    }
  }
  // The placeholder sample comes last and has no entries.
  gallery.samples.push_back({"placeholder", {}});
  return gallery;
}
