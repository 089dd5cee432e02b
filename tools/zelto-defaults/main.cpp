// zelto-defaults: reads and writes preference domains, the tunnel app's side of the store.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/Locale.h"
#include "host/foundation/PreferenceDomain.h"
#include "host/foundation/PropertyListSerialization.h"
#include "tools/zelto-defaults/Describe.h"

namespace {

using zelto::foundation::Data;
using zelto::foundation::PreferenceDomainContents;
using zelto::foundation::PreferenceDomainState;
using zelto::foundation::PropertyList;
using zelto::foundation::PropertyListFormat;
using zelto::foundation::PropertyListSerialization;

constexpr int kFailure = 1;

constexpr std::string_view kUsageText =
    R"(usage: zelto-defaults [--preferences DIR] [--force] COMMAND ...

Reads and writes preference domains: property-list files DIR/<domain>.plist.

commands:
  read DOMAIN [KEY]        print the domain, or one value
  write DOMAIN KEY VALUE   set one value (see 'zelto-defaults write --help')
  delete DOMAIN [KEY]      remove one value, or the whole domain
  import DOMAIN FILE|-     replace the domain with a dictionary property list
  export DOMAIN FILE|-     write the domain as an XML property list

options (before or after the command):
  --preferences DIR  the preferences folder (else $ZELTO_PREFERENCES, else
                     $XDG_CONFIG_HOME/zelto/Preferences or ~/.config/zelto/Preferences)
  --force            replace a domain file that cannot be read (not a dictionary
                     property list, or not a regular file) instead of refusing
  -h, --help         this text; 'zelto-defaults COMMAND --help' for one command
  --version          print the program's name and version

Values print in the old-style property-list syntax: text bare or "quoted", numbers as
written, booleans as 1 or 0, data as <hex bytes>, dates as "YYYY-MM-DD hh:mm:ss +0000",
arrays as ( ... ) and dictionaries as { key = value; }.
Writes are atomic: a temporary file is flushed and renamed over the domain file, which keeps
its format (XML or binary; new domains are binary). Exit status: 0 on success, 1 when the
command fails, 2 for a wrong option or value.
)";

constexpr zelto::cli::OptionSpec kGlobalOptions[] = {{"--preferences", true}, {"--force", false}};

const std::vector<zelto::cli::Command>& commands() {
  static const std::vector<zelto::cli::Command> kCommands = {
      {"read",
       "read DOMAIN [KEY]",
       "Prints the whole domain as { key = value; ... }, or only the value of KEY. Text values\n"
       "of a single key print as they are, without quotes. Fails when the domain or the key\n"
       "does not exist.",
       {}},
      {"write",
       "write DOMAIN KEY TYPE VALUE",
       "TYPE VALUE is one of:\n"
       "  -bool true|false     also yes|no|1|0\n"
       "  -string TEXT\n"
       "  -int N               a 64-bit integer\n"
       "  -float X             a finite number\n"
       "  -data HEX            bytes as hexadecimal digits, e.g. 5b5d\n"
       "  -data-file PATH      bytes of a file ('-' for standard input)\n"
       "\n"
       "Options go before KEY's value: everything after KEY is the value as written.\n"
       "Creates the domain and the preferences folder when they are missing.",
       {},
       2},
      {"delete",
       "delete DOMAIN [KEY]",
       "Removes KEY from the domain, or the whole domain file. Fails when it does not exist.",
       {}},
      {"import",
       "import DOMAIN FILE|-",
       "Replaces the whole domain with the dictionary property list (XML or binary) in FILE,\n"
       "or on standard input for '-', in one atomic write.",
       {}},
      {"export",
       "export DOMAIN FILE|-",
       "Writes the domain as an XML property list to FILE (atomically), or to standard output\n"
       "for '-'.",
       {}},
  };
  return kCommands;
}

int fail(const std::string& message) {
  std::cerr << "zelto-defaults: " << message << "\n";
  return kFailure;
}

// Usage mistakes are worded by the shared command line, the same way in both programs.
[[noreturn]] int usage(const std::string& message) { throw zelto::cli::UsageError(message); }

std::optional<std::string> readInput(const std::string& path, std::string* error) {
  constexpr std::size_t kCap = zelto::foundation::kMaxPreferenceFileBytes;
  if (path == "-") {
    // Read in pieces and stop past the cap, so an endless input cannot grow without bound.
    std::string bytes;
    char chunk[1 << 16];
    while (true) {
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *error = std::string("cannot read standard input: ") + std::strerror(errno);
        return std::nullopt;
      }
      if (got == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
      if (bytes.size() > kCap) {
        *error = "standard input is too large (more than " + std::to_string(kCap) + " bytes)";
        return std::nullopt;
      }
    }
    return bytes;
  }
  auto bytes = zelto::foundation::readRegularFile(path, kCap, error);
  if (!bytes) *error = path + ": " + *error;
  return bytes;
}

std::optional<PropertyList> parseValue(std::string_view type, const std::string& text,
                                       std::string* error, bool* usageError) {
  *usageError = true;
  if (type == "-bool") {
    std::string lower;
    for (const char c : text)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "yes" || lower == "1") return PropertyList::boolean(true);
    if (lower == "false" || lower == "no" || lower == "0") return PropertyList::boolean(false);
    *error = "-bool takes true or false, not '" + text + "'";
    return std::nullopt;
  }
  if (type == "-string") return PropertyList::string(text);
  if (type == "-int") {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) {
      *error = "-int takes a 64-bit integer, not '" + text + "'";
      return std::nullopt;
    }
    return PropertyList::integer(value);
  }
  if (type == "-float") {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
      *error = "-float takes a finite number, not '" + text + "'";
      return std::nullopt;
    }
    return PropertyList::real(value);
  }
  if (type == "-data") {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::vector<std::uint8_t> bytes;
    if (text.size() % 2 != 0) {
      *error = "-data takes an even number of hexadecimal digits";
      return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); i += 2) {
      const int high = digit(text[i]);
      const int low = digit(text[i + 1]);
      if (high < 0 || low < 0) {
        *error = "-data takes hexadecimal digits, not '" + text + "'";
        return std::nullopt;
      }
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return PropertyList::data(Data(std::move(bytes)));
  }
  if (type == "-data-file") {
    *usageError = false;
    auto bytes = readInput(text, error);
    if (!bytes) return std::nullopt;
    return PropertyList::data(Data::fromString(*bytes));
  }
  *error = "unknown value type '" + std::string(type) + "'";
  return std::nullopt;
}

class Tool {
 public:
  int run(const zelto::cli::Command& command, const zelto::cli::ParsedOptions& options);

 private:
  int read(const std::vector<std::string>& args);
  int write(const std::vector<std::string>& args);
  int remove(const std::vector<std::string>& args);
  int import(const std::vector<std::string>& args);
  int exportDomain(const std::vector<std::string>& args);

  std::filesystem::path domainFile(const std::string& domain) const {
    return zelto::foundation::preferenceDomainPath(preferences_, domain);
  }
  // The domain's contents for a change: an unreadable file is refused unless --force.
  std::optional<PreferenceDomainContents> loadForChange(const std::string& domain, int* status);
  int save(const std::string& domain, const PropertyList& values, PropertyListFormat format);

  std::filesystem::path preferences_;
  bool force_ = false;
};

int Tool::run(const zelto::cli::Command& command, const zelto::cli::ParsedOptions& options) {
  force_ = options.has("--force");
  if (auto dir = options.value("--preferences")) {
    if (dir->empty()) return usage("--preferences needs a folder");
    preferences_ = *dir;
  } else {
    preferences_ = zelto::foundation::preferencesDirectoryFromEnvironment(
        [](const char* name) { return std::getenv(name); });
  }
  const std::vector<std::string>& rest = options.positionals();
  if (rest.empty()) return usage(std::string(command.name) + " needs a domain");
  if (!zelto::foundation::isPlainFileName(rest[0])) {
    return usage("'" + rest[0] + "' is not a domain name (a plain file name)");
  }
  const struct {
    std::string_view name;
    int (Tool::*handler)(const std::vector<std::string>&);
  } kHandlers[] = {
      {"read", &Tool::read},     {"write", &Tool::write},         {"delete", &Tool::remove},
      {"import", &Tool::import}, {"export", &Tool::exportDomain},
  };
  for (const auto& h : kHandlers) {
    if (h.name == command.name) return (this->*h.handler)(rest);
  }
  return usage("unknown command '" + std::string(command.name) + "'");
}

int Tool::read(const std::vector<std::string>& args) {
  if (args.size() > 2) return usage("read takes a domain and at most one key");
  const auto contents = zelto::foundation::readPreferenceDomain(domainFile(args[0]));
  if (contents.state == PreferenceDomainState::missing) {
    return fail("domain " + args[0] + " does not exist");
  }
  if (contents.state == PreferenceDomainState::unreadable) {
    return fail(domainFile(args[0]).string() + ": " + contents.error);
  }
  if (args.size() == 1) {
    std::cout << zelto::tools::describe(contents.values) << "\n";
    return 0;
  }
  const PropertyList* value = contents.values.find(args[1]);
  if (!value) return fail("the key " + args[1] + " does not exist in domain " + args[0]);
  if (const auto text = value->stringValue()) {
    std::cout << *text << "\n";
  } else {
    std::cout << zelto::tools::describe(*value) << "\n";
  }
  return 0;
}

std::optional<PreferenceDomainContents> Tool::loadForChange(const std::string& domain,
                                                            int* status) {
  auto contents = zelto::foundation::readPreferenceDomain(domainFile(domain));
  if (contents.state == PreferenceDomainState::unreadable && !force_) {
    *status = fail(domainFile(domain).string() + ": " + contents.error +
                   "; refusing to replace it (use --force to replace it)");
    return std::nullopt;
  }
  return contents;
}

int Tool::save(const std::string& domain, const PropertyList& values, PropertyListFormat format) {
  std::string error;
  if (!zelto::foundation::writePreferenceDomain(domainFile(domain), values, format, &error)) {
    return fail(domainFile(domain).string() + ": " + error);
  }
  return 0;
}

int Tool::write(const std::vector<std::string>& args) {
  if (args.size() < 4) return usage("write needs a domain, a key, a type and a value");
  if (args.size() > 4) return usage("write takes one value");
  std::string error;
  bool usageError = false;
  const auto value = parseValue(args[2], args[3], &error, &usageError);
  if (!value) return usageError ? usage(error) : fail(error);
  int status = 0;
  auto contents = loadForChange(args[0], &status);
  if (!contents) return status;
  auto members = *contents->values.dictionaryValue();
  members.insert_or_assign(args[1], *value);
  return save(args[0], PropertyList::dictionary(std::move(members)), contents->format);
}

int Tool::remove(const std::vector<std::string>& args) {
  if (args.size() > 2) return usage("delete takes a domain and at most one key");
  int status = 0;
  auto contents = loadForChange(args[0], &status);
  if (!contents) return status;
  if (contents->state == PreferenceDomainState::missing) {
    return fail("domain " + args[0] + " does not exist");
  }
  if (args.size() == 1) {
    std::error_code ec;
    if (!std::filesystem::remove(domainFile(args[0]), ec) || ec) {
      return fail(domainFile(args[0]).string() + ": cannot remove: " + ec.message());
    }
    return 0;
  }
  auto members = *contents->values.dictionaryValue();
  if (members.erase(args[1]) == 0) {
    return fail("the key " + args[1] + " does not exist in domain " + args[0]);
  }
  return save(args[0], PropertyList::dictionary(std::move(members)), contents->format);
}

int Tool::import(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("import needs a domain and a file");
  std::string error;
  const auto bytes = readInput(args[1], &error);
  if (!bytes) return fail(error);
  const auto value = PropertyListSerialization::propertyListWithData(*bytes, &error);
  if (!value) return fail(args[1] + ": " + error);
  if (!value->dictionaryValue()) return fail(args[1] + ": not a dictionary property list");
  int status = 0;
  const auto contents = loadForChange(args[0], &status);
  if (!contents) return status;
  return save(args[0], *value, contents->format);
}

int Tool::exportDomain(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("export needs a domain and a file");
  const auto contents = zelto::foundation::readPreferenceDomain(domainFile(args[0]));
  if (contents.state == PreferenceDomainState::missing) {
    return fail("domain " + args[0] + " does not exist");
  }
  if (contents.state == PreferenceDomainState::unreadable) {
    return fail(domainFile(args[0]).string() + ": " + contents.error);
  }
  std::string error;
  const auto bytes = PropertyListSerialization::dataWithPropertyList(
      contents.values, PropertyListFormat::xml, &error);
  if (!bytes) return fail(error);
  if (args[1] == "-") {
    std::cout << *bytes;
    std::cout.flush();
    return std::cout.good() ? 0 : fail("cannot write to standard output");
  }
  if (!zelto::foundation::writeFileAtomically(args[1], *bytes, &error)) {
    return fail(args[1] + ": " + error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const zelto::cli::Program program{"zelto-defaults", kUsageText, kGlobalOptions, commands()};
  Tool tool;
  const int status = zelto::cli::runProgram(
      program, args,
      [&](const zelto::cli::Command& command, const zelto::cli::ParsedOptions& options) {
        return tool.run(command, options);
      },
      std::cout, std::cerr);
  std::string error;
  if (!zelto::foundation::flushStandardOutput(&error) && status == 0) return fail(error);
  return status;
}
