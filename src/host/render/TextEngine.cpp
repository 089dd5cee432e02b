#include "host/render/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/render/CardFonts.h"
#include "host/render/PangoTextMeasurer.h"

namespace zelto::render {
namespace {

constexpr const char* kFamily = "Inter";
constexpr double kDefaultFontSize = 17;
constexpr double kMaxFontSize = 1000;
// Wider than any widget; a larger proposal is as good as none and stays within pango's int units.
constexpr double kMaxWidth = 1e6;
constexpr int kMaxLineLimit = 100000;
constexpr std::size_t kMaxKeptLayouts = 32;
constexpr std::string_view kEllipsis = "\u2026";

void appendUtf8(std::string& out, gunichar c) {
  char buffer[8];
  const int length = g_unichar_to_utf8(c, buffer);
  out.append(buffer, static_cast<size_t>(length));
}

bool familyMatchesExactly(FcConfig* config, std::string* error) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  bool found = false;
  if (match != nullptr) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      found = found || std::strcmp(reinterpret_cast<const char*>(family), kFamily) == 0;
    }
    FcPatternDestroy(match);
  }
  if (!found && error != nullptr) {
    *error = std::string("the system font family \"") + kFamily +
             "\" is not installed (fontconfig matched another family)";
  }
  return found;
}

PangoWeight pangoWeight(ui::FontWeight weight) {
  switch (weight) {
    case ui::FontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case ui::FontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case ui::FontWeight::bold:
      return PANGO_WEIGHT_BOLD;
    case ui::FontWeight::heavy:
      return PANGO_WEIGHT_ULTRABOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

double cleanFontSize(double size) {
  if (!std::isfinite(size) || size <= 0) return kDefaultFontSize;
  return std::min(size, kMaxFontSize);
}

std::optional<double> cleanWidth(std::optional<double> width) {
  if (!width || std::isnan(*width) || *width > kMaxWidth) return std::nullopt;
  return std::max(*width, 0.0);
}

bool onlyBlankFrom(const std::string& text, size_t from) {
  return text.find_first_not_of(" \n", from) == std::string::npos;
}

}  // namespace

// Fontconfig loses a few bytes while it parses its configuration, once per process. Under
// LeakSanitizer that would fail every program that draws text, so it is named as known.
#if defined(__SANITIZE_ADDRESS__)
#define ZELTO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELTO_LEAK_CHECKED 1
#endif
#endif
#ifdef ZELTO_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

std::string sanitizeText(std::string_view text) {
  // NUL is a control character like the others; glib would turn it into U+FFFD.
  std::string withoutNul(text);
  std::erase(withoutNul, '\0');
  gchar* valid = g_utf8_make_valid(withoutNul.data(), static_cast<gssize>(withoutNul.size()));
  std::string out;
  out.reserve(text.size());
  for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '\r') {
      if (p[1] != '\n') out.push_back('\n');  // "\r\n" becomes the "\n" that follows
    } else if (c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      out.push_back('\n');
    } else if (c == '\t') {
      out.push_back(' ');
    } else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
      // Other control characters have no visible form; dropping them keeps the text in place.
    } else {
      appendUtf8(out, c);
    }
  }
  g_free(valid);
  return out;
}

std::string shownText(std::string_view text) {
  if (text.size() <= kMaxShownTextBytes) return std::string(text);
  // The text is cleaned a piece at a time until a little more than the bound is left after
  // dropping control characters, so that a character still follows the cut and the boundary
  // found there is the one the whole text has. A piece never ends inside a UTF-8 sequence or
  // between "\r" and "\n", which would change how its end is cleaned.
  constexpr std::size_t kPiece = 4096;
  constexpr std::size_t kLookAhead = 256;
  std::string clean;
  std::size_t read = 0;
  while (read < text.size() && clean.size() <= kMaxShownTextBytes + kLookAhead) {
    std::size_t end = std::min(text.size(), read + kPiece);
    for (int back = 0;
         back < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    if (end < text.size() && text[end - 1] == '\r') ++end;
    clean += sanitizeText(text.substr(read, end - read));
    read = end;
  }
  if (read == text.size() && clean.size() <= kMaxShownTextBytes) return clean;
  const auto characters =
      static_cast<std::size_t>(g_utf8_strlen(clean.data(), static_cast<gssize>(clean.size())));
  std::vector<PangoLogAttr> attributes(characters + 1);
  pango_get_log_attrs(clean.data(), static_cast<int>(clean.size()), -1, nullptr, attributes.data(),
                      static_cast<int>(attributes.size()));
  std::size_t clusterCut = 0;
  std::size_t characterCut = 0;
  const char* at = clean.data();
  for (std::size_t i = 0; i < characters; ++i) {
    const auto offset = static_cast<std::size_t>(at - clean.data());
    if (offset > kMaxShownTextBytes) break;
    characterCut = offset;
    if (attributes[i].is_cursor_position) clusterCut = offset;
    at = g_utf8_next_char(at);
  }
  clean.resize(clusterCut > 0 ? clusterCut : characterCut);
  return clean;
}

std::unique_ptr<TextEngine> TextEngine::create(std::string* error) {
  // The card's own font set when its files are where the package puts them; else the system's
  // current configuration, which may know the family from elsewhere.
  const CardFontSet* card = cardFontSet();
  if (card == nullptr && !familyMatchesExactly(nullptr, error)) return nullptr;
  PangoFontMap* fontMap = pango_cairo_font_map_new();
  if (fontMap == nullptr) {
    if (error != nullptr) *error = "pango could not create a font map";
    return nullptr;
  }
  if (card != nullptr) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), card->config);
  PangoContext* context = pango_font_map_create_context(fontMap);
  // Unhinted metrics and unrounded glyph positions make the layout independent of the scale.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
  pango_context_set_language(context, pango_language_from_string("en"));
  return std::unique_ptr<TextEngine>(
      new TextEngine(fontMap, context, card != nullptr ? card->coverage : nullptr));
}

TextEngine::TextEngine(PangoFontMap* fontMap, PangoContext* context, const FcCharSet* cardCoverage)
    : fontMap_(fontMap), context_(context), cardCoverage_(cardCoverage) {}

void TextEngine::showableByFonts(std::string_view text) {
  if (cardCoverage_ == nullptr || coversText(cardCoverage_, text)) return;
  // Other scripts and symbols come from the system's fonts, as the card's own are in them
  // too; what was measured before is Inter's either way, so no cached size changes.
  cardCoverage_ = nullptr;
  if (FcConfig* system = systemFontConfig()) {
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), system);
  }
}

TextEngine::~TextEngine() {
  for (auto& [key, entry] : fonts_) pango_font_description_free(entry.description);
  forgetLayouts();
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

const TextEngine::FontEntry& TextEngine::fontEntry(const ui::Font& font) {
  const double size = cleanFontSize(font.size);
  const std::pair<long long, int> key{std::llround(size * PANGO_SCALE),
                                      static_cast<int>(font.weight)};
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;

  FontEntry entry;
  entry.description = pango_font_description_new();
  pango_font_description_set_family_static(entry.description, kFamily);
  pango_font_description_set_weight(entry.description, pangoWeight(font.weight));
  pango_font_description_set_absolute_size(entry.description, size * PANGO_SCALE);
  PangoLayout* probe = pango_layout_new(context_);
  pango_layout_set_font_description(probe, entry.description);
  pango_layout_set_text(probe, "X", 1);
  PangoRectangle logical;
  pango_layout_get_extents(probe, nullptr, &logical);
  g_object_unref(probe);
  entry.lineHeight = std::max(logical.height, 1);
  return fonts_.emplace(key, entry).first->second;
}

PangoLayout* TextEngine::layout(std::string_view text, const ui::Font& font,
                                std::optional<double> width, std::optional<int> lineLimit) {
  width = cleanWidth(width);
  if (lineLimit) lineLimit = std::clamp(*lineLimit, 1, kMaxLineLimit);
  std::string shown = shownText(text);
  // A text that fits on one line in the width given is set exactly as with no width at all, so
  // the layout with no width serves every such proposal: the layout engine asks for the same
  // text at several widths, and each fresh setting shapes the text again.
  if (width) {
    const std::optional<int> natural = naturalLineWidth(shown, font, lineLimit);
    if (natural && *natural <= static_cast<int>(std::floor(*width * PANGO_SCALE))) {
      width.reset();
    }
  }
  return setLayout(shown, font, width, lineLimit);
}

std::optional<int> TextEngine::naturalLineWidth(const std::string& shown, const ui::Font& font,
                                                std::optional<int> lineLimit) {
  PangoLayout* layout = setLayout(shown, font, std::nullopt, lineLimit);
  if (pango_layout_get_line_count(layout) != 1) return std::nullopt;
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical.width;
}

void TextEngine::forgetLayouts() {
  for (SetLayout& set : layouts_) g_object_unref(set.layout);
  layouts_.clear();
}

PangoLayout* TextEngine::setLayout(const std::string& shown, const ui::Font& font,
                                   std::optional<double> width, std::optional<int> lineLimit) {
  for (const SetLayout& set : layouts_) {
    if (set.text == shown && set.font == font && set.width == width && set.lineLimit == lineLimit) {
      return set.layout;
    }
  }
  if (layouts_.size() >= kMaxKeptLayouts) forgetLayouts();

  const FontEntry& entry = fontEntry(font);
  std::string clean = sanitizeText(shown);
  showableByFonts(clean);
  PangoLayout* layout = pango_layout_new(context_);
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_font_description(layout, entry.description);
  pango_layout_set_width(layout, width ? static_cast<int>(std::floor(*width * PANGO_SCALE)) : -1);
  pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
  if (!lineLimit) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(layout, -1);
  } else {
    // A positive height limits the lines of the whole text; pango's negative form would count
    // them per paragraph, letting each newline add lines.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    const double height = (*lineLimit + 0.5) * entry.lineHeight;
    pango_layout_set_height(layout, height >= INT_MAX ? INT_MAX : static_cast<int>(height));
    if (!pango_layout_is_ellipsized(layout)) {
      // Pango marks the cut only when the last shown line's own paragraph runs on; a cut at a
      // paragraph break gets its "…" here.
      const int lines = pango_layout_get_line_count(layout);
      PangoLayoutLine* last = pango_layout_get_line_readonly(layout, lines - 1);
      const size_t end = static_cast<size_t>(last->start_index + last->length);
      if (end < clean.size() && !onlyBlankFrom(clean, end)) {
        clean.resize(end);
        while (!clean.empty() && (clean.back() == ' ' || clean.back() == '\n')) clean.pop_back();
        clean += kEllipsis;
        pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
      }
    }
  }
  layouts_.push_back(SetLayout{shown, font, width, lineLimit, layout});
  return layout;
}

}  // namespace zelto::render
