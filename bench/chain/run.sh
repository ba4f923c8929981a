#!/usr/bin/env bash
# Chain crypto benchmark: signing a one-action transaction (goal under 1 ms) and decrypting a key file
# with N=2^18, r=8, p=1 (goal under 2 s), pinned to one core.
#   bench/chain/run.sh [build_dir] [benchmark options]      (default build-bench/; needs libbenchmark-dev)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" bench_chain_crypto
taskset -c "${BENCH_CPU:-0}" "$build/bench/chain/bench_chain_crypto" --benchmark_counters_tabular=true "${@:2}"
