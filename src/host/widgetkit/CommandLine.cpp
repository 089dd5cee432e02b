/*
 * Parses arguments one at a time against a list of option specs. Operands go to positionals in
 * order. Each option is stored under its spec's main name, so a name and its alias fill the same
 * entry.
 */
#include "host/widgetkit/CommandLine.h"

namespace zelto::widgetkit {

std::optional<std::string> ParsedOptions::value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ParsedOptions ParsedOptions::parse(std::span<const std::string> args,
                                   std::span<const OptionSpec> specs, std::string_view context) {
  ParsedOptions parsed;
  // Linear search that matches either the name or a non-empty alias.
  const auto find = [&](std::string_view name) -> const OptionSpec* {
    for (const OptionSpec& spec : specs) {
      if (spec.name == name || (!spec.alias.empty() && spec.alias == name)) return &spec;
    }
    return nullptr;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything after "--" is an operand, and so is a lone "-", an argument that does not start
    // with '-', and numbers such as "-5" or "-.5".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') ||
        arg[1] == '.') {
      parsed.positionals_.push_back(arg);  // "-" and negative numbers are operands
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" split at '=', so "-o=x" is looked up whole and fails as
    // unknown.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionSpec* spec = find(name);
    if (spec == nullptr) {
      throw UsageError("unknown option '" + name + "' for " + std::string(context));
    }
    std::string value;
    if (spec->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even if it starts with '-'.
        value = args[++i];
      } else {
        throw UsageError("option '" + name + "' needs a value");
      }
    } else if (inlineValue) {
      throw UsageError("option '" + name + "' takes no value");
    }
    // A flag is stored with an empty value, and a repeated option keeps its last value.
    parsed.values_[std::string(spec->name)] = value;
  }
  return parsed;
}

}  // namespace zelto::widgetkit
