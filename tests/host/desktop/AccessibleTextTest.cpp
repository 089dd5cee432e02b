/*
 * Checks the accessible name and description that desktop::accessibleText builds from a rendered
 * widget entry. Each case sets a language in the store fixture, builds an entry at time zero and
 * compares both strings; a last check uses a redacted placeholder.
 */
#include <gtest/gtest.h>

#include "host/desktop/DesktopHost.h"
#include "support/StoreFixture.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {
namespace {

// Wraps an entry as the type-erased entry the renderer takes: its date, its described fields, and
// a closure that builds the card's view from its own copy of the entry.
widgetkit::AnyEntry anyEntry(const ZeltoWidgetEntry& entry) {
  return {entry.date, widgetkit::EntryDescription<ZeltoWidgetEntry>::fields(entry),
          [entry] { return ui::View(ZeltoWidgetView{entry}.body()); }};
}

TEST(AccessibleText, SaysWhatTheCardShowsInItsLanguage) {
  const struct {
    const char* language;
    bool running;
    const char* strategy;
    std::int64_t available, checked;
    const char* name;
    const char* description;
  } kCases[] = {
      {"en-US", true, "Balanced", 2, 2, "Connected · Balanced · 2/2 services available",
       "Disconnect"},
      {"ru-RU", false, "Быстрая", 0, 0, "Отключено · Быстрая", "Подключить"},
      // A name with a line break in it is read as one line.
      {"en", true, "Fast\nlane", 1, 3, "Connected · Fast lane · 1/3 services available",
       "Disconnect"},
  };
  testing::StoreFixture store;
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.language);
    store.setLanguages({c.language});
    const ZeltoWidgetEntry entry{foundation::Date::fromTimeIntervalSince1970(0), c.running,
                                 c.strategy, c.available, c.checked};
    // The flag is false here and true for the placeholder below, where only the last argument
    // comes back, as the name.
    const auto text = desktop::accessibleText(*renderer, anyEntry(entry), false, "ZeltoDPI");
    EXPECT_EQ(text.name, c.name);
    EXPECT_EQ(text.description, c.description);
  }

  // The redacted placeholder's words are stand-ins, so the window only names the widget.
  const ZeltoWidgetEntry placeholder{foundation::Date::fromTimeIntervalSince1970(0), false,
                                     "Placeholder", 0, 0};
  const auto text = desktop::accessibleText(*renderer, anyEntry(placeholder), true, "ZeltoDPI");
  EXPECT_EQ(text.name, "ZeltoDPI");
  EXPECT_EQ(text.description, "");
}

}  // namespace
}  // namespace zelto
