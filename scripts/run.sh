#!/usr/bin/env bash
# Sets up the machine, builds the app (Release, into build/) and runs it with the bundled
# defaults. Arguments are passed on to the app; its exit status is ours.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/setup.sh"

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C "$ROOT/build" -j"$(nproc)" quillet

# --- content server ---------------------------------------------------------------
# The app will fetch its content from a local server started here in the background and
# stopped when the app ends. There is no server yet, so both are empty for now.
start_content_server() {
  :
}

# shellcheck disable=SC2317  # called from the EXIT trap
stop_content_server() {
  :
}

start_content_server
trap stop_content_server EXIT

# --- the app ----------------------------------------------------------------------
# Without a display the app says so itself; we only pass its status on.
status=0
"$ROOT/build/bin/quillet" "$@" || status=$?
exit "$status"
