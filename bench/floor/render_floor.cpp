// The least work that draws the small stopped card: fonts through fontconfig, shaping, drawing,
// PNG encoding and writing, at fixed positions with no layout engine and no store. bench/compare
// starts it beside zelto-widget so the widget's cold start has a floor to be measured against.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <spng.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double kSide = 170;  // points
constexpr double kScale = 3;
constexpr int kPixels = 510;
constexpr double kCornerRadius = 21.67;
constexpr double kPi = std::numbers::pi;

struct Rgba {
  double red, green, blue, alpha;
};
constexpr Rgba kBackground{0.025, 0.025, 0.045, 1};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kSecondary{1, 1, 1, 0.65};
constexpr Rgba kGray{142 / 255.0, 142 / 255.0, 147 / 255.0, 1};

void setColor(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRect(cairo_t* cr, double side, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, side - radius, radius, radius, -kPi / 2, 0);
  cairo_arc(cr, side - radius, side - radius, radius, 0, kPi / 2);
  cairo_arc(cr, radius, side - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, radius, radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void drawText(cairo_t* cr, PangoLayout* layout, const char* text, double size, PangoWeight weight,
              const Rgba& color, double x, double y) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family_static(font, "Inter");
  pango_font_description_set_weight(font, weight);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  setColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
}

// A ring open at the top with a bar through the gap, as the card's action label shows it.
void drawPower(cairo_t* cr, double x, double y, double side, double stroke) {
  const double radius = (side - stroke) / 2;
  const double cx = x + side / 2;
  const double cy = y + side / 2;
  constexpr double kGap = 40 * kPi / 180;
  setColor(cr, kWhite);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, -kPi / 2 + kGap, 3 * kPi / 2 - kGap);
  cairo_stroke(cr);
  cairo_move_to(cr, cx, cy - radius);
  cairo_line_to(cr, cx, cy - radius * 0.08);
  cairo_stroke(cr);
}

void draw(cairo_t* cr) {
  PangoContext* context = pango_cairo_create_context(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_context_set_language(context, pango_language_from_string("en"));
  PangoLayout* layout = pango_layout_new(context);

  cairo_scale(cr, kScale, kScale);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  roundedRect(cr, kSide, kCornerRadius);
  cairo_clip(cr);
  setColor(cr, kBackground);
  cairo_paint(cr);

  drawText(cr, layout, "ZeltoDPI", 16, PANGO_WEIGHT_ULTRABOLD, kWhite, 14, 14);
  cairo_arc(cr, 151.5, 23.8333333, 4.5, 0, 2 * kPi);
  setColor(cr, kGray);
  cairo_fill(cr);
  drawText(cr, layout, "Disconnected", 13, PANGO_WEIGHT_BOLD, kWhite, 14, 42.6666667);
  drawText(cr, layout, "ZeltoDPI", 11, PANGO_WEIGHT_MEDIUM, kSecondary, 14, 67.6666667);
  drawPower(cr, 14, 142.6666667, 13.3333333, 11 * 0.09);
  drawText(cr, layout, "Connect", 11, PANGO_WEIGHT_BOLD, kWhite, 30.6666667, 142.6666667);

  g_object_unref(layout);
  g_object_unref(context);
}

// Cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA.
std::vector<std::uint8_t> straightRgba(cairo_surface_t* surface) {
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint8_t> out(static_cast<size_t>(kPixels) * kPixels * 4);
  std::uint8_t* o = out.data();
  for (int y = 0; y < kPixels; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < kPixels; ++x, o += 4) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      if (a == 0) continue;
      const auto channel = [&](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 255 ? c : (c * 255 + a / 2) / a);
      };
      o[0] = channel((p >> 16) & 0xff);
      o[1] = channel((p >> 8) & 0xff);
      o[2] = channel(p & 0xff);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

bool writePng(const std::vector<std::uint8_t>& pixels, FILE* file) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) return false;
  spng_set_png_file(ctx, file);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 2);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, 0);
  spng_ihdr ihdr{};
  ihdr.width = kPixels;
  ihdr.height = kPixels;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int status = spng_set_ihdr(ctx, &ihdr);
  // The widget marks its colours as sRGB (rendering intent perceptual).
  if (status == 0) status = spng_set_srgb(ctx, 0);
  if (status == 0) {
    status =
        spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (status != 0) std::fprintf(stderr, "render_floor: %s\n", spng_strerror(status));
  spng_ctx_free(ctx);
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_floor FILE.png\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (!drawn || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "render_floor: drawing failed\n");
    cairo_surface_destroy(surface);
    return 1;
  }
  const std::vector<std::uint8_t> pixels = straightRgba(surface);
  cairo_surface_destroy(surface);

  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool encoded = writePng(pixels, file);
  if (std::fclose(file) != 0 || !encoded) {
    std::fprintf(stderr, "render_floor: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
