#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "host/render/CairoImage.h"
#include "host/render/PangoTextMeasurer.h"
#include "host/render/Renderer.h"
#include "support/CardTree.h"

namespace zelto::render {
namespace {

PangoTextMeasurer& measurer() {
  static const auto instance = [] {
    std::string error;
    auto made = PangoTextMeasurer::create(&error);
    if (!made) {
      std::cerr << "render_bench: " << error << '\n';
      std::exit(1);
    }
    return made;
  }();
  return *instance;
}

void renderCard(benchmark::State& state, ui::Size size) {
  const ui::LayoutNode card = testing::cardTree(size, measurer());
  RenderOptions options;
  options.scale = 3;
  std::string error;
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = renderImage(card, size, options, &error);
    if (!png) {
      state.SkipWithError(error.c_str());
      break;
    }
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_Render_CardSmall(benchmark::State& state) { renderCard(state, {170, 170}); }
void BM_Render_CardMedium(benchmark::State& state) { renderCard(state, {364, 170}); }

// Alternates two texts so each measurement lays text out afresh rather than reusing the last.
void BM_Measure_Text(benchmark::State& state) {
  const ui::Font font = ui::Font::system(10);
  const std::string texts[] = {"2/2 services available", "0/3 сервисов доступны"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(measurer().measure(texts[i++ & 1], font, 142, std::nullopt));
  }
}

// A small card's pixels: a flat rounded card with an antialiased edge on a clear surface.
cairo_surface_t* cardSurface() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 510, 510);
  cairo_t* cr = cairo_create(surface);
  cairo_arc(cr, 255, 255, 250, 0, 6.283185307179586);
  cairo_set_source_rgba(cr, 0.025, 0.025, 0.045, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// The PNG of a drawn surface, its rows converted as deflate takes them, against converting the
// whole image first; the bytes are the same.
void BM_Png_RowByRow(benchmark::State& state) {
  cairo_surface_t* surface = cardSurface();
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(encodeSurfacePng(surface, &error));
  cairo_surface_destroy(surface);
}

void BM_Png_WholeImage(benchmark::State& state) {
  cairo_surface_t* surface = cardSurface();
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(encodePng(imageFromSurface(surface), &error));
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_Png_RowByRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Png_WholeImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render_CardSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render_CardMedium)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Measure_Text)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelto::render

BENCHMARK_MAIN();
