// Helpers for tests that touch files: a temporary folder, writing files and property lists,
// and installing host services that point at them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "host/foundation/HostServices.h"
#include "host/foundation/PropertyList.h"
#include "host/foundation/PropertyListSerialization.h"
#include "support/Files.h"

namespace zelto::foundation {

// Lets failing expectations show property lists as text.
inline void PrintTo(const PropertyList& value, std::ostream* out) {
  // Strings are printed in quotes, data as a byte count, dates in ISO 8601, and containers
  // recursively.
  switch (value.kind()) {
    case PropertyListKind::boolean:
      *out << (*value.booleanValue() ? "true" : "false");
      break;
    case PropertyListKind::integer:
      // The unsigned reading is printed when present; otherwise the signed one is printed.
      if (const auto big = value.unsignedIntegerValue()) {
        *out << *big;
      } else {
        *out << *value.integerValue();
      }
      break;
    case PropertyListKind::real:
      *out << *value.realValue();
      break;
    case PropertyListKind::string:
      *out << '"' << *value.stringValue() << '"';
      break;
    case PropertyListKind::data:
      *out << "<" << value.dataValue()->size() << " bytes>";
      break;
    case PropertyListKind::date:
      *out << value.dateValue()->iso8601();
      break;
    case PropertyListKind::array:
      *out << "(";
      for (const auto& item : *value.arrayValue()) {
        PrintTo(item, out);
        *out << ", ";
      }
      *out << ")";
      break;
    case PropertyListKind::dictionary:
      *out << "{";
      for (const auto& [key, item] : *value.dictionaryValue()) {
        *out << key << " = ";
        PrintTo(item, out);
        *out << "; ";
      }
      *out << "}";
      break;
  }
}

}  // namespace zelto::foundation

namespace zelto::testing {

inline void writePropertyList(
    const std::filesystem::path& path, const foundation::PropertyList& value,
    foundation::PropertyListFormat format = foundation::PropertyListFormat::xml) {
  const auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(value, format);
  // ASSERT_TRUE returns only from this helper, so a failed serialization writes nothing and the
  // calling test goes on with a recorded failure.
  ASSERT_TRUE(bytes);
  writeFile(path, *bytes);
}

inline foundation::PropertyList dictionary(foundation::PropertyList::Dictionary members) {
  return foundation::PropertyList::dictionary(std::move(members));
}

// A bundle folder with the given information dictionary and a preferences folder beside it,
// installed as the host's services for the fixture's lifetime.
class HostFixture : public ::testing::Test {
 protected:
  // folder_ is declared before services_, so the folder exists when this lambda reads its path;
  // swapping the two members would break that.
  HostFixture()
      : services_([this] {
          foundation::HostServices services;
          services.bundlePath = folder_.path() / "ZeltoWidget.appex";
          services.preferencesDirectory = folder_.path() / "Preferences";
          return services;
        }()) {
    // The folders are created after the services are set up, and both paths match the ones given
    // to the services.
    std::filesystem::create_directories(bundlePath());
    std::filesystem::create_directories(preferences());
  }

  std::filesystem::path bundlePath() const { return folder_.path() / "ZeltoWidget.appex"; }
  std::filesystem::path preferences() const { return folder_.path() / "Preferences"; }
  // A domain maps to "<domain>.plist" inside the preferences folder.
  std::filesystem::path domainFile(std::string_view domain) const {
    return preferences() / (std::string(domain) + ".plist");
  }
  void writeInfo(const foundation::PropertyList& info) {
    writePropertyList(bundlePath() / "Info.plist", info);
  }
  void writeDomain(std::string_view domain, const foundation::PropertyList& values,
                   foundation::PropertyListFormat format = foundation::PropertyListFormat::xml) {
    writePropertyList(domainFile(domain), values, format);
  }

  TemporaryFolder folder_;
  // Being declared last, services_ is destroyed before folder_ removes the files.
  foundation::ScopedHostServices services_;
};

}  // namespace zelto::testing
