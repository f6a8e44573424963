#!/usr/bin/env bash
# Builds everything, starts the in-memory fake service on loopback (so the
# program works offline) and opens Tolvar.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
port=8787
# In a session of its own, so that closing Tolvar stops npm and the server it started.
setsid bash -c 'cd web && exec npm run --silent fake-service -- --port "$1"' fake-service "$port" &
service=$!
trap 'kill -- -"$service" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
  sleep 0.2
done
build/src/tolvar
