#!/usr/bin/env bash
# Storage benchmarks (not tests):
#  1. GetOrderMiner allocating a new order over 1,000 active miners with 100,000 earlier allocation rows
#     on SQLite (goal: under 20 ms per order);
#  2. proto.Storage GetOrderAccount requests/s next to GET /api/v1/ping, both over h2c with h2load.
#   bench/storage/run.sh [build_dir]     (default build-bench/; h2load from nghttp2-client)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" storage_benches
bin="$build/bench/storage"

echo "== order-space allocation =="
"$bin/bench_order_space" 1000 100000 100 >/dev/null
"$bin/bench_order_space" 1000 100000 100 index >/dev/null

server="$bin/bench_storage_server"
[ -x "$server" ] || { echo "gRPC transport not built; skipping the h2load part"; exit 0; }
command -v h2load >/dev/null || { echo "h2load not installed (nghttp2-client)"; exit 1; }

work=$(mktemp -d /tmp/jox-storage-bench.XXXX)
coproc SERVER { "$server"; }
trap 'kill "$SERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
# One framed GetOrderAccountRequest{order_id: 42}: flag 0, length 2, field 1 varint 42.
printf '\x00\x00\x00\x00\x02\x08\x2a' >"$work/get_order_account.bin"

echo "== ping over h2c =="
h2load -n 50000 -c 16 -m 10 "http://127.0.0.1:$port/api/v1/ping" | grep -E 'finished in|requests:|time for request'
echo "== GetOrderAccount over h2c =="
h2load -n 50000 -c 16 -m 10 -d "$work/get_order_account.bin" \
  -H 'content-type: application/grpc' -H 'te: trailers' \
  "http://127.0.0.1:$port/proto.Storage/GetOrderAccount" | grep -E 'finished in|requests:|time for request'
