#include "fw/url.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace fw {
namespace {

struct GUriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
struct GFree {
  void operator()(char* p) const { g_free(p); }
};
using UriPtr = std::unique_ptr<GUri, GUriUnref>;
using GString_ = std::unique_ptr<char, GFree>;

struct Special {
  std::string_view scheme;
  int defaultPort;  // -1: none
};
constexpr Special kSpecial[] = {{"ftp", 21}, {"file", -1}, {"http", 80},
                                {"https", 443}, {"ws", 80}, {"wss", 443}};

const Special* findSpecial(std::string_view scheme) {
  for (const auto& s : kSpecial) {
    if (s.scheme == scheme) return &s;
  }
  return nullptr;
}

bool isC0OrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string asciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Forbidden domain code points of the URL Standard, checked on the ASCII form.
bool isForbiddenDomainByte(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Host of a special URL, as GUri decoded it, to its serialised form.
Result<std::string> specialHost(const char* raw) {
  std::string_view host(raw);
  if (host.find(':') != std::string_view::npos) {
    // GUri only gives ":" in a host for a bracketed IPv6 literal it checked.
    // Zone identifiers ("%25eth0") are not allowed by the Standard.
    if (host.find('%') != std::string_view::npos || !g_hostname_is_ip_address(raw)) {
      return unexpected(Error{"URL has an invalid IPv6 host"});
    }
    return std::string("[").append(asciiLower(std::string(host))).append("]");
  }
  GString_ ascii(g_hostname_to_ascii(raw));
  if (!ascii) return unexpected(Error{"URL host is not a valid domain name"});
  std::string out(ascii.get());
  for (char c : out) {
    if (isForbiddenDomainByte(static_cast<unsigned char>(c))) {
      return unexpected(Error{"URL host contains a forbidden character"});
    }
  }
  // g_hostname_to_ascii lower-cases what it converts; make sure of plain ASCII too.
  return asciiLower(std::move(out));
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  // Trim leading and trailing C0 controls and spaces; drop tabs and newlines.
  while (!text.empty() && isC0OrSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isC0OrSpace(text.back())) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '\0') return unexpected(Error{"URL contains a NUL byte"});
    input.push_back(c);
  }
  if (input.empty()) return unexpected(Error{"URL is empty"});

  // ENCODED keeps percent escapes as they are written; RELAXED accepts a "%"
  // that starts no escape, as the Standard does.
  GError* err = nullptr;
  UriPtr uri(g_uri_parse(input.c_str(),
                         static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                         &err));
  if (!uri) {
    std::string msg = std::string("URL does not parse: ") + (err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return unexpected(Error{std::move(msg)});
  }

  Url url;
  url.scheme_ = asciiLower(g_uri_get_scheme(uri.get()));
  const Special* special = findSpecial(url.scheme_);
  const char* host = g_uri_get_host(uri.get());
  const char* path = g_uri_get_path(uri.get());
  url.path_ = path ? path : "";
  if (host && !url.path_.empty() && url.path_.front() != '/') {
    // Relaxed parsing reads ";" as the end of the authority; refuse that form.
    return unexpected(Error{"URL authority is not followed by a path"});
  }

  if (special) {
    if (!host || (*host == '\0' && url.scheme_ != "file")) {
      return unexpected(Error{"URL of scheme " + url.scheme_ + " has no host"});
    }
    if (*host == '\0') {
      url.host_ = std::string();
    } else {
      auto h = specialHost(host);
      if (!h) return unexpected(h.error());
      url.host_ = std::move(h.value());
    }
    if (url.scheme_ == "file" && url.host_ == "localhost") url.host_ = std::string();
    if (url.path_.empty()) url.path_ = "/";
  } else if (host) {
    std::string h(host);
    url.host_ = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  }

  const int port = g_uri_get_port(uri.get());
  if (port >= 0 && !(special && port == special->defaultPort)) {
    if (!url.host_ || url.host_->empty()) return unexpected(Error{"URL has a port but no host"});
    url.port_ = static_cast<std::uint16_t>(port);
  }

  std::string href = url.scheme_ + ":";
  if (url.host_) {
    href += "//";
    if (const char* userinfo = g_uri_get_userinfo(uri.get())) {
      href += userinfo;
      href += "@";
    }
    href += *url.host_;
    if (url.port_) href += ":" + std::to_string(*url.port_);
  } else if (url.path_.starts_with("//")) {
    // Without a host, a path that starts with "//" must not read back as one:
    // "/." keeps it a path when the address is parsed again.
    href += "/.";
  }
  href += url.path_;
  if (const char* q = g_uri_get_query(uri.get())) {
    href += "?";
    href += q;
  }
  if (const char* f = g_uri_get_fragment(uri.get())) {
    href += "#";
    href += f;
  }
  url.href_ = std::move(href);
  return url;
}

bool Url::isSpecial() const { return findSpecial(scheme_) != nullptr; }

bool sameOrigin(const Url& a, const Url& b) {
  return a.host() && b.host() && a.scheme() == b.scheme() && *a.host() == *b.host() &&
         a.port() == b.port();
}

}  // namespace fw
