#!/usr/bin/env bash
# Builds what changed, then starts Tolvar from the build tree as the
# installed `tolvar` command does (src/launcher/tolvar): the local service on
# loopback with the user's data file, then the window; closing the window
# stops the service.
#   TOLVAR_SERVICE_PORT   the service's loopback port (default: the one in
#                         web/service-port.json); the web client is built for it
#                         unless TOLVAR_API_BASE_URL is set
#   TOLVAR_API_BASE_URL   https://<host>/api: a client for that shared service,
#                         started without a local service
#   XDG_DATA_HOME         the data lives in $XDG_DATA_HOME/tolvar/ (else ~/.local/share/tolvar/)
set -euo pipefail
cd "$(dirname "$0")/.."

default_port=$(<web/service-port.json)
port=${TOLVAR_SERVICE_PORT:-$default_port}
if ! [[ $port =~ ^[0-9]+$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "TOLVAR_SERVICE_PORT must be a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
port=$((10#$port))
: "${TOLVAR_API_BASE_URL:=http://127.0.0.1:$port/api}"
export TOLVAR_API_BASE_URL

# Nothing is built while Tolvar runs or another program holds the port. A
# client built before for another port (status 4) is built again below. A
# client for a shared service over HTTPS needs no port here: only a Tolvar
# running from this build tree stops it.
status=0
if [[ $TOLVAR_API_BASE_URL == https://* ]]; then
  said=$(env -u TOLVAR_SERVICE_PORT src/launcher/tolvar --check --app-dir build/src 2>&1) || status=$?
  ((status == 1)) || status=0
else
  said=$(TOLVAR_SERVICE_PORT=$port src/launcher/tolvar --check --app-dir build/src 2>&1) || status=$?
fi
if ((status != 0 && status != 4)); then
  printf '%s\n' "$said" >&2
  if ((status == 3)); then
    echo "Or build Tolvar for another port (the web client is built again for it): TOLVAR_SERVICE_PORT=<port> scripts/run.sh" >&2
  fi
  exit "$status"
fi

scripts/build.sh
# The launcher starts the service on the port the client was built for (and
# refuses a TOLVAR_SERVICE_PORT the client does not call).
exec src/launcher/tolvar --app-dir build/src
