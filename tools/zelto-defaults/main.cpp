// zelto-defaults: reads and writes preference domains, the tunnel app's side of the store.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/JsonWriter.h"
#include "host/foundation/Locale.h"
#include "host/foundation/OutputWatch.h"
#include "host/foundation/PreferenceDomain.h"
#include "host/foundation/PropertyListSerialization.h"
#include "host/foundation/Signals.h"
#include "host/foundation/StandardInput.h"
#include "host/foundation/StoreWatch.h"
#include "host/foundation/Utf8.h"
#include "host/foundation/WholeNumber.h"
#include "tools/zelto-defaults/Describe.h"
#include "tools/zelto-defaults/ValueArguments.h"

namespace {

using zelto::foundation::Data;
using zelto::foundation::PreferenceDomainChange;
using zelto::foundation::PreferenceDomainContents;
using zelto::foundation::PreferenceDomainState;
using zelto::foundation::PropertyList;
using zelto::foundation::PropertyListFormat;
using zelto::foundation::PropertyListSerialization;

// The status for a failed command. Usage mistakes are thrown to the shared command line, which
// gives them their own status.
constexpr int kFailure = 1;

// Printed above the command list that the shared command line builds from defaultsCommands().
constexpr std::string_view kUsageHead =
    R"(usage: zelto-defaults [--preferences DIR] [--force] [--lock-wait SECONDS] COMMAND ...

Reads and writes preference domains: property-list files DIR/<domain>.plist.

commands:
)";

// Printed after the command list. It documents the global options in kGlobalOptions and the exit
// statuses.
constexpr std::string_view kUsageTail = R"(
options (before or after the command):
  --preferences DIR  the preferences folder (else $ZELTO_PREFERENCES, else
                     $XDG_CONFIG_HOME/zelto/Preferences or ~/.config/zelto/Preferences)
  --force            replace a domain file that is not a dictionary property list instead
                     of refusing
  --lock-wait SECONDS  how long a change waits for another change of the folder to finish
                     (default 5; then it fails and changes nothing)
  -h, --help         this text; 'zelto-defaults COMMAND --help' for one command
  --version          print the program's name and version

Values print in the old-style property-list syntax: text bare or "quoted", numbers as
written, booleans as 1 or 0, data as <hex bytes>, dates as "YYYY-MM-DD hh:mm:ss +0000",
arrays as ( ... ) and dictionaries as { key = value; }.
Writes are atomic: a temporary file is flushed and renamed over the domain file, which keeps
its format (XML or binary; new domains are binary). Every change holds a lock on the domain,
so changes made at the same time all land. Exit status: 0 on success, 1 when the command
fails, 2 for a wrong option or value.
)";

// The true in each entry marks an option that takes a value, so --preferences and --lock-wait take
// one and --force does not.
constexpr zelto::cli::OptionSpec kGlobalOptions[] = {
    {"--preferences", true}, {"--force", false}, {"--lock-wait", true}};

constexpr int kDefaultLockWaitSeconds = 5;

// Prefixes the program name and returns kFailure, so a handler can return fail(...) directly as
// its exit status.
int fail(const std::string& message) {
  std::cerr << "zelto-defaults: " << message << "\n";
  return kFailure;
}

// Usage mistakes are worded by the shared command line, the same way in both programs.
[[noreturn]] int usage(const std::string& message) { throw zelto::cli::UsageError(message); }

// Writes the whole text to standard output at once.
int print(const std::string& text) {
  // errno is cleared so that, after a failed write, a non-zero value can be blamed on this write
  // and added to the message. A stream failure that sets no errno gets the plain message.
  errno = 0;
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  if (std::cout) return 0;
  const int cause = errno;
  return fail(std::string("cannot write to standard output") +
              (cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
}

// Serves both import and the -data-file reader of write, and has the FileReader signature for that
// reason. "-" reads standard input, and either source is capped at the size limit of a preference
// file.
std::optional<std::string> readInput(const std::string& path, std::string* error) {
  constexpr std::size_t kCap = zelto::foundation::kMaxPreferenceFileBytes;
  if (path == "-") return zelto::foundation::readStandardInput(kCap, error);
  auto bytes = zelto::foundation::readRegularFile(path, kCap, error);
  // Only file errors get the path prefix, because standard input has no path to name.
  if (!bytes) *error = path + ": " + *error;
  return bytes;
}

struct DefaultsCommand;

// Holds the global and per-command options set by run, then dispatches to one handler. Every
// change of a domain goes through change() or beginChange(), so it happens under the folder's
// lock.
class Tool {
 public:
  int run(const DefaultsCommand& record, const zelto::cli::ParsedOptions& options);

 private:
  // defaultsCommands() needs this access because it stores pointers to the private handlers.
  friend const std::vector<DefaultsCommand>& defaultsCommands();
  using Args = std::vector<std::string>;
  int domains(const Args& args);
  int read(const Args& args);
  int readType(const Args& args);
  int write(const Args& args);
  int rename(const Args& args);
  int remove(const Args& args);
  int import(const Args& args);
  int exportDomain(const Args& args);
  int watch(const Args& args);

  std::filesystem::path domainFile(const std::string& domain) const {
    return zelto::foundation::preferenceDomainPath(preferences_, domain);
  }
  // A change of the domain, under the lock of the folder its file is in.
  std::optional<PreferenceDomainChange> beginChange(const std::string& domain, bool createFolder,
                                                    int* status);
  // The domain as it is now; fails (into `status`) when it is missing or unreadable.
  std::optional<PreferenceDomainContents> loadExisting(const std::string& domain, int* status);
  // A change of the domain under its lock: `change` edits the members (or returns a status to
  // stop with), and the result is written in the domain's format. An unreadable file is
  // refused unless --force.
  template <typename Change>
  int change(const std::string& domain, bool mustExist, Change&& edit);

  // Set by run, from --preferences or else from the environment, before any handler runs.
  std::filesystem::path preferences_;
  bool force_ = false;
  // Used by beginChange as the lock timeout in seconds. run limits it to 0 to 3600.
  int lockWaitSeconds_ = kDefaultLockWaitSeconds;
  bool json_ = false;
  bool raw_ = false;
};

// Each command: how it is listed, parsed and documented, and the Tool's handler for it.
struct DefaultsCommand {
  zelto::cli::Command command;
  // Called as (tool.*handler)(positionals) after run has checked the options and the domain name.
  int (Tool::*handler)(const std::vector<std::string>&);
};

// Built once, on first use. main derives the command specs from this table and looks handlers up
// in it by name, so both always agree.
const std::vector<DefaultsCommand>& defaultsCommands() {
  static const std::vector<DefaultsCommand> kCommands = {
      {{.name = "domains",
        .summary = "list the domains in the folder",
        .synopsis = "domains",
        .help = "Lists the domains in the preferences folder, one name a line."},
       &Tool::domains},
      {{.name = "read",
        .operands = "DOMAIN [KEY]",
        .summary = "print the domain, or one value (--json: as JSON; --raw: the bytes)",
        .synopsis = "read [--json] DOMAIN [KEY] | read --raw DOMAIN KEY",
        .help = "Prints the whole domain as { key = value; ... }, or only the value of KEY. Text "
                "values\n"
                "of a single key print as they are, without quotes. --json prints JSON instead "
                "(data as\n"
                "{\"$data\":\"BASE64\"}, dates as {\"$date\":\"ISO 8601\"}); --raw prints the "
                "bytes of a\n"
                "data or text value unchanged, with no newline. Fails when the domain or the key "
                "does\n"
                "not exist.",
        .options = {{"--json", false}, {"--raw", false}}},
       &Tool::read},
      {{.name = "read-type",
        .operands = "DOMAIN KEY",
        .summary = "print the type of a value",
        .synopsis = "read-type DOMAIN KEY",
        .help = "Prints the type of KEY's value: boolean, integer, float, string, data, date, "
                "array or\n"
                "dictionary."},
       &Tool::readType},
      {{.name = "write",
        .operands = "DOMAIN KEY VALUE",
        .summary = "set one value (see 'zelto-defaults write --help')",
        .synopsis = "write DOMAIN KEY VALUE | write DOMAIN KEY TYPE VALUE",
        .help = "An untyped VALUE is stored as text. TYPE VALUE is one of:\n"
                "  -string TEXT\n"
                "  -bool true|false        also yes|no|1|0\n"
                "  -int N                  a 64-bit integer\n"
                "  -float X                a finite number\n"
                "  -date DATE              2026-12-12, '2026-12-12 23:26:22 +0000' or "
                "2026-12-12T23:26:22Z\n"
                "  -data HEX               bytes as hexadecimal digits, e.g. 5b5d\n"
                "  -data-file PATH         bytes of a file ('-' for standard input)\n"
                "  -array ITEM...          an array; -array-add appends to the key's array\n"
                "  -dict KEY ITEM...       a dictionary; -dict-add adds to the key's dictionary\n"
                "An ITEM is a TYPE VALUE pair, a nested value in the old-style syntax that read "
                "prints\n"
                "('(a, b)' or '{ k = v; }', text and <hex> inside), or else text.\n"
                "\n"
                "Options go before KEY's value: everything after KEY is the value as written.\n"
                "Creates the domain and the preferences folder when they are missing. -array-add "
                "and\n"
                "-dict-add refuse a key that holds another type, and change nothing.",
        .operandsBeforeVerbatim = 2},
       &Tool::write},
      {{.name = "rename",
        .operands = "DOMAIN OLD NEW",
        .summary = "give a value another key",
        .synopsis = "rename DOMAIN OLD NEW",
        .help = "Moves the value of OLD to NEW. Fails when OLD does not exist or NEW already "
                "does."},
       &Tool::rename},
      {{.name = "delete",
        .operands = "DOMAIN [KEY]",
        .summary = "remove one value, or the whole domain",
        .synopsis = "delete DOMAIN [KEY]",
        .help = "Removes KEY from the domain, or the whole domain file. Fails when it does not "
                "exist."},
       &Tool::remove},
      {{.name = "import",
        .operands = "DOMAIN FILE|-",
        .summary = "replace the domain with a dictionary property list",
        .synopsis = "import DOMAIN FILE|-",
        .help = "Replaces the whole domain with the dictionary property list (XML or binary) in "
                "FILE,\n"
                "or on standard input for '-', in one atomic write."},
       &Tool::import},
      {{.name = "export",
        .operands = "DOMAIN FILE|-",
        .summary = "write the domain as an XML property list",
        .synopsis = "export DOMAIN FILE|-",
        .help = "Writes the domain as an XML property list to FILE (atomically; a device or FIFO "
                "is\n"
                "written into), or to standard output for '-'."},
       &Tool::exportDomain},
      {{.name = "watch",
        .operands = "DOMAIN [KEY]",
        .summary = "print each change as it happens (--json: one JSON line each)",
        .synopsis = "watch [--json] DOMAIN [KEY]",
        .help = "Prints each change of the domain (or of KEY) as it happens, one line each, "
                "until\n"
                "interrupted: 'KEY = VALUE' or 'KEY deleted', or with --json\n"
                "{\"key\":KEY,\"value\":VALUE} and {\"key\":KEY,\"deleted\":true}. A domain that "
                "cannot\n"
                "be read prints nothing until it can.",
        .options = {{"--json", false}}},
       &Tool::watch},
  };
  return kCommands;
}

int Tool::run(const DefaultsCommand& record, const zelto::cli::ParsedOptions& options) {
  const zelto::cli::Command& command = record.command;
  // --json and --raw are read here for every command, but only read and watch use them.
  force_ = options.has("--force");
  json_ = options.has("--json");
  raw_ = options.has("--raw");
  if (auto wait = options.value("--lock-wait")) {
    // wholeNumber is given 3600 as its limit, matching the 0 to 3600 range the message promises.
    // Anything it refuses is a usage mistake, not a failure.
    const auto seconds = zelto::foundation::wholeNumber(*wait, 3600);
    if (!seconds) {
      return usage("--lock-wait takes a whole number of seconds from 0 to 3600, not '" + *wait +
                   "'");
    }
    lockWaitSeconds_ = static_cast<int>(*seconds);
  }
  if (auto dir = options.value("--preferences")) {
    // An empty --preferences value is refused rather than read as the current folder.
    if (dir->empty()) return usage("--preferences needs a folder");
    preferences_ = *dir;
  } else {
    // The lookup reads the process environment through getenv, and the foundation function picks
    // the folder from the variables listed in the usage text.
    preferences_ = zelto::foundation::preferencesDirectoryFromEnvironment(
        [](const char* name) { return std::getenv(name); });
  }
  const Args& rest = options.positionals();
  if (command.name == "domains") {
    // domains is the only command without a domain operand, so it returns before the domain-name
    // check below.
    if (!rest.empty()) return usage("domains takes no operands");
    return (this->*record.handler)(rest);
  }
  if (rest.empty()) return usage(std::string(command.name) + " needs a domain");
  // Every other handler can rely on rest[0] being a valid domain name, so domainFile and the
  // change functions never see '/', '.' or '..'.
  if (!zelto::foundation::isDomainName(rest[0])) {
    // A name with control characters is not echoed: it could forge lines of its own.
    const std::string shown = zelto::foundation::isPrintableText(rest[0])
                                  ? "'" + rest[0] + "'"
                                  : std::string("the name given");
    return usage(shown + " is not a domain name (a file name of 1 to " +
                 std::to_string(zelto::foundation::kMaxDomainNameBytes) +
                 " bytes of UTF-8 without '/' or control characters, not '.' or '..')");
  }
  return (this->*record.handler)(rest);
}

int Tool::domains(const Args&) {
  std::vector<std::string> names;
  std::error_code ec;
  // The non-throwing constructor lets a missing folder be treated as having no domains rather than
  // as an error.
  std::filesystem::directory_iterator it(preferences_, ec);
  if (ec) {
    // A missing folder prints nothing and succeeds, the same as an empty one.
    if (ec == std::errc::no_such_file_or_directory) return 0;
    return fail(preferences_.string() + ": " + ec.message());
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // A name must be longer than ".plist" (6 bytes) so that a domain name of at least one byte
    // remains. Hidden files and names that fail isDomainName are skipped.
    if (name.size() <= 6 || !name.ends_with(".plist") || name.starts_with(".")) continue;
    const std::string domain = name.substr(0, name.size() - 6);
    if (zelto::foundation::isDomainName(domain)) names.push_back(domain);
  }
  // Sorted because directory order is unspecified, so the same folder always lists the same way.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += name + "\n";
  return print(out);
}

// Read without taking the lock, for the commands that only read. Missing and unreadable domains
// are both failures, each with its own message.
std::optional<PreferenceDomainContents> Tool::loadExisting(const std::string& domain, int* status) {
  std::string error;
  const auto file = zelto::foundation::resolvePreferenceDomainFile(preferences_, domain, &error);
  if (!file) {
    *status = fail(error);
    return std::nullopt;
  }
  auto contents = zelto::foundation::readPreferenceDomain(*file);
  if (contents.state == PreferenceDomainState::missing) {
    *status = fail("domain " + domain + " does not exist");
    return std::nullopt;
  }
  if (contents.state == PreferenceDomainState::unreadable) {
    *status = fail(file->string() + ": " + contents.error);
    return std::nullopt;
  }
  return contents;
}

// createFolder is true for writes, so that the first write can create the preferences folder, and
// false for deleting a domain.
std::optional<PreferenceDomainChange> Tool::beginChange(const std::string& domain,
                                                        bool createFolder, int* status) {
  PreferenceDomainChange::Options options;
  options.lockWait = std::chrono::seconds(lockWaitSeconds_);
  options.createFolder = createFolder;
  // Passed to the change as its waiting notice. It goes to standard error so it never mixes with a
  // command's output.
  options.waiting = [&] {
    std::cerr << "zelto-defaults: waiting up to " << lockWaitSeconds_
              << " s for another change of a domain in " << preferences_.string() << " to finish\n";
  };
  std::string error;
  auto change = PreferenceDomainChange::begin(preferences_, domain, options, &error);
  if (!change) *status = fail(error);
  return change;
}

int Tool::read(const Args& args) {
  // The checks run in order: too many operands, then --json together with --raw, then --raw
  // without a key. Each is a usage mistake.
  if (args.size() > 2) return usage("read takes a domain and at most one key");
  if (json_ && raw_) return usage("read takes --json or --raw, not both");
  if (raw_ && args.size() != 2) return usage("read --raw needs a domain and a key");
  int status = 0;
  const auto contents = loadExisting(args[0], &status);
  if (!contents) return status;
  // Points into contents, which lives until the function returns. Without a key the whole domain
  // dictionary is printed.
  const PropertyList* value = &contents->values;
  if (args.size() == 2) {
    value = contents->values.find(args[1]);
    if (!value) return fail("the key " + args[1] + " does not exist in domain " + args[0]);
  }
  std::string out;
  if (raw_) {
    // Data is checked before text. Either is printed byte for byte with no newline added, so the
    // output can be piped into a file unchanged.
    if (const auto data = value->dataValue()) {
      out.assign(data->stringView());
    } else if (const auto text = value->stringValue()) {
      out = *text;
    } else {
      return fail("the value of " + args[1] + " is " + std::string(zelto::tools::typeName(*value)) +
                  ", not data or text; --raw prints only those");
    }
    return print(out);
  }
  if (json_) {
    zelto::tools::jsonInto(out, *value);
  } else if (const auto text = value->stringValue(); text && args.size() == 2) {
    out = *text;
  } else {
    zelto::tools::describeInto(out, *value);
  }
  // Every form except --raw ends with one newline.
  out += '\n';
  return print(out);
}

int Tool::readType(const Args& args) {
  if (args.size() != 2) return usage("read-type needs a domain and a key");
  int status = 0;
  const auto contents = loadExisting(args[0], &status);
  if (!contents) return status;
  const PropertyList* value = contents->values.find(args[1]);
  if (!value) return fail("the key " + args[1] + " does not exist in domain " + args[0]);
  return print(std::string(zelto::tools::typeName(*value)) + "\n");
}

template <typename Change>
int Tool::change(const std::string& domain, bool mustExist, Change&& edit) {
  int status = 0;
  auto change = beginChange(domain, true, &status);
  if (!change) return status;
  const auto& file = change->file();
  const auto& contents = change->contents();
  if (contents.state == PreferenceDomainState::unreadable) {
    // --force can only help a file that was read and holds something else than a dictionary;
    // a file that could not be read at all may well hold one.
    if (!contents.notADictionary) {
      return fail(file.string() + ": " + contents.error + "; nothing was changed");
    }
    if (!force_) {
      return fail(file.string() + ": " + contents.error +
                  "; refusing to replace it (use --force to replace it)");
    }
  }
  // Commands that change existing keys (rename, delete KEY) refuse a missing domain. So does a
  // forced unreadable one, because its state is not loaded.
  if (mustExist && contents.state != PreferenceDomainState::loaded) {
    return fail("domain " + domain + " does not exist");
  }
  // A missing domain, or one replaced with --force, starts from an empty dictionary.
  PropertyList::Dictionary members = contents.state == PreferenceDomainState::loaded
                                         ? *contents.values.dictionaryValue()
                                         : PropertyList::Dictionary{};
  if (const int edited = edit(members); edited != 0) return edited;
  std::string error;
  // The format read is passed back so the file keeps it. A new domain uses whatever format the
  // read reported for a missing file.
  if (!change->replace(PropertyList::dictionary(std::move(members)), contents.format, &error)) {
    return fail(file.string() + ": " + error);
  }
  return 0;
}

int Tool::write(const Args& args) {
  // Every argument after the key belongs to the value, so only a minimum count is checked here.
  if (args.size() < 3) return usage("write needs a domain, a key and a value");
  const std::string& key = args[1];
  std::string error;
  bool isUsage = true;
  // The value is parsed and checked before the lock is taken, so a bad value never creates the
  // folder or waits on another change.
  const auto parsed =
      zelto::tools::parseWriteValue(std::span(args).subspan(2), readInput, &error, &isUsage);
  // isUsage separates a wrong value (a usage mistake) from a -data-file that could not be read (a
  // plain failure).
  if (!parsed) return isUsage ? usage(error) : fail(error);
  if (!zelto::foundation::isValidUtf8(key)) return usage("the key is not valid UTF-8");
  if (auto reason = zelto::tools::invalidText(parsed->value)) {
    return usage("the value holds " + *reason);
  }
  return change(args[0], false, [&](PropertyList::Dictionary& members) {
    const auto existing = members.find(key);
    using zelto::tools::WriteAction;
    // When the key is missing, -array-add falls through and stores the items as a new array. With
    // k = ( x ), "-array-add a b" gives ( x, a, b ).
    if (parsed->action == WriteAction::arrayAdd && existing != members.end()) {
      const auto* items = existing->second.arrayValue();
      if (!items) {
        return fail("the key " + key + " holds a value of type " +
                    std::string(zelto::tools::typeName(existing->second)) +
                    ", not an array; nothing was changed");
      }
      PropertyList::Array joined = *items;
      // The action is arrayAdd only when parseWriteValue built an array, so arrayValue() is not
      // null here.
      const auto& added = *parsed->value.arrayValue();
      joined.insert(joined.end(), added.begin(), added.end());
      existing->second = PropertyList::array(std::move(joined));
      return 0;
    }
    if (parsed->action == WriteAction::dictAdd && existing != members.end()) {
      const auto* inner = existing->second.dictionaryValue();
      if (!inner) {
        return fail("the key " + key + " holds a value of type " +
                    std::string(zelto::tools::typeName(existing->second)) +
                    ", not a dictionary; nothing was changed");
      }
      PropertyList::Dictionary joined = *inner;
      // Members that are added replace inner keys of the same name, and the other inner keys stay.
      for (const auto& [k, v] : *parsed->value.dictionaryValue()) joined.insert_or_assign(k, v);
      existing->second = PropertyList::dictionary(std::move(joined));
      return 0;
    }
    // Plain writes, and an add on a missing key, replace or create the key with the value as
    // parsed.
    members.insert_or_assign(key, parsed->value);
    return 0;
  });
}

int Tool::rename(const Args& args) {
  if (args.size() != 3) return usage("rename needs a domain, an old key and a new key");
  const std::string& from = args[1];
  const std::string& to = args[2];
  // Only the new key is checked, because the old key must already exist in the domain to match.
  if (!zelto::foundation::isValidUtf8(to)) return usage("the new key is not valid UTF-8");
  return change(args[0], true, [&](PropertyList::Dictionary& members) {
    const auto it = members.find(from);
    if (it == members.end())
      return fail("the key " + from + " does not exist in domain " + args[0]);
    // Renaming a key to itself succeeds without changing anything, but the domain is still written
    // back.
    if (from == to) return 0;
    if (members.count(to) != 0) {
      return fail("the key " + to + " already exists in domain " + args[0] +
                  "; nothing was changed");
    }
    // The value is copied before erase, because erase destroys the element that `it` refers to.
    PropertyList value = it->second;
    members.erase(it);
    members.emplace(to, std::move(value));
    return 0;
  });
}

int Tool::remove(const Args& args) {
  if (args.size() > 2) return usage("delete takes a domain and at most one key");
  // Deleting the whole domain does not use change(): there is no dictionary to edit, and the
  // folder must not be created just to find the domain missing.
  if (args.size() == 1) {
    int status = 0;
    auto change = beginChange(args[0], false, &status);
    if (!change) return status;
    const auto& file = change->file();
    const auto& contents = change->contents();
    if (contents.state == PreferenceDomainState::missing) {
      return fail("domain " + args[0] + " does not exist");
    }
    if (contents.state == PreferenceDomainState::unreadable) {
      // This applies the same --force rule as change(): only a file known to hold something other
      // than a dictionary may be removed by force.
      if (!contents.notADictionary) {
        return fail(file.string() + ": " + contents.error + "; nothing was changed");
      }
      if (!force_) {
        return fail(file.string() + ": " + contents.error +
                    "; refusing to remove it (use --force to remove it)");
      }
    }
    std::string error;
    if (!change->remove(&error)) return fail(file.string() + ": " + error);
    return 0;
  }
  // The key form requires an existing, readable domain. Erasing a key that is absent fails and
  // writes nothing.
  return change(args[0], true, [&](PropertyList::Dictionary& members) {
    if (members.erase(args[1]) == 0) {
      return fail("the key " + args[1] + " does not exist in domain " + args[0]);
    }
    return 0;
  });
}

int Tool::import(const Args& args) {
  if (args.size() != 2) return usage("import needs a domain and a file");
  std::string error;
  // The file is read and parsed before the lock is taken, so bad input never waits for the lock or
  // touches the domain.
  const auto bytes = readInput(args[1], &error);
  if (!bytes) return fail(error);
  const auto value = PropertyListSerialization::propertyListWithData(*bytes, &error);
  if (!value) return fail(args[1] + ": " + error);
  // Only a dictionary can be a domain. An array or a scalar is refused here, before any change
  // begins.
  if (!value->dictionaryValue()) return fail(args[1] + ": not a dictionary property list");
  return change(args[0], false, [&](PropertyList::Dictionary& members) {
    // The whole member set is replaced. The file keeps the format of the domain it replaces, since
    // change() writes in contents.format.
    members = *value->dictionaryValue();
    return 0;
  });
}

// Reads without the lock and always writes XML, whatever the domain's own format is.
int Tool::exportDomain(const Args& args) {
  if (args.size() != 2) return usage("export needs a domain and a file");
  int status = 0;
  const auto contents = loadExisting(args[0], &status);
  if (!contents) return status;
  std::string error;
  const auto bytes = PropertyListSerialization::dataWithPropertyList(
      contents->values, PropertyListFormat::xml, &error);
  if (!bytes) return fail(error);
  // "-" sends the XML to standard output through print, so a write error there is reported like
  // any other output.
  if (args[1] == "-") return print(*bytes);
  if (!zelto::foundation::writeFileAtomically(args[1], *bytes, &error)) {
    return fail(args[1] + ": " + error);
  }
  return 0;
}

// The lines that tell how `before` became `after`, for every key or only `only`.
std::string changes(const PropertyList::Dictionary& before, const PropertyList::Dictionary& after,
                    const std::optional<std::string>& only, bool json) {
  // Writes one line per key that is new, changed or gone. With json, each line is one JSON object.
  std::string out;
  const auto line = [&](const std::string& key, const PropertyList* value) {
    // With a key given, every other key is skipped, so watching one key prints only its lines.
    if (only && key != *only) return;
    if (json) {
      out += "{\"key\":";
      zelto::foundation::appendJsonString(out, key);
      if (value) {
        out += ",\"value\":";
        zelto::tools::jsonInto(out, *value);
        out += "}\n";
      } else {
        out += ",\"deleted\":true}\n";
      }
      return;
    }
    // One line each: a nested value prints on one line, its newlines as spaces.
    std::string text = key + (value ? " = " + zelto::tools::describe(*value) : " deleted");
    // Replacing newlines keeps each change on one output line, because describe lays out a nested
    // value over several.
    std::replace(text.begin(), text.end(), '\n', ' ');
    out += text + "\n";
  };
  for (const auto& [key, value] : after) {
    const auto it = before.find(key);
    // Added and changed keys are listed first. For before {a=1, b=2} and after {a=1, b=3, c=4},
    // this gives b = 3 and then c = 4, and a is skipped as equal.
    if (it == before.end() || !(it->second == value)) line(key, &value);
  }
  for (const auto& [key, value] : before) {
    // Removed keys come after all additions and changes. For before {a=1} and after {}, this gives
    // the line a deleted.
    if (after.find(key) == after.end()) line(key, nullptr);
  }
  return out;
}

int Tool::watch(const Args& args) {
  using zelto::foundation::SignalWatch;
  using zelto::foundation::StoreWatch;
  if (args.size() > 2) return usage("watch takes a domain and at most one key");
  // The path is built from the name and not resolved, so the watch follows whatever file is at
  // that path as it comes and goes.
  const auto file = domainFile(args[0]);
  const std::optional<std::string> only =
      args.size() == 2 ? std::optional<std::string>(args[1]) : std::nullopt;
  std::error_code ec;
  if (std::filesystem::exists(preferences_, ec) &&
      !std::filesystem::is_directory(preferences_, ec)) {
    return fail(preferences_.string() + ": " + std::strerror(ENOTDIR));
  }
  std::string error;
  const auto stop =
      SignalWatch::create({SIGINT, SIGTERM, SIGHUP}, SignalWatch::Interrupted::fail, &error);
  if (!stop) return fail(error);
  // A reader that went away (a pipe into a program that quit) ends the watch with a message, as
  // it ends `zelto-widget run`, rather than silently by the signal.
  const zelto::foundation::IgnoredSignal brokenPipes(SIGPIPE);
  // The domain is followed as `zelto-widget run` follows its store: by its path.
  StoreWatch store(preferences_);
  // An unreadable domain gives nothing, so the loop skips that read and keeps the last state shown
  // until the file can be read again.
  const auto current = [&] {
    auto contents = zelto::foundation::readPreferenceDomain(file);
    return contents.state == PreferenceDomainState::unreadable
               ? std::optional<PropertyList::Dictionary>()
               : std::optional<PropertyList::Dictionary>(*contents.values.dictionaryValue());
  };
  // The read time is taken before the first read of the domain, so the store watch is never given
  // a moment later than the contents held in shown.
  const auto readSince = StoreWatch::readTime();
  // An unreadable domain at start counts as empty, so its keys print as new once it can be read.
  PropertyList::Dictionary shown = current().value_or(PropertyList::Dictionary{});
  store.setDomains({args[0]}, readSince, StoreWatch::Clock::now());
  zelto::foundation::OutputWatch output(STDOUT_FILENO);
  while (true) {
    for (const std::string& notice : store.takeNotices())
      std::cerr << "zelto-defaults: " << notice << '\n';
    // With no check due, poll waits without limit until a signal, a store event or an output event
    // arrives.
    int timeout = -1;
    if (const auto due = store.dueAt()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*due - StoreWatch::Clock::now());
      // Rounding up keeps poll from waking a little before the due time. A time already past gives
      // 0, and long waits are capped at 60 s.
      timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
    }
    pollfd fds[3] = {
        {stop->descriptor(), POLLIN, 0}, {store.descriptor(), POLLIN, 0}, output.entry()};
    // EINTR is not an error here: the loop goes round again, and a stop signal shows on the stop
    // descriptor.
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      return fail(std::string("cannot watch: ") + std::strerror(errno));
    }
    if (fds[0].revents != 0) return 0;
    // Lets the watch end with a message when nothing reads standard output any more, since SIGPIPE
    // is ignored.
    if (const auto reason = output.gone(fds[2].revents)) {
      return fail("cannot write to standard output: " + *reason);
    }
    // Until the store watch reports the domain as changed, nothing is read and nothing printed.
    if (!store.check(StoreWatch::Clock::now())) continue;
    const auto now = current();
    if (!now) continue;
    const std::string out = changes(shown, *now, only, json_);
    // shown is updated even when nothing is printed, so the next comparison starts from this
    // state.
    shown = *now;
    if (!out.empty() && print(out) != 0) return kFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any output, so the writes and error messages that follow find standard descriptors
  // open.
  zelto::foundation::openStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Built once from the same table that main dispatches on, so every command name runProgram can
  // return has a record.
  static const std::vector<zelto::cli::Command> kSpecs = [] {
    std::vector<zelto::cli::Command> specs;
    for (const DefaultsCommand& record : defaultsCommands()) specs.push_back(record.command);
    return specs;
  }();
  const zelto::cli::Program program{"zelto-defaults", kUsageHead, kUsageTail, 27,
                                    kGlobalOptions,   kSpecs};
  Tool tool;
  const int status = zelto::cli::runProgram(
      program, args,
      [&](const zelto::cli::Command& command, const zelto::cli::ParsedOptions& options) {
        for (const DefaultsCommand& record : defaultsCommands()) {
          // Looks the handler up by name, because runProgram hands back only the Command and not
          // its DefaultsCommand.
          if (record.command.name == command.name) return tool.run(record, options);
        }
        throw std::logic_error("no handler for '" + std::string(command.name) + "'");
      },
      std::cout, std::cerr);
  std::string error;
  // A final flush failure turns a success into a failure. A command that already failed keeps its
  // own status.
  if (!zelto::foundation::flushStandardOutput(&error) && status == 0) return fail(error);
  return status;
}
