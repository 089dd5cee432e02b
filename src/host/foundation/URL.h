// A URL reference parsed by RFC 3986; components are kept as written (not percent-decoded).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::foundation {

class URL {
 public:
  // Nothing for text that is not a URL reference: empty, spaces or other characters outside
  // the grammar, a bad percent escape, a bad scheme or port.
  static std::optional<URL> fromString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // empty for a relative reference
  const std::string& host() const { return host_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& user() const { return user_; }
  std::optional<unsigned> port() const { return port_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool hasAuthority() const { return hasAuthority_; }

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  URL() = default;
  std::string text_;
  std::string scheme_;
  std::optional<std::string> user_;
  std::string host_;
  std::optional<unsigned> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool hasAuthority_ = false;
};

}  // namespace zelto::foundation
