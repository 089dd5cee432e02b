/*
 * Checks that widgetkit::cardWords reads a card's texts out of a view tree. The first text becomes
 * the title, the texts after it become lines, Label texts become actions, and the outermost
 * widgetURL becomes the url. summary() joins the non-empty parts with the given separator. The
 * real status widget's words are compared against the texts that ui::layout actually places, in
 * the same order. Other tests cover the byte bound on a huge strategy name, keys passing through a
 * Localizer, and the empty view.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/render/PangoTextMeasurer.h"
#include "host/ui/Layout.h"
#include "host/widgetkit/CardWords.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/StoreFixture.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {
namespace {

// Lays the view out in a 170 by 170 box with a fixed-advance measurer. It then walks the layout
// tree parent-first, collecting every text node, which gives the order the drawn card shows its
// texts in.
std::vector<std::string> laidOutTexts(const ui::View& view) {
  testing::FixedAdvanceMeasurer measurer;
  ui::LayoutContext context;
  context.measurer = &measurer;
  std::vector<std::string> out;
  // Wrapped in std::function so the lambda can call itself on each child.
  std::function<void(const ui::LayoutNode&)> walk = [&](const ui::LayoutNode& node) {
    if (node.text) out.push_back(node.text->text);
    for (const auto& child : node.children) walk(child);
  };
  walk(ui::layout(view, {170, 170}, context));
  return out;
}

TEST(CardWords, TheCardsTextsInReadingOrderInItsLanguage) {
  const struct {
    const char* language;
    bool running;
    const char* strategy;
    std::int64_t available, checked;
    std::vector<std::string> lines;
    const char* action;
    const char* summary;
  } kCases[] = {
      {"en-US",
       true,
       "Balanced",
       2,
       2,
       {"Connected", "Balanced", "2/2 services available"},
       "Disconnect",
       "Connected · Balanced · 2/2 services available · Disconnect"},
      {"ru-RU",
       false,
       "Быстрая",
       0,
       0,
       {"Отключено", "Быстрая"},
       "Подключить",
       "Отключено · Быстрая · Подключить"},
      // An empty strategy line is still a line of the card, but says nothing in the summary.
      {"en",
       true,
       "",
       0,
       3,
       {"Connected", "", "0/3 services available"},
       "Disconnect",
       "Connected · 0/3 services available · Disconnect"},
  };
  // The fixture's language list decides which translation the widget view's strings come out in.
  // It is reset for each case.
  testing::StoreFixture store;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.language);
    store.setLanguages({c.language});
    // The entry fields are: date at the epoch, running flag, strategy name, available count,
    // checked count. For example, 2 of 2 gives the line "2/2 services available".
    const ZeltoWidgetEntry entry{foundation::Date::fromTimeIntervalSince1970(0), c.running,
                                 c.strategy, c.available, c.checked};
    const ui::View view = ZeltoWidgetView{entry}.body();
    const widgetkit::CardWords words = widgetkit::cardWords(view, nullptr);
    EXPECT_EQ(words.title, "ZeltoDPI");
    EXPECT_EQ(words.lines, c.lines);
    EXPECT_EQ(words.actions, std::vector<std::string>{c.action});
    EXPECT_EQ(words.url, "zeltodpi://toggle");
    // In the third case the empty strategy line is dropped from the summary, so only three parts
    // are joined.
    EXPECT_EQ(words.summary(" · "), c.summary);

    // The words are exactly the texts the drawn card lays out, in the same order.
    std::vector<std::string> all{words.title};
    all.insert(all.end(), words.lines.begin(), words.lines.end());
    all.insert(all.end(), words.actions.begin(), words.actions.end());
    EXPECT_EQ(all, laidOutTexts(view));
  }
}

// A huge strategy name costs a status line no more than the card's own bound.
TEST(CardWords, AHugeNameIsCutAsTheRendererCutsIt) {
  testing::StoreFixture store;
  store.setLanguages({"en"});
  // 1 << 20 is 1,048,576 bytes of 'A', far beyond what a card shows.
  const std::string name(1 << 20, 'A');
  const ZeltoWidgetEntry entry{foundation::Date::fromTimeIntervalSince1970(0), true, name, 1, 1};
  const widgetkit::CardWords words = widgetkit::cardWords(ZeltoWidgetView{entry}.body(), nullptr);
  ASSERT_EQ(words.lines.size(), 3u);
  // The strategy line must equal what render::shownText makes of the name, within
  // kMaxShownTextBytes.
  EXPECT_EQ(words.lines[1], render::shownText(name));
  EXPECT_LE(words.lines[1].size(), render::kMaxShownTextBytes);
}

TEST(CardWords, KeysGoThroughTheLocalizerAndTheOutermostLinkWins) {
  // Wraps each key in angle brackets, so "<head>" proves a key was localized, while a verbatim
  // text such as "plain" passes through untouched.
  struct Upper : ui::Localizer {
    std::string localizedString(std::string_view key) const override {
      return std::string("<").append(key) + ">";
    }
  } localizer;
  const ui::View view =
      ui::VStack(ui::HorizontalAlignment::leading, 0,
                 {ui::Text(ui::LocalizedStringKey("head")), ui::Text::verbatim("plain"),
                  ui::Text::verbatim("inner").widgetURL("b://inner"),
                  ui::Label(ui::LocalizedStringKey("go"), "power")})
          .widgetURL("a://outer");
  const auto words = widgetkit::cardWords(view, &localizer);
  EXPECT_EQ(words.title, "<head>");
  // "inner" still counts as a line even though it carries its own widgetURL.
  EXPECT_EQ(words.lines, (std::vector<std::string>{"plain", "inner"}));
  EXPECT_EQ(words.actions, std::vector<std::string>{"<go>"});
  EXPECT_EQ(words.url, "a://outer");

  // An empty view yields an empty title, no lines, no url and an empty summary.
  const auto empty = widgetkit::cardWords(ui::View(), &localizer);
  EXPECT_EQ(empty.title, "");
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_FALSE(empty.url);
  EXPECT_EQ(empty.summary("|"), "");
}

}  // namespace
}  // namespace zelto
