#pragma once
// A parsed absolute URL, close to what the WHATWG URL Standard serialises.
//
// Parsing rides on GLib's GUri and adds what the Standard does for the special
// schemes (http, https, ws, wss, ftp, file): the scheme is lower-cased, the host
// is percent-decoded, mapped through IDNA to ASCII (lower-case, punycode) and
// checked for forbidden code points, an IPv6 host is bracketed, a default port
// is dropped and an empty path becomes "/". Leading and trailing C0 controls
// and spaces are trimmed and tabs and newlines removed, as the Standard does.
//
// The engine hands us URLs it has already normalised; this type only has to
// agree with it on scheme, host and port, and to refuse anything odd with an
// error. Known differences from the Standard (none matter for those URLs):
// IPv4 hosts in numeric forms other than dotted decimal are not rewritten,
// IPv6 addresses are lower-cased but not compressed, a special URL written
// without "//" (such as "http:example.com") or with an empty host is refused,
// backslashes are not read as slashes, a NUL byte is refused, GUri upper-cases
// the hex digits of percent escapes, and the host of a non-special URL is
// percent-decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

class Url {
 public:
  // Parses an absolute URL; anything else is an error with a display text.
  static Result<Url> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  // The serialised host (IPv6 in brackets); absent for URLs such as
  // "about:blank" or "data:..." that have no authority.
  const std::optional<std::string>& host() const { return host_; }
  // Absent when the URL gives none or gives its scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& href() const { return href_; }

  // http, https, ws, wss, ftp or file.
  bool isSpecial() const;
  bool isHttpOrHttps() const { return scheme_ == "http" || scheme_ == "https"; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;

  std::string scheme_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::string href_;
};

// Same scheme, host and port. URLs without a host have an opaque origin and
// are never the same origin as anything.
bool sameOrigin(const Url& a, const Url& b);

}  // namespace fw
