#!/usr/bin/env bash
# Builds everything and runs every test: a Release build as users build it,
# C++ unit and integration tests (real web view under Xvfb), short fuzzing
# runs, the web client's unit and component tests and its journeys in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The tests open sign-in windows for this host (a reserved name that never
# resolves), unless the environment names the real one.
export TOLVAR_FIREBASE_AUTH_DOMAIN="${TOLVAR_FIREBASE_AUTH_DOMAIN:-auth.tolvar.test}"
scripts/build.sh --tests

# The Release build as a user or a packager makes it, with warnings as errors
# here so that none creeps back unseen (a packager's plain Release build keeps
# them as warnings).
echo "== Release build (warnings are errors)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_TESTS=OFF -DTOLVAR_WERROR=ON \
  "-DTOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN}" >/dev/null
cmake --build build-release

echo "== C++ tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== Fuzzing (short runs)"
cmake -S . -B build-fuzz -G Ninja -DTOLVAR_FUZZ=ON -DTOLVAR_TESTS=OFF -DTOLVAR_SERVICE=OFF -DTOLVAR_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DTOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN}" >/dev/null
fuzz_targets=$(cmake --build build-fuzz --target help | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p' | tr '\n' ' ')
cmake --build build-fuzz --target $fuzz_targets
ctest --test-dir build-fuzz --output-on-failure -j "$jobs"

echo "== Web client: unit and component tests"
(cd web && npx vitest run)

echo "== Local service on PostgreSQL"
# The service's tests again, with a throwaway PostgreSQL cluster (the tests
# that speak to PostgreSQL run only when it is given).
scripts/with-postgres.sh bash -c 'cd web && npx vitest run service tests/store/localService.test.tsx'

echo "== Web client: journeys in Chromium"
(cd web && npx vitest run -c vitest.journeys.config.ts)
