#!/usr/bin/env bash
# Miner registry benchmarks (not tests):
#  1. GET `miner` with a page of 10 over 1,000 miners, 100,000 locked shares and 100,000 payouts on SQLite
#     (goal: under 20 ms median, a fixed number of statements per page);
#  2. one bucket-usage pass over 1,000 miners against the object-storage double (goal: under 5 s).
#   bench/manage/run.sh [build_dir]     (default build-bench/)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" manage_benches
bin="$build/bench/manage"

echo "== miner list =="
"$bin/bench_miner_list" 1000 100000 100000 200
echo "== bucket-usage pass =="
"$bin/bench_bucket_usage" 1000
