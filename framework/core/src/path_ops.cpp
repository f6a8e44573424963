/*
 * Works on '/'-separated paths as plain strings, and turns a named directory kind into a folder
 * path. split drops empty segments and normalize folds "." and "..". join, resolve and
 * resolveDirectory each build a string and finish with normalize, while trimTrailing and
 * lastSegment serve dirname, extname and basename.
 */
#include "fw/path_ops.hpp"

#include <glib.h>

#include <algorithm>

namespace fw::paths {

namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    if (next > at) parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

// The path without its trailing "/"s (the root stays "/").
std::string_view trimTrailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string lastSegment(std::string_view path) {
  path = trimTrailing(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// For example, "/a/../../b/./c" gives "/b/c", since ".." at the root is dropped. A relative
// "../a/.." gives "..", because a leading ".." is kept. An empty result becomes ".".
std::string normalize(std::string_view path) {
  const bool absolute = isAbsolute(path);
  std::vector<std::string_view> kept;
  for (auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& s : segments) {
    if (s.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += s;
  }
  return normalize(joined);
}

// Each absolute segment starts the path over and the others are appended: folder "/x" with {"y",
// "/z", "w"} gives "/z/w". A relative result is rooted at "/".
std::string resolve(const std::vector<std::string>& segments, std::string_view currentFolder) {
  std::string path(currentFolder);
  for (const auto& s : segments) {
    if (s.empty()) continue;
    path = isAbsolute(s) ? s : path + "/" + s;
  }
  if (!isAbsolute(path)) path = "/" + path;
  return normalize(path);
}

// "/a/b//" trims to "/a/b" and gives "/a"; "/a" gives "/", because the head kept is just the
// slash.
std::string dirname(std::string_view path) {
  std::string_view trimmed = trimTrailing(path);
  if (trimmed.empty()) return ".";
  if (trimmed == "/") return "/";
  auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view head = trimTrailing(trimmed.substr(0, slash + 1));
  return std::string(head);
}

std::string extname(std::string_view path) {
  std::string name = lastSegment(path);
  auto dot = name.rfind('.');
  // A leading dot, as in ".bashrc", is not an extension, and the result has no dot: "a.tar.gz"
  // gives "gz".
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot + 1);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string name = lastSegment(path);
  if (ext && !ext->empty()) {
    // Built by appending: GCC 12 misreads `"." + std::string` at -O2 as an
    // overlapping copy (-Wrestrict).
    std::string suffix;
    suffix.reserve(ext->size() + 1);
    if (ext->front() != '.') suffix += '.';
    suffix += *ext;
    // The suffix is removed only when the name is longer than it, so ".txt" stays whole with ext
    // "txt".
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

const std::vector<std::string_view>& baseFolderKinds() {
  static const std::vector<std::string_view> kinds{
      "home", "desktop", "documents", "downloads", "pictures", "music",  "videos",     "public",    "templates",
      "config", "data",  "cache",     "runtime",   "temp",     "fonts",  "executable", "resources", "state"};
  return kinds;
}

Result<std::string> resolveDirectory(std::string_view kind, std::string_view path, std::string_view identifier,
                                     const FolderLookup& lookup) {
  // The application's folders sit in a base folder, under the identifier.
  static const std::pair<std::string_view, std::string_view> kAppFolders[] = {
      {"app-config", "config"}, {"app-data", "data"}, {"app-cache", "cache"}, {"app-log", "state"}};
  std::string_view base = kind;
  bool appFolder = false;
  // Each app-* kind maps to its base folder and is marked so that the identifier is appended.
  for (auto [app, of] : kAppFolders)
    if (kind == app) base = of, appFolder = true;
  const auto& kinds = baseFolderKinds();
  // "state" is refused when asked for directly; only app-log reaches it.
  if (!appFolder && (kind == "state" || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()))
    return unexpected(Error{"unknown directory `" + std::string(kind) + "`"});
  auto folder = lookup(base);
  if (!folder || folder->empty())
    return unexpected(Error{"the `" + std::string(kind) + "` directory is not known on this system"});
  if (!g_utf8_validate(folder->data(), static_cast<gssize>(folder->size()), nullptr))
    return unexpected(Error{"the `" + std::string(kind) + "` directory is not valid UTF-8"});
  if (appFolder) {
    if (identifier.empty()) return unexpected(Error{"the application has no identifier"});
    *folder = join({*folder, std::string(identifier)});
  }
  // For example, app-config with path "settings" and identifier "org.example.app", where config is
  // "/home/u/.config", gives "/home/u/.config/org.example.app/settings".
  return path.empty() ? normalize(*folder) : join({*folder, std::string(path)});
}

}  // namespace fw::paths
