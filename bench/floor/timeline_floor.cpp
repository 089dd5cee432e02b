// A floor for reading the diagnostics document: simdjson's DOM parser loads a JSON file and the
// services are counted from its tree, as the widget counts them (the elements of the top-level
// array, each an object; the available ones have a first "status" of "reachable" or
// "partial"). bench/compare starts it beside `zelto-widget timeline` over a store that holds the
// same document.
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: timeline_floor DOCUMENT.json\n");
    return 2;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (const auto error = parser.load(argv[1]).get(root)) {
    std::fprintf(stderr, "timeline_floor: %s\n", simdjson::error_message(error));
    return 1;
  }
  std::int64_t checked = 0;
  std::int64_t available = 0;
  simdjson::dom::array services;
  if (root.get(services) == simdjson::SUCCESS) {
    for (simdjson::dom::element service : services) {
      simdjson::dom::object members;
      if (service.get(members) != simdjson::SUCCESS) {
        checked = available = 0;
        break;
      }
      ++checked;
      for (const auto member : members) {
        if (member.key != "status") continue;
        std::string_view status;
        if (member.value.get(status) == simdjson::SUCCESS &&
            (status == "reachable" || status == "partial")) {
          ++available;
        }
        break;
      }
    }
  }
  std::printf("%lld of %lld services available\n", static_cast<long long>(available),
              static_cast<long long>(checked));
  return 0;
}
