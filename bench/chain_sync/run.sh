#!/usr/bin/env bash
# Sync benchmark: one pass of the bill task over 10,000 bills and one of the selling-order task over
# 100,000 orders on SQLite, without and with the indexes on the columns the sync statements filter on.
#   bench/chain_sync/run.sh [build_dir] [bills] [orders]      (default build-bench/, 10000 and 100000)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bills=${2:-10000}
orders=${3:-100000}
bench_build "$build" bench_chain_sync
# Standard output carries the service's log lines; the timings go to standard error.
"$build/bench/chain_sync/bench_chain_sync" "$bills" "$orders" >/dev/null
"$build/bench/chain_sync/bench_chain_sync" "$bills" "$orders" index >/dev/null
