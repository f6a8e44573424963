#!/usr/bin/env bash
# Regenerates the web client's artwork and the app icons from code.
# Needs ImageMagick 6 (`convert`) and Python 3 (standard library only).
# Every random choice uses a fixed seed, so reruns give the same files.
# Not part of the build: the generated images are committed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
art="$here/art"
pub="$root/web/public"
mkdir -p "$pub/art" "$pub/flights" "$root/config/icons"

cd "$art"
py() { python3 "$@"; }

echo "mark, logo and app icons"
py mark.py "$root"
echo "plane and trophy"
py plane.py "$pub/focus_plane.png"
py trophy.py "$pub/trophy.png"
echo "sign-in badge"
bash badge.sh "$pub/apple_logo.png"   # JPEG data under a .png name, on purpose
echo "scenes"
bash chat.sh "$pub/art/chat-backdrop.jpg"
pids=()
py window.py "$pub/art/signin-window.jpg" & pids+=($!)
py notebook.py "$pub/art/tasks-notebook.jpg" & pids+=($!)
py hero.py "$pub/art/home-hero.jpg" & pids+=($!)
py friends.py "$pub/art/friends-landscape.jpg" & pids+=($!)
py satellite.py colombo-sydney "$pub/flights/colombo-sydney.jpg" & pids+=($!)
py satellite.py colombo-honolulu "$pub/flights/colombo-honolulu.jpg" & pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done
echo "done"
