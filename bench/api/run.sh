#!/usr/bin/env bash
# Route benchmarks (not tests):
#  1. POST /api/v1/minerProvider/bill end to end (bind, stored peer id, sign, push to the chain node double,
#     row insert) on SQLite: median and 90th percentile of 500 requests (goal: median under 5 ms).
#   bench/api/run.sh [build_dir]     (default build-bench/)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" api_benches
echo "== POST bill on SQLite =="
"$build/bench/api/bench_bill" 500 | tail -n 1  # the service's own progress lines go first
