#!/usr/bin/env bash
# The listener under load beside nginx, both pinned to the same 2 cores: GET /api/v1/ping over HTTP/1.1
# (wrk) and h2c (h2load) on both servers, and proto.Storage GetOrderAccount over h2c on the real path
# (database row, then the buyer's account from the chain-node stand-in, which bench_chain_peers runs on
# loopback with the pool registered). The answer of GetOrderAccount is checked first. Each figure is the
# median of ROUNDS interleaved rounds; nginx's figure and the ratio come from the same sitting. Then the
# service's resident memory: idle, peak under the load, and how soon after the load its private anonymous
# memory (RssAnon) is back within 5 MiB of its idle figure (waiting up to 60 s).
#   bench/http/run.sh [duration_seconds] [rounds]   (builds jox_manage first; installs wrk, h2load, nginx-light)
# BUILD_DIR picks the build tree (default build-bench/); SERVER_CPUS and CLIENT_CPUS the cores.
source "$(dirname "$0")/../lib.sh"
repo=$bench_repo
duration=${1:-10}
rounds=${2:-5}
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
bench_build "$build_dir" jox_manage bench_chain_peers
server_binary="$repo/$build_dir/jox_manage"
peers_binary="$repo/$build_dir/bench/http/bench_chain_peers"

work=$(mktemp -d /tmp/jox-bench.XXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- the pool's outside services, its key, its database rows and config.json ---
jox_port=$(free_port)
mkdir -p "$work/root/app/config" "$work/root/logs" "$work/root/app/env"
cat >"$work/root/app/config/application.local.yml" <<YAML
port: $jox_port
salt: "bench-salt"
tokenSecret: "bench-token-secret-bench-token-secret-0123"
datasource: {driverName: sqlite3, database: bench.db}
YAML
coproc PEERS { taskset -c "$client_cpus" "$peers_binary" "$work/root" 1000; }
read -r ready order_id buyer owner_key <&"${PEERS[0]}"
[ "$ready" = ready ] || { echo "chain peers did not start"; exit 1; }

# --- jox_manage on that root ---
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
for _ in $(seq 100); do curl -fs "http://127.0.0.1:$jox_port/api/v1/ping" >/dev/null && break; sleep 0.1; done

# --- functional check: GetOrderAccount{order_id} answers the buyer and its owner key ---
# One framed request: flag 0, length 2, field 1 varint.
printf "$(printf '\\x00\\x00\\x00\\x00\\x02\\x08\\x%02x' "$order_id")" >"$work/grpc-body"
grpc_url="http://127.0.0.1:$jox_port/proto.Storage/GetOrderAccount"
answer=""
for _ in $(seq 100); do  # the chain start-up (gateway, key file) finishes after the listener is up
  answer=$(curl -s --http2-prior-knowledge -H 'content-type: application/grpc' -H 'te: trailers' \
    --data-binary @"$work/grpc-body" "$grpc_url" | tr -c '[:alnum:]' ' ')
  [[ "$answer" == *"$owner_key"* && "$answer" == *"$buyer"* ]] && break
  sleep 0.1
done
if [[ "$answer" != *"$owner_key"* || "$answer" != *"$buyer"* ]]; then
  echo "GetOrderAccount did not answer $buyer and $owner_key: '$answer'"
  tail -20 "$work/jox.log"
  exit 1
fi
echo "GetOrderAccount(order $order_id) answers $buyer with owner key $owner_key"

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$jox_pid/status"; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$jox_pid/status"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
anon_kib() { awk '/^RssAnon/ {print $2}' "/proc/$jox_pid/status"; }
sleep 1
idle_rss=$(rss_kib)
idle_anon=$(anon_kib)

# Each load prints "<requests/s> <p99 ms>".
h1() { taskset -c "$client_cpus" wrk -t4 -c$connections -d${duration}s --latency "$1" |
  awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p=$2; if (p ~ /us$/) {sub(/us/,"",p); p/=1000} else if (p ~ /ms$/) {sub(/ms/,"",p)} else if (p ~ /s$/) {sub(/s/,"",p); p*=1000}} END {printf "%s %s", rps, p}'; }
# h2load prints no percentiles: take p99 from its per-request log (third column: microseconds).
h2() {
  local log="$work/h2load.$RANDOM.log" rps
  rps=$(taskset -c "$client_cpus" h2load -t4 -c$connections -m1 -D$duration --log-file="$log" "$@" 2>/dev/null |
    awk '/finished in/ {print $4}')
  p99=$(sort -n -k3,3 "$log" | awk '{v[NR]=$3} END {i=int(NR*0.99); if (i<1) i=1; printf "%.2f", v[i]/1000}')
  rm -f "$log"
  printf "%s %s" "$rps" "$p99"
}
grpc_args=(-H 'content-type: application/grpc' -H 'te: trailers' -d "$work/grpc-body")

declare -A results
for round in $(seq "$rounds"); do
  results[jox_h1]+="$(h1 http://127.0.0.1:$jox_port/api/v1/ping)
"
  results[nginx_h1]+="$(h1 http://127.0.0.1:$((nginx_port + 1))/api/v1/ping)
"
  results[jox_h2]+="$(h2 http://127.0.0.1:$jox_port/api/v1/ping)
"
  results[nginx_h2]+="$(h2 http://127.0.0.1:$nginx_port/api/v1/ping)
"
  results[jox_grpc]+="$(h2 "${grpc_args[@]}" "$grpc_url")
"
  echo "round $round of $rounds done" >&2
done
load_end=$(date +%s)
peak_rss=$(peak_kib)

# median COLUMN of the rounds of one figure
median() { printf '%s' "${results[$1]}" | awk -v c="$2" 'NF {print $c}' | sort -g |
  awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

printf '%-26s %14s %14s %7s   %s\n' "median of $rounds rounds" "jox_manage" "nginx" "ratio" "p99 ms (jox / nginx)"
for load in h1 h2; do
  name=$([ $load = h1 ] && echo "ping HTTP/1.1 (wrk)" || echo "ping h2c (h2load)")
  j=$(median jox_$load 1) n=$(median nginx_$load 1)
  printf '%-26s %14s %14s %7s   %s / %s\n' "$name" "$j" "$n" "$(ratio "$j" "$n")" \
    "$(median jox_$load 2)" "$(median nginx_$load 2)"
done
g=$(median jox_grpc 1)
printf '%-26s %14s %14s %7s   %s   (ratio to ping h2c of jox_manage)\n' "GetOrderAccount h2c" "$g" "-" \
  "$(ratio "$g" "$(median jox_h2 1)")" "$(median jox_grpc 2)"

# --- memory after the load: private anonymous memory back within 5 MiB of its idle figure ---
settled=""
for _ in $(seq 60); do
  [ "$(anon_kib)" -lt $((idle_anon + 5 * 1024)) ] && { settled=$(($(date +%s) - load_end)); break; }
  sleep 1
done
echo "jox_manage resident memory: idle $(mib "$idle_rss") MiB, peak $(mib "$peak_rss") MiB (goal <= 40);" \
  "RssAnon idle $(mib "$idle_anon") MiB, $(mib "$(anon_kib)") MiB" \
  "$( [ -n "$settled" ] && echo "${settled} s after the load (goal: within 5 MiB of idle by 60 s)" || echo "60 s after the load: NOT within 5 MiB of idle")"
