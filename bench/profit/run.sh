#!/usr/bin/env bash
# Profit benchmark on SQLite: the month grouping and the first income and payout pages over 100,000
# incomes and payouts, each beside the same figure over 10 times the rows (timed in turns, medians of 5),
# and one sync pass of an order with 200 records from the stand-in indexer.
#   bench/profit/run.sh [build_dir] [rows]      (default build-bench/ and 100000)
# JOX_BENCH_ENGINE=postgres or mysql runs it on the test servers of scripts/test-databases.sh instead;
# JOX_BENCH_CPUS=2-7 JOX_BENCH_JOBS=2 pin and cap the build and the run on a shared machine; BENCH_HOLD=<seconds>
# keeps the filled base database that long before the timing, for a look at its plans from outside.
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
rows=${2:-100000}
bench_build "$build" bench_profit
bench_run "$build/bench/profit/bench_profit" "$rows"
