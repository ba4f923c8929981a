#!/usr/bin/env bash
# The service linked with each allocator (glibc with the service's own arena limit, jemalloc and mimalloc
# with their compiled-in tuning), side by side in one sitting: GET /api/v1/ping over HTTP/1.1 (wrk) and
# h2c (h2load), the rounds interleaved across the three binaries, medians of ROUNDS; then each process's
# peak resident memory and its private anonymous memory (RssAnon) idle, at the end of the load and 60 s
# later. The three servers are pinned to the same cores and only one is under load at a time.
#   bench/http/allocators.sh [duration_seconds] [rounds]
# BUILD_DIR picks the build tree (default build-bench/); SERVER_CPUS and CLIENT_CPUS the cores.
source "$(dirname "$0")/../lib.sh"
duration=${1:-10}
rounds=${2:-5}
connections=64
server_cpus=${SERVER_CPUS:-0,1}
client_cpus=${CLIENT_CPUS:-2-7}
allocators=(glibc jemalloc mimalloc)
for tool in wrk h2load /usr/include/mimalloc.h /usr/include/jemalloc/jemalloc.h; do
  command -v $tool >/dev/null || [ -e $tool ] || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nghttp2-client \
      libjemalloc-dev libmimalloc-dev >/dev/null
    break
  }
done
build_dir=${BUILD_DIR:-$bench_default_build}
bench_build "$build_dir" "${allocators[@]/#/bench_jox_manage_}"

work=$(mktemp -d /tmp/jox-alloc.XXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

declare -A port pid results idle_anon
for a in "${allocators[@]}"; do
  port[$a]=$(free_port)
  root="$work/$a"
  mkdir -p "$root/app/config" "$root/logs" "$root/app/env"
  cat >"$root/app/config/application.local.yml" <<YAML
port: ${port[$a]}
salt: "bench-salt"
tokenSecret: "bench-token-secret-bench-token-secret-0123"
datasource: {driverName: sqlite3, database: bench.db}
YAML
  # No pool account: ping needs none, and the chain start-up has nothing to reach.
  cat >"$root/app/config/config.json" <<JSON
{"dbConfig": {"db": "$root/chain.db", "config": "$root/app/config"},
 "chainConfig": {"gateway": "", "keystore": "$root/app/env/keystore.json", "pwdFile": "$root/app/env/passwd",
                 "proceedRate": 0.1},
 "minerPool": {"rpc": "", "p2p": ""}}
JSON
  (cd "$root" && JOX_MANAGE_ROOT="$root" exec taskset -c "$server_cpus" \
    "$bench_repo/$build_dir/bench/http/bench_jox_manage_$a" >"$root/jox.log" 2>&1) &
  pid[$a]=$!
done
for a in "${allocators[@]}"; do
  for _ in $(seq 100); do curl -fs "http://127.0.0.1:${port[$a]}/api/v1/ping" >/dev/null && break; sleep 0.1; done
done

status_kib() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
sleep 2
for a in "${allocators[@]}"; do idle_anon[$a]=$(status_kib "${pid[$a]}" RssAnon); done

# Each load prints "<requests/s> <p99 ms>".
h1() { taskset -c "$client_cpus" wrk -t4 -c$connections -d${duration}s --latency "$1" |
  awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p=$2; if (p ~ /us$/) {sub(/us/,"",p); p/=1000} else if (p ~ /ms$/) {sub(/ms/,"",p)} else if (p ~ /s$/) {sub(/s/,"",p); p*=1000}} END {printf "%s %s", rps, p}'; }
h2() { taskset -c "$client_cpus" h2load -t4 -c$connections -m1 -D$duration "$1" 2>/dev/null |
  awk '/finished in/ {print $4, "-"}'; }

for round in $(seq "$rounds"); do
  for a in "${allocators[@]}"; do
    results[${a}_h1]+="$(h1 "http://127.0.0.1:${port[$a]}/api/v1/ping")
"
    results[${a}_h2]+="$(h2 "http://127.0.0.1:${port[$a]}/api/v1/ping")
"
  done
  echo "round $round of $rounds done" >&2
done
declare -A end_anon later_anon
for a in "${allocators[@]}"; do end_anon[$a]=$(status_kib "${pid[$a]}" RssAnon); done
sleep 60
for a in "${allocators[@]}"; do later_anon[$a]=$(status_kib "${pid[$a]}" RssAnon); done

median() { printf '%s' "${results[$1]}" | awk -v c="$2" 'NF {print $c}' | sort -g |
  awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

base_h1=$(median glibc_h1 1) base_h2=$(median glibc_h2 1)
printf '%-9s %12s %6s %9s %12s %6s %9s %9s %24s\n' "median/$rounds" "h1 req/s" "x" "h1 p99" "h2c req/s" "x" \
  "peak MiB" "" "RssAnon MiB idle/end/+60s"
for a in "${allocators[@]}"; do
  j1=$(median ${a}_h1 1) j2=$(median ${a}_h2 1)
  printf '%-9s %12s %6s %8sms %12s %6s %9s %9s %24s\n' "$a" "$j1" "$(ratio "$j1" "$base_h1")" "$(median ${a}_h1 2)" \
    "$j2" "$(ratio "$j2" "$base_h2")" "$(mib "$(status_kib "${pid[$a]}" VmHWM)")" "" \
    "$(mib "${idle_anon[$a]}")/$(mib "${end_anon[$a]}")/$(mib "${later_anon[$a]}")"
done
echo "(x: ratio to glibc in the same sitting)"
