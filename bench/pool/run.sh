#!/usr/bin/env bash
# Pool dashboard benchmark: 1,000 miners, 10,000 bills, 100,000 selling orders, 100,000 incomes, 100,000
# payouts and 200,000 challenge answers on SQLite, and the same with 100,000 bills; prints the median time
# of the dashboard's figures for both (timed in turns, medians of 5), their ratio and the number of SQL
# statements one request runs. Goals: at most 80 ms median (under 100 ms with a margin), ratio under 2.
#   bench/pool/run.sh [build_dir] [scale]    (default build-bench/ and 1; scale 0.1 fills a tenth)
# JOX_BENCH_ENGINE=postgres or mysql runs it on the test servers of scripts/test-databases.sh instead;
# JOX_BENCH_CPUS=2-7 JOX_BENCH_JOBS=2 pin and cap the build and the run on a shared machine.
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
scale=${2:-1}
bench_build "$build" bench_pool_dashboard
bench_run "$build/bench/pool/bench_pool_dashboard" "$scale"
