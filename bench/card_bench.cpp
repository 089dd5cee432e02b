// The whole card as the host makes it: view tree, layout with the pango measurer, and drawing
// to a PNG in memory at scale 3.
#include <benchmark/benchmark.h>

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

BENCHMARK_CAPTURE(BM_Card_Layout, Small, WidgetFamily::systemSmall);
BENCHMARK_CAPTURE(BM_Card_Layout, Medium, WidgetFamily::systemMedium);
BENCHMARK_CAPTURE(BM_Card_LayoutAndRenderPng, Small, WidgetFamily::systemSmall)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Card_LayoutAndRenderPng, Medium, WidgetFamily::systemMedium)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
