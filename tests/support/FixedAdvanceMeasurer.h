// A text measurer for tests: every glyph advances by a fixed fraction of the font size, lines are
// a fixed multiple of it, text wraps at spaces and a line limit truncates the tail with "…".
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/TextMeasurer.h"

namespace zelto::testing {

// Width is the widest line's glyph count × advance × font size, and height is the line count ×
// lineHeight × font size. For example, "Connected" at size 13 with the defaults measures 9 × 0.5 ×
// 13 = 58.5 wide and 1.2 × 13 = 15.6 tall.
class FixedAdvanceMeasurer : public ui::TextMeasurer {
 public:
  explicit FixedAdvanceMeasurer(double advance = 0.5, double lineHeight = 1.2)
      : advance_(advance), lineHeight_(lineHeight) {}

  ui::Size measure(std::string_view text, const ui::Font& font, std::optional<double> width,
                   std::optional<int> lineLimit) override {
    // Counts every measure call, so tests can see how many times text was measured.
    ++calls;
    double widest = 0;
    const std::vector<std::string> set = lines(text, font, width, lineLimit);
    for (const std::string& line : set) widest = std::max(widest, lineWidth(line, font));
    return {widest, static_cast<double>(set.size()) * lineHeight_ * font.size};
  }

  // The lines as they would be set: never fewer than one, never more than `lineLimit`.
  std::vector<std::string> lines(std::string_view text, const ui::Font& font,
                                 std::optional<double> width, std::optional<int> lineLimit) const {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
      // The text is split at each '\n' and every paragraph is wrapped on its own; a trailing
      // newline adds an empty last line.
      const size_t end = text.find('\n', start);
      wrap(text.substr(start, end == std::string_view::npos ? end : end - start), font, width, out);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // A limit below 1 is ignored and no truncation happens.
    if (lineLimit && *lineLimit >= 1) {
      const size_t limit = static_cast<size_t>(*lineLimit);
      const bool more = out.size() > limit;
      if (more) {
        // The overflow is folded into the last kept line, e.g. ["a","b","c"] with limit 2 becomes
        // ["a","b c"] before truncation.
        std::string rest = out[limit - 1];
        for (size_t i = limit; i < out.size(); ++i) rest += " " + out[i];
        out.resize(limit);
        out.back() = rest;
      }
      // The last line is also truncated when it alone is wider than the width, which can happen
      // because wrapping always keeps the first word of a line.
      if (more || (width && lineWidth(out.back(), font) > *width)) {
        out.back() = truncated(out.back(), font, width);
      }
    }
    return out;
  }

  static size_t glyphCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so each code point counts once: "…"
      // is three bytes but one glyph.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }

  int calls = 0;

 private:
  double lineWidth(std::string_view line, const ui::Font& font) const {
    return static_cast<double>(glyphCount(line)) * advance_ * font.size;
  }

  void wrap(std::string_view paragraph, const ui::Font& font, std::optional<double> width,
            std::vector<std::string>& out) const {
    if (!width) {
      out.emplace_back(paragraph);
      return;
    }
    std::string line;
    size_t start = 0;
    bool first = true;
    // The condition is <= so that the text after the final space is still taken as a word; the
    // loop ends when start passes size.
    while (start <= paragraph.size()) {
      size_t end = paragraph.find(' ', start);
      if (end == std::string_view::npos) end = paragraph.size();
      const std::string_view word = paragraph.substr(start, end - start);
      std::string candidate = first ? std::string(word) : line + " " + std::string(word);
      // The first word is always placed even when it is too wide. The 1e-9 tolerance keeps an
      // exact fit from failing through floating-point rounding.
      if (first || lineWidth(candidate, font) <= *width + 1e-9) {
        line = std::move(candidate);
      } else {
        out.push_back(line);
        line = std::string(word);
      }
      first = false;
      start = end + 1;
    }
    out.push_back(line);
  }

  // As many leading glyphs as fit beside the ellipsis.
  std::string truncated(const std::string& line, const ui::Font& font,
                        std::optional<double> width) const {
    if (!width) return line + "…";
    // One glyph slot is kept for the ellipsis. For example, width 50 with advance 0.5 and size 10
    // gives 10 slots, keeping 9 glyphs plus "…".
    const double room = std::floor(*width / (advance_ * font.size) + 1e-9) - 1;
    size_t keep = room > 0 ? static_cast<size_t>(room) : 0;
    size_t bytes = 0;
    for (size_t glyphs = 0; bytes < line.size(); ++bytes) {
      // The loop stops at the byte that starts glyph keep + 1, so a multi-byte glyph is never
      // split; with keep 0 only "…" remains.
      if ((static_cast<unsigned char>(line[bytes]) & 0xC0) != 0x80 && glyphs++ == keep) break;
    }
    return line.substr(0, bytes) + "…";
  }

  double advance_;
  double lineHeight_;
};

}  // namespace zelto::testing
