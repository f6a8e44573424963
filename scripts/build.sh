#!/usr/bin/env bash
# Builds the web client into dist/ and the desktop program into build/.
#   scripts/build.sh [--tests] [--target NAME]
# --tests builds the tests too; --target builds only that target.
# Build settings come from the environment (see README): TOLVAR_API_BASE_URL,
# TOLVAR_FIREBASE_* and TOLVAR_TILE_URL.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
target=()
while (($#)); do
  case $1 in
    --tests) tests=ON; shift ;;
    --target) (($# >= 2)) || { echo "build.sh: --target needs a name" >&2; exit 2; }; target=(--target "$2"); shift 2 ;;
    *) echo "build.sh: unknown argument \"$1\" (usage: scripts/build.sh [--tests] [--target NAME])" >&2; exit 2 ;;
  esac
done

scripts/deps.sh
# By default the client calls the local service on its default port
# (web/service-port.json, the one place it is written).
default_port=$(<web/service-port.json)
: "${TOLVAR_API_BASE_URL:=http://127.0.0.1:$default_port/api}"
export TOLVAR_API_BASE_URL

# The web client is built again only when what goes into it changed: its
# sources, its build code and configuration, the lock file or one of its build
# settings: the TOLVAR_* variables its sources and build code read. The
# service's own settings (TOLVAR_SERVICE_PORT, TOLVAR_ASSISTANT_URL, ...) are
# not among them.
web_sources=(web/src web/public web/build-tools web/index.html web/package.json web/package-lock.json web/tsconfig.json
             web/vite.config.ts)
web_inputs() {
  find "${web_sources[@]}" -type f -print0 2>/dev/null | LC_ALL=C sort -z | xargs -0 sha256sum
  local name
  for name in $(grep -rhoE 'TOLVAR_[A-Z0-9_]+' "${web_sources[@]}" 2>/dev/null | LC_ALL=C sort -u); do
    if [ -n "${!name+set}" ]; then printf '%s=%s\n' "$name" "${!name}"; fi
  done
}
# The stamp holds the inputs' hash and the page it gave, so a dist/ built by
# hand since (another setting) is not taken for this one.
built() { echo "$1 $(sha256sum dist/index.html 2>/dev/null | cut -d' ' -f1)"; }
stamp=.cache/web-client.stamp
inputs=$(web_inputs | sha256sum | cut -d' ' -f1)
if [ -f dist/index.html ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(built "$inputs")" ]; then
  echo "Web client unchanged, not rebuilt"
else
  rm -f "$stamp"
  (cd web && npm run --silent build)
  mkdir -p .cache
  built "$inputs" > "$stamp"
fi

# The project's own build: warnings in our code are errors.
cmake -S . -B build -G Ninja -DTOLVAR_TESTS=$tests -DTOLVAR_WERROR=ON \
  "-DTOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN:-}" >/dev/null
cmake --build build "${target[@]}"
