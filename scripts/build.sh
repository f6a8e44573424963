#!/usr/bin/env bash
# Builds the web client into dist/ and the desktop program into build/.
#   scripts/build.sh [--tests]
# Build settings come from the environment (see README): TOLVAR_API_BASE_URL,
# TOLVAR_FIREBASE_* and TOLVAR_TILE_URL.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON

scripts/deps.sh
: "${TOLVAR_API_BASE_URL:=http://127.0.0.1:8787/api}"
export TOLVAR_API_BASE_URL
(cd web && npm run --silent build)

# The project's own build: warnings in our code are errors.
cmake -S . -B build -G Ninja -DTOLVAR_TESTS=$tests -DTOLVAR_WERROR=ON \
  "-DTOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN:-}" >/dev/null
cmake --build build
