// The store is written to a temporary preferences folder at setup. The large document is
// streamed straight into a binary property list, so setup itself stays small in memory and the
// peak_rss counter of BM_LoadCurrentEntry_Million shows the read alone when it runs first
// (--benchmark_filter=LoadCurrentEntry_Million). BM_JsonFloor_Million is the floor to compare
// with: a bare RapidJSON parse of the same document, already in memory.
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/foundation/HostServices.h"
#include "model/SharedStateReader.h"

namespace {

constexpr const char* kGroup = "group.dev.zelto.ZeltoDPI";
constexpr int kMillion = 1'000'000;
constexpr const char* kStatuses[] = {"reachable", "partial", "blocked", "timeout"};

// One service of the document, about 85 bytes, written to `out` (which may be null to measure).
int service(int i, char* out, std::size_t size) {
  return std::snprintf(out, size,
                       "%s{\"id\":\"svc-%07d\",\"host\":\"h%07d.example.test\",\"status\":\"%s\","
                       "\"latencyMs\":%d}",
                       i == 0 ? "" : ",", i, i, kStatuses[i % 4], (i * 37) % 1000);
}

template <typename Sink>
void forEachDocumentChunk(int services, Sink sink) {
  sink(std::string_view("["));
  char buffer[256];
  for (int i = 0; i < services; ++i) {
    const int length = service(i, buffer, sizeof buffer);
    sink(std::string_view(buffer, static_cast<std::size_t>(length)));
  }
  sink(std::string_view("]"));
}

std::uint64_t documentSize(int services) {
  std::uint64_t size = 0;
  forEachDocumentChunk(services, [&](std::string_view chunk) { size += chunk.size(); });
  return size;
}

void putBigEndian(std::string& out, std::uint64_t value, int width) {
  for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// A binary property list { qorvexVPNRunning = true; activeStrategyName = Balanced;
// "ZeltoDPI.lastDiagnostics.v1" = <document> }, with the document streamed in place.
void writeStore(const std::filesystem::path& file, int services) {
  const std::uint64_t length = documentSize(services);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string head = "bplist00";
  std::uint64_t offsets[7] = {};
  auto ascii = [&](std::string_view text) {
    head.push_back(static_cast<char>(0x5F));
    head.push_back(static_cast<char>(0x10));
    head.push_back(static_cast<char>(text.size()));
    head += text;
  };
  offsets[0] = head.size();
  head += "\xD3\x01\x02\x03\x04\x05\x06";  // dictionary: three key and three value references
  offsets[1] = head.size();
  ascii("qorvexVPNRunning");
  offsets[2] = head.size();
  ascii("activeStrategyName");
  offsets[3] = head.size();
  ascii("ZeltoDPI.lastDiagnostics.v1");
  offsets[4] = head.size();
  head.push_back('\x09');  // true
  offsets[5] = head.size();
  ascii("Balanced");
  offsets[6] = head.size();
  head += "\x4F\x13";  // data, with its length as an eight-byte integer
  putBigEndian(head, length, 8);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  forEachDocumentChunk(services, [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  });
  const std::uint64_t table = head.size() + length;
  std::string tail;
  for (const auto offset : offsets) putBigEndian(tail, offset, 8);
  tail.append(6, '\0');
  tail.push_back(8);  // offset size
  tail.push_back(1);  // reference size
  putBigEndian(tail, 7, 8);
  putBigEndian(tail, 0, 8);
  putBigEndian(tail, table, 8);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// A bundle and a preferences folder holding one store of `services` services.
class Fixture {
 public:
  explicit Fixture(int services) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelto-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "ZeltoWidget.appex");
    std::filesystem::create_directories(root_ / "Preferences");
    std::ofstream(root_ / "ZeltoWidget.appex" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>dev.zelto.ZeltoDPI.ZeltoWidget</string>"
           "<key>ZeltoAppGroupIdentifier</key><string>"
        << kGroup << "</string></dict></plist>\n";
    store_ = root_ / "Preferences" / (std::string(kGroup) + ".plist");
    writeStore(store_, services);
    services_.bundlePath = root_ / "ZeltoWidget.appex";
    services_.preferencesDirectory = root_ / "Preferences";
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const zelto::foundation::HostServices& services() const { return services_; }
  double storeBytes() const { return static_cast<double>(std::filesystem::file_size(store_)); }

 private:
  std::filesystem::path root_;
  std::filesystem::path store_;
  zelto::foundation::HostServices services_;
};

// Services 0, 1, 4, 5, ... are "reachable" or "partial".
std::int64_t available(int services) { return services / 4 * 2 + std::min(services % 4, 2); }

double peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void runLoad(benchmark::State& state, int services) {
  const Fixture fixture(services);
  const zelto::foundation::ScopedHostServices scoped(fixture.services());
  for (auto _ : state) {
    const zelto::ZeltoWidgetEntry entry = zelto::loadCurrentEntry();
    if (entry.checkedServices != services || entry.availableServices != available(services)) {
      state.SkipWithError("wrong counts");
      break;
    }
    benchmark::DoNotOptimize(entry.availableServices);
  }
  state.counters["store_MB"] = fixture.storeBytes() / 1e6;
  state.counters["peak_rss_MB"] = peakResidentBytes() / 1e6;
  state.counters["peak_per_store"] = peakResidentBytes() / fixture.storeBytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture.storeBytes()));
}

void BM_LoadCurrentEntry_Typical(benchmark::State& state) { runLoad(state, 10); }
BENCHMARK(BM_LoadCurrentEntry_Typical);

void BM_LoadCurrentEntry_Million(benchmark::State& state) { runLoad(state, kMillion); }
BENCHMARK(BM_LoadCurrentEntry_Million)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// RapidJSON's fastest plain parse: SAX over a NUL-terminated in-memory copy, default flags,
// counting the elements of the top-level array and their "status" values.
struct CountingHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CountingHandler> {
  int depth = 0;
  bool statusKey = false;
  std::int64_t checked = 0;
  std::int64_t available = 0;
  bool StartObject() {
    if (++depth == 2) ++checked;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool StartArray() {
    ++depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    statusKey = depth == 2 && std::string_view(text, length) == "status";
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (statusKey) {
      const std::string_view value(text, length);
      if (value == "reachable" || value == "partial") ++available;
    }
    statusKey = false;
    return true;
  }
  bool Default() {
    statusKey = false;
    return true;
  }
};

void BM_JsonFloor_Million(benchmark::State& state) {
  std::string document;
  document.reserve(documentSize(kMillion) + 1);
  forEachDocumentChunk(kMillion, [&](std::string_view chunk) { document += chunk; });
  for (auto _ : state) {
    CountingHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(document.c_str());
    if (reader.Parse(stream, handler).IsError() || handler.checked != kMillion ||
        handler.available != kMillion / 2) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(handler.available);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_JsonFloor_Million)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
