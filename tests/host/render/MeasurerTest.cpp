#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "host/foundation/Utf8.h"
#include "host/render/CardFonts.h"
#include "host/render/MeasurerFixture.h"
#include "host/render/PangoTextMeasurer.h"

namespace zelto::render {
namespace {

using ui::Font;
using ui::FontWeight;

class RenderMeasurer : public testing::WithMeasurer {
 protected:
  ui::Size measure(std::string_view text, Font font = Font::system(13),
                   std::optional<double> width = std::nullopt,
                   std::optional<int> lineLimit = std::nullopt) {
    return measurer_->measure(text, font, width, lineLimit);
  }
  double lineHeight(Font font = Font::system(13)) { return measure("X", font).height; }
};

constexpr std::string_view kLong = "Hello world again and again, the strategy keeps going";

TEST_F(RenderMeasurer, WidthsGrowWithTextAndSize) {
  const std::string text = "Disconnect 2/2 Подключить";
  double previous = 0;
  for (size_t length = 1; length <= text.size(); ++length) {
    if (length < text.size() && (text[length] & 0xC0) == 0x80) continue;  // inside a character
    const double width = measure(std::string_view(text).substr(0, length)).width;
    EXPECT_GE(width, previous) << "prefix of " << length << " bytes";
    previous = width;
  }
  EXPECT_GT(measure("Connected", Font::system(16)).width,
            measure("Connected", Font::system(13)).width);
  EXPECT_GT(measure("Connected", Font::system(13, FontWeight::heavy)).width,
            measure("Connected", Font::system(13, FontWeight::regular)).width);
  EXPECT_EQ(measure("").width, 0);
  EXPECT_DOUBLE_EQ(measure("").height, lineHeight());
}

TEST_F(RenderMeasurer, WrapsAtWordsWithinTheProposedWidth) {
  const ui::Size oneLine = measure(kLong);
  EXPECT_DOUBLE_EQ(oneLine.height, lineHeight());
  const struct { double width; } kCases[] = {{200}, {120}, {60}, {25}};
  double previousHeight = oneLine.height;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.width);
    const ui::Size wrapped = measure(kLong, Font::system(13), c.width);
    EXPECT_LE(wrapped.width, c.width);
    EXPECT_GT(wrapped.height, previousHeight);
    // Whole lines only.
    const double lines = wrapped.height / lineHeight();
    EXPECT_NEAR(lines, std::round(lines), 1e-9);
    previousHeight = wrapped.height;
  }
  // A word longer than the width still breaks, between characters.
  const ui::Size word = measure("Supercalifragilisticexpialidocious", Font::system(13), 50);
  EXPECT_LE(word.width, 50);
  EXPECT_GT(word.height, lineHeight());
}

TEST_F(RenderMeasurer, LineLimitCapsLinesAndTruncatesWithinTheWidth) {
  const struct {
    std::string_view text;
    std::optional<double> width;
    int lineLimit;
    int lines;
  } kCases[] = {
      {kLong, 60, 1, 1},
      {kLong, 60, 2, 2},
      {kLong, 60, 3, 3},
      {kLong, std::nullopt, 1, 1},
      {"Short", 60, 3, 1},
      // Newlines and other line separators never add lines beyond the limit.
      {"a\nb\nc", std::nullopt, 1, 1},
      {"a\nb\nc", std::nullopt, 2, 2},
      {"a\r\nb\u2028c\u2029d", 200, 1, 1},
      {"one\ntwo three four five six seven", 60, 2, 2},
      // A limit below one line counts as one line.
      {kLong, 60, 0, 1},
      {kLong, 60, -4, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" width " << c.width.value_or(-1)
                                      << " limit " << c.lineLimit);
    const ui::Size size = measure(c.text, Font::system(13), c.width, c.lineLimit);
    EXPECT_NEAR(size.height, c.lines * lineHeight(), 1e-9);
    if (c.width) {
      EXPECT_LE(size.width, *c.width);
    }
  }
  // A cut at a line break is still marked: "a…" is wider than "a".
  EXPECT_GT(measure("a\nb", Font::system(13), std::nullopt, 1).width, measure("a").width);
  EXPECT_DOUBLE_EQ(measure("a\n", Font::system(13), std::nullopt, 1).width, measure("a").width);
}

TEST_F(RenderMeasurer, SameTextGivesIdenticalResults) {
  const Font font = Font::system(11, FontWeight::medium);
  const ui::Size first = measure(kLong, font, 90, 2);
  measure("something else", Font::system(10), 40, std::nullopt);
  const ui::Size second = measure(kLong, font, 90, 2);
  EXPECT_EQ(first.width, second.width);
  EXPECT_EQ(first.height, second.height);
}

// Layouts are kept and handed out again, and a text that fits is set as with no width at all;
// whatever was asked before, each answer must be the one a fresh measurer gives.
TEST_F(RenderMeasurer, KeptLayoutsAnswerAsAFreshMeasurerWould) {
  const struct {
    std::string_view text;
    double size;
    std::optional<double> width;
    std::optional<int> lineLimit;
  } kCalls[] = {
      {"Connect", 13, std::nullopt, std::nullopt},
      {"Connect", 13, 0, std::nullopt},
      {"Connect", 13, 400, std::nullopt},
      {"Connect", 13, 30, 1},
      {"Connect", 13, 30, std::nullopt},
      {kLong, 11, 400, 2},
      {kLong, 11, 60, 2},
      {kLong, 11, 60, std::nullopt},
      {"a\nb", 13, 400, 1},
      {"a\nb", 13, 400, std::nullopt},
      {"Connect", 17, 400, std::nullopt},
      {"Connect", 13, 400, std::nullopt},
  };
  std::string error;
  for (const auto& call : kCalls) {
    SCOPED_TRACE(std::string(call.text) + " at " + std::to_string(call.width.value_or(-1)));
    const Font font = Font::system(call.size);
    const auto fresh = PangoTextMeasurer::create(&error);
    ASSERT_NE(fresh, nullptr) << error;
    const auto expected = fresh->lineBoxes(call.text, font, call.width, call.lineLimit);
    const auto got = measurer_->lineBoxes(call.text, font, call.width, call.lineLimit);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].logical.width, expected[i].logical.width);
      EXPECT_EQ(got[i].ink.width, expected[i].ink.width);
    }
    EXPECT_EQ(measurer_->measure(call.text, font, call.width, call.lineLimit).height,
              fresh->measure(call.text, font, call.width, call.lineLimit).height);
  }
}

TEST_F(RenderMeasurer, OddInputIsMeasuredAsCleanedText) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view sameAs;  // measured the same as this text
  } kCases[] = {
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"ab\xc3", "ab\uFFFD"},
      {"\xed\xa0\x80x", "\uFFFD\uFFFD\uFFFDx"},  // an encoded surrogate
      {"a\x01\x1b[b\x7f", "a[b"},
      {"a\0b"sv, "ab"},
      {"a\u0085b", "a\nb"},
      {"a\tb", "a b"},
      {"a\r\nb", "a\nb"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    const ui::Size odd = measure(c.text);
    const ui::Size clean = measure(c.sameAs);
    EXPECT_EQ(odd.width, clean.width);
    EXPECT_EQ(odd.height, clean.height);
  }
}

std::string repeated(std::string_view unit, std::size_t atLeast) {
  std::string out;
  while (out.size() < atLeast) out += unit;
  return out;
}

// Past the bound a text is cut where a grapheme cluster ends: the part kept is the text's own
// beginning, no cluster is split, and it is nearly as long as the bound allows.
TEST(ShownText, LongTextIsCutAfterAWholeGraphemeCluster) {
  const struct {
    const char* name;
    std::string_view unit;
    bool oneCluster;  // the unit is a single grapheme cluster
  } kCases[] = {
      {"ASCII", "Balanced ", false},
      {"Cyrillic", "Сбалансированная ", false},
      {"decomposed accent", "e\u0301", true},
      {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", true},
      {"flag", "\U0001F1F7\U0001F1FA", true},
      {"Hangul jamo", "\u1100\u1161\u11A8", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = repeated(c.unit, 3 * kMaxShownTextBytes);
    const std::string shown = shownText(text);
    EXPECT_LE(shown.size(), kMaxShownTextBytes);
    EXPECT_GT(shown.size(), kMaxShownTextBytes - 2 * c.unit.size());
    EXPECT_EQ(text.substr(0, shown.size()), shown);
    EXPECT_TRUE(foundation::isValidUtf8(shown));
    if (c.oneCluster) {
      EXPECT_EQ(shown.size() % c.unit.size(), 0u);
    }
  }
}

TEST(ShownText, TextWithinTheBoundIsKeptAsItIs) {
  const std::string kTexts[] = {
      "",
      "Balanced",
      std::string(kMaxShownTextBytes, 'M'),
      repeated("bad \xFF\xFE \x01 bytes ", kMaxShownTextBytes - 20),
  };
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(shownText(text), text);
  }
}

TEST(ShownText, OddLongTextIsCleanedAndBounded) {
  const struct {
    const char* name;
    std::string text;
    std::string_view startsWith;
  } kCases[] = {
      // A single cluster longer than the bound is cut between its code points.
      {"one huge cluster", "a" + repeated("\u0301", 10 * kMaxShownTextBytes), "a\u0301"},
      // Control characters before the bound are dropped, and text after them still shows.
      {"controls first", std::string(20'000, '\x01') + repeated("Balanced ", 20'000), "Balanced"},
      {"invalid bytes", repeated("\xFF\xC3", 20'000), "\uFFFD\uFFFD"},
      {"just past the bound", std::string(kMaxShownTextBytes + 1, 'M'), "MMMM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string shown = shownText(c.text);
    EXPECT_LE(shown.size(), kMaxShownTextBytes);
    EXPECT_GT(shown.size(), kMaxShownTextBytes / 2);
    EXPECT_TRUE(foundation::isValidUtf8(shown));
    EXPECT_EQ(shown.rfind(c.startsWith, 0), 0u);
    EXPECT_EQ(
        std::count_if(shown.begin(), shown.end(),
                      [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
        0);
  }
}

// Random bytes are mostly invalid UTF-8 and control characters, newlines among them.
TEST_F(RenderMeasurer, RandomBytesStayWithinTheLineLimit) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> limit(1, 3);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text.push_back(static_cast<char>(byte(random)));
    const int lineLimit = limit(random);
    const double width = 20.0 + i % 7 * 15;
    SCOPED_TRACE(::testing::PrintToString(text));
    const auto lines = measurer_->lineBoxes(text, Font::system(11), width, lineLimit);
    EXPECT_LE(lines.size(), static_cast<size_t>(lineLimit));
    const ui::Size size = measure(text, Font::system(11), width, lineLimit);
    EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
  }
}

TEST_F(RenderMeasurer, BadNumbersGiveFiniteSizes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double fontSize;
    std::optional<double> width;
    std::optional<int> lineLimit;
  } kCases[] = {
      {13, nan, std::nullopt},
      {13, inf, 2},
      {13, -5, 1},
      {13, 0, std::nullopt},
      {nan, 50, 1},
      {-3, 50, 1},
      {inf, 50, 1},
      {1e9, 50, 1},
      {13, 1e300, std::numeric_limits<int>::max()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fontSize << " " << c.width.value_or(-1));
    Font font;
    font.size = c.fontSize;
    const ui::Size size = measure(kLong, font, c.width, c.lineLimit);
    EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
    EXPECT_GE(size.width, 0);
    EXPECT_GT(size.height, 0);
  }
  // No width, or one too large to matter, is the same as unbounded.
  EXPECT_EQ(measure(kLong, Font::system(13), nan).width, measure(kLong).width);
}

TEST_F(RenderMeasurer, CyrillicHasRealGlyphsInEveryWeight) {
  for (FontWeight weight :
       {FontWeight::regular, FontWeight::medium, FontWeight::bold, FontWeight::heavy}) {
    SCOPED_TRACE(static_cast<int>(weight));
    EXPECT_EQ(measurer_->unknownGlyphCount("Подключено Отключить сервисов доступны",
                                           Font::system(13, weight)),
              0);
  }
  // The check itself sees a missing glyph: U+0378 is unassigned.
  EXPECT_GT(measurer_->unknownGlyphCount("a\u0378", Font::system(13)), 0);
}

TEST_F(RenderMeasurer, LineBoxesFollowTheLayout) {
  const auto boxes = measurer_->lineBoxes(kLong, Font::system(13), 60, 3);
  ASSERT_EQ(boxes.size(), 3u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].logical.y, static_cast<double>(i) * lineHeight(), 1e-9);
    EXPECT_GT(boxes[i].ink.width, 0);
    EXPECT_LE(boxes[i].ink.x + boxes[i].ink.width, 60 + 1);
  }
}

// A configuration with no fonts at all, for child processes that start afresh.
std::filesystem::path emptyFontConfiguration() {
  const std::filesystem::path config =
      std::filesystem::path(ZELTO_BINARY_DIR) / "render-no-fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  return config;
}

// Neither the card's own files nor the system's configuration has the family.
TEST(RenderMeasurerDeathTest, CreateFailsClearlyWithoutTheFamily) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path config = emptyFontConfiguration();
  const std::filesystem::path noData = std::filesystem::path(ZELTO_BINARY_DIR) / "render-no-data";
  std::filesystem::create_directories(noData);
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        setenv("XDG_DATA_DIRS", noData.c_str(), 1);
        std::string error;
        const bool made = PangoTextMeasurer::create(&error) != nullptr;
        std::cerr << error << std::endl;
        std::_Exit(made ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "\"Inter\" is not installed");
}

// A data folder holding copies of the card's files, which no font cache knows; empty when the
// files are not installed.
std::string copiedCardFonts() {
  for (const std::string& folder : dataFolders()) {
    const std::filesystem::path from = std::filesystem::path(folder) / kCardFontFolder;
    if (!std::filesystem::exists(from / kCardFontFiles[0])) continue;
    const std::filesystem::path data = std::filesystem::path(ZELTO_BINARY_DIR) / "render-card-data";
    std::filesystem::create_directories(data / kCardFontFolder);
    for (const char* name : kCardFontFiles) {
      std::filesystem::copy_file(from / name, data / kCardFontFolder / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return data.string();
  }
  return {};
}

// The card's files are all the engine needs: with a system configuration that holds no fonts,
// a child sets the card's texts exactly as this process does, whether the faces come from the
// system's font cache (the installed files) or from the files themselves (copies no cache knows).
TEST(CardFontsDeathTest, CardFilesAloneSetTheCardsTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* text;
    FontWeight weight;
  } kCases[] = {{"ZeltoDPI", FontWeight::heavy},
                {"Disconnected", FontWeight::bold},
                {"Подключено", FontWeight::medium},
                {"Balanced 2/2 \u2026", FontWeight::regular}};
  const std::string copies = copiedCardFonts();
  if (copies.empty()) GTEST_SKIP() << "Inter is not installed where fonts-inter puts it";
  std::string error;
  auto here = PangoTextMeasurer::create(&error);
  ASSERT_NE(here, nullptr) << error;
  const std::filesystem::path config = emptyFontConfiguration();
  for (const std::string& dataFolders : {std::string(), copies}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.text + (" in " + (dataFolders.empty() ? "the system" : dataFolders)));
      const Font font = Font::system(13, c.weight);
      const ui::Size expected = here->measure(c.text, font, 60, 2);
      EXPECT_EXIT(
          {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            if (!dataFolders.empty()) setenv("XDG_DATA_DIRS", dataFolders.c_str(), 1);
            auto child = PangoTextMeasurer::create(nullptr);
            const bool same = child != nullptr && child->measure(c.text, font, 60, 2) == expected &&
                              child->unknownGlyphCount(c.text, font) == 0;
            std::_Exit(same ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

// A text with characters the card's font lacks is set with the system's fonts, and the card's
// own texts measure the same before and after.
TEST(CardFonts, OtherScriptsStillFindTheirFonts) {
  std::string error;
  auto measurer = PangoTextMeasurer::create(&error);
  ASSERT_NE(measurer, nullptr) << error;
  const Font font = Font::system(13, FontWeight::bold);
  const ui::Size before = measurer->measure("Disconnected 2/2", font, 100, 1);
  EXPECT_EQ(measurer->unknownGlyphCount("שלום", font), 0);
  EXPECT_EQ(measurer->measure("Disconnected 2/2", font, 100, 1), before);
}

}  // namespace
}  // namespace zelto::render
