/*
 * Table tests for splitCommandWords and singleLine. splitCommandWords must split a line into words
 * by shell quoting rules without expanding variables, globs, tildes or backquotes; an unclosed
 * quote, a trailing backslash, or a line with no words at all gives no words and an error.
 * singleLine must keep printable text, including non-Latin letters and quote, backslash and slash
 * characters, and blank only what would break a line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/widgetkit/RefreshCommand.h"
#include "host/widgetkit/StatusLine.h"

namespace zelto::widgetkit {
namespace {

TEST(RefreshCommand, WordsAreSplitAsAShellWouldWithoutExpandingAnything) {
  using Words = std::vector<std::string>;
  const struct {
    const char* line;
    std::optional<Words> words;
  } kCases[] = {
      {"pkill -RTMIN+8 waybar", Words{"pkill", "-RTMIN+8", "waybar"}},
      {"  spaced\tout \n", Words{"spaced", "out"}},
      {"echo 'a b' \"c d\"", Words{"echo", "a b", "c d"}},
      {"echo $HOME *.png ~ `x` ;", Words{"echo", "$HOME", "*.png", "~", "`x`", ";"}},
      {R"(echo "say \"hi\" \\ \n")", Words{"echo", R"(say "hi" \ \n)"}},
      {R"(echo 'it\'s)", Words{"echo", R"(it\s)"}},  // a backslash does nothing inside '...'
      {R"(echo a\ b \'c)", Words{"echo", "a b", "'c"}},
      {"echo ''", Words{"echo", ""}},
      {"x'y'\"z\"", Words{"xyz"}},
      {"echo 'open", std::nullopt},
      {"echo \"open", std::nullopt},
      {"echo \\", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string error;
    const auto words = splitCommandWords(c.line, &error);
    EXPECT_EQ(words, c.words);
    // Words and an error never come together: the error is empty exactly when words are returned.
    EXPECT_EQ(error.empty(), c.words.has_value()) << error;
  }
}

TEST(StatusLine, SingleLineKeepsTextAndBlanksWhatWouldBreakALine) {
  const struct {
    std::string text;
    std::string expected;
  } kCases[] = {
      {"Balanced · Быстрая", "Balanced · Быстрая"},
      {"a\nb\r\nc\td", "a b  c d"},
      {std::string("nul\0end", 7), "nul end"},
      {"del\x7f c1\xc2\x85 c1\xc2\x9f nbsp\xc2\xa0", "del  c1  c1  nbsp\xc2\xa0"},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls ps "},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {R"(quote " backslash \ slash /)", R"(quote " backslash \ slash /)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // Each case is labelled by its expected text, so a failing case shows what it should have
    // produced.
    EXPECT_EQ(singleLine(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zelto::widgetkit
