// A preference store: one domain, read once when the store is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/Data.h"
#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

class UserDefaults {
 public:
  // Nothing for the empty name, the main bundle's own identifier, "NSGlobalDomain" and any
  // name that is not a plain file name; otherwise the named domain, empty when it has no file.
  static std::optional<UserDefaults> initWithSuiteName(std::string_view suiteName);
  // The domain named by the main bundle's identifier; an empty store when there is none.
  static UserDefaults standardUserDefaults();

  // True for a true boolean, a non-zero number, or text that after leading white space starts
  // with y, Y, t, T, or a sign and zeros followed by 1-9. False otherwise and when absent.
  bool boolForKey(std::string_view key) const;
  // Text as it is, numbers in decimal, booleans as "1" or "0"; nothing for other kinds.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // As stringForKey, with text cut to at most maxBytes (at a character boundary): no more is
  // copied than a reader can use.
  std::optional<std::string> stringForKey(std::string_view key, std::size_t maxBytes) const;
  std::optional<Data> dataForKey(std::string_view key) const;
  std::optional<PropertyList> objectForKey(std::string_view key) const;

  const std::string& domainName() const { return domain_; }

 private:
  // Tells a --verbose listener what the key holds and how it is being read.
  void explainRead(std::string_view key, const char* as) const;
  UserDefaults(std::string domain, PropertyList values);
  static UserDefaults load(std::string domain);
  std::string domain_;
  PropertyList values_;
};

}  // namespace zelto::foundation
