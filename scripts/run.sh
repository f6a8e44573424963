#!/usr/bin/env bash
# Builds what changed, then starts Tolvar from the build tree as the
# installed `tolvar` command does (src/launcher/tolvar): the local service on
# loopback with the user's data file, then the window; closing the window
# stops the service.
#   TOLVAR_SERVICE_PORT   the service's loopback port (default 8787); the web
#                         client is built for it unless TOLVAR_API_BASE_URL is set
#   XDG_DATA_HOME         the data lives in $XDG_DATA_HOME/tolvar/ (else ~/.local/share/tolvar/)
set -euo pipefail
cd "$(dirname "$0")/.."

port=${TOLVAR_SERVICE_PORT:-8787}
if ! [[ $port =~ ^[0-9]+$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "TOLVAR_SERVICE_PORT must be a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
export TOLVAR_SERVICE_PORT=$((10#$port))
: "${TOLVAR_API_BASE_URL:=http://127.0.0.1:$TOLVAR_SERVICE_PORT/api}"
export TOLVAR_API_BASE_URL

# Nothing is built while Tolvar runs or another program holds the port.
status=0
src/launcher/tolvar --check --app-dir build/src || status=$?
if ((status == 3)); then
  echo "Or build Tolvar for another port (the web client is built again for it): TOLVAR_SERVICE_PORT=<port> scripts/run.sh" >&2
fi
((status == 0)) || exit "$status"

scripts/build.sh
exec src/launcher/tolvar --app-dir build/src
