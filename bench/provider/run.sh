#!/usr/bin/env bash
# Bill and order views on SQLite: 10,000 bills, 100,000 selling orders, 200,000 challenge answers and
# 1,000 miners, the stand-in daemon answering at once. Median time of a bill search page, an order search
# page and the bill list, each with its number of SQL statements.
#   bench/provider/run.sh [build_dir]      (default build-bench/)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" bench_provider_views
"$build/bench/provider/bench_provider_views"
