#!/usr/bin/env bash
# Builds what changed, starts the local service on loopback with the user's
# data file (so the program works offline and keeps what the user wrote) and
# opens Tolvar. Closing the window stops the service.
#   TOLVAR_SERVICE_PORT   the service's loopback port (default 8787); the web
#                         client is built for it unless TOLVAR_API_BASE_URL is set
#   XDG_DATA_HOME         the data lives in $XDG_DATA_HOME/tolvar/ (else ~/.local/share/tolvar/)
set -euo pipefail
cd "$(dirname "$0")/.."

port=${TOLVAR_SERVICE_PORT:-8787}
if ! [[ $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "TOLVAR_SERVICE_PORT must be a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
: "${TOLVAR_API_BASE_URL:=http://127.0.0.1:$port/api}"
export TOLVAR_API_BASE_URL
case $TOLVAR_API_BASE_URL in
  http://127.0.0.1:"$port"/* | http://localhost:"$port"/*) ;;
  *) echo "Note: the client is built for $TOLVAR_API_BASE_URL, not for the local service on port $port." ;;
esac

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port_taken() {
  echo "Port $port on 127.0.0.1 is taken by another program (is Tolvar already running?)." >&2
  echo "Close that program, or choose another port: TOLVAR_SERVICE_PORT=<port> scripts/run.sh" >&2
  exit 1
}
listening "$port" && port_taken

# The data folder follows the XDG base directories; only a full path counts.
data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share
data_dir=$data_home/tolvar
data=$data_dir/tolvar.db
mkdir -p "$data_dir"
chmod 700 "$data_dir"
[ ! -e "$data" ] || chmod 600 "$data"

scripts/build.sh
listening "$port" && port_taken

echo "Your data: $data (delete it to start afresh)"
# In a session of its own, so that closing Tolvar stops the service.
setsid bash -c 'cd web && exec node --import tsx service/main.ts --port "$1" --data "$2"' local-service "$port" "$data" &
service=$!
trap 'kill -- -"$service" 2>/dev/null || true' EXIT

# The service is ready when it is the one listening on the port (another
# start's service may be listening there already) and it answers.
port_hex=$(printf '%04X' "$port")
holds_port() {
  local inode fd
  for inode in $(awk -v p=":$port_hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $10 }' \
                   /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    for fd in /proc/"$service"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done
  return 1
}
answers() (
  exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
  printf 'GET /api/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  read -r -t 5 status <&3 || exit 1
  [[ $status == HTTP/* ]]
)
for ((tries = 0; ; tries++)); do
  if ! kill -0 "$service" 2>/dev/null; then
    echo "The local service stopped before it was ready (see above), so Tolvar was not opened." >&2
    exit 1
  fi
  holds_port 2>/dev/null && answers 2>/dev/null && kill -0 "$service" 2>/dev/null && break
  if ((tries >= 600)); then
    echo "The local service did not become ready on port $port within a minute, so Tolvar was not opened." >&2
    exit 1
  fi
  sleep 0.1
done
build/src/tolvar
