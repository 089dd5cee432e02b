#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "app/ZeltoStatusWidget.h"
#include "host/render/Image.h"
#include "host/widgetkit/Gallery.h"
#include "host/widgetkit/HostOutput.h"
#include "support/StoreFixture.h"

namespace zelto::widgetkit {
namespace {

// A widget of the test's own: the gallery shows what it gives and nothing of its own.
struct SwatchEntry {
  foundation::Date date;
  std::string colour = "placeholder";
};

struct WhiteView {
  ui::View body() const { return ui::Color::white(); }
};

// Every request is answered with the entry E{}.
template <class E>
struct FixedProvider {
  using Entry = E;
  E placeholder(const TimelineProviderContext&) const { return E{}; }
  void getSnapshot(const TimelineProviderContext&, const std::function<void(E)>& done) const {
    done(E{});
  }
  void getTimeline(const TimelineProviderContext&,
                   const std::function<void(Timeline<E>)>& done) const {
    done(Timeline<E>({E{}}, TimelineReloadPolicy::never()));
  }
};

// An entry type that describes no gallery.
struct PlainEntry {
  foundation::Date date;
};

template <class E>
WidgetConfiguration whiteWidget() {
  return StaticConfiguration("White", FixedProvider<E>{}, [](const E&) { return WhiteView{}; });
}

// How many entries each sample of the swatch widget's gallery has (two languages).
std::size_t swatchEntries = 2;

}  // namespace
}  // namespace zelto::widgetkit

template <>
struct zelto::widgetkit::EntryDescription<zelto::widgetkit::SwatchEntry> {
  static std::vector<EntryField> fields(const SwatchEntry& entry) {
    return {{"colour", entry.colour}};
  }
  static GallerySamples<SwatchEntry> gallery() {
    GallerySamples<SwatchEntry> samples{{{"fr", "French"}, {"de", "German"}}, {}};
    for (const char* colour : {"red", "green", "blue", "grey"}) {
      auto& sample = samples.samples.emplace_back();
      sample.caption = colour;
      for (std::size_t i = 0; i < swatchEntries; ++i) {
        sample.entries.push_back({{}, std::string(colour) + "-" + std::to_string(i)});
      }
    }
    samples.samples.push_back({"placeholder", {}});
    return samples;
  }
};

namespace zelto::widgetkit {
namespace {

bool overlaps(const ui::Rect& a, const ui::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class GalleryTest : public ::testing::Test {
 protected:
  testing::StoreFixture store_;
  const WidgetConfiguration widget_ = ZeltoStatusWidget().body();
};

TEST_F(GalleryTest, EveryStateInBothFamiliesAndLanguagesHasItsOwnPlaceAndCaption) {
  const auto plan = planGallery(widget_, {}, nullptr);
  ASSERT_TRUE(plan);
  const struct {
    const char* state;
    const char* fields;  // what the entry holds after its date; empty: the placeholder
  } kStates[] = {
      {"running · 2/3 services",
       R"("isRunning":true,"strategyName":"S","availableServices":2,"checkedServices":3)"},
      {"running · no services",
       R"("isRunning":true,"strategyName":"S","availableServices":0,"checkedServices":0)"},
      {"stopped · 1/4 services",
       R"("isRunning":false,"strategyName":"S","availableServices":1,"checkedServices":4)"},
      {"stopped · no services",
       R"("isRunning":false,"strategyName":"S","availableServices":0,"checkedServices":0)"},
      {"long strategy name",
       R"("isRunning":true,"strategyName":"L","availableServices":3,"checkedServices":3)"},
      {"placeholder",
       R"("isRunning":true,"strategyName":"Balanced","availableServices":2,"checkedServices":2)"},
  };
  ASSERT_EQ(plan->cells.size(), 2 * 2 * std::size(kStates));
  std::set<std::string> captions;
  std::size_t i = 0;
  for (const char* family : {"small", "medium"}) {
    for (const char* language : {"en", "ru"}) {
      for (const auto& state : kStates) {
        const GalleryCell& cell = plan->cells[i++];
        SCOPED_TRACE(cell.caption);
        EXPECT_EQ(cell.caption, std::string(state.state) + "\n" + family + " · " +
                                    (std::string(language) == "en" ? "English" : "Russian"));
        EXPECT_EQ(cell.language, language);
        EXPECT_EQ(cell.family == WidgetFamily::systemSmall, std::string(family) == "small");
        EXPECT_EQ(cell.redacted, std::string(state.state) == "placeholder");
        EXPECT_TRUE(captions.insert(cell.caption).second);
        // The entry is the state the caption names (strategy names vary by language).
        std::string json = entryJson(cell.entry);
        json = json.substr(json.find(",\"isRunning\"") + 1);
        std::string expected = std::string(state.fields) + "}";
        const auto name = [](const std::string& s) {
          const auto at = s.find("\"strategyName\":\"") + 16;
          return std::pair{at, s.find('"', at)};
        };
        const auto [from, to] = name(json);
        const auto [expectedFrom, expectedTo] = name(expected);
        const std::string strategy = json.substr(from, to - from);
        if (std::string(state.state) == "long strategy name") {
          EXPECT_GT(strategy.size(), 50u) << strategy;
        }
        json = json.substr(0, from) + "X" + json.substr(to);
        expected = expected.substr(0, expectedFrom) + "X" + expected.substr(expectedTo);
        EXPECT_EQ(json, expected);
      }
    }
  }

  // Cards have the family's size, sit inside the sheet, never overlap one another or any
  // caption, and each caption sits right under its own card.
  const Screen screen = defaultScreen();
  for (const GalleryCell& cell : plan->cells) {
    SCOPED_TRACE(cell.caption);
    const ui::Size size = screen.size(cell.family);
    EXPECT_EQ(cell.frame.width, size.width);
    EXPECT_EQ(cell.frame.height, size.height);
    EXPECT_GE(cell.frame.x, 0);
    EXPECT_GE(cell.frame.y, 0);
    EXPECT_LE(cell.captionFrame.x + cell.captionFrame.width, plan->size.width);
    EXPECT_LE(cell.captionFrame.y + cell.captionFrame.height, plan->size.height);
    EXPECT_EQ(cell.captionFrame.x, cell.frame.x);
    EXPECT_EQ(cell.captionFrame.width, cell.frame.width);
    EXPECT_GT(cell.captionFrame.y, cell.frame.y + cell.frame.height);
    EXPECT_LT(cell.captionFrame.y, cell.frame.y + cell.frame.height + 10);
    for (const GalleryCell& other : plan->cells) {
      if (&other == &cell) continue;
      EXPECT_FALSE(overlaps(cell.frame, other.frame)) << other.caption;
      EXPECT_FALSE(overlaps(cell.frame, other.captionFrame)) << other.caption;
      EXPECT_FALSE(overlaps(cell.captionFrame, other.captionFrame)) << other.caption;
    }
  }
  // Small cards go six to a row, medium ones three.
  EXPECT_EQ(plan->cells[5].frame.y, plan->cells[0].frame.y);
  EXPECT_GT(plan->cells[6].frame.y, plan->cells[5].frame.y);
  EXPECT_EQ(plan->cells[14].frame.y, plan->cells[12].frame.y);
  EXPECT_GT(plan->cells[15].frame.y, plan->cells[14].frame.y);
}

TEST_F(GalleryTest, TheSheetShowsEachCardWhereThePlanPutsItWithItsCaptionUnderneath) {
  std::string error;
  const auto renderer = WidgetRenderer::create(&error);
  ASSERT_TRUE(renderer) << error;
  GalleryOptions options;
  options.scale = 1;
  const auto plan = planGallery(widget_, options, &error);
  ASSERT_TRUE(plan) << error;
  const auto png = renderGallery(*plan, *renderer, options, &error);
  ASSERT_TRUE(png) << error;
  const auto image = render::decodePng(*png, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, static_cast<int>(std::ceil(plan->size.width)));
  EXPECT_EQ(image->height, static_cast<int>(std::ceil(plan->size.height)));

  const auto darkest = [&](const ui::Rect& r) {
    int least = 255;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y) {
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
        const auto* p = image->pixel(x, y);
        least = std::min({least, int{p[0]}, int{p[1]}, int{p[2]}});
      }
    }
    return least;
  };
  const auto at = [&](double x, double y) {
    return image->pixel(static_cast<int>(x), static_cast<int>(y));
  };
  for (const GalleryCell& cell : plan->cells) {
    SCOPED_TRACE(cell.caption);
    // The card's dark background just inside its left edge, halfway down, where no text is.
    const auto* card = at(cell.frame.x + 4, cell.frame.y + cell.frame.height / 2);
    EXPECT_LT(card[0], 20);
    EXPECT_EQ(card[3], 255);
    // The light sheet just outside the card's right edge and in its clipped corner.
    EXPECT_GT(at(cell.frame.x + cell.frame.width + 4, cell.frame.y + 40)[0], 230);
    EXPECT_GT(at(cell.frame.x + 1, cell.frame.y + 1)[0], 230);
    // Caption text under the card, and nothing between the card and it.
    EXPECT_LT(darkest(cell.captionFrame), 120);
    EXPECT_GT(darkest({cell.frame.x + 30, cell.frame.y + cell.frame.height + 1,
                       cell.frame.width - 60, 3}),
              230);
  }

  // Each card is drawn in its own language: the action row ("Connect" / "Подключить") of a
  // stopped card differs between the languages and matches within one.
  const auto actionRow = [&](const GalleryCell& cell) {
    std::string pixels;
    for (int y = static_cast<int>(cell.frame.y + cell.frame.height - 34);
         y < static_cast<int>(cell.frame.y + cell.frame.height - 10); ++y) {
      const auto* row = image->pixel(static_cast<int>(cell.frame.x), y);
      pixels.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(120 * 4));
    }
    return pixels;
  };
  const auto& cells = plan->cells;
  EXPECT_EQ(actionRow(cells[2]), actionRow(cells[3]));  // small, English, stopped twice
  EXPECT_EQ(actionRow(cells[8]), actionRow(cells[9]));  // small, Russian, stopped twice
  EXPECT_NE(actionRow(cells[3]), actionRow(cells[9]));
  EXPECT_NE(actionRow(cells[0]), actionRow(cells[3]));  // running says something else
}

TEST_F(GalleryTest, LaysOutTheSamplesAndLanguagesTheWidgetGives) {
  const auto swatches = whiteWidget<SwatchEntry>();
  std::string error;
  const auto plan = planGallery(swatches, {}, &error);
  ASSERT_TRUE(plan) << error;
  ASSERT_EQ(plan->cells.size(), 2u * 2u * 5u);
  const struct {
    std::size_t cell;
    const char* caption;
    const char* language;
    const char* colour;  // what the entry holds
  } kCases[] = {
      {0, "red\nsmall · French", "fr", "red-0"},
      {3, "grey\nsmall · French", "fr", "grey-0"},
      {4, "placeholder\nsmall · French", "fr", "placeholder"},
      {6, "green\nsmall · German", "de", "green-1"},
      {10, "red\nmedium · French", "fr", "red-0"},
      {19, "placeholder\nmedium · German", "de", "placeholder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.caption);
    const GalleryCell& cell = plan->cells[c.cell];
    EXPECT_EQ(cell.caption, c.caption);
    EXPECT_EQ(cell.language, c.language);
    EXPECT_EQ(cell.redacted, std::string(c.colour) == "placeholder");
    ASSERT_EQ(cell.entry.fields.size(), 1u);
    EXPECT_EQ(std::get<std::string>(cell.entry.fields[0].value), c.colour);
  }
  // Five small cards to a row.
  EXPECT_EQ(plan->cells[4].frame.y, plan->cells[0].frame.y);
  EXPECT_GT(plan->cells[5].frame.y, plan->cells[4].frame.y);
}

TEST_F(GalleryTest, AWidgetWithoutFittingSamplesHasNoGallery) {
  std::string error;
  EXPECT_FALSE(planGallery(whiteWidget<PlainEntry>(), {}, &error));
  EXPECT_EQ(error, "this widget offers no samples for a gallery");
  // Samples that do not give one entry per language are refused, not read past their end.
  swatchEntries = 1;
  EXPECT_FALSE(planGallery(whiteWidget<SwatchEntry>(), {}, &error));
  swatchEntries = 2;
  EXPECT_EQ(error, "the gallery sample 'red' has 1 entries for 2 languages");
}

}  // namespace
}  // namespace zelto::widgetkit
