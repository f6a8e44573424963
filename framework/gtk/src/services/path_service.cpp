// Path text operations and the user's well-known folders.

#include <unistd.h>

#include <filesystem>

#include "core_services.hpp"
#include "fw/path_ops.hpp"

namespace fw::gtk {

namespace {

// A null or empty C string becomes no value, so a folder GLib leaves unset reaches the caller as
// absent rather than as an empty path.
std::optional<std::string> text(const char* s) {
  if (!s || !*s) return std::nullopt;
  return std::string(s);
}

// GLib gives null for a user folder that is not configured, and that becomes no value here.
std::optional<std::string> userDir(GUserDirectory which) { return text(g_get_user_special_dir(which)); }

// The running program's folder is read from the /proc/self/exe link: a program at /opt/app/bin/app
// gives /opt/app/bin, and a link that cannot be read gives no value.
std::optional<std::string> programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path().string();
}

// Maps a folder kind to its path and is handed to paths::resolveDirectory as its lookup. An
// unknown kind gives no value, as does a known kind whose folder is unset.
std::optional<std::string> systemFolder(std::string_view kind) {
  if (kind == "home") return text(g_get_home_dir());
  if (kind == "desktop") return userDir(G_USER_DIRECTORY_DESKTOP);
  if (kind == "documents") return userDir(G_USER_DIRECTORY_DOCUMENTS);
  if (kind == "downloads") return userDir(G_USER_DIRECTORY_DOWNLOAD);
  if (kind == "pictures") return userDir(G_USER_DIRECTORY_PICTURES);
  if (kind == "music") return userDir(G_USER_DIRECTORY_MUSIC);
  if (kind == "videos") return userDir(G_USER_DIRECTORY_VIDEOS);
  if (kind == "public") return userDir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (kind == "templates") return userDir(G_USER_DIRECTORY_TEMPLATES);
  if (kind == "config") return text(g_get_user_config_dir());
  if (kind == "data") return text(g_get_user_data_dir());
  if (kind == "cache") return text(g_get_user_cache_dir());
  if (kind == "state") return text(g_get_user_state_dir());
  // GLib falls back to the cache folder when no runtime folder is set; the
  // page is told that there is none instead.
  if (kind == "runtime") return text(g_getenv("XDG_RUNTIME_DIR"));
  if (kind == "temp") return text(g_get_tmp_dir());
  // Derived from the data folder, so ~/.local/share gives ~/.local/share/fonts; without a data
  // folder there is none.
  if (kind == "fonts") {
    auto data = text(g_get_user_data_dir());
    if (!data) return std::nullopt;
    return *data + "/fonts";
  }
  // Both kinds answer with the program's own folder.
  if (kind == "executable" || kind == "resources") return programFolder();
  return std::nullopt;
}

// The working folder, or / when it cannot be read, so resolve always has a base to start from.
std::string currentFolder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// `paths`: the list of segments.
Result<std::vector<std::string>> segments(const Invocation& call) { return Args(call).strings("paths"); }

// Takes the folder kind, an optional path (an absent one counts as empty) and the app's
// identifier. A failure is reported as an invalid `directory` argument that carries the resolver's
// message.
Answer resolveDirectory(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(kind, args.string("directory"));
  FW_TRY(path, args.optionalString("path"));
  auto folder = paths::resolveDirectory(kind, path.value_or(""), app.config().identifier, systemFolder);
  if (!folder) return unexpected(args.invalid("directory", folder.error().message));
  return nlohmann::json(*folder);
}

Answer normalize(AppImpl&, const Invocation& call) {
  FW_TRY(path, Args(call).string("path"));
  return nlohmann::json(paths::normalize(path));
}

Answer join(AppImpl&, const Invocation& call) {
  FW_TRY(parts, segments(call));
  return nlohmann::json(paths::join(parts));
}

Answer resolve(AppImpl&, const Invocation& call) {
  FW_TRY(parts, segments(call));
  // Relative segments are resolved against the working folder as it is at the time of the call.
  return nlohmann::json(paths::resolve(parts, currentFolder()));
}

Answer dirname(AppImpl&, const Invocation& call) {
  FW_TRY(path, Args(call).string("path"));
  return nlohmann::json(paths::dirname(path));
}

Answer extname(AppImpl&, const Invocation& call) {
  FW_TRY(path, Args(call).string("path"));
  return nlohmann::json(paths::extname(path));
}

Answer basename(AppImpl&, const Invocation& call) {
  Args args(call);
  FW_TRY(path, args.string("path"));
  FW_TRY(ext, args.optionalString("ext"));
  // Without `ext` the one-argument form is called; with it, the suffix goes to the two-argument
  // form.
  return nlohmann::json(ext ? paths::basename(path, *ext) : paths::basename(path));
}

Answer isAbsolute(AppImpl&, const Invocation& call) {
  FW_TRY(path, Args(call).string("path"));
  return nlohmann::json(paths::isAbsolute(path));
}

}  // namespace

// Each handler is registered under the name a caller invokes. The transparent comparator lets
// names be looked up without first building a std::string.
std::unique_ptr<Service> makePathService() {
  return std::make_unique<TableService>(
      "path", std::map<std::string, TableService::Handler, std::less<>>{
                  {"resolve_directory", resolveDirectory},
                  {"normalize", normalize},
                  {"join", join},
                  {"resolve", resolve},
                  {"dirname", dirname},
                  {"extname", extname},
                  {"basename", basename},
                  {"is_absolute", isAbsolute},
              });
}

}  // namespace fw::gtk
