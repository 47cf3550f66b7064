#!/usr/bin/env bash
# Runs the recognition service as it is deployed: N replicas of quillet-recognition-server on
# free loopback ports behind nginx, which terminates TLS for the app, spreads the queries over
# the replicas (by secret id, so that one app meets one replica's replay cache and rate) and
# passes a query to another replica when one fails or is down.
#
#   server/recognition/cluster.sh start RUN_DIR --db DIR --credentials FILE --cert FILE --key FILE
#                                 [--replicas N] [--port P] [--bin PATH] [--threads N] [--searches N]
#                                 [--rate R] [--burst B] [--cpus LIST] [--workers N]
#   server/recognition/cluster.sh status RUN_DIR
#   server/recognition/cluster.sh stop RUN_DIR
#
# start prints nginx's port as its first line (--port 0, the default, takes a free one) and
# leaves everything it runs and writes in RUN_DIR: nginx.conf, nginx's logs, and per replica
# replica-K.pid, replica-K.port and replica-K.log. --cpus pins the replicas to those CPUs
# (a taskset list, e.g. 0,1; lists separated by ':' go to the replicas in turn, e.g. 0,1:2,3).
# stop ends nginx and every replica of RUN_DIR, and nothing else.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

die() { echo "cluster.sh: $*" >&2; exit 1; }
usage() { sed -n '2,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# A free TCP port on the loopback (it may be taken before nginx binds it: start retries).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Whether process $1 runs (a zombie, dead but not reaped yet, does not).
alive() {
  [[ -n "${1:-}" ]] && kill -0 "$1" 2>/dev/null || return 1
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ "${stat:0:1}" != "Z" ]]
}

# Waits up to $2 seconds for file $1 to hold a line.
wait_for_line() {
  local file="$1" limit=$(( $2 * 10 )) i
  for (( i = 0; i < limit; i++ )); do
    [[ -s "$file" ]] && head -1 "$file" | grep -q . && return 0
    sleep 0.1
  done
  return 1
}

stop_pid() {
  local pid="$1" i
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for (( i = 0; i < 50; i++ )); do alive "$pid" || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

cmd_stop() {
  local dir="$1" pidfile
  [[ -d "$dir" ]] || die "no run folder $dir"
  if [[ -s "$dir/nginx.pid" ]]; then stop_pid "$(cat "$dir/nginx.pid")"; fi
  for pidfile in "$dir"/replica-*.pid; do
    [[ -e "$pidfile" ]] || continue
    stop_pid "$(cat "$pidfile")"
  done
  echo "stopped"
}

cmd_status() {
  local dir="$1" pidfile k state failed=0
  [[ -d "$dir" ]] || die "no run folder $dir"
  if [[ -s "$dir/nginx.pid" ]] && alive "$(cat "$dir/nginx.pid")"; then
    echo "nginx: running on port $(cat "$dir/port")"
  else
    echo "nginx: down"; failed=1
  fi
  for pidfile in "$dir"/replica-*.pid; do
    [[ -e "$pidfile" ]] || continue
    k="${pidfile##*/replica-}"; k="${k%.pid}"
    if alive "$(cat "$pidfile")"; then state="running on port $(head -1 "$dir/replica-$k.port")"; else state="down"; failed=1; fi
    echo "replica $k: $state"
  done
  return $failed
}

cmd_start() {
  local dir="$1"; shift
  local replicas=2 port=0 bin="$root/build/bin/quillet-recognition-server" db="" credentials="" cert="" key=""
  local threads="" searches="" rate="" burst="" cpus="" workers=2
  while (( $# )); do
    [[ $# -ge 2 ]] || die "option $1 needs a value"
    case "$1" in
      --replicas) replicas="$2" ;;
      --port) port="$2" ;;
      --bin) bin="$2" ;;
      --db) db="$2" ;;
      --credentials) credentials="$2" ;;
      --cert) cert="$2" ;;
      --key) key="$2" ;;
      --threads) threads="$2" ;;
      --searches) searches="$2" ;;
      --rate) rate="$2" ;;
      --burst) burst="$2" ;;
      --cpus) cpus="$2" ;;
      --workers) workers="$2" ;;
      *) die "unknown option $1" ;;
    esac
    shift 2
  done
  [[ -n "$db" && -n "$credentials" && -n "$cert" && -n "$key" ]] || die "--db, --credentials, --cert and --key are needed"
  [[ "$replicas" =~ ^[1-9][0-9]?$ ]] || die "--replicas must be 1 to 99"
  [[ "$port" =~ ^[0-9]+$ ]] || die "--port must be a number"
  [[ -x "$bin" ]] || die "no server program at $bin (build it first)"
  command -v nginx >/dev/null || die "nginx is not installed (scripts/setup.sh installs it)"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  if [[ -s "$dir/nginx.pid" ]] && alive "$(cat "$dir/nginx.pid")"; then die "$dir runs a cluster already"; fi
  rm -f "$dir"/replica-*.pid "$dir"/replica-*.port "$dir"/replica-*.log "$dir/nginx.pid" "$dir/port"
  mkdir -p "$dir/tmp"
  cert="$(realpath "$cert")"; key="$(realpath "$key")"

  local extra=() k upstream=""
  [[ -n "$threads" ]] && extra+=(--threads "$threads")
  [[ -n "$searches" ]] && extra+=(--searches "$searches")
  [[ -n "$rate" ]] && extra+=(--rate "$rate")
  [[ -n "$burst" ]] && extra+=(--burst "$burst")
  local pin=() cpu_lists=()
  [[ -n "$cpus" ]] && IFS=':' read -r -a cpu_lists <<<"$cpus"
  for (( k = 1; k <= replicas; k++ )); do
    pin=()
    (( ${#cpu_lists[@]} )) && pin=(taskset -c "${cpu_lists[$(( (k - 1) % ${#cpu_lists[@]} ))]}")
    "${pin[@]}" "$bin" --db "$db" --credentials "$credentials" --cert "$cert" --key "$key" --port 0 "${extra[@]}" \
      >"$dir/replica-$k.port" 2>"$dir/replica-$k.log" </dev/null &
    echo $! >"$dir/replica-$k.pid"
  done
  for (( k = 1; k <= replicas; k++ )); do
    if ! wait_for_line "$dir/replica-$k.port" 60; then
      echo "cluster.sh: replica $k did not start; its log:" >&2
      cat "$dir/replica-$k.log" >&2
      cmd_stop "$dir" >/dev/null
      exit 1
    fi
    upstream+="    server 127.0.0.1:$(head -1 "$dir/replica-$k.port") max_fails=1 fail_timeout=10s;"$'\n'
  done

  local attempt listen
  for attempt in 1 2 3 4 5; do
    listen="$port"
    [[ "$port" == 0 ]] && listen="$(free_port)"
    cat >"$dir/nginx.conf" <<CONF
# Made by cluster.sh: nginx terminates TLS for the app and balances the replicas.
worker_processes $workers;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 1024; }
http {
  # No request header (so no secret id or signature) is written; the replica that answered is.
  log_format recognition '\$remote_addr [\$time_local] "\$request" \$status \$body_bytes_sent \$request_time '
                         'upstream=\$upstream_addr upstream_status=\$upstream_status';
  access_log $dir/nginx-access.log recognition;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  upstream recognition {
    # One app's queries meet one replica (its replay cache and rate); a replica that fails is
    # left out for a while and its share goes to the others.
    hash \$http_x_quillet_secret_id consistent;
    # Idle connections kept per nginx worker: each holds a replica thread (--threads).
$upstream    keepalive 16;
  }
  server {
    listen 127.0.0.1:$listen ssl;
    ssl_certificate $cert;
    ssl_certificate_key $key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:recognition:1m;
    client_max_body_size 1m;
    client_body_buffer_size 1m;
    default_type application/json;
    error_page 413 = @too_large;
    location = /v1/query {
      proxy_pass https://recognition;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate $cert;
      proxy_ssl_name localhost;
      proxy_ssl_session_reuse on;
      # A query changes nothing on a replica but its replay cache, so passing it on to another
      # replica when one fails is safe.
      proxy_next_upstream error timeout http_502 http_503 non_idempotent;
      proxy_next_upstream_tries 3;
      proxy_connect_timeout 2s;
      proxy_read_timeout 15s;
    }
    location @too_large { return 413 '{"error":"body over 1 MB"}'; }
    location / { return 404 '{"error":"no such path"}'; }
  }
}
CONF
    if nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/nginx-error.log" 2>>"$dir/nginx-error.log"; then
      if wait_for_line "$dir/nginx.pid" 10; then
        echo "$listen" >"$dir/port"
        echo "$listen"
        return 0
      fi
    fi
    [[ "$port" == 0 ]] || break
  done
  echo "cluster.sh: nginx did not start; its log:" >&2
  tail -20 "$dir/nginx-error.log" >&2 || true
  cmd_stop "$dir" >/dev/null
  exit 1
}

[[ $# -ge 2 ]] || usage
command="$1"; shift
case "$command" in
  start) cmd_start "$@" ;;
  stop) cmd_stop "$1" ;;
  status) cmd_status "$1" ;;
  *) usage ;;
esac
