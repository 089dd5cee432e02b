// A temporary bundle and preferences folder with XML property lists written by hand, and the
// host services pointed at them, so tests of the widget see a real store.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/foundation/HostServices.h"
#include "support/Files.h"

namespace zelto::testing {

inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto byte = [&](std::size_t i) -> unsigned {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    const std::size_t left = bytes.size() - i;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

inline std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Values of a property-list dictionary, already in XML form.
struct PlistValue {
  std::string xml;
  static PlistValue boolean(bool v) { return {v ? "<true/>" : "<false/>"}; }
  static PlistValue string(std::string_view s) { return {"<string>" + xmlEscape(s) + "</string>"}; }
  static PlistValue integer(long long v) {
    return {"<integer>" + std::to_string(v) + "</integer>"};
  }
  static PlistValue data(std::string_view bytes) { return {"<data>" + base64(bytes) + "</data>"}; }
};

using PlistEntries = std::vector<std::pair<std::string, PlistValue>>;

inline std::string plistXml(const PlistEntries& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : entries) {
    xml += "\t<key>" + xmlEscape(key) + "</key>\n\t" + value.xml + "\n";
  }
  xml += "</dict>\n</plist>\n";
  return xml;
}

inline constexpr std::string_view kBundleIdentifier = "dev.zelto.test.ZeltoWidget";
inline constexpr std::string_view kAppGroup = "group.dev.zelto.test";

// A bundle whose Info.plist names kAppGroup, an empty preferences folder, English, and the
// system clock; each test changes what it needs.
class StoreFixture {
 public:
  StoreFixture() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("zelto-widget-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    writeInfo({{"CFBundleIdentifier", PlistValue::string(kBundleIdentifier)},
               {"ZeltoAppGroupIdentifier", PlistValue::string(kAppGroup)}});
    std::filesystem::create_directories(preferences());
    // A name of its own, so that a test sees the host's messages take it from here.
    services_.program = {"host-under-test", "Widget.appex"};
    services_.bundlePath = bundle();
    services_.preferencesDirectory = preferences();
    services_.preferredLanguages = [this] {
      ++languageQueries_;
      return languages_;
    };
    install();
  }
  ~StoreFixture() {
    scoped_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path bundle() const { return root_ / "ZeltoWidget.appex"; }
  std::filesystem::path preferences() const { return root_ / "Preferences"; }

  void writeInfo(const PlistEntries& entries) {
    writeFile(bundle() / "Info.plist", plistXml(entries));
  }
  void writeDomain(std::string_view domain, const PlistEntries& entries) {
    writeFile(preferences() / (std::string(domain) + ".plist"), plistXml(entries));
  }
  void writeSuite(const PlistEntries& entries) { writeDomain(kAppGroup, entries); }

  void setLanguages(std::vector<std::string> languages) { languages_ = std::move(languages); }
  // How many times the preferred languages were asked for since the last reset.
  int languageQueries() const { return languageQueries_; }
  void resetLanguageQueries() { languageQueries_ = 0; }
  void setClock(std::function<foundation::Date()> clock) {
    services_.clock = std::move(clock);
    install();
  }

 private:
  void install() {
    scoped_.reset();
    scoped_.emplace(services_);
  }

  std::filesystem::path root_;
  std::vector<std::string> languages_{"en-US"};
  int languageQueries_ = 0;
  foundation::HostServices services_;
  std::optional<foundation::ScopedHostServices> scoped_;
};

}  // namespace zelto::testing
