#!/usr/bin/env bash
# Installs a folder's npm packages exactly as its lock file says:
#   scripts/npm-ci.sh <folder> [npm ci options, such as --omit=dev]
# Native packages (better-sqlite3) are compiled here from their npm package
# rather than fetched prebuilt from elsewhere, and node-gyp compiles them
# against the headers of the Node.js that runs this (Debian's nodejs ships
# them in /usr/include/node), whatever the user's own npm settings say, so
# nothing is downloaded besides the npm packages.
set -euo pipefail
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
exec npm ci --no-audit --no-fund --loglevel=error "$@"
