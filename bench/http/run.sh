#!/usr/bin/env bash
# Load on GET /api/v1/ping over HTTP/1.1 (wrk) and h2c (h2load), and one gRPC unary call (h2load with a
# framed body), against jox_manage and against nginx answering the same JSON with `return 200`, each server
# pinned to the same 2 cores. Prints requests/s and p99 latency side by side.
#   bench/http/run.sh [duration_seconds]     (builds jox_manage first; installs wrk, h2load, nginx-light)
# BUILD_DIR picks the build tree (default build-bench/).
source "$(dirname "$0")/../lib.sh"
repo=$bench_repo
duration=${1:-10}
connections=64
server_cpus=${SERVER_CPUS:-0,1}
client_cpus=${CLIENT_CPUS:-2-7}

for tool in wrk h2load nginx; do
  command -v $tool >/dev/null || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nghttp2-client nginx-light >/dev/null
    break
  }
done
build_dir=${BUILD_DIR:-$bench_default_build}
bench_build "$build_dir" jox_manage
server_binary="$repo/$build_dir/jox_manage"

work=$(mktemp -d /tmp/jox-bench.XXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- jox_manage on a throw-away SQLite root ---
jox_port=$(free_port)
mkdir -p "$work/root/app/config" "$work/root/logs" "$work/root/app/env"
cat >"$work/root/app/config/config.json" <<JSON
{"dbConfig": {"config": "$work/root/app/config"}}
JSON
cat >"$work/root/app/config/application.local.yml" <<YAML
port: $jox_port
salt: "bench-salt"
tokenSecret: "bench-token-secret-bench-token-secret-0123"
datasource: {driverName: sqlite3, database: bench.db}
YAML
(cd "$work/root" && JOX_MANAGE_ROOT="$work/root" exec taskset -c "$server_cpus" "$server_binary" >"$work/jox.log" 2>&1) &
jox_pid=$!
# --- nginx with the same answer ---
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  # nginx closes a connection after 1000 requests by default (HTTP/2 with GOAWAY, which h2load does not
  # reconnect after): lift the limit so both servers keep their connections for the whole run.
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nginx_port http2;
    listen 127.0.0.1:$((nginx_port + 1));
    location /api/v1/ping {
      default_type "application/json; charset=utf-8";
      return 200 '{"code":200,"message":"Response success","result":"pong success"}';
    }
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -g 'daemon off;' &
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$jox_port/api/v1/ping" >/dev/null && break; sleep 0.1; done
sleep 0.5
rss_mib() { echo $(($(ps -o rss= -p "$jox_pid" 2>/dev/null || echo 0) / 1024)); }
idle_rss=$(rss_mib)

h1() { taskset -c "$client_cpus" wrk -t4 -c$connections -d${duration}s --latency "$1" |
  awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p99=$2} END {printf "%s req/s  p99 %s", rps, p99}'; }
# h2load prints no percentiles: take p99 from its per-request log (third column: microseconds).
h2() {
  local log="$work/h2load.$RANDOM.log" rps
  rps=$(taskset -c "$client_cpus" h2load -t4 -c$connections -m1 -D$duration --log-file="$log" "$@" 2>/dev/null |
    awk '/finished in/ {print $4}')
  p99=$(sort -n -k3,3 "$log" | awk '{v[NR]=$3} END {i=int(NR*0.99); if (i<1) i=1; printf "%.2fms", v[i]/1000}')
  printf "%s req/s  p99 %s" "$rps" "$p99"
}

# gRPC unary: a length-prefixed empty message to GetOrderAccount.
printf '\x00\x00\x00\x00\x00' >"$work/grpc-body"
grpc_args=(-H 'content-type: application/grpc' -H 'te: trailers' -d "$work/grpc-body")

printf '%-28s %-45s %s\n' "load" "jox_manage" "nginx"
printf '%-28s %-45s %s\n' "ping HTTP/1.1 (wrk)" "$(h1 http://127.0.0.1:$jox_port/api/v1/ping)" \
  "$(h1 http://127.0.0.1:$((nginx_port + 1))/api/v1/ping)"
printf '%-28s %-45s %s\n' "ping h2c (h2load)" "$(h2 http://127.0.0.1:$jox_port/api/v1/ping)" \
  "$(h2 http://127.0.0.1:$nginx_port/api/v1/ping)"
printf '%-28s %-45s %s\n' "gRPC unary (h2load)" \
  "$(h2 "${grpc_args[@]}" http://127.0.0.1:$jox_port/proto.Storage/GetOrderAccount)" "-"
echo "jox_manage resident memory: idle $idle_rss MiB, after the load $(rss_mib) MiB"
