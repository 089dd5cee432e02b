// Internal to the renderer: the pango state that measuring and drawing share.
#pragma once

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ui/Font.h"

namespace zelto::render {

// Replaces invalid UTF-8 with U+FFFD, turns every line separator into "\n" and tabs into spaces,
// and drops other control characters, so no input can move text outside its frame.
std::string sanitizeText(std::string_view text);

class TextEngine {
 public:
  static std::unique_ptr<TextEngine> create(std::string* error);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // A layout of `text` as it is measured and drawn: wrapped at words (or characters, for a word
  // longer than the width) to `width`, at most `lineLimit` lines, the last shown line ending in
  // "…" when anything is left out. The layout stays valid until the next call. Layouts are kept
  // and handed out again, as the layout engine asks for the same texts many times.
  PangoLayout* layout(std::string_view text, const ui::Font& font, std::optional<double> width,
                      std::optional<int> lineLimit);

 private:
  struct FontEntry {
    PangoFontDescription* description = nullptr;
    int lineHeight = 0;  // pango units
  };
  // A layout as set for one call's arguments (the width being the one it was set to).
  struct SetLayout {
    std::string text;
    ui::Font font;
    std::optional<double> width;
    std::optional<int> lineLimit;
    PangoLayout* layout = nullptr;
  };

  TextEngine(PangoFontMap* fontMap, PangoContext* context, const FcCharSet* cardCoverage);
  const FontEntry& fontEntry(const ui::Font& font);
  // Moves the engine to the system's fonts, for good, when `text` has a character that the
  // card's own font set lacks.
  void showableByFonts(std::string_view text);
  // The layout set for exactly these arguments, setting (and shaping) it if it is not kept.
  PangoLayout* setLayout(const std::string& shown, const ui::Font& font,
                         std::optional<double> width, std::optional<int> lineLimit);
  void forgetLayouts();
  // The width `shown` takes set with no width, when that is a single line (from its kept layout).
  std::optional<int> naturalLineWidth(const std::string& shown, const ui::Font& font,
                                      std::optional<int> lineLimit);

  PangoFontMap* fontMap_;
  PangoContext* context_;
  std::map<std::pair<long long, int>, FontEntry> fonts_;
  std::vector<SetLayout> layouts_;
  const FcCharSet* cardCoverage_;  // null once the engine uses the system's fonts
};

}  // namespace zelto::render
