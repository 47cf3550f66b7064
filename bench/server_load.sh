#!/usr/bin/env bash
# Load on the content server: many clients downloading one large file at the same time, over
# HTTP and HTTPS, with nginx serving the same folder on the same machine as the yardstick.
# For each run it prints the throughput (wrk's transfer rate), the downloads completed, the
# responses that were not 200 (503 from a full port), socket errors, the server's peak memory
# (VmHWM; for nginx the sum over its processes) and how long small requests took meanwhile.
#
# Usage: bench/server_load.sh            (needs build/bin/quillet-content-server, build/certs,
#                                          wrk and nginx: scripts/setup.sh installs both)
# Settings (environment): CLIENTS=500 SIZE_MB=200 SECONDS_PER_RUN=20 WRK_THREADS=6
#   SERVER_CPUS=0-3 CLIENT_CPUS=4-9 (both servers get the same CPUs; empty: no pinning)
#   FULL_BUDGET=400 (a last run of our server with fewer places than clients, to show 503s;
#   empty: skip) BUILD_DIR=build
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
CLIENTS="${CLIENTS:-500}"
SIZE_MB="${SIZE_MB:-200}"
SECONDS_PER_RUN="${SECONDS_PER_RUN:-20}"
WRK_THREADS="${WRK_THREADS:-6}"
SERVER_CPUS="${SERVER_CPUS-0-3}"
CLIENT_CPUS="${CLIENT_CPUS-4-9}"
FULL_BUDGET="${FULL_BUDGET-400}"
SERVER="$BUILD_DIR/bin/quillet-content-server"
CERT="$BUILD_DIR/certs/server.crt"
KEY="$BUILD_DIR/certs/server.key"

fail() { echo "server_load: $*" >&2; exit 1; }
[[ -x "$SERVER" ]] || fail "no $SERVER (build first)"
[[ -f "$CERT" && -f "$KEY" ]] || fail "no certificate in $BUILD_DIR/certs (configure the build first)"
command -v wrk >/dev/null || fail "wrk is missing (apt-get install wrk)"
NGINX="$(command -v nginx || true)"
[[ -n "$NGINX" ]] || NGINX=/usr/sbin/nginx
[[ -x "$NGINX" ]] || fail "nginx is missing (apt-get install nginx)"
command -v curl >/dev/null || fail "curl is missing"

# Each client holds a socket in wrk and one or two descriptors in the server.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [[ -n "$SERVER_PID" ]] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
# nginx's workers run as nobody when it is started as root: they must be able to read the folder.
chmod 755 "$WORK"
mkdir -p "$WORK/root" "$WORK/nginx/tmp"
echo "making a ${SIZE_MB} MB file..."
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom > "$WORK/root/video.mp4"
echo '{"small":true}' > "$WORK/root/small.json"
chmod -R a+rX "$WORK/root"

# Command prefixes that pin to the CPU sets; taskset execs the program, so $! is the server itself.
PIN_SERVER=()
PIN_CLIENT=()
[[ -n "$SERVER_CPUS" ]] && PIN_SERVER=(taskset -c "$SERVER_CPUS")
[[ -n "$CLIENT_CPUS" ]] && PIN_CLIENT=(taskset -c "$CLIENT_CPUS")

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Peak resident memory of a process and its children, in MiB.
peak_memory() {
  local total=0 pid kb
  for pid in "$1" $(pgrep -P "$1" || true); do
    kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$((total / 1024))"
}

wait_for_port() {
  local port="$1"
  for _ in $(seq 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/small.json"; then return 0; fi
    sleep 0.1
  done
  fail "nothing answers on 127.0.0.1:$port"
}

start_ours() {  # start_ours [EXTRA ARGS...]; sets SERVER_PID HTTP_PORT HTTPS_PORT
  : > "$WORK/ours.out"
  "${PIN_SERVER[@]}" "$SERVER" --root "$WORK/root" --cert "$CERT" --key "$KEY" "$@" \
    > "$WORK/ours.out" 2> "$WORK/ours.log" &
  SERVER_PID=$!
  for _ in $(seq 100); do
    if read -r _ HTTP_PORT _ HTTPS_PORT < "$WORK/ours.out" 2>/dev/null && [[ -n "${HTTPS_PORT:-}" ]]; then
      return 0
    fi
    sleep 0.1
  done
  fail "quillet-content-server did not start: $(cat "$WORK/ours.log")"
}

start_nginx() {  # sets SERVER_PID HTTP_PORT HTTPS_PORT
  HTTP_PORT=$(free_port)
  HTTPS_PORT=$(free_port)
  local workers
  workers=$("${PIN_SERVER[@]}" nproc)
  cat > "$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes $workers;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 30s;
  client_body_temp_path $WORK/nginx/tmp/body;
  proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx/tmp/uwsgi;
  scgi_temp_path $WORK/nginx/tmp/scgi;
  types { video/mp4 mp4; application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$HTTP_PORT backlog=4096;
    listen 127.0.0.1:$HTTPS_PORT ssl backlog=4096;
    ssl_certificate $CERT;
    ssl_certificate_key $KEY;
    root $WORK/root;
  }
}
EOF
  "${PIN_SERVER[@]}" "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2> "$WORK/nginx/stderr.log" &
  SERVER_PID=$!
  wait_for_port "$HTTP_PORT"
}

stop_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

# Times small requests while the load runs; prints "median max failures" in milliseconds.
small_requests() {  # small_requests URL
  local url="$1" times=() failures=0 line code seconds
  sleep 3  # let the downloads get going
  for _ in $(seq 20); do
    line=$(curl -s -o /dev/null --cacert "$CERT" --max-time 10 -w '%{http_code} %{time_total}' "$url" || true)
    code=${line%% *}
    seconds=${line##* }
    [[ "$code" == "200" ]] || failures=$((failures + 1))
    times+=("$(awk -v s="$seconds" 'BEGIN {printf "%d", s * 1000}')")
    sleep 0.2
  done
  local sorted
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  echo "${sorted[10]} ${sorted[19]} $failures"
}

run_load() {  # run_load NAME SCHEME PORT
  local name="$1" scheme="$2" port="$3"
  local url="$scheme://127.0.0.1:$port"
  small_requests "$url/small.json" > "$WORK/small.txt" &
  local small_pid=$!
  "${PIN_CLIENT[@]}" wrk -t"$WRK_THREADS" -c"$CLIENTS" -d"${SECONDS_PER_RUN}s" --timeout 300s "$url/video.mp4" \
    > "$WORK/wrk.txt" 2>&1 || true
  wait "$small_pid" || true
  local memory
  memory=$(peak_memory "$SERVER_PID")
  local transfer done_count non2xx errors small
  transfer=$(awk '/^Transfer\/sec:/ {print $2}' "$WORK/wrk.txt")
  done_count=$(awk '/requests in/ {print $1}' "$WORK/wrk.txt")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $5}' "$WORK/wrk.txt")
  errors=$(awk -F': ' '/Socket errors:/ {print $2}' "$WORK/wrk.txt")
  read -r small_median small_max small_failed < "$WORK/small.txt"
  printf '%-34s %10s/s  downloads %-6s non-200 %-7s peak %5s MiB  small req median %s ms max %s ms failed %s  %s\n' \
    "$name" "${transfer:-?}" "${done_count:-?}" "${non2xx:-0}" "$memory" "$small_median" "$small_max" "$small_failed" \
    "${errors:+socket errors: $errors}"
  if [[ -z "$transfer" ]]; then cat "$WORK/wrk.txt" >&2; fi
}

echo "$CLIENTS clients, ${SIZE_MB} MB file, ${SECONDS_PER_RUN} s per run, server CPUs ${SERVER_CPUS:-all}, client CPUs ${CLIENT_CPUS:-all}"
for scheme in http https; do
  start_ours
  port=$HTTP_PORT
  [[ $scheme == https ]] && port=$HTTPS_PORT
  run_load "quillet-content-server $scheme" "$scheme" "$port"
  stop_server

  start_nginx
  port=$HTTP_PORT
  [[ $scheme == https ]] && port=$HTTPS_PORT
  run_load "nginx $scheme" "$scheme" "$port"
  stop_server
done

if [[ -n "$FULL_BUDGET" ]]; then
  for scheme in http https; do
    start_ours --max-connections "$FULL_BUDGET"
    port=$HTTP_PORT
    [[ $scheme == https ]] && port=$HTTPS_PORT
    run_load "quillet $scheme, $FULL_BUDGET places" "$scheme" "$port"
    stop_server
    answered=$(grep -c " GET /video.mp4 503 " "$WORK/ours.log" || true)
    unanswered=$(grep -c "closed without an answer" "$WORK/ours.log" || true)
    echo "    refused with 503 and Retry-After: $answered; closed without an answer (too many refusals at once): $unanswered"
  done
fi
