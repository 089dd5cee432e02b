// Parsing of the host's command line: global options anywhere, then a command and its options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::widgetkit {

// A mistake in the command line; reported as one line on stderr with exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // "--family", or a short form such as "-o"
  bool takesValue = false;
  std::string_view alias = {};
};

class ParsedOptions {
 public:
  bool has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  std::optional<std::string> value(std::string_view name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

  // Parses `args` against `specs`; `--name=value` and `--name value` both work; "--" ends the
  // options. Unknown options and missing values throw UsageError naming `context`.
  static ParsedOptions parse(std::span<const std::string> args, std::span<const OptionSpec> specs,
                             std::string_view context);

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> positionals_;
};

}  // namespace zelto::widgetkit
