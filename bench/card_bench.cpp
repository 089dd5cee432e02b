// The whole card as the host makes it: view tree, layout with the pango measurer, and drawing
// to a PNG in memory at scale 3; and one frame of the desktop window, drawn into a cairo surface
// the way the window's draw handler does it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

#include "app/ZeltoStatusWidget.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace {

using zelto::ZeltoStatusWidget;
using zelto::ZeltoWidgetEntry;
using zelto::widgetkit::Placement;
using zelto::widgetkit::WidgetFamily;
using zelto::widgetkit::WidgetRenderer;

const WidgetRenderer& renderer() {
  static const auto instance = [] {
    std::string error;
    auto made = WidgetRenderer::create(&error);
    if (!made) throw std::runtime_error(error);
    return made;
  }();
  return *instance;
}

zelto::widgetkit::AnyEntry runningEntry() {
  const ZeltoWidgetEntry entry{zelto::foundation::Date::now(), true, "Balanced", 2, 3};
  return zelto::widgetkit::eraseEntry(entry, &ZeltoStatusWidget::content);
}

Placement placementFor(WidgetFamily family) {
  Placement placement;
  placement.family = family;
  placement.scale = 3;
  return placement;
}

void BM_Card_Layout(benchmark::State& state, WidgetFamily family) {
  const auto entry = runningEntry();
  const Placement placement = placementFor(family);
  for (auto _ : state) benchmark::DoNotOptimize(renderer().layout(entry, placement));
}

void BM_Card_LayoutAndRenderPng(benchmark::State& state, WidgetFamily family) {
  const auto entry = runningEntry();
  const Placement placement = placementFor(family);
  std::string error;
  for (auto _ : state) {
    auto png = renderer().image(entry, placement, zelto::render::ImageFormat::png, false, &error);
    if (!png) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(png);
  }
}

// A window's frame: layout and drawing into the window's surface at the display's scale (an
// image surface here, with the device scale set as the toolkit sets it), no encoding.
void BM_Card_WindowFrame(benchmark::State& state, WidgetFamily family) {
  const auto entry = runningEntry();
  Placement placement = placementFor(family);
  placement.scale = static_cast<double>(state.range(0));
  const auto size = placement.size();
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(size.width * placement.scale)),
      static_cast<int>(std::ceil(size.height * placement.scale)));
  cairo_surface_set_device_scale(surface, placement.scale, placement.scale);
  cairo_t* cr = cairo_create(surface);
  std::string error;
  for (auto _ : state) {
    if (!renderer().draw(cr, entry, placement, false, zelto::widgetkit::kWidgetCornerRadius,
                         &error)) {
      state.SkipWithError(error.c_str());
    }
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK_CAPTURE(BM_Card_Layout, Small, WidgetFamily::systemSmall);
BENCHMARK_CAPTURE(BM_Card_Layout, Medium, WidgetFamily::systemMedium);
BENCHMARK_CAPTURE(BM_Card_LayoutAndRenderPng, Small, WidgetFamily::systemSmall)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Card_LayoutAndRenderPng, Medium, WidgetFamily::systemMedium)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Card_WindowFrame, Small, WidgetFamily::systemSmall)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Card_WindowFrame, Medium, WidgetFamily::systemMedium)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
