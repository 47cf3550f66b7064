#!/usr/bin/env bash
# Sets up the machine, builds the app (Release, into build/) and runs it with the bundled
# defaults. Arguments are passed on to the app; its exit status is ours.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/setup.sh"

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
ninja -C "$ROOT/build" -j"$(nproc)" quillet quillet-content-server quillet_server_content quillet_certs \
  quillet_pages quillet_trackerdata

# --- content server ---------------------------------------------------------------
# The bundled documents and the sample videos (made by the build) are served on loopback
# (HTTP and HTTPS, free ports) for as long as the app runs; the app is pointed at it with a
# generated configuration, unless the caller passes a --config of their own.
SERVER_PID=""
RUN_DIR="$ROOT/build/run"
start_content_server() {
  mkdir -p "$RUN_DIR"
  local ports="$RUN_DIR/server-ports.txt"
  : > "$ports"
  "$ROOT/build/bin/quillet-content-server" --root "$ROOT/build/share/quillet/content-server" \
    --http-port 0 --https-port 0 \
    --cert "$ROOT/build/certs/server.crt" --key "$ROOT/build/certs/server.key" \
    > "$ports" 2> "$RUN_DIR/server.log" &
  SERVER_PID=$!
  local line="" tries=0
  while [ -z "$line" ] && [ $tries -lt 50 ]; do
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
      echo "run.sh: the content server did not start; see $RUN_DIR/server.log" >&2
      SERVER_PID=""
      return 1
    fi
    line="$(head -n 1 "$ports")"
    [ -n "$line" ] || sleep 0.1
    tries=$((tries + 1))
  done
  local http https
  read -r _ http _ https <<< "$line"
  cat > "$RUN_DIR/config.json" <<JSON
{"content_http": "http://127.0.0.1:$http", "content_https": "https://127.0.0.1:$https",
 "ca_file": "$ROOT/build/certs/server.crt"}
JSON
}

# shellcheck disable=SC2317  # called from the EXIT trap
stop_content_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}

trap stop_content_server EXIT
start_content_server

# --- the app ----------------------------------------------------------------------
# Without a display the app says so itself; we only pass its status on.
args=("$@")
has_config=0
for arg in "$@"; do [ "$arg" = "--config" ] && has_config=1; done
if [ "$has_config" -eq 0 ]; then args=(--config "$RUN_DIR/config.json" "${args[@]}"); fi
status=0
"$ROOT/build/bin/quillet" "${args[@]}" || status=$?
exit "$status"
