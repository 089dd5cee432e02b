#include "host/foundation/URL.h"

namespace zelto::foundation {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a whole percent escape.
bool isValidComponent(std::string_view text, std::string_view extra) {
  // An empty text is valid. A "%" needs two hex digits after it inside the text, and the index
  // then skips them so they are not checked again as plain characters: "a%2Fb" passes, while "a%2"
  // and "%zz" fail.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  // An empty scheme is refused, so ":x" gives nothing rather than a relative path.
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isValidIpLiteral(std::string_view text) {
  // "[" ( IPv6address / IPvFuture ) "]", checked for its character set only.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const auto inner = text.substr(1, text.size() - 2);
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.' && !(c == 'v' || c == 'V') && !isUnreserved(c) &&
        !isSubDelim(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  URL url;
  url.text_ = std::string(text);
  std::string_view rest = text;

  // The query is looked for only in what precedes the fragment, so a "?" after "#" belongs to the
  // fragment; a second "#" is not allowed in it.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const auto fragment = rest.substr(hash + 1);
    if (!isValidComponent(fragment, ":@/?")) return std::nullopt;
    url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const auto query = rest.substr(question + 1);
    if (!isValidComponent(query, ":@/?")) return std::nullopt;
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }
  // find('/') gives npos when there is no slash, so any colon then counts ("mailto:x"); with a
  // slash before the colon, as in "a/b:c", there is no scheme and the whole text is a path.
  if (const auto colon = rest.find(':');
      colon != std::string_view::npos && colon < rest.find('/')) {
    const auto scheme = rest.substr(0, colon);
    if (!isValidScheme(scheme)) return std::nullopt;
    url.scheme_ = std::string(scheme);
    rest = rest.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    url.hasAuthority_ = true;
    rest.remove_prefix(2);
    // The authority ends at the first "/" or at the end of the text; what follows, possibly empty,
    // is the path.
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Everything before the last "@" is the user part; it may hold ":" but fails if it holds
    // another "@".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto user = authority.substr(0, at);
      if (!isValidComponent(user, ":")) return std::nullopt;
      url.user_ = std::string(user);
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!isValidIpLiteral(host)) return std::nullopt;
      authority = authority.substr(close + 1);
      // After the closing bracket only a ":" port may follow, so "[::1]x" is refused.
      if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
      host = authority.substr(0, authority.find(':'));
      if (!isValidComponent(host, "")) return std::nullopt;
      // What is left of the authority is either empty or ":" followed by the port.
      authority = authority.substr(host.size());
    }
    if (!authority.empty()) {  // ":" port
      const auto port = authority.substr(1);
      // At most five digits keep the value below 100000, so it cannot overflow before the 65535
      // limit. An empty port, as in "h:", is accepted and leaves port() empty.
      if (port.size() > 5) return std::nullopt;
      unsigned value = 0;
      for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return std::nullopt;
      if (!port.empty()) url.port_ = value;
    }
    url.host_ = std::string(host);
  }
  // The path may hold "/" but not "?" or "#", which were split off above.
  if (!isValidComponent(rest, ":@/")) return std::nullopt;
  url.path_ = std::string(rest);
  return url;
}

}  // namespace zelto::foundation
