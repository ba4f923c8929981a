#!/usr/bin/env bash
# Bill search, order search and pool dashboard: 10,000 bills and 10,000 selling orders, and the same with
# 100,000 of each (1,000 miners, 100,000 incomes and payouts and 200,000 challenge answers in both), the
# stand-in daemon answering at once. Prints each view's median for both (timed in turns, medians of 9), the
# ratio, the goals missed and a fingerprint of each answer (the same rows give the same answers).
#   bench/provider/run.sh [build_dir] [scale] [runs]   (default build-bench/, 1 and 9)
# JOX_BENCH_ENGINE=postgres or mysql runs it on the test servers of scripts/test-databases.sh instead;
# JOX_BENCH_CPUS=2-7 JOX_BENCH_JOBS=2 pin and cap the build and the run on a shared machine; BENCH_HOLD=<seconds>
# keeps the filled databases that long after the timing, for a look at their plans from outside.
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" bench_provider_views
bench_run "$build/bench/provider/bench_provider_views" "${2:-1}" "${3:-9}"
