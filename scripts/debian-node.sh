#!/usr/bin/env bash
# Unpacks the Node.js that the Debian release of this machine ships (its
# nodejs, libnode<abi> and libnode-dev packages, fetched with apt-get
# download) into a folder of its own, without installing it, and prints that
# folder. The Debian package's SQLite binding is compiled against these
# headers, for the Node.js a user of that release gets from its archive; the
# machine's own Node.js (which may come from elsewhere) is left alone.
#   scripts/debian-node.sh <cache folder>
# A second call with the same archive version prints the folder made before.
set -euo pipefail
cache=$1

version=$(apt-cache policy libnode-dev 2>/dev/null | awk '/Candidate:/ { print $2 }')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  echo "debian-node.sh: apt knows no libnode-dev package: Debian's Node.js headers cannot be fetched (run apt-get update)." >&2
  exit 1
fi
root=$cache/$version
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

# libnode<abi>: the library libnode-dev is for (its number is the ABI the binding is built for).
libnode=$(apt-cache show "libnode-dev=$version" | sed -n 's/^Depends: //p' | head -1 | grep -oE 'libnode[0-9]+' | head -1)
[ -n "$libnode" ] || { echo "debian-node.sh: libnode-dev $version names no libnode library" >&2; exit 1; }

mkdir -p "$cache"
work=$(mktemp -d "$cache/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq "nodejs=$version" "$libnode=$version" "libnode-dev=$version" 2>&1 |
  grep -v 'unsandboxed as root' >&2 || true)
debs=("$work"/*.deb)
if ((${#debs[@]} != 3)) || [ ! -f "${debs[0]}" ]; then
  echo "debian-node.sh: could not download nodejs, $libnode and libnode-dev $version from the Debian archive" >&2
  exit 1
fi
mkdir "$work/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
[ -f "$work/root/usr/include/node/node_version.h" ] || { echo "debian-node.sh: libnode-dev $version has no node_version.h" >&2; exit 1; }
touch "$work/root/.complete"
rm -rf "$root"
mv "$work/root" "$root"
echo "$root"
