#pragma once
// Path text operations for pages: "/"-separated paths handled as plain
// strings (nothing here touches the file system), and the lookup of the
// user's well-known folders by kind.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/result.hpp"

namespace fw::paths {

// Collapses repeated "/", "." segments and ".." against the segment before
// it. A relative path keeps the ".." segments it cannot collapse; an
// absolute one drops them at the root. A trailing "/" goes; "" gives ".".
std::string normalize(std::string_view path);

// Joins the non-empty segments with "/" and normalises the result; no
// segments give ".". An absolute segment after the first is appended like
// any other.
std::string join(const std::vector<std::string>& segments);

// An absolute path: the segments after the last absolute one, from it, or
// from `currentFolder` when none is absolute.
std::string resolve(const std::vector<std::string>& segments, std::string_view currentFolder);

// The folder part: everything before the last segment ("." when there is
// none, "/" for the root).
std::string dirname(std::string_view path);

// The extension of the last segment without its dot ("gz" for "a.tar.gz");
// "" when it has none. A leading dot starts a name, not an extension.
std::string extname(std::string_view path);

// The last segment, with `ext` taken off its end when it ends so and is not
// all of it. `ext` may be given with or without its leading dot.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);

bool isAbsolute(std::string_view path);

// The system's answer for a base folder kind ("home", "config", ...), or
// nothing when that folder is not set.
using FolderLookup = std::function<std::optional<std::string>(std::string_view kind)>;

// The folder for a directory kind (the user folders, the XDG base folders,
// the program's own folder, and the application's folders: a base folder
// joined with `identifier`), joined with `path` when it is not empty.
// Unknown kinds, unset folders and folders that are not UTF-8 are errors.
Result<std::string> resolveDirectory(std::string_view kind, std::string_view path, std::string_view identifier,
                                     const FolderLookup& lookup);

// The kinds `resolveDirectory` asks `lookup` for.
const std::vector<std::string_view>& baseFolderKinds();

}  // namespace fw::paths
