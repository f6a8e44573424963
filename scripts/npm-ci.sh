#!/usr/bin/env bash
# Installs a folder's npm packages exactly as its lock file says:
#   scripts/npm-ci.sh [--reuse-native <node_modules>] <folder> [npm ci options, such as --omit=dev]
# Native packages (better-sqlite3) are compiled here from their npm package
# rather than fetched prebuilt from elsewhere, and node-gyp compiles them
# against the headers of the Node.js that runs this (Debian's nodejs ships
# them in /usr/include/node), whatever the user's own npm settings say, so
# nothing is downloaded besides the npm packages.
# --reuse-native names a node_modules folder this script installed before
# (the web client's): a native package that is there at the same version
# from the same tarball (the same integrity in both lock files), with a
# compiled binding that this Node.js loads (the same ABI), gets a copy of
# that binding instead of being compiled a second time; any other package
# with install scripts runs them as usual.
set -euo pipefail
reuse=
if [ "${1:-}" = --reuse-native ]; then
  (($# >= 2)) || { echo "npm-ci.sh: --reuse-native needs a node_modules folder" >&2; exit 2; }
  reuse=$(cd "$2" && pwd)
  shift 2
fi
(($# >= 1)) || { echo "usage: scripts/npm-ci.sh [--reuse-native <node_modules>] <folder> [npm ci options]" >&2; exit 2; }
dir=$1
shift

# The installation prefix of this Node.js whose include/node holds headers of
# its own version.
nodedir=$(node -e '
  const fs = require("fs"), path = require("path");
  const prefixes = [path.resolve(path.dirname(process.execPath), ".."), process.config.variables.node_prefix];
  for (const prefix of prefixes) {
    if (!prefix) continue;
    let header;
    try { header = fs.readFileSync(path.join(prefix, "include", "node", "node_version.h"), "utf8"); } catch { continue; }
    const part = (name) => (header.match(new RegExp(`#define NODE_${name}_VERSION (\\d+)`)) || [])[1];
    if (`${part("MAJOR")}.${part("MINOR")}.${part("PATCH")}` === process.versions.node) { console.log(prefix); process.exit(0); }
  }
  console.error(`The headers of Node.js ${process.version} (include/node/ under ${prefixes.filter(Boolean).join(" or ")}) are missing; ` +
                "native npm packages are compiled against them. Install the package that ships them with this Node.js.");
  process.exit(1);
')

cd "$dir"
export npm_config_nodedir=$nodedir npm_config_build_from_source=true npm_config_update_notifier=false
# node-gyp compiles a native package's files side by side (the SQLite
# binding's two large files at once) rather than one after another.
export JOBS=${JOBS:-max}
if [ -z "$reuse" ]; then
  exec npm ci --no-audit --no-fund --loglevel=error "$@"
fi

# The packages installed without their install scripts; then each one that
# has some either takes the binding already compiled or runs them.
npm ci --no-audit --no-fund --loglevel=error --ignore-scripts "$@"
rebuild=$(node - "$reuse" "$PWD" "$nodedir" <<'JS'
const fs = require("fs"), path = require("path");
const [reuse, here, nodedir] = process.argv.slice(2);
const lockOf = (file) => JSON.parse(fs.readFileSync(file, "utf8")).packages || {};
const nameOf = (key) => key.slice(key.lastIndexOf("node_modules/") + "node_modules/".length);
const theirs = lockOf(path.join(reuse, ".package-lock.json"));
const ours = lockOf(path.join(here, "node_modules", ".package-lock.json"));
// Takes the binding of the package at KEY from the reused folder; or says why it cannot.
function reused(key, entry) {
  const name = nameOf(key), folder = path.join(here, key);
  if (!fs.existsSync(path.join(folder, "binding.gyp"))) return "its install scripts are not a native build";
  const match = Object.keys(theirs).find((k) => nameOf(k) === name && theirs[k].version === entry.version &&
                                                 entry.integrity && theirs[k].integrity === entry.integrity);
  if (!match) return `${reuse} has no ${name} ${entry.version} from the same tarball`;
  const built = path.join(path.dirname(reuse), match, "build");
  let config;
  try {
    config = JSON.parse(fs.readFileSync(path.join(built, "config.gypi"), "utf8").replace(/^#.*$/gm, "")).variables;
  } catch {
    return `${built} holds no compiled binding`;
  }
  if (String(config.node_module_version) !== process.versions.modules || config.nodedir !== nodedir)
    return `its binding there is for Node.js ABI ${config.node_module_version} (headers ${config.nodedir}), ` +
           `not ${process.versions.modules} (${nodedir})`;
  const release = path.join(built, "Release");
  const bindings = fs.existsSync(release) ? fs.readdirSync(release).filter((f) => f.endsWith(".node")) : [];
  let loaded = 0;
  for (const binding of bindings) {
    try {
      process.dlopen({ exports: {} }, path.join(release, binding));
      loaded++;
    } catch (e) {
      // A plain shared library beside the binding (an SQLite extension) is no Node.js module.
      if (/NODE_MODULE_VERSION/.test(e.message)) return `${binding}: ${e.message}`;
    }
  }
  if (!loaded) return `none of the bindings in ${release} loads in this Node.js`;
  fs.mkdirSync(path.join(folder, "build", "Release"), { recursive: true });
  for (const binding of bindings) fs.copyFileSync(path.join(release, binding), path.join(folder, "build", "Release", binding));
  fs.copyFileSync(path.join(built, "config.gypi"), path.join(folder, "build", "config.gypi"));
  return null;
}
const rebuild = [];
for (const [key, entry] of Object.entries(ours)) {
  if (!key || !entry.hasInstallScript) continue;
  const why = reused(key, entry);
  if (why === null) {
    console.error(`npm-ci.sh: ${nameOf(key)} ${entry.version}: the binding compiled in ${reuse} is taken`);
  } else {
    console.error(`npm-ci.sh: ${nameOf(key)} ${entry.version}: its install scripts run (${why})`);
    rebuild.push(`${nameOf(key)}@${entry.version}`);
  }
}
console.log(rebuild.join(" "));
JS
)
if [ -n "$rebuild" ]; then
  # shellcheck disable=SC2086 # one package folder per word
  npm rebuild --no-audit --no-fund --loglevel=error $rebuild
fi
