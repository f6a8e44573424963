#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages (only
# those missing) and the web client's npm packages from the lock file.
# Recording (the web view's media recorder) needs GStreamer's encoders and
# muxers (opus, vorbis, aac; webm, ogg, mp4) and its transcoder element.
# The local service's SQLite binding (better-sqlite3) is compiled at install
# time from its npm package (python3, make, g++) with the headers that come
# with Node.js (scripts/npm-ci.sh points node-gyp at them, whatever the
# user's npm settings say); nothing is downloaded besides the npm packages.
# The install's tests validate the desktop entry and the AppStream metadata;
# the Debian package is made with dpkg's tools (dpkg-shlibdeps reads the
# libraries the program links with the help of file), checked with lintian
# and tried on a Debian root that mmdebstrap makes. Its SQLite binding is
# also compiled for the nodejs of Debian's own archive, whose headers the
# build fetches with apt-get download (scripts/debian-node.sh), never
# installing them over the machine's Node.js.
# Speech: GStreamer's development files and tools, the CMU Sphinx recogniser
# with its US English model, and for the tests its own test recordings and
# espeak-ng's voice. The map's offline imagery is cut from xplanet-images'
# Blue Marble picture.
# Category chips and other emoji need a colour emoji font at run time, and
# spell checking an English dictionary (the fallback when none matches the
# locale).
# The local service's tests also run on PostgreSQL: scripts/with-postgres.sh
# makes a throwaway cluster with Debian's server.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ make cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev nlohmann-json3-dev libegl-dev libgles-dev libx11-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool dbus libglib2.0-bin webkit2gtk-driver python3 python3-dbusmock openssl libxtst6 libproxy1v5 glib-networking
  chromium
  fonts-noto-color-emoji
  hunspell-en-us
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools libpocketsphinx-dev pocketsphinx-en-us
  pocketsphinx-testdata espeak-ng
  xplanet-images libgdk-pixbuf-2.0-dev
  desktop-file-utils appstream dpkg-dev file lintian mmdebstrap
  postgresql
)

# One query for all of them: a start with nothing missing stays quick.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  echo "Node.js 20 or newer is needed (with npm)." >&2
  exit 1
fi

# npm packages: reinstall only when the lock file changed since the last install.
stamp=web/node_modules/.lock-stamp
want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "Installing npm packages from web/package-lock.json"
  scripts/npm-ci.sh web
  echo "$want" > "$stamp"
fi
